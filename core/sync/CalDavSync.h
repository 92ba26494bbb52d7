#pragma once

// Two-way sync of the reminders with one CalDAV calendar (RFC 4791 to-dos): the account, the
// discovery of the user's calendars, the creation of Tavrix's own, one sync, and what the last one
// did. Everything here is synchronous and Qt-free; a caller runs it on whatever thread it likes,
// one sync at a time per data directory, while it holds the data directory's writer lock.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "core/Result.h"
#include "core/model/ReminderItem.h"
#include "core/time/Calendar.h"
#include "core/time/Clock.h"
#include "core/time/Instant.h"

namespace tavrix {
class CredentialStore;
class ReminderStore;
} // namespace tavrix

namespace tavrix::sync {

// ---- files of the data directory --------------------------------------------------------------

inline constexpr const char* kAccountFileName = "sync-account.json";     // the account (no password)
inline constexpr const char* kStateFileName = "sync-state.json";         // tokens, hrefs, ETags, hashes
inline constexpr const char* kConflictsFileName = "sync-conflicts.json"; // the versions that lost

// ---- the account ------------------------------------------------------------------------------

// Which server and calendar to sync with. Sync is off until an account with a calendar is saved.
// The password is not part of it: it lives in the credential store under
// CredentialStore::kSyncPasswordSecret (see readPassword / writePassword).
struct SyncAccount
{
    // As the user gave it: an https URL of the server or of a calendar, or a bare server name
    // ("dav.example.com", read as https). http:// is accepted for loopback addresses only.
    std::string serverUrl;
    std::string userName;
    // The chosen calendar collection (absolute URL, ending in '/'), "" until one is picked.
    std::string calendarUrl;
    std::string calendarName; // its display name, for the settings and the status line
    bool autoSync = false;    // the app syncs by itself (at start, after changes, every 5 minutes)
    // A server whose certificate no public authority signed is trusted only when the user chose
    // to trust that certificate: a PEM file ("/path/cert.pem") to verify the server against, or
    // its public key's pin ("sha256//<base64>", as `curl --pinnedpubkey` takes it). "" = the
    // system's authorities only. Never a way to turn verification off.
    std::string trustedCertificate;

    // A server, a user and a calendar: something to sync with.
    bool isComplete() const
    {
        return !serverUrl.empty() && !userName.empty() && !calendarUrl.empty();
    }
    friend bool operator==(const SyncAccount&, const SyncAccount&) = default;
};

// sync-account.json of `dataDirectory`: nothing when there is none (sync never set up).
Result<std::optional<SyncAccount>> loadAccount(const std::filesystem::path& dataDirectory);
// Writes it atomically and durably (mode 0600). The caller holds the writer lock.
Result<void> saveAccount(const std::filesystem::path& dataDirectory, const SyncAccount& account);
// Removes the account, the state and the password: sync is off again, the reminders stay.
Result<void> removeAccount(const std::filesystem::path& dataDirectory, CredentialStore& credentials);

// The password under its own entry, never the API key's.
Result<std::optional<std::string>> readPassword(CredentialStore& credentials);
Result<void> writePassword(CredentialStore& credentials, const std::string& password);

// ---- errors -----------------------------------------------------------------------------------

// Why a discovery, a calendar creation or a sync failed. description() is the Chinese sentence
// for the user; it never holds the password (nor does `detail`).
struct SyncError
{
    enum class Kind
    {
        notConfigured,       // "尚未设置同步账户。"
        noPassword,          // "没有保存同步密码，请在设置中重新连接。"
        credentialStore,     // "无法读取钥匙环中的同步密码。"
        invalidUrl,          // "服务器地址无效：<detail>"
        insecureUrl,         // "只支持 https 地址（http 仅限本机地址）。"
        cannotResolveHost,   // "找不到服务器 <detail>。"
        cannotConnect,       // "无法连接到服务器。"
        timedOut,            // "服务器响应超时。"
        tlsFailure,          // "服务器的证书无法验证（如为自签名证书，请先信任该证书）。"
        connectionLost,      // "与服务器的连接中断。"
        unauthorized,        // 401: "用户名或密码错误。"
        forbidden,           // 403: "服务器拒绝了访问（没有权限）。"
        notCalDav,           // "这个地址不是 CalDAV 服务器（找不到日历主目录）。"
        noTodoCalendar,      // discovery found calendars, none holding to-dos: offer MKCALENDAR
        calendarGone,        // 404/410 on the calendar: "所选日历已不存在，请在设置中重新选择。"
        insufficientStorage, // 507: "服务器存储空间已满。"
        serverError,         // 5xx: "服务器出错（HTTP <status>）。"
        unexpectedStatus,    // another status: "服务器返回了意外的状态（HTTP <status>）。"
        malformedResponse,   // "服务器的回复无法解析。"
        responseTooLarge,    // "服务器的回复过大。"
        tooManyRedirects,    // "服务器的重定向过多。"
        redirected,          // a redirect not followed (another host, or a write): "服务器把请求转到了…"
        localSaveFailed,     // "无法保存同步结果：<detail>"
        cancelled,           // "同步已取消。"
    };
    Kind kind = Kind::serverError;
    int httpStatus = 0;
    std::string detail; // a URL, a host, a file: never a secret

