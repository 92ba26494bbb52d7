/*
 * Tests the reminder store against real files in a temporary directory, with clock, timers,
 * credential store and notifier replaced by fakes that the test controls. A typical test places
 * files by hand, builds a store on the directory, changes its state and saves, then reads the
 * files back or builds a second store, which plays the part of a restart. Setters change memory
 * and tell subscribers, while saves and user operations such as addQuickInput go on to the disk.
 * Without a writer a save is finished when the call returns; with a HeldWriter the test must flush
 * before it looks at the file. With loadRemindersLater the store starts without the file's
 * reminders, and finishLoading or flushUnsaved joins them with what was done meanwhile.
 */
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "core/credentials/CredentialStore.h"
#include "core/model/StoredForm.h"
#include "core/notifications/ReminderNotifier.h"
#include "core/store/DataFileWriter.h"
#include "core/store/ReminderStore.h"
#include "tests/support/HeldWriter.h"
#include "tests/support/RecordingCredentialStore.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using namespace std::chrono_literals;
using test::at;
using test::listDirectory;
using test::readFile;
using test::writeFile;

// Turns configure and rescheduleAll into strings, in call order, so that a test can compare the
// whole sequence at once. The calls for a single reminder are accepted but leave no trace, so an
// exact comparison says nothing about them.
class RecordingNotifier final : public ReminderNotifier
{
  public:
    void configure() override
    {
        calls.push_back("configure");
    }
    void setHandlers(CompleteHandler, SnoozeHandler) override {}
    void rescheduleAll(const std::vector<ReminderItem>& items, int defaultHour, bool enabled) override
    {
        // One reminder with default hour 7 and notifications enabled becomes "rescheduleAll 1 7
        // on". The items themselves are not recorded, just how many there were.
        calls.push_back("rescheduleAll " + std::to_string(items.size()) + " " + std::to_string(defaultHour) + " " +
                        (enabled ? "on" : "off"));
    }
    void schedule(const ReminderItem&, int, bool) override {}
    void cancel(const Uuid&) override {}
    void setReminderSource(ReminderSource) override {}
    std::vector<std::string> calls;
};

// The id is random, so two items with the same title are still different reminders. A test that
// needs to find an item again has to keep the returned value or its id.
ReminderItem item(const char* title)
{
    ReminderItem r;
    r.id = Uuid::random();
    r.title = title;
    r.createdAt = at("2025-03-05T06:30:00Z");
    r.category = "默认";
    return r;
}

// Shared surroundings of the store tests. The directory, the credentials and the notifier outlive
// the single store, so a second open() sees what the first one left behind, as a restarted app
// would.
class ReminderStoreTest : public ::testing::Test
{
  protected:
    // The store gets pointers to the fixture's members and must be gone before the fixture is. No
    // writer is passed, which is why tests can read a file directly after a save.
    std::unique_ptr<ReminderStore> open()
    {
        return std::make_unique<ReminderStore>(dir(),
                                               ReminderStore::Services{&clock, &timers, &credentials, &notifier, [] {
                                                                           // A fixed zone keeps day boundaries and phrases such
                                                                           // as "明天" independent of the zone of the machine
                                                                           // that runs the tests.
                                                                           return *Calendar::inZone("Asia/Shanghai");
                                                                       }});
    }
    // A subfolder that the fixture does not create itself, so a test can tell whether the store
    // made it.
    std::filesystem::path dir() const
    {
        return temp.path() / "Tavrix";
    }
    // Writes past the store, as another program or an earlier run would. The directory has to be
    // made here because no store may have been opened yet.
    void put(const char* name, const std::string& bytes)
    {
        std::filesystem::create_directories(dir());
        writeFile(dir() / name, bytes);
    }

    test::TempDir temp;
    // This time ends up in file names: a copy set aside under this clock gets the suffix
    // 20250305T063009Z. Because the clock stands still, two copies of one file would get the same
    // name.
    test::FixedClock clock{at("2025-03-05T06:30:09Z")};
    test::ManualTimerScheduler timers;
    InMemoryCredentialStore credentials;
    // Collects the calls of every store opened in one test. After a second open() a test therefore
    // looks at calls.back(), or clears the list first.
    RecordingNotifier notifier;
};

TEST_F(ReminderStoreTest, FreshDirectoryStartsEmptyAndWritesNothing)
{
    const auto store = open();
    EXPECT_TRUE(std::filesystem::is_directory(dir()));
    // Missing files count as empty data, and defaults are not written out merely because the store
    // was opened.
    EXPECT_TRUE(listDirectory(dir()).empty());
    EXPECT_TRUE(store->reminders().empty());
    EXPECT_EQ(store->settings(), AppSettings{});
    EXPECT_EQ(store->selectedFilter(), SmartFilter::all);
    EXPECT_EQ(store->selectedReminderId(), std::nullopt);
    EXPECT_EQ(store->statusToast(), std::nullopt);
    EXPECT_TRUE(store->importedFingerprints().empty());
    EXPECT_EQ(store->remindersPath(), dir() / "reminders.json");
    // Even an empty list is scheduled once at start: no reminders, the default hour 9 and
    // notifications on. configure has to come before it.
    EXPECT_EQ(notifier.calls, (std::vector<std::string>{"configure", "rescheduleAll 0 9 on"}));
}

TEST_F(ReminderStoreTest, SavedFilesReloadAndKeepKeysSorted)
{
    {
        // The block destroys this store before the next one opens, so what the second one shows
        // can have come from the files alone.
        const auto store = open();
        store->setReminders({item("Call Mom")});
        store->saveReminders();
        AppSettings s = store->settings();
        s.defaultReminderHour = 7;
        store->setSettings(s);
        store->saveSettings();
    }
    const std::string bytes = readFile(dir() / "reminders.json");
    // Compares positions in the text: "category" before "createdAt" and "source" before "title" is
    // alphabetical order.
    EXPECT_LT(bytes.find("\"category\""), bytes.find("\"createdAt\""));
    EXPECT_LT(bytes.find("\"source\""), bytes.find("\"title\""));
    // A date that is not set is left out of the file altogether instead of being written as null.
    EXPECT_EQ(bytes.find("dueDate"), std::string::npos);
    EXPECT_EQ(bytes.find("completedAt"), std::string::npos);

    const auto store = open();
    ASSERT_EQ(store->reminders().size(), 1u);
    EXPECT_EQ(store->reminders()[0].title, "Call Mom");
    EXPECT_EQ(store->settings().defaultReminderHour, 7);
    // The hour 7 comes from the settings file, so the settings must be loaded before the reminders
    // are scheduled. With the default still in place this would read "rescheduleAll 1 9 on".
    EXPECT_EQ(notifier.calls.back(), "rescheduleAll 1 7 on");
}

