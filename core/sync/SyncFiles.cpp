// The files of sync in the data directory, the texts for the user, and the password's entry.
#include <nlohmann/json.hpp>

#include "core/credentials/CredentialStore.h"
#include "core/files/AtomicFile.h"
#include "core/model/StoredForm.h"
#include "core/sync/CalDavSync.h"
#include "core/sync/SyncState.h"
#include "core/time/Iso8601.h"

namespace tavrix::sync {

namespace {

using json = nlohmann::json;

// The read limit for the state and conflicts files, 256 * 1,048,576 = 268,435,456 bytes. The
// account file has its own limit of 1 << 20.
constexpr std::size_t kMaxStateBytes = std::size_t{256} << 20;

// Folds every failure, from a missing file to malformed JSON, into nullopt, for callers that then
// start from an empty value. loadAccount reads its file directly because it has to tell those
// cases apart.
std::optional<json> readJson(const std::filesystem::path& path, std::size_t limit)
{
    auto bytes = files::readWholeFile(path, limit);
    if (!bytes) {
        return std::nullopt;
    }
    // With exceptions off, a syntax error comes back as a discarded value, which has to be tested
    // before use.
    json j = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) {
        return std::nullopt;
    }
    return j;
}

// Strings in j must be valid UTF-8, since dump throws on others. The mode 0600 limits the file to
// its owner.
Result<void> writeJson(const std::filesystem::path& path, const json& j)
{
    return files::writeFileAtomically(path, j.dump(2) + "\n", {0600, true});
}

// A missing key and a value of another type both give the empty string, so one odd field does not
// make the whole file unreadable.
std::string stringAt(const json& o, const char* key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An absent or empty field gives nullopt without reaching the date parser.
std::optional<Instant> instantAt(const json& o, const char* key)
{
    const std::string s = stringAt(o, key);
    return s.empty() ? std::nullopt : parseInternetDateTime(s);
}

// encodeReminders writes a list, so the reminder is encoded as a list of one and its only element
// taken out. readConflicts wraps it again before decoding.
json reminderJson(const ReminderItem& r)
{
    json j = json::parse(encodeReminders({r}), nullptr, false);
    return j.is_array() && !j.empty() ? j[0] : json::object();
}

} // namespace

// ---- account ----------------------------------------------------------------------------------

Result<std::optional<SyncAccount>> loadAccount(const std::filesystem::path& dataDirectory)
{
    const auto path = dataDirectory / kAccountFileName;
    auto bytes = files::readWholeFile(path, 1 << 20);
    if (!bytes) {
        // A missing file is the normal state before an account is set up, so it is a success
        // holding no account. Other read failures are errors, so that an existing account is not
        // mistaken for none.
        if (bytes.error().kind == files::ReadError::Kind::missing) {
            return std::optional<SyncAccount>();
        }
        return fail(Error::io("sync account unreadable"));
    }
    const json j = json::parse(*bytes, nullptr, false);
    // A discarded parse result is not an object either, so this one test covers bad syntax as well
    // as a wrong top-level type.
    if (!j.is_object()) {
        return fail(Error::corrupt("sync account does not decode"));
    }
    SyncAccount a;
    a.serverUrl = stringAt(j, "serverUrl");
    a.userName = stringAt(j, "userName");
    a.calendarUrl = stringAt(j, "calendarUrl");
    a.calendarName = stringAt(j, "calendarName");
    a.trustedCertificate = stringAt(j, "trustedCertificate");
    const auto autoSync = j.find("autoSync");
    // Only a real JSON true turns this on; a missing key, the number 1 or the string "true" leaves
    // it off.
    a.autoSync = autoSync != j.end() && autoSync->is_boolean() && autoSync->get<bool>();
    return std::optional<SyncAccount>(std::move(a));
}

Result<void> saveAccount(const std::filesystem::path& dataDirectory, const SyncAccount& account)
{
    // The password is not among these keys; it goes to the credential store through writePassword.
    json j = {{"serverUrl", account.serverUrl},
              {"userName", account.userName},
              {"calendarUrl", account.calendarUrl},
              {"calendarName", account.calendarName},
              {"autoSync", account.autoSync},
              {"trustedCertificate", account.trustedCertificate}};
    if (auto d = files::createPrivateDirectory(dataDirectory); !d) {
        return d;
    }
    return writeJson(dataDirectory / kAccountFileName, j);
}

// The state file goes together with the account, so its recorded pairings are not applied to a
// later one; the conflicts file stays. A file that is already gone is no error for remove, so the
// call can be repeated after a failure. The first error returns before the stored password is
// touched.
Result<void> removeAccount(const std::filesystem::path& dataDirectory, CredentialStore& credentials)
{
    std::error_code ec;
    for (const char* name : {kAccountFileName, kStateFileName}) {
        std::filesystem::remove(dataDirectory / name, ec);
        if (ec) {
            return fail(Error::io(std::string("cannot remove ") + name, ec.value()));
        }
    }
    return credentials.removeSecret(CredentialStore::kSyncPasswordSecret);
}

// Reading, writing and removing the password must use the same secret key, or removeAccount would
// leave an entry behind.
Result<std::optional<std::string>> readPassword(CredentialStore& credentials)
{
    return credentials.readSecret(CredentialStore::kSyncPasswordSecret);
}

Result<void> writePassword(CredentialStore& credentials, const std::string& password)
{
    return credentials.writeSecret(CredentialStore::kSyncPasswordSecret, password);
}

// ---- state ------------------------------------------------------------------------------------

SyncState loadState(const std::filesystem::path& dataDirectory)
{
    // An unusable file gives the empty state instead of an error. The planner then pairs both
    // sides by UID again, and since it derives deletions only from recorded pairs, an empty state
    // deletes nothing.
    SyncState s;
    const auto j = readJson(dataDirectory / kStateFileName, kMaxStateBytes);
    if (!j || !j->is_object()) {
        return s;
    }
    s.calendarUrl = stringAt(*j, "calendarUrl");
    s.syncToken = stringAt(*j, "syncToken");
    s.lastSuccess = instantAt(*j, "lastSuccess");
    s.lastAttempt = instantAt(*j, "lastAttempt");
    // An empty string counts as no error, so lastError is either absent or has text to show.
    if (const std::string e = stringAt(*j, "lastError"); !e.empty()) {
        s.lastError = e;
    }
    const auto items = j->find("items");
    if (items != j->end() && items->is_array()) {
        for (const json& i : *items) {
            if (!i.is_object()) {
                continue;
            }
            StateEntry e;
            e.href = stringAt(i, "href");
            e.etag = stringAt(i, "etag");
            e.uid = stringAt(i, "uid");
            e.hash = stringAt(i, "hash");
            // An entry without an id is valid: it stands for a server resource that is known but
            // not paired with a reminder.
            if (const std::string id = stringAt(i, "id"); !id.empty()) {
                e.id = Uuid::parse(id);
            }
            const auto done = i.find("completed");
            e.completed = done != i.end() && done->is_boolean() && done->get<bool>();
            // The href is the map key, so an entry without one is dropped, and of two entries with
            // the same href the later wins. std::move is only a cast here; the key is read before
            // the assignment empties e.
            if (!e.href.empty()) {
                s.items[e.href] = std::move(e);
            }
        }
    }
    return s;
}

Result<void> saveState(const std::filesystem::path& dataDirectory, const SyncState& state)
{
    json items = json::array();
    for (const auto& [href, e] : state.items) {
        json i = {{"href", e.href}, {"etag", e.etag}, {"uid", e.uid}};
        // The hash and completed flag describe the paired reminder, so they are written only with
        // an id. loadState reads their absence as an empty hash and false.
        if (e.id) {
            i["id"] = e.id->toString();
            i["hash"] = e.hash;
            i["completed"] = e.completed;
        }
        items.push_back(std::move(i));
    }
    json j = {{"calendarUrl", state.calendarUrl}, {"syncToken", state.syncToken}, {"items", std::move(items)}};
    // Unset values are left out rather than written as null; the loader takes a missing key as
    // unset.
    if (state.lastSuccess) {
        j["lastSuccess"] = formatInternetDateTime(*state.lastSuccess);
    }
    if (state.lastAttempt) {
        j["lastAttempt"] = formatInternetDateTime(*state.lastAttempt);
    }
    if (state.lastError) {
        j["lastError"] = *state.lastError;
    }
    return writeJson(dataDirectory / kStateFileName, j);
}

// ---- conflicts --------------------------------------------------------------------------------

Result<void> appendConflicts(const std::filesystem::path& dataDirectory, const std::vector<SyncConflict>& conflicts)
{
    // Without new conflicts the file is neither read nor rewritten.
    if (conflicts.empty()) {
        return {};
    }
    // A missing or unreadable file, like one whose top level is not an array, starts a new list.
    json all = readJson(dataDirectory / kConflictsFileName, kMaxStateBytes).value_or(json::array());
    if (!all.is_array()) {
        all = json::array();
    }
    for (const SyncConflict& c : conflicts) {
        json o = {{"at", formatInternetDateTime(c.at)},
                  {"reminderId", c.reminderId.toString()},
                  {"title", c.title},
                  {"lostSide", c.lostSide},
                  {"lost", reminderJson(c.lost)}};
        // The planner fills this text only when the server's version lost, so for a local loser
        // the key is absent.
        if (!c.lostICalendar.empty()) {
            o["lostICalendar"] = c.lostICalendar;
        }
        all.push_back(std::move(o));
    }
    // New conflicts are appended, so the oldest are at the front and go first: with three over the
    // limit, elements 0 to 2 are erased. The subtraction cannot wrap, because the size is larger
    // here.
    if (all.size() > kMaxConflicts) {
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() - kMaxConflicts));
    }
    return writeJson(dataDirectory / kConflictsFileName, all);
}

