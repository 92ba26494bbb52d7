// sync, sync --status, sync setup.
#include "cli/SyncCommands.h"

#include <iostream>
#include <unistd.h>

#include "cli/AppForwarding.h"
#include "cli/CommandCredentials.h"
#include "core/commands/RemindersInterface.h"
#include "core/store/DataDirectoryLock.h"
#include "core/store/ReminderStore.h"
#include "core/sync/CalDavSync.h"

namespace tavrix::cli {

namespace {

// How long `lock` waits for the directory before giving up.
constexpr auto kLockPatience = std::chrono::seconds(10);
// The display name `setup` looks for when no calendar is named, and gives to the one it creates.
constexpr const char* kOwnCalendarName = "塔维备忘";

// Returns `kFailed` so that a caller can report and leave in one statement.
int failed(const std::string& why)
{
    std::cerr << "tavrix-cli: " << why << "\n";
    return kFailed;
}

// The writer lock, or nothing after the reason has been printed, so callers only return `kFailed`.
// A busy directory gets its own message; every other error, a timeout included, gets the general
// one.
std::optional<DataDirectoryLock> lock(const std::filesystem::path& directory)
{
    auto taken = DataDirectoryLock::acquire(directory, DataDirectoryLock::Holder::cli, kLockPatience);
    if (!taken) {
        failed(taken.error().kind == Error::Kind::unavailable ? DataDirectoryLock::kBusyMessage
                                                              : "无法锁定数据目录：" + directory.string());
        return std::nullopt;
    }
    return std::move(*taken);
}

// Answers from what the data directory holds and takes no lock, so it doesn't wait for a sync in
// progress.
int status(const CommonOptions& o, const std::filesystem::path& directory)
{
    const auto account = sync::loadAccount(directory);
    // The outer test is a failed load, the inner one an account that isn't there. Both are
    // answered with the setup hint and status 0.
    if (!account || !*account) {
        std::cout << "尚未设置同步。运行 tavrix-cli sync setup URL --user NAME 连接 CalDAV 服务器。\n";
        return 0;
    }
    const sync::SyncStatus s = sync::readStatus(directory);
    std::cout << s.text(o.now, o.calendar()) << "\n";
    // A calendar without a name is shown by its URL.
    std::cout << "日历：" << ((*account)->calendarName.empty() ? (*account)->calendarUrl : (*account)->calendarName)
              << "（" << (*account)->calendarUrl << "）\n";
    std::cout << "用户：" << (*account)->userName << "\n";
    if (s.conflicts > 0) {
        std::cout << "冲突中落选的版本：" << s.conflicts << " 条，保存在 "
                  << (directory / sync::kConflictsFileName).string() << "\n";
    }
    return 0;
}

// `getline` removes the newline but leaves the carriage return of a CRLF line: "abc\r" becomes
// "abc". Spaces are kept, and an empty input gives an empty password.
std::string readPasswordLine()
{
    std::string line;
    std::getline(std::cin, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    return line;
}

// Nothing is saved until the server has answered and a calendar is settled, so a failed connection
// leaves the previous account in place.
int setup(const CommonOptions& o, const SyncOptionsLine& s, const std::filesystem::path& directory)
{
    // Held until the function returns; `credentials` below is told that the lock is held.
    auto held = lock(directory);
    if (!held) {
        return kFailed;
    }
    CommandCredentials credentials(directory, /*readsKey=*/false, /*holdsLock=*/true);
    std::string password;
    // Piped input counts as the password even without the option. On a terminal without it, the
    // stored password is reused, so setup can be repeated without typing it again.
    if (s.passwordFromStdin || !::isatty(STDIN_FILENO)) {
        password = readPasswordLine();
    } else if (auto kept = sync::readPassword(credentials); kept && *kept) {
        password = **kept;
    } else {
        return failed("需要密码：请从标准输入给出（如 echo 密码 | tavrix-cli sync setup URL --user NAME）。");
    }
    sync::SyncAccount account;
    account.serverUrl = s.url;
    account.userName = s.user;
    account.trustedCertificate = s.trustedCert.value_or("");
    auto found = sync::discover(account, password);
    if (!found) {
        return failed("连接失败：" + found.error().description());
    }
    // The first match wins. A calendar the user named may match by URL or display name; otherwise
    // only the tool's own calendar name counts.
    std::optional<sync::CalendarInfo> chosen;
    for (const auto& c : found->calendars) {
        if ((s.calendar && (c.url == *s.calendar || c.displayName == *s.calendar)) ||
            (!s.calendar && c.displayName == kOwnCalendarName)) {
            chosen = c;
            break;
        }
    }
    // A calendar the user named is never created: the choices are listed instead, so a typing
    // error doesn't leave a new calendar on the server.
    if (!chosen && s.calendar) {
        std::cerr << "tavrix-cli: 服务器上没有日历 " << *s.calendar << "。可用的日历：\n";
        for (const auto& c : found->calendars) {
            std::cerr << "  " << c.displayName << "  " << c.url << "\n";
        }
        return kFailed;
    }
    if (!chosen) {
        auto made = sync::createCalendar(account, password, found->calendarHomeUrl, kOwnCalendarName);
        if (!made) {
            return failed("无法新建日历「塔维备忘」：" + made.error().description());
        }
        chosen = *made;
        std::cout << "已新建日历「塔维备忘」：" << chosen->url << "\n";
    }
    account.calendarUrl = chosen->url;
    account.calendarName = chosen->displayName;
    // The password goes first: if it can't be stored, no account is saved that would lack it.
    if (auto w = sync::writePassword(credentials, password); !w) {
        return failed("无法把密码存入钥匙环。");
    }
    if (auto w = sync::saveAccount(directory, account); !w) {
        return failed("无法保存同步设置：" + (directory / sync::kAccountFileName).string());
    }
    (void)o;
    std::cout << "已连接 " << account.userName << " 的日历「" << account.calendarName
              << "」。运行 tavrix-cli sync 开始同步。\n";
    return 0;
}

// While the app holds the data directory, the app syncs (it owns the reminders and the sync's
// files) and answers with what this tool would have printed.
std::optional<int> handOver(const std::filesystem::path& directory)
{
    // Nothing returned means that the caller should sync by itself, as when no app holds the
    // directory.
    const auto holder = DataDirectoryLock::currentHolder(directory);
    if (!holder || holder->holder != DataDirectoryLock::Holder::app) {
        return std::nullopt;
    }
    StoreRequest request;
    request.name = commands::remindersBus::kSyncCommand;
    AppForwarding forwarding;
    forwarding.dataDirectory = directory;
    const Forwarded forwarded = forwardToApp(request, forwarding);
    // After a quit or a missing answer the app may have done part of the work, so the command
    // stops there. Only a request that was not taken falls through to a sync by this process.
    switch (forwarded.kind) {
    case Forwarded::Kind::answered:
        std::cerr << forwarded.outcome.err;
        std::cout << forwarded.outcome.out;
        return forwarded.outcome.status;
    case Forwarded::Kind::appQuit:
        return failed("塔维备忘在同步时退出了，请稍后再运行 tavrix-cli sync。");
    case Forwarded::Kind::noAnswer:
        return failed("塔维备忘没有及时答复，同步可能仍在进行。请稍后运行 tavrix-cli sync --status 查看。");
    case Forwarded::Kind::notTaken:
        break;
    }
    return std::nullopt;
}

// Asks the app first, then works under the writer lock, which is held until the sync has ended so
// that no other writer changes the files meanwhile.
int syncOnce(const CommonOptions& o, const std::filesystem::path& directory)
{
    if (const auto answered = handOver(directory)) {
        return *answered;
    }
    auto held = lock(directory);
    if (!held) {
        return kFailed;
    }
    auto account = sync::loadAccount(directory);
    // A failed load, a missing account and an incomplete one are all reported as not configured.
    if (!account || !*account || !(*account)->isComplete()) {
        return failed("同步失败：" + sync::SyncError{sync::SyncError::Kind::notConfigured, 0, {}}.description());
    }
    CommandCredentials credentials(directory, /*readsKey=*/false, /*holdsLock=*/true);
    auto password = sync::readPassword(credentials);
    // Two levels: the outer result says whether the credential store could be read, the inner
    // optional whether it holds a password.
    if (!password) {
        return failed("同步失败：" + sync::SyncError{sync::SyncError::Kind::credentialStore, 0, {}}.description());
    }
    if (!*password) {
        return failed("同步失败：" + sync::SyncError{sync::SyncError::Kind::noPassword, 0, {}}.description());
    }
    FixedClock fixed;
    fixed.at = o.now;
    ReminderStoreServices services;
    services.clock = o.nowGiven ? static_cast<const Clock*>(&fixed) : nullptr;
    services.credentials = &credentials;
    const Calendar calendar = o.calendar();
    services.calendar = [calendar] { return Calendar(calendar); };
    // Opened only once the lock is held, so the reminders loaded are those the sync works on.
    // `fixed` and `credentials` are declared earlier because the store is given pointers to them.
    ReminderStore store(directory, services);
    for (const auto& u : store.unreadableFiles()) {
        if (u.file.filename() == "reminders.json") {
            // Syncing an empty list over an unreadable one would delete everything on the server.
            return failed("同步失败：无法读取 " + u.file.string() + "，未同步。");
        }
    }
    auto side = sync::storeSide(store);
    sync::SyncOptions options;
    // The same clock as the store's, so a given time applies to both; null when none was given.
    options.clock = services.clock;
    auto done = sync::synchronize(
        directory, *side, **account, **password, calendar, store.settings().defaultReminderHour, options);
    if (!done) {
        return failed("同步失败：" + done.error().description());
    }
    std::cout << done->text() << "\n";
    return 0;
}

} // namespace

// Status is tested before setup, so it wins if both are set; with neither, one sync is run.
int runSync(const CommonOptions& o, const SyncOptionsLine& s)
{
    const auto directory = o.dataDirectory();
    if (s.status) {
        return status(o, directory);
    }
    if (s.setup) {
        return setup(o, s, directory);
    }
    return syncOnce(o, directory);
}

} // namespace tavrix::cli