TEST_F(ReminderStoreTest, TheAppsBookkeepingIsKeptAcrossStarts)
{
    const std::vector<Uuid> onScreen{Uuid::random(), Uuid::random()};
    {
        const auto store = open();
        EXPECT_EQ(store->lastNotificationCheck(), std::nullopt);
        EXPECT_FALSE(store->loginStartOffered());
        EXPECT_TRUE(store->recordNotificationCheck(at("2025-03-05T06:00:00Z"), onScreen));
        EXPECT_TRUE(store->markLoginStartOffered());
    }
    // Each open() here is a temporary store that reads app-state.json anew, so no value can
    // survive in memory between these lines.
    EXPECT_EQ(open()->lastNotificationCheck(), at("2025-03-05T06:00:00Z"));
    EXPECT_EQ(open()->notificationsShownAtQuit(), onScreen);
    EXPECT_TRUE(open()->loginStartOffered());
    // The next check has shown them again.
    EXPECT_TRUE(open()->recordNotificationCheck(at("2025-03-05T07:00:00Z")));
    // The call above passed no ids. That replaces the recorded list with an empty one; it does not
    // leave the old ids standing.
    EXPECT_TRUE(open()->notificationsShownAtQuit().empty());
    // Entries that are no ids are left out; the list is bounded.
    put("app-state.json", "{\"notificationsShownAtQuit\": [\"" + onScreen[0].toString() + "\", 3, \"x\"]}");
    EXPECT_EQ(open()->notificationsShownAtQuit(), std::vector<Uuid>{onScreen[0]});
    // The parentheses matter: they build a vector of kMostShownAtQuit + 5 copies of one id, where
    // braces would mean something else. Equal ids are not merged, so the surplus of five is cut by
    // the limit alone.
    EXPECT_TRUE(open()->recordNotificationCheck(at("2025-03-05T07:00:00Z"),
                                                std::vector<Uuid>(ReminderStore::kMostShownAtQuit + 5, onScreen[1])));
    EXPECT_EQ(open()->notificationsShownAtQuit().size(), ReminderStore::kMostShownAtQuit);
    // A record that does not read is as if there were none, and says nothing to the user.
    for (const char* bytes : {"{\"lastNotificationCheck\": 12, \"loginStartOffered\": 1}",
                              "not json",
                              "{\"lastNotificationCheck\": \"2025-02-30T00:00:00Z\"}"}) {
        // The three records fail in different ways: values of the wrong type, text that is no
        // JSON, and a well-formed date that does not exist, 30 February.
        put("app-state.json", bytes);
        const auto store = open();
        EXPECT_EQ(store->lastNotificationCheck(), std::nullopt) << bytes;
        EXPECT_FALSE(store->loginStartOffered());
        // Unlike a damaged reminders file, a damaged app-state.json is not listed for the user,
        // since it holds nothing the user entered.
        EXPECT_TRUE(store->unreadableFiles().empty());
        EXPECT_EQ(store->statusToast(), std::nullopt);
    }
}

// Only the default hour and the notification switch decide what is scheduled: other settings
// (each keystroke in the base URL saves them) leave the notifications alone.
TEST_F(ReminderStoreTest, SettingsSavesRescheduleOnlyWhenTheHourOrTheSwitchChanges)
{
    const auto store = open();
    store->setReminders({item("交房租")});
    // The rows build on each other, because each change starts from the settings the row before
    // has left. That is why the hour is still 8 in the rows that switch notifications off and on
    // again; moving a row changes what the later ones must expect.
    const struct
    {
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*change)(AppSettings&);
        const char* reschedules; // nullptr: nothing
    } cases[] = {
        {[](AppSettings& s) { s.apiBaseURL += "/v1"; }, nullptr},
        {[](AppSettings& s) { s.modelName = "deepseek-chat"; }, nullptr},
        {[](AppSettings&) {}, nullptr},
        {[](AppSettings& s) { s.defaultReminderHour = 8; }, "rescheduleAll 1 8 on"},
        {[](AppSettings& s) { s.notificationsEnabled = false; }, "rescheduleAll 1 8 off"},
        {[](AppSettings& s) { s.apiBaseURL += "/x"; }, nullptr},
        {[](AppSettings& s) { s.notificationsEnabled = true; }, "rescheduleAll 1 8 on"},
    };
    for (const auto& c : cases) {
        // Drops the calls made when the store was opened and those of the row before, so the
        // comparison covers this save alone.
        notifier.calls.clear();
        AppSettings s = store->settings();
        c.change(s);
        store->setSettings(s);
        store->saveSettings();
        EXPECT_EQ(notifier.calls, c.reschedules ? std::vector<std::string>{c.reschedules} : std::vector<std::string>{})
            << (c.reschedules ? c.reschedules : "none");
    }
}

TEST_F(ReminderStoreTest, OneUndecodableFileDoesNotAffectTheOthers)
{
    put("reminders.json", encodeReminders({item("A"), item("B")}));
    // The closing brace is missing, so the settings fall back to their defaults while the two
    // valid files beside it load normally.
    put("settings.json", "{\"aiProvider\": \"offline\"");
    put("imported_fingerprints.json", R"(["global::a"])");
    const auto store = open();
    EXPECT_EQ(store->reminders().size(), 2u);
    EXPECT_EQ(store->settings(), AppSettings{});
    EXPECT_EQ(store->importedFingerprints(), std::set<std::string>{"global::a"});
    EXPECT_EQ(listDirectory(dir()).size(), 3u); // loading wrote nothing
}