std::vector<SyncConflict> readConflicts(const std::filesystem::path& dataDirectory)
{
    std::vector<SyncConflict> out;
    const auto all = readJson(dataDirectory / kConflictsFileName, kMaxStateBytes);
    if (!all || !all->is_array()) {
        return out;
    }
    for (const json& o : *all) {
        if (!o.is_object()) {
            continue;
        }
        SyncConflict c;
        // A field that does not parse falls back to a default value, so a damaged record still
        // appears in the list and in the count.
        c.at = instantAt(o, "at").value_or(Instant{});
        c.reminderId = Uuid::parse(stringAt(o, "reminderId")).value_or(Uuid());
        c.title = stringAt(o, "title");
        c.lostSide = stringAt(o, "lostSide");
        c.lostICalendar = stringAt(o, "lostICalendar");
        if (const auto lost = o.find("lost"); lost != o.end()) {
            // decodeReminders takes the text of a list, so the single object is wrapped in an
            // array first. If decoding fails, c.lost keeps its default and the rest of the
            // conflict is still returned.
            if (auto items = decodeReminders(json::array({*lost}).dump()); items && !items->empty()) {
                c.lost = items->front();
            }
        }
        out.push_back(std::move(c));
    }
    return out;
}

// ---- status -----------------------------------------------------------------------------------

