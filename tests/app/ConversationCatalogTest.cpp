/*
 * Tests how conversations found by one scan are kept and shown while the next scan is still
 * running. A scan that stops until the test releases it stands in for the real one, which lets a
 * test look at the import window or the catalog before, during and after a scan. The scans block
 * on worker threads while the test thread turns the event loop, so each test waits for a condition
 * and the fixture lets every scan go before it is torn down.
 */
#include <condition_variable>
#include <thread>

#include <QListView>

#include <gtest/gtest.h>

#include "app/mainwindow/ContentView.h"
#include "app/state/AppNavigationState.h"
#include "app/state/ConversationCatalog.h"
#include "tests/app/AppTestSupport.h"

namespace tavrix {
namespace {

// A scan that waits until it is let through, and says what it was asked for.
class HeldScan
{
  public:
    // The returned function keeps a pointer to this object, so the object has to outlive every
    // scan made with it. `answer` receives the scan's number, counted from 0 over all users of the
    // object.
    ConversationCatalog::Scan scan(std::function<ConversationCatalog::Summaries(int call)> answer)
    {
        return [this, answer = std::move(answer)](const std::vector<std::string>&) {
            std::unique_lock lock(m_mutex);
            const int call = m_started++;
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
            // Call 0 needs one release and call 1 needs two. Releases are counted, not signalled,
            // so one given before its scan starts still lets that scan through.
            m_changed.wait(lock, [&] { return m_released > call; });
            // The mutex is held again here, so `answer` must not call back into this object.
            return answer(call);
        };
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        // Lets through all calls numbered below 1048576, both those waiting now and those still to
        // start.
        m_released = 1 << 20;
        m_changed.notify_all();
    }
    int started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_started = 0;
    int m_released = 0;
    std::vector<std::thread::id> m_threads;
};

AIConversationSummary conversation(const std::string& id, const std::filesystem::path& file)
{
    AIConversationSummary c;
    c.id = "doc:" + id;
    c.title = id;
    c.filePath = file.string();
    c.messageCount = 1;
    return c;
}

// Gives up after 1000 rounds of 5 ms, about five seconds, without failing the test: the assertion
// after the call has to notice. qWait() runs the event loop, which results from other threads need
// to arrive.
template <typename F> void waitFor(F done)
{
    for (int i = 0; i < 1000 && !done(); ++i) {
        QTest::qWait(5);
    }
}

std::vector<std::string> listed(QListView* list)
{
    std::vector<std::string> titles;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        titles.push_back(list->model()->index(row, 0).data().toString().toStdString());
    }
    return titles;
}

class ConversationCatalogTest : public ::testing::Test, public test::AppFixture
{
  protected:
    // Release comes first, or waitForDone() would block on a held scan. Both pools are drained
    // before `held` is destroyed, since a running scan still uses its mutex.
    ~ConversationCatalogTest() override
    {
        held.releaseAll();
        QThreadPool::globalInstance()->waitForDone();
        ConversationCatalog::aheadPool().waitForDone();
    }
    HeldScan held;
};

// Reopened, the window lists what the last scan found at once, without a conversation whose file
// was deleted since, and takes the fresh list when its scan ends.
TEST_F(ConversationCatalogTest, AReopenedWindowListsTheKeptConversationsAtOnce)
{
    const auto a = temp.path() / "a.md";
    const auto b = temp.path() / "b.md";
    const auto c = temp.path() / "c.md";
    for (const auto& f : {a, b, c}) {
        test::writeFile(f, "# x");
    }
    // Wraps the factory already set and replaces its scan alone. Both windows go through the same
    // `held`, so the first window's scan is call 0 and the second's is call 1.
    importServices = [this, base = importServices, a, b, c] {
        ImportServices s = base();
        s.scan = held.scan([=](int call) {
            return call == 0 ? ConversationCatalog::Summaries{conversation("甲", a), conversation("乙", b)}
                             : ConversationCatalog::Summaries{conversation("甲", a), conversation("丙", c)};
        });
        return s;
    };
    const auto openWindow = [this] {
        app().navigation().openSmartImport(SmartImportTab::aiChatName);
        settle();
        return qobject_cast<SmartImportView*>(app().content()->presentedSheet());
    };
    SmartImportView* view = openWindow();
    ASSERT_NE(view, nullptr);
    auto* list = view->findChild<QListView*>(QStringLiteral("chatList"));
    settle();
    EXPECT_TRUE(view->isScanningChats());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("chatScanning"))->isVisible()); // nothing kept yet
    held.release();
    waitFor([view] { return !view->isScanningChats(); });
    EXPECT_EQ(listed(list), (std::vector<std::string>{"甲", "乙"}));
    view->reject();
    settle();

    // Removed between the two windows, so the kept list still has 乙 but its file is gone when the
    // list is shown again.
    std::filesystem::remove(b);
    view = openWindow();
    ASSERT_NE(view, nullptr);
    list = view->findChild<QListView*>(QStringLiteral("chatList"));
    waitFor([list] { return list->model()->rowCount() > 0; });
    EXPECT_TRUE(view->isScanningChats()); // the fresh scan is still held
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(listed(list), std::vector<std::string>{"甲"});
    held.release();
    waitFor([view] { return !view->isScanningChats(); });
    EXPECT_EQ(listed(list), (std::vector<std::string>{"甲", "丙"}));
    // One scan for each opening; showing the kept list cost no third one.
    EXPECT_EQ(held.started(), 2);
}