TEST_F(ReminderStoreTest, UndecodableFilesAreKeptAsideBeforeTheFirstSave)
{
    std::string unknownRule = encodeReminders({item("A")});
    // 6 is the length of "none" with its quotes. The rest of the file stays valid, so this case
    // shows that a single unknown repeat rule makes the whole file undecodable, instead of that
    // reminder being dropped or changed without notice.
    unknownRule.replace(unknownRule.find("\"none\""), 6, "\"yearly\"");
    // Besides the unknown rule: an empty file, valid JSON that is not a list, a list cut short,
    // bytes that are not UTF-8, and a very long run of blanks whose error comes at the very end.
    const std::string badFiles[] = {
        unknownRule,
        "",
        "42",
        "{\"truncated\": [",
        "[\"\xFF\xFE\"]",
        "[" + std::string(100u << 20, ' ') + "{]", // 100 MB
    };
    for (const auto& bad : badFiles) {
        // Shortened, as the largest case would otherwise put its full text into a failure message.
        SCOPED_TRACE(bad.substr(0, 40));
        // The clock stands still, so a copy left by the round before would have exactly the name
        // this round expects and could hide a missing one.
        std::filesystem::remove_all(dir());
        put("reminders.json", bad);
        const auto store = open();
        EXPECT_TRUE(store->reminders().empty());
        EXPECT_EQ(readFile(dir() / "reminders.json"), bad); // untouched by loading

        store->setReminders({item("new")});
        store->saveReminders();
        // The name is the old file name, ".unreadable-" and the clock's UTC time, here 06:30:09 on
        // 5 March 2025. The copy must hold the damaged bytes unchanged, since they may be all that
        // is left of the user's list.
        EXPECT_EQ(readFile(dir() / "reminders.json.unreadable-20250305T063009Z"), bad);
        store->saveReminders(); // only the first save keeps a copy
        EXPECT_EQ(listDirectory(dir()),
                  (std::vector<std::string>{"reminders.json", "reminders.json.unreadable-20250305T063009Z"}));
        EXPECT_EQ(decodeReminders(readFile(dir() / "reminders.json")).value().at(0).title, "new");
    }
}

TEST_F(ReminderStoreTest, UndecodableSettingsAreKeptAsideToo)
{
    std::string noPaths = encodeSettings(AppSettings{});
    // Puts a number where the list should hold text. replace throws if the encoder no longer
    // writes exactly this text, so a change of format shows up here instead of leaving the file
    // valid.
    noPaths.replace(noPaths.find("\"customChatPaths\": []"),
                    std::string("\"customChatPaths\": []").size(),
                    "\"customChatPaths\": [1]");
    put("settings.json", noPaths);
    // Valid JSON again, but numbers where fingerprints are strings.
    put("imported_fingerprints.json", "[1,2]");
    const auto store = open();
    EXPECT_EQ(store->settings(), AppSettings{});
    store->saveSettings();
    store->saveImportedFingerprints();
    // Each file is set aside by its own first save, under its own name, so the two copies do not
    // get in each other's way.
    EXPECT_EQ(readFile(dir() / "settings.json.unreadable-20250305T063009Z"), noPaths);
    EXPECT_EQ(readFile(dir() / "imported_fingerprints.json.unreadable-20250305T063009Z"), "[1,2]");
    EXPECT_TRUE(decodeSettings(readFile(dir() / "settings.json")));
}

TEST_F(ReminderStoreTest, SomethingThatCannotBeKeptIsNotReplaced)
{
    // A folder with something in it stands where the file belongs. It can neither be read as a
    // list nor replaced by one, and the save must not clear it away to make room.
    std::filesystem::create_directories(dir() / "reminders.json" / "inner");
    const auto store = open();
    store->setReminders({item("A")});
    store->saveReminders(); // silently refused; the state in memory stays
    EXPECT_TRUE(std::filesystem::is_directory(dir() / "reminders.json" / "inner"));
    EXPECT_EQ(store->reminders().size(), 1u);
}

TEST_F(ReminderStoreTest, DirectoryThatCannotBeCreatedLeavesAWorkingStore)
{
    // An ordinary file as the parent makes it impossible to create the directory, whatever rights
    // the process has. The constructor and both saves must come through this without throwing.
    writeFile(temp.path() / "file", "x");
    ReminderStore store(temp.path() / "file" / "Tavrix", {&clock, &timers, &credentials, &notifier, {}});
    store.setReminders({item("A")});
    store.saveReminders();
    store.saveSettings();
    EXPECT_EQ(store.reminders().size(), 1u);
}

TEST_F(ReminderStoreTest, ClearTextKeyMovesToTheCredentialStore)
{
    AppSettings s;
    s.aiProvider = AIProviderType::openAICompatible;
    std::string bytes = encodeSettings(s);
    // The key is spliced in directly after the opening brace. Its trailing comma keeps the JSON
    // valid, because the encoded settings follow it.
    bytes.insert(bytes.find('{') + 1, "\n  \"apiKey\": \"sk-TESTKEY\",");
    put("settings.json", bytes);

    const auto store = open();
    // No save is called in this test: opening the store alone moves the key and rewrites the file.
    EXPECT_EQ(store->settings().apiKey, "sk-TESTKEY");
    EXPECT_EQ(credentials.readApiKey().value(), "sk-TESTKEY");
    const std::string rewritten = readFile(dir() / "settings.json");
    EXPECT_EQ(rewritten.find("sk-TESTKEY"), std::string::npos);
    EXPECT_EQ(rewritten.find("apiKey"), std::string::npos);
    // The rewrite may take out the key and nothing else, so the chosen provider has to survive it.
    EXPECT_EQ(decodeSettings(rewritten).value().settings.aiProvider, AIProviderType::openAICompatible);
}

TEST_F(ReminderStoreTest, ClearTextKeyStaysWhenTheCredentialStoreRefusesIt)
{
    std::string bytes = encodeSettings(AppSettings{});
    bytes.insert(bytes.find('{') + 1, "\n  \"apiKey\": \"sk-TESTKEY\",");
    put("settings.json", bytes);
    // Now the key cannot be handed over. The file then holds the one lasting copy, and the store
    // must leave it byte for byte as it is while still using the key.
    credentials.setReachable(false);
    const auto store = open();
    EXPECT_EQ(store->settings().apiKey, "sk-TESTKEY");
    EXPECT_EQ(readFile(dir() / "settings.json"), bytes); // not dropped: it would be lost
}

