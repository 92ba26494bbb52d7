#pragma once

// The running app's own session-bus interface for the store commands of tavrix-cli:
//   Run(s command, as arguments, a{sv} options) -> (i status, s out, s err)
// runs one command on the app's store and answers with what the command line would have printed
// and its exit status. Options: "dataDirectory" (s, the directory the command is for: the app
// refuses any other), "filter" (s), "search" (s), "json" (b), "input" (ay, an import's bytes),
// "now" (x, milliseconds since 1970 UTC, for --now), "zone" (s, for --tz).
// Command "sync" (no arguments, "dataDirectory" only): one CalDAV sync by the app, answered when it
// ends with the summary ("上传 N 条，下载 M 条，删除 K 条") or status 1 and the reason.
namespace tavrix::commands::remindersBus {

inline constexpr const char* kService = "app.tavrix.Tavrix";
inline constexpr const char* kPath = "/app/tavrix/Tavrix";
inline constexpr const char* kInterface = "app.tavrix.Tavrix.Reminders";
inline constexpr const char* kRun = "Run";
inline constexpr const char* kSyncCommand = "sync";
// A sync may take longer than a store command (a first sync uploads every reminder).
inline constexpr int kSyncTimeoutMs = 600000;
inline constexpr const char* kOtherDirectoryError = "app.tavrix.Tavrix.Error.OtherDataDirectory";
inline constexpr const char* kInvalidError = "app.tavrix.Tavrix.Error.InvalidRequest";
// An answer waits for the writes of the command; a slower app counts as not answering.
inline constexpr int kTimeoutMs = 15000;

} // namespace tavrix::commands::remindersBus