    std::string description() const;
    friend bool operator==(const SyncError&, const SyncError&) = default;
};

template <class T> using SyncResult = tl::expected<T, SyncError>;

// ---- how requests are made --------------------------------------------------------------------

struct SyncOptions
{
    std::chrono::milliseconds timeout{45000};             // per request, as the model requests
    std::size_t maxResponseBytes = std::size_t{16} << 20; // per answer; larger ones fail
    int maxRedirects = 5;                                 // followed for PROPFIND/REPORT/GET only
    const Clock* clock = nullptr;                         // nullptr: the system clock
    // Asked between requests; true stops the sync at the next safe point (SyncError::cancelled).
    std::function<bool()> cancelled;
};

// ---- discovery --------------------------------------------------------------------------------

// A calendar collection of the user's.
struct CalendarInfo
{
    std::string url; // absolute, ending in '/'
    std::string displayName;
    bool holdsTodos = false; // supported-calendar-component-set names VTODO (or is absent)
    bool supportsSyncToken = false;
    friend bool operator==(const CalendarInfo&, const CalendarInfo&) = default;
};

struct Discovery
{
    std::string principalUrl;
    std::string calendarHomeUrl;         // where MKCALENDAR creates a calendar
    std::vector<CalendarInfo> calendars; // those that hold to-dos, in the server's order
};

// From the account's serverUrl (a calendar URL works too): /.well-known/caldav, then the URL
// itself and its root; PROPFIND current-user-principal, then calendar-home-set, then the
// calendars. An empty `calendars` is no error: the caller offers createCalendar.
SyncResult<Discovery>
discover(const SyncAccount& account, const std::string& password, const SyncOptions& options = {});

// MKCALENDAR of a to-do calendar named `displayName` under the calendar home (a fresh URL, never
// over an existing collection).
SyncResult<CalendarInfo> createCalendar(const SyncAccount& account,
                                        const std::string& password,
                                        const std::string& calendarHomeUrl,
                                        const std::string& displayName = "塔维备忘",
                                        const SyncOptions& options = {});

// ---- one sync ---------------------------------------------------------------------------------

// The local side of a sync. The sync reads a copy of the reminders, works with the server, and
// hands back what the server brought; whoever owns the store (the app: its GUI thread; the
// command line: itself) answers these two calls there.
class LocalSide
{
  public:
    virtual ~LocalSide() = default;

    // A copy of every reminder as it is now.
    virtual std::vector<ReminderItem> reminders() = 0;

    // One change from the server: `before` is the reminder as reminders() gave it (nothing: it
    // was not there), `after` what it becomes (nothing: removed).
    struct Change
    {
        Uuid id;
        std::optional<ReminderItem> before;
        std::optional<ReminderItem> after;
    };
    // Applies each change whose reminder is still as `before` (a change the user made meanwhile
    // wins: that change is left out and the next sync resolves it), saves durably, and returns
    // the ids applied; an error when the save failed (then nothing counts as applied).
    virtual Result<std::vector<Uuid>> apply(const std::vector<Change>& changes) = 0;
};

// A LocalSide on a store used on the caller's thread (the command line, the tests).
std::unique_ptr<LocalSide> storeSide(ReminderStore& store);

// What one sync did. "Uploaded": created or changed on the server; "downloaded": added or changed
// here; "deleted": removed on either side.
struct SyncSummary
{
    int uploaded = 0;
    int downloaded = 0;
    int deleted = 0;
    int conflicts = 0; // changed on both sides: the newer won, the other is in sync-conflicts.json
    int requests = 0;  // HTTP requests made
    // "上传 N 条，下载 M 条，删除 K 条", and with conflicts a second line
    // "N 条提醒在两处都被修改，已保留较新的版本".
    std::string text() const;
    bool upToDate() const
    {
        return uploaded == 0 && downloaded == 0 && deleted == 0 && conflicts == 0;
    }
};

// One two-way sync of `local` with the account's calendar: changes on either side since the last
// sync go to the other; a change on both sides is won by the later modification (the server's
// LAST-MODIFIED against the reminder's modifiedAt), the loser kept in sync-conflicts.json; a
// completion is never undone by an older edit; a deletion against an edit keeps the edited item.
// Writes are conditional (If-None-Match: * / If-Match: ETag). sync-state.json records the
// progress as it goes, so a sync cut off at any moment is completed by the next without
// duplicates or losses. The outcome (time, error) is recorded for readStatus. The caller holds
// the data directory's writer lock.
SyncResult<SyncSummary> synchronize(const std::filesystem::path& dataDirectory,
                                    LocalSide& local,
                                    const SyncAccount& account,
                                    const std::string& password,
                                    const Calendar& calendar,
                                    int defaultHour,
                                    const SyncOptions& options = {});

// ---- status -----------------------------------------------------------------------------------

// What the last sync left in sync-state.json.
struct SyncStatus
{
    std::optional<Instant> lastSuccess; // the last sync that finished
    std::optional<Instant> lastAttempt;
    std::optional<std::string> lastError; // its Chinese description, when the last attempt failed
    std::string calendarUrl;
    int items = 0;     // reminders in step with the server
    int conflicts = 0; // entries in sync-conflicts.json
    // "上次同步：今天 14:05 · 已是最新" / "上次同步：今天 14:05 · <lastError>" / "尚未同步"
    std::string text(Instant now, const Calendar& calendar) const;
};

// Never fails: a missing or unreadable state is "never synced".
SyncStatus readStatus(const std::filesystem::path& dataDirectory);

// A version that lost a conflict, kept in sync-conflicts.json (newest last).
struct SyncConflict
{
    Instant at;                // when the sync resolved it
    Uuid reminderId;           // the reminder that was kept
    std::string title;         // the kept version's title
    std::string lostSide;      // "local" or "server": where the losing version came from
    ReminderItem lost;         // the losing version as a reminder
    std::string lostICalendar; // the server's text when the server's version lost, else ""
};

std::vector<SyncConflict> readConflicts(const std::filesystem::path& dataDirectory);

} // namespace tavrix::sync