TEST_F(ReminderStoreTest, KeyIsReadFromAndSavedToTheCredentialStoreOnly)
{
    ASSERT_TRUE(credentials.writeApiKey("sk-stored"));
    put("settings.json", "not json");
    {
        const auto store = open();
        EXPECT_EQ(store->settings().apiKey, "sk-stored"); // also with undecodable settings
        AppSettings s = store->settings();
        s.apiKey = "sk-TESTKEY";
        store->setSettings(s);
        store->saveSettings();
        // A second save with the same key, so that the count below can tell one write per change
        // from one write per save.
        store->saveSettings();
    }
    EXPECT_EQ(credentials.readApiKey().value(), "sk-TESTKEY");
    EXPECT_EQ(credentials.writeCount(), 2); // the initial one and one change, not one per save
    // Looks through what the store wrote for the key. The copy set aside is left out, as it
    // repeats the old file and not the store's output.
    for (const auto& name : listDirectory(dir())) {
        if (name != "settings.json.unreadable-20250305T063009Z") {
            EXPECT_EQ(readFile(dir() / name).find("sk-TESTKEY"), std::string::npos) << name;
        }
    }

    const auto store = open();
    AppSettings s = store->settings();
    // Emptying a known key and saving removes it. The read afterwards succeeds and holds no key,
    // which is different from a read that fails.
    s.apiKey.clear();
    store->setSettings(s);
    store->saveSettings();
    EXPECT_EQ(credentials.readApiKey().value(), std::nullopt);
}

TEST_F(ReminderStoreTest, UnreachableCredentialStoreLeavesAnEmptyKeyAndStillSaves)
{
    ASSERT_TRUE(credentials.writeApiKey("sk-stored"));
    credentials.setReachable(false);
    const auto store = open();
    // A failed read leaves the key empty but must not block the other settings from being saved.
    EXPECT_EQ(store->settings().apiKey, "");
    store->saveSettings();
    EXPECT_TRUE(std::filesystem::exists(dir() / "settings.json"));
}

// A store handed its key on demand asks the credential store nothing at construction; a save
// meanwhile leaves the kept key alone; the key read elsewhere becomes the key, unless one was
// typed first.
TEST_F(ReminderStoreTest, AKeyOnDemandIsNotReadAtStartAndNotLostBeforeItIs)
{
    AppSettings engine;
    engine.aiProvider = AIProviderType::openAICompatible;
    engine.modelName = "deepseek-chat";
    put("settings.json", encodeSettings(engine));
    test::RecordingCredentialStore kept("sk-stored");
    ReminderStore::Services services{
        &clock, &timers, &kept, &notifier, [] { return *Calendar::inZone("Asia/Shanghai"); }};
    // From here on an empty key has two meanings: not read yet, or really absent. apiKeyKnown()
    // tells them apart.
    services.apiKeyOnDemand = true;
    {
        ReminderStore store(dir(), services);
        EXPECT_TRUE(kept.calls().empty());
        EXPECT_FALSE(store.apiKeyKnown());
        EXPECT_EQ(store.settings().apiKey, "");
        EXPECT_TRUE(store.isAIConfigured()); // the engine is set up; its key is read when it is used

        AppSettings s = store.settings();
        s.defaultReminderHour = 8;
        store.setSettings(s);
        // The key is empty in these settings too, but because it is not known yet the save must
        // not take that as the wish to delete it, as it does for a key that was known and then
        // cleared.
        ASSERT_TRUE(store.saveSettings());
        EXPECT_TRUE(kept.calls().empty()); // neither removed nor overwritten
        EXPECT_EQ(kept.key(), "sk-stored");

        std::vector<ReminderStore::Change> seen;
        store.subscribe([&](ReminderStore::Change c) { seen.push_back(c); });
        store.applyApiKey(kept.readApiKey());
        EXPECT_TRUE(store.apiKeyKnown());
        EXPECT_EQ(store.settings().apiKey, "sk-stored");
        // Applying the key changes nothing else: the hour set while it was unknown is still 8.
        EXPECT_EQ(store.settings().defaultReminderHour, 8);
        EXPECT_EQ(seen, std::vector<ReminderStore::Change>{ReminderStore::Change::settings});
        ASSERT_TRUE(store.saveSettings());
        EXPECT_EQ(kept.summary(), std::vector<std::string>{"read in start"}); // nothing written back
    }
    {
        ReminderStore store(dir(), services);
        AppSettings s = store.settings();
        // Setting a key by hand settles the question. The user's newer entry wins over a read that
        // was started earlier and returns later.
        s.apiKey = "sk-typed";
        store.setSettings(s);
        ASSERT_TRUE(store.saveSettings());
        EXPECT_EQ(kept.key(), "sk-typed");
        store.applyApiKey(std::optional<std::string>("sk-stored")); // a read that comes back late
        EXPECT_EQ(store.settings().apiKey, "sk-typed");
    }
    {
        ReminderStore store(dir(), services);
        // A failed read also ends the waiting. The key counts as known and empty, so
        // isAIConfigured() turns from true to false for the same engine settings.
        store.applyApiKey(fail(Error::unavailable("keyring locked")));
        EXPECT_TRUE(store.apiKeyKnown());
        EXPECT_EQ(store.settings().apiKey, "");
        EXPECT_FALSE(store.isAIConfigured());
    }
}

TEST_F(ReminderStoreTest, ToastShowsThreeSecondsAndASecondToastGetsItsOwn)
{
    const auto store = open();
    int toastChanges = 0;
    // Adds 1 for a toast change and 0 for any other, so unrelated changes do not disturb the
    // count.
    store->subscribe([&](ReminderStore::Change c) { toastChanges += c == ReminderStore::Change::statusToast; });

    store->showToast("第一条");
    EXPECT_EQ(store->statusToast(), "第一条");
    timers.advance(2s);
    store->showToast("第二条");
    EXPECT_EQ(store->statusToast(), "第二条");
    // Counted from the first toast, the clock is now at 3.5 s. The second toast began at 2 s and
    // must stay until 5 s; the next two steps stop at 4.999 s and then reach exactly 5 s.
    timers.advance(1s + 500ms); // the first toast's three seconds are over
    EXPECT_EQ(store->statusToast(), "第二条");
    timers.advance(1s + 499ms);
    EXPECT_EQ(store->statusToast(), "第二条");
    timers.advance(1ms); // three seconds after the second call
    EXPECT_EQ(store->statusToast(), std::nullopt);
    EXPECT_EQ(timers.pending(), 0u);
    // Two toasts shown and one removal. The first toast's timer must neither clear the second nor
    // send a change of its own.
    EXPECT_EQ(toastChanges, 3);
}