SyncStatus readStatus(const std::filesystem::path& dataDirectory)
{
    // The status is rebuilt from the state and conflicts files at each call, so it reflects what
    // was last saved and not a sync still running.
    const SyncState s = loadState(dataDirectory);
    SyncStatus out;
    out.lastSuccess = s.lastSuccess;
    out.lastAttempt = s.lastAttempt;
    out.lastError = s.lastError;
    out.calendarUrl = s.calendarUrl;
    for (const auto& [href, e] : s.items) {
        // Entries without an id are resources that are not reminders here, so they are not
        // counted.
        out.items += e.id ? 1 : 0;
    }
    out.conflicts = static_cast<int>(readConflicts(dataDirectory).size());
    return out;
}

std::string SyncStatus::text(Instant now, const Calendar& calendar) const
{
    // lastAttempt plays no part: an attempt that left neither a success nor an error still reads
    // as not yet synced.
    if (!lastSuccess && !lastError) {
        return "尚未同步";
    }
    std::string out;
    if (lastSuccess) {
        // This temporary reminder exists only to borrow formattedDueDate, so the time is worded
        // like a due date.
        ReminderItem at;
        at.dueDate = *lastSuccess;
        at.hasTime = true;
        out = "上次同步：" + at.formattedDueDate(now, calendar, now).value_or("");
    } else {
        out = "尚未同步成功";
    }
    out += " · ";
    // The error follows the time of the last success, so a user sees both after a good sync and a
    // later failure. Without an error, reaching this line means a success exists.
    out += lastError ? *lastError : std::string("已是最新");
    return out;
}

