// Two-way sync against real CalDAV servers (Radicale, Xandikos) started on loopback, with
// python3-caldav as the other device.
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/credentials/CredentialStore.h"
#include "core/store/ReminderStore.h"
#include "core/sync/CalDavSync.h"
#include "core/sync/SyncState.h"
#include "core/sync/TodoText.h"
#include "tests/support/TestSupport.h"

#include <random>
#include <set>
#include <sys/resource.h>

namespace tavrix::sync {
namespace {

const std::string kPeer = TAVRIX_CALDAV_PEER;
const std::string kFaultServer = TAVRIX_FAULT_SERVER;

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves sin_port at 0, which makes bind pick an unused port; getsockname
    // then reads back which one. The socket is closed before returning, so that the server started
    // next can bind the same number. A result of 0 means that bind or getsockname failed.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ::close(fd);
        return 0;
    }
    const int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool accepts(int port)
{
    // A completed connection is the whole test: no request is sent, so true says only that
    // something is listening, not that it answers correctly.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

bool installed(const std::string& kind)
{
    // The caldav module is needed for either server, because the peer script works through it.
    // After that, each kind has its own check: radicale must be importable as a Python module,
    // while any other name is checked as the xandikos executable.
    if (::access("/usr/bin/python3", X_OK) != 0 ||
        test::runShell("/usr/bin/python3 -c 'import caldav' 2>/dev/null").status != 0) {
        return false;
    }
    return kind == "radicale" ? test::runShell("/usr/bin/python3 -c 'import radicale' 2>/dev/null").status == 0
                              : ::access("/usr/bin/xandikos", X_OK) == 0;
}

// A process serving on a free loopback port, stopped at the end.
class Served
{
  public:
    Served(std::vector<std::string> argv, int port)
        : m_port(port)
    {
        // The child becomes its own process group leader and has its output silenced, then turns
        // into the server. _exit(127) is reached only if execv fails; it ends the child without
        // running the test program's exit handlers.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            std::vector<char*> args;
            args.reserve(argv.size() + 1);
            for (auto& a : argv) {
                args.push_back(a.data());
            }
            // execv finds the end of the argument list by this null pointer, hence the one extra
            // slot reserved above. The other entries point into the strings of argv, which live
            // until the exec replaces the process.
            args.push_back(nullptr);
            ::execv(args.front(), args.data());
            ::_exit(127);
        }
        // Waits until the port accepts connections, for at most 200 tries of 50 ms, about 10
        // seconds plus connection time. Running out of tries is not reported here; the constructor
        // simply returns, and the first request to the server then fails.
        for (int i = 0; i < 200 && !accepts(m_port); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // A copy would hold the same pid, and both destructors would kill and reap it.
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;
    ~Served()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    int port() const
    {
        return m_port;
    }

  private:
    int m_port;
    pid_t m_pid = -1;
};

// A server with a store of its own.
class Server
{
  public:
    Server(const std::string& kind, const std::filesystem::path& dir)
        : m_port(freePort())
        , m_process({"/usr/bin/python3", kPeer, "serve", kind, dir.string(), std::to_string(m_port)}, m_port)
    {}
    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/";
    }

  private:
    // Must stay declared before m_process: members are initialised in declaration order, and the
    // process needs the port both as an argument and to poll.
    int m_port;
    Served m_process;
};

// Wraps a string in single quotes, inside which the shell expands nothing. A single quote in the
// text closes the quoting, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. An
// empty string becomes '', still one argument.
std::string shellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// What the other device sees: the to-dos of the calendar.
struct PeerTodo
{
    // The iCalendar text as the server returned it, kept beside the parsed form so that tests can
    // look for properties that a reminder has no field for.
    std::string data;
    RemoteTodo todo;
};

// Fixture with two devices around one server: the ReminderStore here, synchronised through
// attempt() or sync(), and the peer script, which changes the same calendar through peer(). Tests
// change either side, sync, and then look at both through local() and peerTodos(). Each test gets
// its own server, directories and calendar.
class SyncAgainstServer : public testing::TestWithParam<std::string>
{
  public:
    // The steps build on each other: discovery needs the running server's address, creating the
    // calendar needs the home address that discovery found, and syncing needs the calendar's
    // address. A skip or a failed assertion leaves m_store null, but gtest then does not run the
    // test body.
    void SetUp() override
    {
        if (!installed(GetParam())) {
            GTEST_SKIP() << GetParam() << " or python3-caldav is not installed (scripts/install-deps installs them)";
        }
        m_server = std::make_unique<Server>(GetParam(), m_serverDir.path());
        m_account.serverUrl = m_server->url();
        m_account.userName = "alice";
        auto found = discover(m_account, "secret");
        ASSERT_TRUE(found) << found.error().description();
        auto made = createCalendar(m_account, "secret", found->calendarHomeUrl);
        ASSERT_TRUE(made) << made.error().description();
        m_account.calendarUrl = made->url;
        m_store = std::make_unique<ReminderStore>(m_data.path(), services());
    }

    // The store is handed pointers to the fixture's clock and credentials, so those must outlive
    // it. The fixed zone makes results independent of the machine's own time zone.
    ReminderStoreServices services()
    {
        ReminderStoreServices s;
        s.clock = &m_clock;
        s.credentials = &m_credentials;
        s.calendar = [] { return *Calendar::inZone("Asia/Shanghai"); };
        return s;
    }

    // Returns the outcome as it is, errors included, for tests that expect a failure or check the
    // error themselves. The clock in the given options is replaced by the fixture's, so callers
    // set only things like the timeout.
    SyncResult<SyncSummary> attempt(SyncOptions o = {})
    {
        auto side = storeSide(*m_store);
        o.clock = &m_clock;
        return synchronize(m_data.path(), *side, m_account, "secret", calendar(), 9, o);
    }

    // For syncs that have to succeed: a failure is recorded as non-fatal and an empty summary
    // comes back, so the test goes on and its count checks fail as well.
    SyncSummary sync()
    {
        auto side = storeSide(*m_store);
        SyncOptions o;
        o.clock = &m_clock;
        auto done = synchronize(m_data.path(), *side, m_account, "secret", calendar(), 9, o);
        EXPECT_TRUE(done) << done.error().description();
        return done ? *done : SyncSummary{};
    }

    static Calendar calendar()
    {
        return *Calendar::inZone("Asia/Shanghai");
    }

    // The arguments go to the shell unchanged, so callers quote what needs it. The assertion
    // leaves only this function; the caller carries on, and the fatal failure has to be picked up
    // there, as the case loop does with HasFatalFailure().
    void peer(const std::string& args)
    {
        const auto r = test::runShell("/usr/bin/python3 " + kPeer + " " + args + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
    }

    std::vector<PeerTodo> peerTodos() const
    {
        // Standard error is not merged in, unlike in peer(), because the output is parsed as JSON
        // and a stray warning would break it.
        const auto r = test::runShell("/usr/bin/python3 " + kPeer + " todos " + shellQuoted(m_account.calendarUrl));
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<PeerTodo> out;
        for (const auto& t : nlohmann::json::parse(r.out)) {
            PeerTodo p;
            p.data = t["data"].get<std::string>();
            // Reads the text with the same zone and the same number that synchronize is given, so
            // the peer's to-dos and the local reminders are interpreted alike when they are
            // compared.
            p.todo = readTodo(p.data, calendar(), 9);
            out.push_back(std::move(p));
        }
        return out;
    }

    // Gives the first reminder with exactly this title, or null. The pointer refers to the store's
    // own item, so tests that edit copy it first and pass the copy to update().
    const ReminderItem* local(const std::string& title) const
    {
        for (const auto& r : m_store->reminders()) {
            if (r.title == title) {
                return &r;
            }
        }
        return nullptr;
    }

    // The result points into the given vector, or is null when no title matches. With a temporary
    // from peerTodos() it may be used only within the same full expression; to keep it longer, the
    // vector needs a name.
    const PeerTodo* remote(const std::vector<PeerTodo>& todos, const std::string& title)
    {
        for (const auto& t : todos) {
            if (t.todo.reminder.title == title) {
                return &t;
            }
        }
        return nullptr;
    }

    // Both sides hold the same reminders (cancelled to-dos are not reminders), each once, and the
    // next sync has nothing to do.
    void expectInStep()
    {
        // The snapshot is taken before the sync at the end, so that sync cannot repair a
        // difference before it has been seen.
        const auto todos = peerTodos();
        // Multisets keep repetitions: an item held once here and twice there makes the two
        // unequal, where plain sets would match.
        std::multiset<std::string> here;
        std::multiset<std::string> there;
        for (const auto& r : m_store->reminders()) {
            here.insert(canonicalForm(r, calendar()));
        }
        for (const auto& t : todos) {
            if (t.todo.kind == RemoteTodo::Kind::todo) {
                there.insert(canonicalForm(t.todo.reminder, calendar()));
            }
        }
        EXPECT_EQ(here, there);
        // This check runs a real sync of its own. Equal contents are not enough: the recorded
        // state must also agree, or the sync would report work to do.
        EXPECT_TRUE(sync().upToDate());
    }

    // Stores a new reminder stamped with the fixture's clock and returns the item that the store
    // gives back. Nothing reaches the server until the next sync.
    ReminderItem added(const std::string& title) const
    {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = m_clock.now();
        r.category = "默认";
        return m_store->add(r);
    }

    std::string calUrl() const
    {
        return shellQuoted(m_account.calendarUrl);
    }

    // Members are destroyed from the bottom up: the store goes before the clock and credentials it
    // points to, and the server is killed before the object for its directory goes.
    test::TempDir m_serverDir;
    test::TempDir m_data;
    std::unique_ptr<Server> m_server;
    SyncAccount m_account;
    test::FixedClock m_clock{test::at("2025-03-05T10:00:00+08:00")};
    InMemoryCredentialStore m_credentials;
    std::unique_ptr<ReminderStore> m_store;
};

// One case: what both sides hold first (synced), then what each side does, then what must hold.
struct Case
{
    const char* name;
    std::function<void(class SyncAgainstServer&)> run;
};

// The cases form one continuous story on a single store and calendar, so their order matters. For
// example, 买牛奶 is created in the first case, renamed 买豆浆 in the third and completed in the fifth,
// and peer-1 goes from 交房租 to 交水费 before it is deleted.
TEST_P(SyncAgainstServer, TwoSidedCasesEndInStepWithNothingLost)
{
    SyncAgainstServer& t = *this;
    const std::vector<Case> cases = {
        {"new here",
         [](SyncAgainstServer& s) {
             s.added("买牛奶");
             EXPECT_EQ(s.sync().uploaded, 1);
             EXPECT_TRUE(s.remote(s.peerTodos(), "买牛奶"));
         }},
        {"new there",
         [](SyncAgainstServer& s) {
             s.peer("add " + s.calUrl() + " peer-1 交房租 'DUE:20250310T020000Z'");
             EXPECT_EQ(s.sync().downloaded, 1);
             ASSERT_TRUE(s.local("交房租"));
             // The UID chosen by the other device must be kept on the local item, since that is
             // what ties the two copies together.
             EXPECT_EQ(s.local("交房租")->calendarUID, std::optional<std::string>("peer-1"));
         }},
        {"edit here",
         [](SyncAgainstServer& s) {
             ReminderItem r = *s.local("买牛奶");
             r.title = "买豆浆";
             // Moves the clock on before the edit, so that the change is later than the item's
             // creation.
             s.m_clock.advance(std::chrono::minutes(1));
             s.m_store->update(r);
             EXPECT_EQ(s.sync().uploaded, 1);
             EXPECT_TRUE(s.remote(s.peerTodos(), "买豆浆"));
         }},
        {"edit there",
         [](SyncAgainstServer& s) {
             s.peer("edit " + s.calUrl() + " peer-1 交水费");
             EXPECT_EQ(s.sync().downloaded, 1);
             EXPECT_TRUE(s.local("交水费"));
         }},
        {"complete here",
         [](SyncAgainstServer& s) {
             s.m_store->toggleComplete(s.local("买豆浆")->id);
             s.sync();
             EXPECT_EQ(s.remote(s.peerTodos(), "买豆浆")->todo.reminder.isCompleted, true);
         }},
        {"complete there",
         [](SyncAgainstServer& s) {
             s.peer("complete " + s.calUrl() + " peer-1");
             s.sync();
             EXPECT_TRUE(s.local("交水费")->isCompleted);
         }},
        {"foreign properties and a rule Tavrix cannot hold survive an edit here",
         [](SyncAgainstServer& s) {
             // The quoted argument keeps the semicolon of the rule away from the shell. The
             // doubled backslash reaches the script as a backslash and an n, not as a real line
             // break.
             s.peer("add " + s.calUrl() +
                    " peer-2 年检 'X-PEER-COLOR:teal\\nRRULE:FREQ=YEARLY;BYMONTH=3\\nDTSTART:20250301T010000Z'");
             s.sync();
             ReminderItem r = *s.local("年检");
             r.title = "车辆年检";
             s.m_clock.advance(std::chrono::minutes(1));
             s.m_store->update(r);
             s.sync();
             // The list gets a name because p points into it and is used over several statements.
             const auto todos = s.peerTodos();
             const auto* p = s.remote(todos, "车辆年检");
             ASSERT_TRUE(p);
             // Only the title was changed here, so the upload must carry over the rest of the
             // server's text. Writing the to-do afresh from the local fields would drop the peer's
             // property and the yearly rule.
             EXPECT_NE(p->data.find("X-PEER-COLOR:teal"), std::string::npos) << p->data;
             EXPECT_NE(p->data.find("RRULE:FREQ=YEARLY;BYMONTH=3"), std::string::npos) << p->data;
             EXPECT_NE(p->data.find("DTSTART:20250301T010000Z"), std::string::npos) << p->data;
         }},
        {"a to-do with only DTSTART is due then",
         [](SyncAgainstServer& s) {
             s.peer("add " + s.calUrl() + " peer-3 体检 'DTSTART:20250320T010000Z'");
             s.sync();
             ASSERT_TRUE(s.local("体检"));
             // 01:00Z is 09:00 on the same day in Shanghai; the comparison is between instants, so
             // the zone in which it is written makes no difference.
             EXPECT_EQ(s.local("体检")->dueDate, test::at("2025-03-20T01:00:00Z"));
         }},
        {"a cancelled to-do is no reminder and stays on the server",
         [](SyncAgainstServer& s) {
             s.peer("add " + s.calUrl() + " peer-4 取消的会 'STATUS:CANCELLED'");
             s.sync();
             EXPECT_FALSE(s.local("取消的会"));
             bool there = false;
             for (const auto& p : s.peerTodos()) {
                 // Looks for the UID in the raw text, so the check does not depend on how a
                 // cancelled to-do is parsed.
                 there = there || p.data.find("peer-4") != std::string::npos;
             }
             EXPECT_TRUE(there);
         }},
        {"delete here",
         [](SyncAgainstServer& s) {
             s.m_store->deleteReminder(s.local("体检")->id);
             EXPECT_EQ(s.sync().deleted, 1);
             EXPECT_FALSE(s.remote(s.peerTodos(), "体检"));
         }},
        {"delete there",
         [](SyncAgainstServer& s) {
             s.peer("delete " + s.calUrl() + " peer-1");
             EXPECT_EQ(s.sync().deleted, 1);
             EXPECT_FALSE(s.local("交水费"));
         }},
        {"edited on both sides: the later wins, the other is kept",
         [](SyncAgainstServer& s) {
             ReminderItem r = *s.local("车辆年检");
             r.title = "年检（这里）";
             s.m_clock.advance(std::chrono::minutes(1));
             s.m_store->update(r); // 10:0x local time, earlier than the server's edit below
             // 03:00Z is 11:00 in Shanghai, while three advances of one minute have brought the
             // clock here from 10:00 to 10:03. The peer's title therefore wins, and the local one
             // must turn up in the conflict record.
             s.peer("edit " + s.calUrl() + " peer-2 年检（那里） 20250305T030000Z");
             EXPECT_EQ(s.sync().conflicts, 1);
             EXPECT_TRUE(s.local("年检（那里）"));
             const auto kept = readConflicts(s.m_data.path());
             ASSERT_FALSE(kept.empty());
             EXPECT_EQ(kept.back().lost.title, "年检（这里）");
         }},
        {"a completion is never undone by an older edit",
         [](SyncAgainstServer& s) {
             s.added("交报告");
             s.sync();
             // The item was created here, and its own id serves as the UID on the server, which is
             // how the peer addresses it. The clock stands at 10:03, so the peer's edit at 10:01
             // is older than the completion that follows at 10:33.
             s.peer("edit " + s.calUrl() + " " + s.local("交报告")->id.toString() +
                    " 交季度报告 20250305T020100Z"); // 10:01 here
             s.m_clock.advance(std::chrono::minutes(30));
             s.m_store->toggleComplete(s.local("交报告")->id); // later
             s.sync();
             const ReminderItem* r = s.local("交报告");
             ASSERT_TRUE(r);
             EXPECT_TRUE(r->isCompleted);
         }},
        {"a deletion here against an edit there keeps the edited item",
         [](SyncAgainstServer& s) {
             s.added("寄快递");
             s.sync();
             // The id is read before the deletion, because local() no longer finds the item
             // afterwards.
             const std::string uid = s.local("寄快递")->id.toString();
             s.m_store->deleteReminder(s.local("寄快递")->id);
             s.peer("edit " + s.calUrl() + " " + uid + " 寄快递给妈妈");
             s.sync();
             EXPECT_TRUE(s.local("寄快递给妈妈"));
         }},
        {"a deletion there against an edit here keeps the edited item",
         [](SyncAgainstServer& s) {
             s.added("订机票");
             s.sync();
             ReminderItem r = *s.local("订机票");
             // The store has not heard of this deletion yet, so the update below still finds its
             // item; the two changes meet only in the next sync.
             s.peer("delete " + s.calUrl() + " " + r.id.toString());
             r.title = "订往返机票";
             s.m_store->update(r);
             s.sync();
             EXPECT_TRUE(s.remote(s.peerTodos(), "订往返机票"));
         }},
        {"completing a repeating reminder sends the next one with its rule",
         [](SyncAgainstServer& s) {
             ReminderItem r;
             r.id = Uuid::random();
             r.title = "浇花";
             r.createdAt = s.m_clock.now();
             r.category = "默认";
             r.dueDate = test::at("2025-03-06T09:00:00+08:00");
             r.hasTime = true;
             r.repeatRule = RepeatRule::daily;
             s.m_store->add(r);
             s.sync();
             s.m_store->toggleComplete(r.id);
             s.sync();
             // Completed occurrences are passed over, and exactly one open to-do must remain. With
             // a daily rule and a first due time of 6 March 09:00, that one is due on 7 March
             // 09:00 and still carries the rule.
             int open = 0;
             for (const auto& p : s.peerTodos()) {
                 if (p.todo.reminder.title == "浇花" && !p.todo.reminder.isCompleted) {
                     ++open;
                     EXPECT_NE(p.data.find("RRULE:FREQ=DAILY"), std::string::npos);
                     EXPECT_EQ(p.todo.reminder.dueDate, test::at("2025-03-07T09:00:00+08:00"));
                 }
             }
             EXPECT_EQ(open, 1);
         }},
        {"a state lost entirely meets every item again by its UID",
         [](SyncAgainstServer& s) {
             // Removes only the sync's memory of earlier runs; the reminders and the calendar stay
             // as they are. Zero uploads and downloads then show that existing pairs were
             // recognised and not copied a second time.
             std::filesystem::remove(s.m_data.path() / kStateFileName);
             const auto summary = s.sync();
             EXPECT_EQ(summary.uploaded + summary.downloaded, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(t);
        // Besides comparing both sides, this leaves them synchronised, which is the starting point
        // the next case relies on.
        t.expectInStep();
        // Later cases use items made by earlier ones, often without a null check, so a fatal
        // failure ends the run here.
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_P(SyncAgainstServer, WrongPasswordIsSaidInChinese)
{
    auto side = storeSide(*m_store);
    // Calls synchronize directly because attempt() and sync() pass the right password.
    auto done = synchronize(m_data.path(), *side, m_account, "wrong", calendar(), 9);
    if (GetParam() == "xandikos") {
        GTEST_SKIP() << "xandikos checks no passwords";
    }
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, SyncError::Kind::unauthorized);
    EXPECT_EQ(readStatus(m_data.path()).lastError, std::optional<std::string>("用户名或密码错误。"));
    // The password tried was the word wrong, so this checks that the message does not reveal it.
    EXPECT_EQ(done.error().description().find("wrong"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers,
                         SyncAgainstServer,
                         testing::Values(std::string("radicale"), std::string("xandikos")),
                         [](const auto& p) { return p.param; });

} // namespace
} // namespace tavrix::sync

namespace tavrix::sync {
namespace {

// The NAME=value form suits both users: cli() puts the entries after env, and syncKilledAfter()
// hands them to putenv, which keeps the pointers and so needs strings that stay alive. The zone
// matches calendar(), so both read dates alike.
const char* const kCliEnvironment[] = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "TZ=Asia/Shanghai"};

// tavrix-cli with `args` on `dataDir`, standard input `input`; never the user's keyring.
test::CommandOutput cli(const std::string& args, const std::filesystem::path& dataDir, const std::string& input = {})
{
    // Input such as the password goes through a file, so it does not appear on the command line.
    // The arguments are not quoted here, which is up to the caller; the data directory is.
    test::TempDir in;
    test::writeFile(in.path() / "in", input);
    std::string env = "env";
    for (const char* e : kCliEnvironment) {
        env += std::string(" ") + e;
    }
    return test::runShell(env + " " + std::string(TAVRIX_CLI_PATH) + " " + args + " --data-dir " +
                          shellQuoted(dataDir.string()) + " < " + (in.path() / "in").string() + " 2>&1");
}

// The same server behind one that misbehaves on demand (fault_server.py).
class SyncThroughFaults : public SyncAgainstServer
{
  public:
    void SetUp() override
    {
        SyncAgainstServer::SetUp();
        // A skip or failed assertion in the base SetUp returns only from that function. Going on
        // without this check would use m_server while it is still null.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        startFaultServer({});
    }

    // Starts the fault server and points the account at it. An empty list means plain HTTP;
    // otherwise it holds the certificate and key files, and the addresses become https. It can be
    // called again in the middle of a test, as the certificate test does.
    void startFaultServer(const std::vector<std::string>& tls)
    {
        // Taken from m_server and not from the account, whose address is overwritten below and on
        // a second call would name the old fault server.
        const std::string upstream = m_server->url();
        const int port = freePort();
        m_elsewherePort = freePort();
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         kFaultServer,
                                         m_faults.path().string(),
                                         std::to_string(port),
                                         std::to_string(m_elsewherePort),
                                         upstream};
        argv.insert(argv.end(), tls.begin(), tls.end());
        // Stops the previous process first; assigning the new one directly would have both running
        // on the same directory for a while.
        m_fault.reset();
        m_fault = std::make_unique<Served>(argv, port);
        const std::string origin = (tls.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port);
        const std::string path = m_account.calendarUrl.substr(m_account.calendarUrl.find('/', 8));
        m_account.serverUrl = origin + "/";
        m_account.calendarUrl = origin + path;
    }

    // The running fault server takes its mode from this file, so its behaviour can be switched
    // between syncs without a restart.
    void setMode(const std::string& mode) const
    {
        test::writeFile(m_faults.path() / "mode", mode + "\n");
    }

    // A log that does not exist yet counts as empty, so a test can check that nothing was written.
    std::string logged(const char* name) const
    {
        const auto file = m_faults.path() / name;
        return std::filesystem::exists(file) ? test::readFile(file) : std::string();
    }

    test::TempDir m_faults;
    std::unique_ptr<Served> m_fault;
    int m_elsewherePort = 0;
};

struct Fault
{
    const char* name;
    std::string mode;
    std::string expected; // the error's description
    std::chrono::milliseconds timeout{5000};
    bool refused = false; // nothing listens at the address
};

// The highest resident size of this process so far, in kilobytes on Linux. It never falls, so
// memory that was held briefly during a sync and freed again still shows up.
long peakKilobytes()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

TEST_P(SyncThroughFaults, EachFaultIsSaidInChineseAndTheNextSyncIsClean)
{
    // The refused row has to spell out the default timeout to reach the last field, and its mode
    // is pass because the fault lies in the address. The slow row shortens the timeout so that the
    // wait is brief.
    const std::vector<Fault> faults = {
        {"401", "status 401", "用户名或密码错误。"},
        {"403", "status 403", "服务器拒绝了访问（没有权限）。"},
        {"404: the calendar is gone", "status 404", "所选日历已不存在，请在设置中重新选择。"},
        {"500", "status 500", "服务器出错（HTTP 500）。"},
        {"507 on the upload", "status 507 PUT", "服务器存储空间已满。"},
        {"a timeout", "slow", "服务器响应超时。", std::chrono::milliseconds(400)},
        {"connection refused", "pass", "无法连接到服务器。", std::chrono::milliseconds(5000), true},
        {"malformed XML", "garbage", "服务器的回复无法解析。"},
        {"a 100 MB answer", "huge", "服务器的回复过大。"},
        {"a redirect to another host",
         "redirect-away",
         "服务器把请求转到了其他地址，为保护密码未跟随；请在设置中直接填写最终的 CalDAV 地址。"},
    };
    const long peakBefore = peakKilobytes();
    int n = 0;
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        setMode("pass");
        // Without a pending upload, the fault limited to PUT would never be met. Exactly one new
        // item per round also makes the count after recovery a fixed 1.
        added("故障前的新提醒 " + std::to_string(++n)); // something to upload
        // Both the items in memory and the file's bytes are kept, because a failed sync must leave
        // each of them unchanged.
        const std::vector<ReminderItem> before = m_store->reminders();
        const std::string fileBefore = test::readFile(m_data.path() / "reminders.json");
        setMode(f.mode);
        const SyncAccount kept = m_account;
        if (f.refused) {
            const std::string dead = "http://127.0.0.1:" + std::to_string(freePort());
            m_account.calendarUrl = dead + m_account.calendarUrl.substr(m_account.serverUrl.size() - 1);
            m_account.serverUrl = dead + "/";
        }
        SyncOptions o;
        o.timeout = f.timeout;
        const auto failed = attempt(o);
        // Brings back the reachable address before any assertion can leave the test, and for the
        // clean sync below.
        m_account = kept;
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().description(), f.expected);
        EXPECT_EQ(readStatus(m_data.path()).lastError, std::optional<std::string>(f.expected));
        EXPECT_EQ(failed.error().detail.find("secret"), std::string::npos);
        EXPECT_EQ(test::readFile(m_data.path() / kStateFileName).find("secret"), std::string::npos);
        EXPECT_EQ(m_store->reminders(), before);
        EXPECT_EQ(test::readFile(m_data.path() / "reminders.json"), fileBefore);
        setMode("pass");
        const auto clean = attempt();
        ASSERT_TRUE(clean) << clean.error().description();
        // The failed attempt must neither have lost the pending item nor marked it as sent.
        EXPECT_EQ(clean->uploaded, 1);
        expectInStep();
    }
    // The 100 MB answer was never held: what the sync kept stays near the size cap (AddressSanitizer
    // keeps freed blocks in quarantine and adds its shadow, so more there).
#if defined(__SANITIZE_ADDRESS__)
    constexpr long kPeakKilobytes = 80L * 1024;
#else
    constexpr long kPeakKilobytes = 48L * 1024;
#endif
    // Holding a whole 100 MB answer would raise the peak by around 100,000 kB, well over the usual
    // limit of 49,152.
    EXPECT_LT(peakKilobytes() - peakBefore, kPeakKilobytes);
    // Nothing, and no password, went to the other host.
    EXPECT_EQ(logged("elsewhere.log"), "");
}

TEST_P(SyncThroughFaults, ARedirectOnTheSameHostIsFollowedWithTheCredentials)
{
    added("重定向后的新提醒");
    setMode("redirect-same");
    const auto done = attempt();
    ASSERT_TRUE(done) << done.error().description();
    EXPECT_EQ(done->uploaded, 1);
    // The path under /r/ shows that the redirect was really followed; the next check shows that no
    // request arrived without credentials.
    EXPECT_NE(logged("requests.log").find("REPORT /r/"), std::string::npos);
    EXPECT_EQ(logged("requests.log").find("noauth"), std::string::npos);
    setMode("pass");
    expectInStep();
}

TEST_P(SyncThroughFaults, ChangedOnTheServerDuringTheUploadIsResolvedWithoutLoss)
{
    added("两边都改");
    sync();
    ReminderItem mine = *local("两边都改");
    mine.title = "这里改的";
    m_clock.advance(std::chrono::minutes(1));
    m_store->update(mine);
    setMode("race"); // the server takes another device's edit just before ours: a 412
    const auto done = attempt();
    ASSERT_TRUE(done) << done.error().description();
    // Shows that the upload was attempted, so the conflict arose during the upload and was settled
    // within the same call.
    EXPECT_NE(logged("requests.log").find("PUT"), std::string::npos);
    EXPECT_EQ(done->conflicts, 1);
    EXPECT_TRUE(local("另一台设备改的")); // the later edit won
    const auto kept = readConflicts(m_data.path());
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept.back().lost.title, "这里改的"); // and ours is kept
    setMode("pass");
    expectInStep();
}

// A server with a self-signed certificate: refused until the user trusts that certificate, by
// its file or by its key's pin.
TEST_P(SyncThroughFaults, ASelfSignedServerIsTrustedOnlyExplicitly)
{
    if (::access("/usr/bin/openssl", X_OK) != 0) {
        GTEST_SKIP() << "openssl is not installed";
    }
    const std::string dir = shellQuoted(m_faults.path().string());
    const auto made = test::runShell("cd " + dir +
                                     " && /usr/bin/openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
                                     " -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=127.0.0.1"
                                     " -addext subjectAltName=IP:127.0.0.1 2>&1"
                                     " && /usr/bin/openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
                                     " -nodes -keyout other-key.pem -out other.pem -days 2 -subj /CN=127.0.0.1 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    // Hashes the certificate's public key in DER form with SHA-256 and writes it in the sha256//
    // form known from libcurl. The digest is 32 bytes, which is 44 characters in base64, so substr
    // drops the line break after it.
    const auto pinOf = [&](const char* cert) {
        return "sha256//" + test::runShell("cd " + dir + " && /usr/bin/openssl x509 -in " + cert +
                                           " -pubkey -noout | /usr/bin/openssl pkey -pubin -outform der"
                                           " | /usr/bin/openssl dgst -sha256 -binary | base64")
                                .out.substr(0, 44);
    };
    const std::string cert = (m_faults.path() / "cert.pem").string();
    startFaultServer({cert, (m_faults.path() / "key.pem").string()});
    ASSERT_TRUE(m_account.serverUrl.starts_with("https://"));
    added("经过 https 的提醒");

    // Not trusted: refused, said in Chinese, nothing changed here.
    const std::string refused = "服务器的证书无法验证（如为自签名证书，请先信任该证书）。";
    const auto without = attempt();
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().kind, SyncError::Kind::tlsFailure);
    EXPECT_EQ(without.error().description(), refused);
    // Trusting some certificate must not open the way for others: the pin of the second one has to
    // give the same refusal as no trust at all.
    m_account.trustedCertificate = pinOf("other.pem");
    const auto wrongPin = attempt();
    ASSERT_FALSE(wrongPin);
    EXPECT_EQ(wrongPin.error().description(), refused);
    test::TempDir untrusting;
    const auto setupWithout = cli("sync setup " + m_account.serverUrl + " --user alice", untrusting.path(), "secret\n");
    EXPECT_EQ(setupWithout.status, 1) << setupWithout.out;
    EXPECT_NE(setupWithout.out.find(refused), std::string::npos) << setupWithout.out;
    EXPECT_EQ(setupWithout.out.find("secret"), std::string::npos) << setupWithout.out;

    // Trusted by its file, then by its pin: set up and synced from the command line.
    int uploaded = 1;
    // Each round is a new device with an empty data directory. The first uploads 1 and downloads
    // 0; the second uploads 1 and downloads the 1 left by the first. The text is the same both
    // times, yet they count as separate reminders.
    for (const std::string& trust : {cert, pinOf("cert.pem")}) {
        SCOPED_TRACE(trust);
        test::TempDir data;
        const auto setup = cli("sync setup " + m_account.serverUrl + " --user alice --trust-cert " + shellQuoted(trust),
                               data.path(),
                               "secret\n");
        ASSERT_EQ(setup.status, 0) << setup.out;
        EXPECT_EQ(cli("add 明天下午三点交电费", data.path()).status, 0);
        const auto synced = cli("sync", data.path());
        EXPECT_EQ(synced.status, 0) << synced.out;
        // Each device uploads its own new reminder and gets what the other had left there.
        EXPECT_NE(synced.out.find("上传 1 条，下载 " + std::to_string(uploaded - 1)), std::string::npos) << synced.out;
        ++uploaded;
    }
    m_account.trustedCertificate = cert;
    const auto trusted = attempt();
    ASSERT_TRUE(trusted) << trusted.error().description();
    // Earlier attempts were refused, so the reminder added at the start is still waiting; the two
    // downloads are those left by the command line devices.
    EXPECT_EQ(trusted->uploaded, 1);
    EXPECT_EQ(trusted->downloaded, 2);
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncThroughFaults, testing::Values(std::string("radicale")), [](const auto& p) {
    return p.param;
});

} // namespace
} // namespace tavrix::sync

namespace tavrix::sync {
namespace {

// `tavrix-cli sync` started and killed (SIGKILL) after `delay`; true when it finished first.
bool syncKilledAfter(const std::filesystem::path& dataDir, std::chrono::microseconds delay)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int quiet = ::open("/dev/null", O_RDWR);
        ::dup2(quiet, 0);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        // Set after the fork, so only the child's environment changes and the test process keeps
        // its own.
        for (const char* e : kCliEnvironment) {
            ::putenv(const_cast<char*>(e));
        }
        ::execl(TAVRIX_CLI_PATH, "tavrix-cli", "sync", "--data-dir", dataDir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::this_thread::sleep_for(delay);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is running, and its pid once it has ended,
    // which also reaps it. True therefore means that it ended by itself, whatever its exit status.
    const bool finished = ::waitpid(pid, &status, WNOHANG) == pid;
    // The blocking wait makes sure the killed process is gone before the next step touches the
    // same data directory.
    if (!finished) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return finished;
}

// kill -9 of `tavrix-cli sync` at random moments while both sides keep changing, then one clean
// sync: every reminder once on both sides. TAVRIX_SYNC_KILL_RUNS sets the number of kills.
TEST_P(SyncAgainstServer, ASyncKilledAtAnyMomentIsRepairedByTheNext)
{
    if (GetParam() != "radicale") {
        GTEST_SKIP() << "killed syncs are run against one server";
    }
    const char* runsVar = std::getenv("TAVRIX_SYNC_KILL_RUNS");
    // A value that is not a number becomes 0 through atoi, and then no sync is killed.
    const int runs = runsVar ? std::atoi(runsVar) : 200;
    m_store.reset(); // the command line owns the data directory from here
    const auto setup = cli("sync setup " + m_server->url() + " --user alice", m_data.path(), "secret\n");
    ASSERT_EQ(setup.status, 0) << setup.out;
    std::set<std::string> titles;
    // Round k adds one item on each side and renames the peer's item of the round before, while
    // titles follows what must exist at the end. After k = 0 and 1 it holds 本机任务0, 本机任务1, peer-0改
    // and peer-1. The peer writes to the calendar made in SetUp, so setup has to have chosen that
    // one.
    const auto change = [&](int k) {
        const std::string mine = "本机任务" + std::to_string(k);
        ASSERT_EQ(cli("add " + mine, m_data.path()).status, 0);
        titles.insert(mine);
        const std::string theirs = "peer-" + std::to_string(k);
        peer("add " + calUrl() + " " + theirs + " " + theirs);
        titles.insert(theirs);
        if (k > 0) {
            const std::string earlier = "peer-" + std::to_string(k - 1);
            peer("edit " + calUrl() + " " + earlier + " " + earlier + "改");
            titles.erase(earlier);
            titles.insert(earlier + "改");
        }
    };
    change(0);
    // One whole sync, as long as a kill may wait.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(cli("sync", m_data.path()).status, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    // The fixed seed repeats the same sequence of draws, though the delays still scale with the
    // measured sync and the exact point of each kill varies.
    std::mt19937 random(20250305);
    std::uniform_int_distribution<long> moment(0, whole.count());
    int finished = 0;
    for (int run = 1; run <= runs; ++run) {
        // With the default 200 runs this calls change(1) to change(20). Together with change(0)
        // that makes 21 rounds and 42 titles. The runs in between start from whatever the killed
        // sync before them left behind.
        if (run % 10 == 0) {
            change(run / 10);
        }
        // The count is only printed: it tells how many kills came too late to interrupt anything.
        finished += syncKilledAfter(m_data.path(), std::chrono::microseconds(moment(random))) ? 1 : 0;
    }
    std::cout << runs << " syncs killed at random within " << whole.count() / 1000 << " ms, " << finished
              << " finished first\n";

    const auto clean = cli("sync", m_data.path());
    ASSERT_EQ(clean.status, 0) << clean.out;
    // Opened only after the last command has ended, so it reads what the command line left on
    // disk.
    m_store = std::make_unique<ReminderStore>(m_data.path(), services());
    std::multiset<std::string> here;
    for (const auto& r : m_store->reminders()) {
        here.insert(r.title);
    }
    std::multiset<std::string> there;
    for (const auto& t : peerTodos()) {
        there.insert(t.todo.reminder.title);
    }
    // Built from a set, so each title is expected exactly once; an item doubled by an interrupted
    // upload or download would make the comparison fail.
    const std::multiset<std::string> expected(titles.begin(), titles.end());
    EXPECT_EQ(here, expected);
    EXPECT_EQ(there, expected);
    // Goes beyond the titles: it compares the full canonical forms and requires that one more sync
    // finds nothing to do.
    expectInStep();
}

} // namespace
} // namespace tavrix::sync
