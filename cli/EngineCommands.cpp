// extract --engine / --image and test-connection: the extraction engine of the settings.
#include <filesystem>
#include <iostream>

#include "cli/CommandCredentials.h"
#include "cli/EngineCommands.h"
#include "cli/JsonOutput.h"
#include "core/credentials/CredentialStore.h"
#include "core/extraction/AIExtractionService.h"
#include "core/extraction/OCRImageRecognizer.h"
#include "core/store/ReminderStore.h"

namespace tavrix::cli {

namespace {

// Starts from default settings. With `configured` they are replaced by the ones a store loads from
// the data directory; otherwise the directory isn't touched and the provider is set to offline
// only.
AppSettings engineSettings(const CommonOptions& o, bool configured)
{
    AppSettings settings;
    if (configured) {
        const auto directory = o.dataDirectory();
        // The key is read through the system's store, as in the app: a credentials file readable
        // by others is made private (0600) first, and a key still kept there moves into the
        // desktop's keyring when one answers, so the key lives in one place, the protected one.
        const auto lock = lockForKeyTakeOver(directory);
        // Declared before the store, which gets a pointer to it through `services`, so it is
        // destroyed after the store. `holdsLock` passes on whether the lock above was obtained.
        CommandCredentials credentials(directory, /*readsKey=*/true, /*holdsLock=*/lock.has_value());
        ReminderStoreServices services;
        services.credentials = &credentials;
        const Calendar calendar = o.calendar();
        services.calendar = [calendar] { return Calendar(calendar); }; // a copy for each caller
        ReminderStore store(directory, services);
        settings = store.settings();
    } else {
        settings.aiProvider = AIProviderType::offlineOnly;
    }
    // An hour given on the command line wins over the stored one. With 8 stored, no option leaves
    // 8 and an option of 10 gives 10; without stored settings `o.defaultHour` is used either way.
    if (o.defaultHourGiven || !configured) {
        settings.defaultReminderHour = o.defaultHour;
    }
    return settings;
}

// The result may point at the caller's `clock`, so `clock` has to outlive it.
ExtractionEnvironment environment(const CommonOptions& o, FixedClock& clock)
{
    clock.at = o.now;
    ExtractionEnvironment env;
    // The fixed instant takes part only when the user gave one; otherwise the pointer is null.
    env.clock = o.nowGiven ? &clock : nullptr;
    const Calendar calendar = o.calendar();
    env.calendar = [calendar] { return Calendar(calendar); }; // a copy for each caller
    return env;
}

json sourceJson(const ReminderSource& s)
{
    json out = json::object();
    out["kind"] = rawValue(s.kind);
    // Absent values are written as null, so a reader finds the same four keys in each source.
    out["label"] = s.label ? json(*s.label) : json(nullptr);
    out["appName"] = s.appName ? json(*s.appName) : json(nullptr);
    out["chatId"] = s.chatId ? json(*s.chatId) : json(nullptr);
    return out;
}

// `draftJson` leaves out where a draft came from, so the source is added to each draft here.
json resultJson(const ExtractionResult& r, const Calendar& cal)
{
    json drafts = json::array();
    for (const auto& d : r.drafts) {
        json j = draftJson(d, cal);
        j["source"] = sourceJson(d.source);
        drafts.push_back(std::move(j));
    }
    json out = json::object();
    out["drafts"] = std::move(drafts);
    out["rawText"] = r.rawText;
    out["engineLabel"] = r.engineLabel;
    out["warningMessage"] = r.warningMessage ? json(*r.warningMessage) : json(nullptr);
    return out;
}

} // namespace

// Tests the stored settings, never the offline ones. The engine's answer goes to standard output,
// a failure to standard error with `kFailed`.
int testConnection(const CommonOptions& o)
{
    const AppSettings settings = engineSettings(o, true);
    FixedClock clock;
    const ExtractionEnvironment env = environment(o, clock);
    const auto outcome = AIExtractionService::testConnection(settings, env);
    if (!outcome) {
        std::cerr << "连接失败：" << outcome.error().description() << "\n";
        return kFailed;
    }
    std::cout << *outcome << "\n";
    return 0;
}

// Only the engine name "configured" loads the stored settings; any other value, such as the
// "offline" that `runExtract` passes when no engine is given, stays offline.
int runEngineExtraction(const CommonOptions& o,
                        const std::string& engine,
                        const std::string& input,
                        const ReminderSource& source,
                        const std::optional<std::string>& imagePath)
{
    const AppSettings settings = engineSettings(o, engine == "configured");
    FixedClock clock;
    ExtractionEnvironment env = environment(o, clock);
    // `env` keeps a pointer to this local, so it must live until the extraction returns.
    OCRImageRecognizer recognizer;
    env.recognizer = &recognizer;
    const Calendar calendar = o.calendar();
    if (imagePath) {
        // Only the last path component is passed on: "/tmp/a.png" gives "a.png". `source` plays no
        // part for an image.
        const std::string name = std::filesystem::path(*imagePath).filename().string();
        std::cout << dump(resultJson(AIExtractionService::extractFromImage(input, name, settings, env), calendar))
                  << "\n";
        return 0;
    }
    std::cout << dump(resultJson(AIExtractionService::extractFromText(input, source, settings, env), calendar)) << "\n";
    return 0;
}

} // namespace tavrix::cli