// ---- texts ------------------------------------------------------------------------------------

std::string SyncError::description() const
{
    // Only serverError and unexpectedStatus show this number. The switch has no default, so a
    // compiler can warn about an unhandled kind; the return after it catches values outside the
    // enumeration.
    const std::string status = std::to_string(httpStatus);
    switch (kind) {
    case Kind::notConfigured:
        return "尚未设置同步账户。";
    case Kind::noPassword:
        return "没有保存同步密码，请在设置中重新连接。";
    case Kind::credentialStore:
        return "无法读取钥匙环中的同步密码。";
    case Kind::invalidUrl:
        return "服务器地址无效：" + detail;
    case Kind::insecureUrl:
        return "只支持 https 地址（http 仅限本机地址）。";
    case Kind::cannotResolveHost:
        return "找不到服务器 " + detail + "。";
    case Kind::cannotConnect:
        return "无法连接到服务器。";
    case Kind::timedOut:
        return "服务器响应超时。";
    case Kind::tlsFailure:
        return "服务器的证书无法验证（如为自签名证书，请先信任该证书）。";
    case Kind::connectionLost:
        return "与服务器的连接中断。";
    case Kind::unauthorized:
        return "用户名或密码错误。";
    case Kind::forbidden:
        return "服务器拒绝了访问（没有权限）。";
    case Kind::notCalDav:
        return "这个地址不是 CalDAV 服务器（找不到日历主目录）。";
    case Kind::noTodoCalendar:
        return "服务器上没有可存放提醒事项的日历。";
    case Kind::calendarGone:
        return "所选日历已不存在，请在设置中重新选择。";
    case Kind::insufficientStorage:
        return "服务器存储空间已满。";
    case Kind::serverError:
        return "服务器出错（HTTP " + status + "）。";
    case Kind::unexpectedStatus:
        return "服务器返回了意外的状态（HTTP " + status + "）。";
    case Kind::malformedResponse:
        return "服务器的回复无法解析。";
    case Kind::responseTooLarge:
        return "服务器的回复过大。";
    case Kind::tooManyRedirects:
        return "服务器的重定向过多。";
    case Kind::redirected:
        return "服务器把请求转到了其他地址，为保护密码未跟随；请在设置中直接填写最终的 CalDAV 地址。";
    case Kind::localSaveFailed:
        return "无法保存同步结果：" + detail;
    case Kind::cancelled:
        return "同步已取消。";
    }
    return "同步失败。";
}

std::string SyncSummary::text() const
{
    std::string out = "上传 " + std::to_string(uploaded) + " 条，下载 " + std::to_string(downloaded) + " 条，删除 " +
                      std::to_string(deleted) + " 条";
    // The three counts are shown even when they are zero, but the conflict line appears only when
    // there is something to report.
    if (conflicts > 0) {
        out += "\n" + std::to_string(conflicts) + " 条提醒在两处都被修改，已保留较新的版本";
    }
    return out;
}

} // namespace tavrix::sync