// A refresh asked for while a scan runs is made after it: the first scan may have read the files
// before the change the caller wants to see.
TEST_F(ConversationCatalogTest, ARefreshDuringAScanScansAgainAfterIt)
{
    ConversationCatalog catalog(held.scan(
        [](int call) { return ConversationCatalog::Summaries{conversation(std::to_string(call), "/nonexistent")}; }));
    std::vector<unsigned> ended;
    QObject::connect(&catalog, &ConversationCatalog::scanned, [&](unsigned n) { ended.push_back(n); });
    const std::vector<std::string> paths = {"/chats"};
    EXPECT_EQ(catalog.kept(paths), nullptr);
    EXPECT_EQ(catalog.refresh(paths), 1u);
    // The next refresh has to arrive while scan 1 is running, not before it has started.
    waitFor([&] { return held.started() == 1; });
    // refresh() returns the number of the scan that will answer it, and `scanned` carries that
    // number when the scan ends. With scan 1 under way, both calls get 2.
    EXPECT_EQ(catalog.refresh(paths), 2u);
    EXPECT_EQ(catalog.refresh(paths), 2u); // one more scan answers both
    held.release();
    waitFor([&] { return ended.size() == 1; });
    EXPECT_EQ(ended, std::vector<unsigned>{1});
    ASSERT_NE(catalog.kept(paths), nullptr);
    // Title "0" is the call index, so scan number 1 is call 0. The entry's file is "/nonexistent",
    // yet the entry is returned: kept() itself does not drop conversations without a file.
    EXPECT_EQ(catalog.kept(paths)->front().title, "0");
    EXPECT_EQ(catalog.kept({"/other"}), nullptr); // scanned with other paths
    held.release();
    waitFor([&] { return ended.size() == 2; });
    EXPECT_EQ(ended, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(catalog.kept(paths)->front().title, "1");
    EXPECT_EQ(held.started(), 2);
}

// The shell scans ahead once the reminders are there, off the GUI thread, so that the first import
// window lists the conversations at once.
TEST_F(ConversationCatalogTest, TheShellScansAheadAfterLaunch)
{
    importServices = [this, base = importServices] {
        ImportServices s = base();
        // "/" exists, so the window does not leave the conversation out as deleted.
        s.scan = held.scan([](int) { return ConversationCatalog::Summaries{conversation("甲", "/")}; });
        return s;
    };
    // One release given in advance: the scan ahead passes as call 0, while the window's own scan,
    // call 1, is held. That is what lets the list be checked before the second scan ends.
    held.release();
    TavrixApp::Options options;
    options.tray = false;
    options.importServices = importServices();
    options.scanConversationsAhead = std::chrono::milliseconds(0);
    TavrixApp shell(store(), std::move(options));
    shell.launch(true);
    waitFor([&] { return shell.conversationCatalog().kept(store().settings().customChatPaths) != nullptr; });
    ASSERT_NE(shell.conversationCatalog().kept(store().settings().customChatPaths), nullptr);
    // Checked before the window opens, so the single recorded thread is that of the scan ahead.
    ASSERT_EQ(held.threads().size(), 1u);
    EXPECT_NE(held.threads().front(), std::this_thread::get_id());

    shell.navigation().openSmartImport(SmartImportTab::aiChatName);
    settle();
    auto* view = qobject_cast<SmartImportView*>(shell.content()->presentedSheet());
    ASSERT_NE(view, nullptr);
    auto* list = view->findChild<QListView*>(QStringLiteral("chatList"));
    waitFor([list] { return list->model()->rowCount() > 0; });
    EXPECT_EQ(listed(list), std::vector<std::string>{"甲"}); // while its own scan is still held
    EXPECT_TRUE(view->isScanningChats());
    held.releaseAll();
    waitFor([view] { return !view->isScanningChats(); });
    view->reject();
    settle();
}

} // namespace
} // namespace tavrix