TEST_F(ReminderStoreTest, PendingToastDoesNothingAfterTheStoreIsGone)
{
    auto store = open();
    store->showToast("x");
    // Destroys the store while its toast timer is still waiting. Advancing the timers afterwards
    // must not call back into the freed object.
    store.reset();
    timers.advance(5s);
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(ReminderStoreTest, SelectedReminderFollowsTheList)
{
    const auto store = open();
    // Kept in a variable because its random id is needed for selecting it and for the last check.
    const ReminderItem a = item("A");
    store->setReminders({item("B"), a});
    EXPECT_EQ(store->selectedReminder(), nullptr);
    store->setSelectedReminderId(a.id);
    ASSERT_NE(store->selectedReminder(), nullptr);
    EXPECT_EQ(store->selectedReminder()->title, "A");
    store->setReminders({item("B")});
    // The reminder is looked up by id in the current list, so it disappears with its entry, while
    // the selected id itself is not cleared.
    EXPECT_EQ(store->selectedReminder(), nullptr);
    EXPECT_EQ(store->selectedReminderId(), a.id);
}

TEST_F(ReminderStoreTest, AssignmentsNotifyAndNeverSave)
{
    const auto store = open();
    std::vector<ReminderStore::Change> seen;
    const auto id = store->subscribe([&](ReminderStore::Change c) { seen.push_back(c); });
    store->setReminders({item("A")});
    store->setSearchText("milk");
    store->setSelectedFilter(SmartFilter::today);
    // These settings equal the ones already in place, and the change is still announced:
    // subscribers must be ready for a notification without a difference.
    store->setSettings(AppSettings{});
    // The search text changes once more after this, and that change must be missing from what was
    // seen.
    store->unsubscribe(id);
    store->setSearchText("");
    using C = ReminderStore::Change;
    EXPECT_EQ(seen, (std::vector<C>{C::reminders, C::searchText, C::selectedFilter, C::settings}));
    EXPECT_TRUE(listDirectory(dir()).empty());
}

TEST_F(ReminderStoreTest, AFailedSaveIsReportedKeptAndWrittenWithTheNextChange)
{
    std::filesystem::create_directories(dir() / "reminders.json"); // a folder where the file goes
    const auto store = open();
    std::vector<ReminderStore::Change> seen;
    store->subscribe([&](ReminderStore::Change c) { seen.push_back(c); });
    // The returned reminder says that the input was taken, not that it was saved. Whether the save
    // worked has to be asked with saveFailure().
    ASSERT_TRUE(store->addQuickInput("明天交报告"));
    ASSERT_TRUE(store->saveFailure());
    EXPECT_EQ(store->saveFailure()->file, dir() / "reminders.json");
    EXPECT_EQ(store->saveFailure()->reason, "该位置被一个同名文件夹占用");
    // The toast is put together from the file name and the reason, so both checks above return in
    // this one text.
    EXPECT_EQ(store->statusToast(), "保存失败：无法写入 reminders.json（该位置被一个同名文件夹占用）");
    EXPECT_NE(std::find(seen.begin(), seen.end(), ReminderStore::Change::saveFailure), seen.end());
    EXPECT_EQ(store->reminders().size(), 1u); // kept in memory
    // Tries the write again and reports false, as the folder is still in the way.
    EXPECT_FALSE(store->flushUnsaved());

    // Space comes back: a change to another file writes the unsaved one too.
    std::filesystem::remove(dir() / "reminders.json");
    // Nothing touches the reminders from here on. The save of the settings alone has to bring
    // reminders.json up to date and clear the failure.
    AppSettings s = store->settings();
    s.defaultReminderHour = 8;
    store->setSettings(s);
    EXPECT_TRUE(store->saveSettings());
    EXPECT_FALSE(store->saveFailure());
    const auto stored = decodeReminders(readFile(dir() / "reminders.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
}

TEST_F(ReminderStoreTest, WithAWriterSavesReturnAtOnceAndReportWhatComesBack)
{
    // Holds queued writes until flush() is called. It is declared before the store that points to
    // it, so it is destroyed after it.
    test::HeldWriter writer;
    ReminderStore store(
        dir(),
        ReminderStore::Services{
            &clock, &timers, &credentials, &notifier, [] { return *Calendar::inZone("Asia/Shanghai"); }, &writer});
    store.addQuickInput("明天交报告");
    store.addQuickInput("买牛奶");
    // Nothing on disk yet, one queued state of reminders.json: the newest, with both.
    EXPECT_FALSE(std::filesystem::exists(dir() / "reminders.json"));
    // The second save replaces the queued state of the same file instead of joining the queue
    // behind it, so a quick series of changes costs one write.
    ASSERT_EQ(writer.jobs.size(), 1u);
    writer.flush();
    auto stored = decodeReminders(readFile(dir() / "reminders.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 2u);
    EXPECT_FALSE(store.saveFailure());

    // A write that fails when it runs is told when its outcome comes back, and retried at quit.
    std::filesystem::remove(dir() / "reminders.json");
    // The obstacle is in place before the change, yet the check right after it finds no failure:
    // with a writer, trouble is known only once the job has run.
    std::filesystem::create_directories(dir() / "reminders.json");
    store.addQuickInput("第三件事");
    EXPECT_FALSE(store.saveFailure());
    writer.flush();
    ASSERT_TRUE(store.saveFailure());
    EXPECT_EQ(store.statusToast(), "保存失败：无法写入 reminders.json（该位置被一个同名文件夹占用）");
    EXPECT_FALSE(store.flushUnsaved());
    std::filesystem::remove(dir() / "reminders.json");
    // No writer.flush() is needed here. flushUnsaved() returns with the outcome, and the file can
    // be read straight away, which is what quitting depends on.
    EXPECT_TRUE(store.flushUnsaved());
    EXPECT_FALSE(store.saveFailure());
    stored = decodeReminders(readFile(dir() / "reminders.json"));
    ASSERT_TRUE(stored);
    // The two reminders already on disk and the third, which stayed in memory through the failed
    // writes.
    EXPECT_EQ(stored->size(), 3u);
}

TEST_F(ReminderStoreTest, EveryOperationReportsAFailedSave)
{
    // The operations that change the list, each of which has to report a save that did not
    // succeed. The name serves the trace of a failing round.
    const std::vector<std::pair<const char*, std::function<void(ReminderStore&, const Uuid&)>>> operations = {
        {"add", [](ReminderStore& s, const Uuid&) { s.addQuickInput("买面包"); }},
        {"update",
         [](ReminderStore& s, const Uuid& id) {
             ReminderItem changed = s.reminders().front();
             // Takes the id it was given, so that update finds an existing entry to change.
             changed.id = id;
             changed.title = "改过";
             s.update(changed);
         }},
        {"toggleComplete", [](ReminderStore& s, const Uuid& id) { s.toggleComplete(id); }},
        {"snooze", [](ReminderStore& s, const Uuid& id) { s.snooze(id, 600); }},
        {"deleteReminder", [](ReminderStore& s, const Uuid& id) { s.deleteReminder(id); }},
        {"clearCompleted", [](ReminderStore& s, const Uuid&) { s.clearCompleted(); }},
        {"addDrafts",
         [](ReminderStore& s, const Uuid&) {
             DraftReminder d;
             d.title = "导入的事项";
             s.addDrafts({d}, true);
         }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        // Removes the folder that the round before put in place of the file; otherwise this store
        // would already load with an obstacle.
        std::filesystem::remove_all(dir());
        const auto store = open();
        ReminderItem done = item("牛奶");
        // clearCompleted needs a completed reminder to remove; without one it would have no reason
        // to save.
        done.isCompleted = true;
        store->setReminders({item("报告"), done});
        // Created only after the store has opened and been filled. Loading was therefore clean and
        // setReminders wrote nothing, so the failure must come from the operation below.
        std::filesystem::create_directories(dir() / "reminders.json");
        operation(*store, store->reminders().front().id);
        ASSERT_TRUE(store->saveFailure());
        EXPECT_TRUE(store->statusToast().value_or("").starts_with("保存失败：无法写入 reminders.json"))
            << *store->statusToast();
    }
}

TEST_F(ReminderStoreTest, DataFilesArePrivateAndLinksAreWrittenThrough)
{
    const auto synced = temp.path() / "Sync";
    std::filesystem::create_directories(synced);
    writeFile(synced / "reminders.json", "[]");
    {
        const auto store = open();
        // The link is made after opening, because it is the store that creates the directory it
        // goes into.
        std::filesystem::create_symlink(synced / "reminders.json", dir() / "reminders.json");
        store->addQuickInput("买牛奶");
        store->saveSettings();
    }
    struct stat st
    {};
    ASSERT_EQ(::stat(dir().c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. 0700 lets the owner alone enter
    // the directory, and 0600 below lets the owner alone read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir() / "settings.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Putting a new file in the link's place would cut the connection to the synced folder: the
    // app would go on working while the other side no longer changed. The write must land in the
    // target and the link must remain.
    EXPECT_TRUE(std::filesystem::is_symlink(dir() / "reminders.json"));
    EXPECT_NE(readFile(synced / "reminders.json").find("买牛奶"), std::string::npos);
    EXPECT_EQ(open()->reminders().size(), 1u);
}

TEST_F(ReminderStoreTest, DataFilesAreWrittenPrivateWhateverTheModeOfTheFileTheyReplace)
{
    put("reminders.json", encodeReminders({item("报告")}));
    put("settings.json", encodeSettings(AppSettings{}));
    put("app-state.json", "{}");
    // Three of these exist beforehand and one does not, so the test covers both replacing a file
    // and creating one. For the missing imported_fingerprints.json the chmod below simply fails.
    const std::vector<const char*> names{
        "reminders.json", "settings.json", "imported_fingerprints.json", "app-state.json"};
    for (const char* name : names) {
        ::chmod((dir() / name).c_str(), 0644);
    }
    // With a mask of 0 the system takes no bits away from new files, so private modes can only
    // come from the writing code. The mask belongs to the whole process and is put back before the
    // checks.
    const mode_t umask = ::umask(0);
    {
        const auto store = open();
        store->addQuickInput("买牛奶");
        store->saveSettings();
        DraftReminder draft;
        draft.title = "导入的事项";
        // Adding drafts is what brings imported_fingerprints.json into being; the other calls here
        // write the remaining three files.
        store->addDrafts({draft}, true);
        store->recordNotificationCheck(clock.now());
    }
    ::umask(umask);
    for (const char* name : names) {
        struct stat st
        {};
        ASSERT_EQ(::stat((dir() / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST_F(ReminderStoreTest, AFileTheUserMayNotReadIsNeitherSetAsideNorReplaced)
{
    const std::string reminders = encodeReminders({item("报告")});
    put("reminders.json", reminders);
    put("app-state.json", "{\"loginStartOffered\": true}");
    ::chmod((dir() / "reminders.json").c_str(), 0);
    ::chmod((dir() / "app-state.json").c_str(), 0);
    // Declared outside the block, so that the store lives on while the guard covers just the
    // opening.
    std::unique_ptr<ReminderStore> store;
    {
        // Root may read files whatever their mode, which would defeat the test. While the guard
        // lives, file modes are meant to count for this process too; where that cannot be had, the
        // test is skipped.
        const test::FileModesApply modes;
        if (!modes.active()) {
            GTEST_SKIP() << "this process reads files of mode 0000 and cannot stop (root without the right to "
                            "set aside its capabilities)";
        }
        store = open();
    }
    // Two files could not be read but one is listed, as app-state.json is not reported to the
    // user.
    ASSERT_EQ(store->unreadableFiles().size(), 1u);
    EXPECT_EQ(store->unreadableFiles()[0].file, dir() / "reminders.json");
    // Tells a file that may not be read from one that was read and did not decode. The second can
    // be copied aside and replaced; the first may be intact, and its content is unknown.
    EXPECT_TRUE(store->unreadableFiles()[0].denied);
    EXPECT_TRUE(store->reminders().empty());

    // Every save of it fails, and says why; the file stays as it is.
    store->addQuickInput("买牛奶");
    ASSERT_TRUE(store->saveFailure());
    EXPECT_EQ(store->saveFailure()->reason, "没有读取权限，原文件保持不变");
    EXPECT_EQ(store->statusToast(), "保存失败：无法写入 reminders.json（没有读取权限，原文件保持不变）");
    EXPECT_FALSE(store->flushUnsaved());
    EXPECT_FALSE(store->unreadableFiles()[0].keptAs);
    // The app's bookkeeping counts as empty and is written afresh, readable this time.
    EXPECT_TRUE(store->recordNotificationCheck(clock.now()));
    // There are no set-aside copies, neither of the reminders, which were left alone, nor of
    // app-state.json, which was simply replaced.
    EXPECT_EQ(listDirectory(dir()), (std::vector<std::string>{"app-state.json", "reminders.json"}));
    struct stat st
    {};
    ASSERT_EQ(::stat((dir() / "reminders.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0u);
    ASSERT_EQ(::stat((dir() / "app-state.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod((dir() / "reminders.json").c_str(), 0600);
    // Readable again after the chmod above, the file must still hold the original list, in spite
    // of the attempts to save over it.
    EXPECT_EQ(readFile(dir() / "reminders.json"), reminders);
}

TEST_F(ReminderStoreTest, AnUnreadableFileIsToldAndItsKeptCopyNamed)
{
    // The byte 0xFF cannot occur in UTF-8, so the file does not decode although its brackets are
    // in order.
    put("reminders.json", "[{\"title\": \"\xff\"}]");
    const auto store = open();
    ASSERT_EQ(store->unreadableFiles().size(), 1u);
    EXPECT_EQ(store->unreadableFiles()[0].file, dir() / "reminders.json");
    // Opening only reports the file. The copy is made by the first save, and its path appears here
    // from then on.
    EXPECT_FALSE(store->unreadableFiles()[0].keptAs);
    store->addQuickInput("买牛奶");
    ASSERT_TRUE(store->unreadableFiles()[0].keptAs);
    EXPECT_EQ(readFile(*store->unreadableFiles()[0].keptAs), "[{\"title\": \"\xff\"}]");
}

// The window shows a failure differently from a success: the toast says which it tells.
TEST_F(ReminderStoreTest, AToastSaysWhetherItTellsAFailure)
{
    std::filesystem::create_directories(dir() / "reminders.json"); // a folder where the file goes
    const auto store = open();
    ASSERT_TRUE(store->addQuickInput("明天交报告"));
    EXPECT_TRUE(store->statusToast().value_or("").starts_with("保存失败："));
    EXPECT_EQ(store->statusToastKind(), ReminderStore::ToastKind::failure);
    // Without a second argument the kind is success, and it must replace the failure of the toast
    // before instead of leaving it in force.
    store->showToast("已导出 1 条提醒事项");
    EXPECT_EQ(store->statusToastKind(), ReminderStore::ToastKind::success);
    store->showToast("未找到对话文件：周会", ReminderStore::ToastKind::failure);
    EXPECT_EQ(store->statusToastKind(), ReminderStore::ToastKind::failure);
}

// The reminders read while the window shows: what the user does meanwhile is kept, and no save
// writes a list without the reminders of the file.
TEST_F(ReminderStoreTest, WhatIsDoneWhileTheRemindersAreReadIsKeptWithThem)
{
    const std::vector<ReminderItem> onDisk{item("交房租"), item("给妈妈打电话"), item("续费域名")};
    put("reminders.json", encodeReminders(onDisk));
    const std::string before = readFile(dir() / "reminders.json");
    // Runs the same steps twice, since the file's reminders can join the list in two ways: through
    // finishLoading, or through flushUnsaved when the user quits first.
    for (const bool quitEarly : {false, true}) {
        SCOPED_TRACE(quitEarly ? "quit before the load" : "loaded");
        notifier.calls.clear();
        test::HeldWriter writer;
        ReminderStoreServices services{
            &clock, &timers, &credentials, &notifier, [] { return *Calendar::inZone("Asia/Shanghai"); }, &writer};
        services.loadRemindersLater = true;
        ReminderStore store(dir(), services);
        std::vector<std::string> ran;
        // Records the length of the list at the moment of the call, which shows whether the
        // callback ran before or after the reminders were joined.
        store.whenRemindersLoaded([&] { ran.push_back(std::to_string(store.reminders().size())); });
        EXPECT_FALSE(store.remindersLoaded());
        EXPECT_TRUE(store.reminders().empty());

        const auto added = store.addQuickInput("买牛奶");
        ASSERT_TRUE(added);
        ReminderItem edited = *added;
        edited.notes = "两盒";
        ASSERT_TRUE(store.update(edited));
        store.addQuickInput("扔垃圾");
        // New reminders go to the front, so this removes "扔垃圾", added last, and leaves the edited
        // "买牛奶".
        store.deleteReminder(store.reminders().front().id);
        // Nothing written, nothing scheduled all at once, nothing run that needs the list.
        writer.flush();
        // The list in memory is still short of the three reminders in the file. Writing it now
        // would delete them.
        EXPECT_EQ(readFile(dir() / "reminders.json"), before);
        EXPECT_EQ(notifier.calls, std::vector<std::string>{"configure"});
        EXPECT_TRUE(ran.empty());

        if (quitEarly) {
            // Has to read the file before it writes, or quitting early would leave a file with
            // nothing but the new reminder.
            EXPECT_TRUE(store.flushUnsaved());
        } else {
            store.finishLoading(ReminderStore::readReminders(store.remindersPath()));
            store.finishLoading(ReminderStore::readReminders(store.remindersPath())); // a second does nothing
            // One reminder from this session and three from the file make 4. The single entry also
            // shows that the second finishLoading did not run the callback again.
            EXPECT_EQ(ran, std::vector<std::string>{"4"});
            // Once the list is there, a callback is run at once instead of being stored for a load
            // that will not come.
            store.whenRemindersLoaded([&] { ran.push_back("now"); });
            EXPECT_EQ(ran.back(), "now");
            writer.flush();
        }
        EXPECT_TRUE(store.remindersLoaded());
        // The order to expect is the new reminder first, then those of the file in their old
        // order.
        std::vector<ReminderItem> expected{edited};
        expected.insert(expected.end(), onDisk.begin(), onDisk.end());
        // The time of the edit is set by the store, so it is taken over from there and does not
        // take part in the comparison.
        expected.front().modifiedAt = store.reminders().front().modifiedAt;
        EXPECT_EQ(store.reminders(), expected);
        EXPECT_EQ(decodeReminders(readFile(dir() / "reminders.json")).value_or(std::vector<ReminderItem>{}), expected);
        EXPECT_EQ(notifier.calls.back(), "rescheduleAll 4 9 on");
        // The count and the lookup by id have to cover the joined reminders as well, not just
        // those added before the load.
        EXPECT_EQ(store.count(SmartFilter::all), 4);
        EXPECT_NE(store.reminder(onDisk.back().id), nullptr);
        // Gives the second round the same file to start from.
        put("reminders.json", before);
    }
}

// The writer's image handed over with the load is the one the saves bring up to date: the store's
// thread does not copy the whole list for the first save after the load (a long list's copy would
// hold up the keystroke that saves, and double the memory meanwhile). The image is marked here to
// tell it from a copy of the list.
TEST_F(ReminderStoreTest, TheWritersImageFromTheLoadIsNotMadeAgainAtTheFirstSave)
{
    const std::vector<ReminderItem> onDisk{item("交房租"), item("给妈妈打电话"), item("续费域名")};
    put("reminders.json", encodeReminders(onDisk));
    test::HeldWriter writer;
    ReminderStoreServices services{
        &clock, &timers, &credentials, &notifier, [] { return *Calendar::inZone("Asia/Shanghai"); }, &writer};
    services.loadRemindersLater = true;
    ReminderStore store(dir(), services);
    ReminderStore::LoadedReminders loaded = ReminderStore::readReminders(store.remindersPath());
    loaded.writerCopy = loaded.items;
    // The mark is put on the last reminder and in the image alone. The store's own list does not
    // have it, so the text can reach the disk only by way of this image.
    loaded.writerCopy->back().notes = "the image";
    store.finishLoading(std::move(loaded));

    // Changes the first reminder and leaves the marked one alone, so that updating the image does
    // not overwrite the mark.
    ReminderItem edited = store.reminders().front();
    edited.notes = "两张";
    ASSERT_TRUE(store.update(edited));
    writer.flush();
    const auto written = decodeReminders(readFile(dir() / "reminders.json"));
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), 3u);
    EXPECT_EQ(written->front().notes, "两张");
    // Together with the check above: the edit was carried into the image, and the untouched
    // reminder was written from it. A fresh copy of the list would have lost this note.
    EXPECT_EQ(written->back().notes, "the image");
}

// As the app does it: the file read on another thread while the store is used on its own.
TEST_F(ReminderStoreTest, RemindersAreReadOnAnotherThreadWhileTheStoreIsUsed)
{
    std::vector<ReminderItem> onDisk;
    for (int i = 0; i < 500; ++i) {
        onDisk.push_back(item("交房租"));
    }
    put("reminders.json", encodeReminders(onDisk));
    ReminderStoreServices services{&clock, &timers, &credentials, &notifier, {}};
    services.loadRemindersLater = true;
    ReminderStore store(dir(), services);
    // Declared before the thread, which fills it. This thread must not touch it until join() has
    // returned, as nothing else orders the two accesses.
    ReminderStore::LoadedReminders loaded;
    // The path is copied into the lambda here, on the store's thread, so the reader works without
    // touching the store.
    std::thread reader([&, path = store.remindersPath()] { loaded = ReminderStore::readReminders(path); });
    for (int i = 0; i < 20; ++i) {
        store.addQuickInput("第 " + std::to_string(i) + " 件事");
    }
    reader.join();
    store.finishLoading(std::move(loaded));
    // 500 reminders from the file and the 20 added while it was being read. The last one still
    // comes from the file, as new ones go to the front.
    EXPECT_EQ(store.reminders().size(), 520u);
    EXPECT_EQ(store.reminders().back().id, onDisk.back().id);
}

// A damaged file read later is kept aside before the first save, as one read at once is.
TEST_F(ReminderStoreTest, ADamagedFileReadLaterIsKeptAsideBeforeTheFirstSave)
{
    put("reminders.json", "[{\"broken\"");
    ReminderStoreServices services{&clock, &timers, &credentials, &notifier, {}};
    services.loadRemindersLater = true;
    ReminderStore store(dir(), services);
    // The save this asks for has to wait: it is not known yet that the file is damaged, and
    // writing now would destroy it before a copy exists.
    store.addQuickInput("买牛奶");
    EXPECT_EQ(readFile(dir() / "reminders.json"), "[{\"broken\"");
    // No further save is called. Finishing the load carries out the one that waited, first setting
    // the damaged file aside and then writing the new list.
    store.finishLoading(ReminderStore::readReminders(store.remindersPath()));
    ASSERT_EQ(store.unreadableFiles().size(), 1u);
    ASSERT_TRUE(store.unreadableFiles().front().keptAs);
    EXPECT_EQ(readFile(*store.unreadableFiles().front().keptAs), "[{\"broken\"");
    EXPECT_EQ(decodeReminders(readFile(dir() / "reminders.json")).value_or(std::vector<ReminderItem>{}).size(), 1u);
}

TEST(ReminderStoreDefaults, DataDirectoryFollowsXdgDataHome)
{
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied at once, because setenv may invalidate the text that getenv returned. Later on the
    // old pointer is only tested for null.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(ReminderStore::defaultDataDirectory(), std::filesystem::path("/tmp/xdg-test/Tavrix"));
    ::setenv("XDG_DATA_HOME", "relative/path", 1); // invalid by the XDG rules: ignored
    EXPECT_EQ(ReminderStore::defaultDataDirectory(),
              std::filesystem::path(std::getenv("HOME")) / ".local" / "share" / "Tavrix");
    // A variable that was not set is removed again instead of being left empty. The environment
    // belongs to the whole process, so later tests would otherwise see the change.
    if (old) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

} // namespace
} // namespace tavrix
