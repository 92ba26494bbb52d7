// tavrix-cli: the offline parser from the command line, for scripts and batch checks.
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/conversations/AIConversationService.h"
#include "core/extraction/AIExtractionService.h"
#include "core/extraction/OCRImageRecognizer.h"
#include "core/model/StoredForm.h"
#include "core/parser/LocalReminderParser.h"
#include "core/credentials/CredentialStore.h"
#include "core/ocr/OCRService.h"
#include "core/files/AtomicFile.h"
#include "core/store/DataDirectoryLock.h"
#include "core/store/ReminderStore.h"
#include "core/text/Text.h"
#include "core/time/Calendar.h"
#include "core/time/DateFormat.h"
#include "core/time/Iso8601.h"

#if TAVRIX_CLI_SYSTEM_CREDENTIALS
#include "platform/SystemCredentialStore.h"
#endif

#include <unicode/uchar.h>

namespace {

using nlohmann::json;
using namespace tavrix;

constexpr const char* kUsage =
    "usage: tavrix-cli date TEXT | date --jsonl | quick TEXT | extract [FILE|-] [--source KIND]\n"
    "                  [--engine offline|configured] [--image FILE] | test-connection\n"
    "       tavrix-cli ocr IMAGE [--json] [--engine ppocr|tesseract]\n"
    "       tavrix-cli add TEXT | list [--filter today|upcoming|all|fromAI|completed] [--search Q] [--json]\n"
    "                  | done ID | snooze ID SECONDS | delete ID | clear-completed\n"
    "       tavrix-cli scan [--json] | transcript ID [--max-chars N] | search QUERY [--source APP] [--json]\n"
    "                  conversation options: [--home DIR] [--custom PATH]...\n"
    "       options: [--now ISO8601] [--tz ZONE] [--default-hour H] [--data-dir DIR]\n";
constexpr std::size_t kMaxInput = std::size_t{256} << 20;

struct Options
{
    std::string command;
    std::vector<std::string> positional;
    Instant now = currentInstant();
    std::optional<Calendar> calendar;
    int defaultHour = 9;
    bool jsonl = false;
    bool nowGiven = false;
    bool defaultHourGiven = false;
    ReminderSource source = ReminderSource::chatText();
    std::optional<std::filesystem::path> dataDir;
    SmartFilter filter = SmartFilter::all;
    std::string search;
    bool json = false;
    std::optional<std::filesystem::path> home;
    std::vector<std::string> customPaths;
    std::size_t maxChars = 9000;
    std::optional<AIChatSourceApp> sourceApp;
    std::optional<std::string> engine; // extract: offline | configured; ocr: ppocr | tesseract
    std::optional<std::string> imagePath;
};

bool isConversationCommand(const std::string& c)
{
    return c == "scan" || c == "transcript" || c == "search";
}

bool isStoreCommand(const std::string& c)
{
    return c == "add" || c == "list" || c == "done" || c == "snooze" || c == "delete" || c == "clear-completed";
}

std::size_t positionalCount(const std::string& c)
{
    if (c == "list" || c == "clear-completed") {
        return 0;
    }
    if (c == "snooze") {
        return 2;
    }
    return 1;
}

[[noreturn]] void usage(const std::string& problem)
{
    if (!problem.empty()) {
        std::cerr << "tavrix-cli: " << problem << "\n";
    }
    std::cerr << kUsage;
    std::exit(2);
}

Options parseArguments(int argc, char** argv)
{
    if (argc < 2) {
        usage("");
    }
    Options o;
    // --data-dir may come before the command.
    int first = 1;
    while (first < argc && std::string(argv[first]) == "--data-dir") {
        if (first + 1 >= argc) {
            usage("--data-dir needs a value");
        }
        o.dataDir = argv[first + 1];
        first += 2;
    }
    if (first >= argc) {
        usage("");
    }
    o.command = argv[first];
    if (o.command != "date" && o.command != "quick" && o.command != "extract" && o.command != "test-connection" &&
        o.command != "ocr" && !isStoreCommand(o.command) && !isConversationCommand(o.command)) {
        usage("unknown command " + o.command);
    }
    for (int i = first + 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--now") {
            const std::string v = value();
            auto t = parseInternetDateTime(v);
            if (!t) {
                t = parseInternetDateTime(v, {.fractionalSeconds = true});
            }
            if (!t) {
                usage("--now takes an ISO 8601 date-time such as 2025-03-05T10:00:00+08:00");
            }
            o.now = *t;
            o.nowGiven = true;
        } else if (arg == "--data-dir") {
            o.dataDir = value();
        } else if (arg == "--filter" && o.command == "list") {
            const auto f = fromRaw<SmartFilter>(std::string_view(value()));
            if (!f) {
                usage("--filter takes today, upcoming, all, fromAI or completed");
            }
            o.filter = *f;
        } else if (arg == "--search" && o.command == "list") {
            o.search = value();
        } else if (arg == "--json" && (o.command == "list" || o.command == "scan" || o.command == "search")) {
            o.json = true;
        } else if (arg == "--home" && isConversationCommand(o.command)) {
            o.home = value();
        } else if (arg == "--custom" && isConversationCommand(o.command)) {
            o.customPaths.push_back(value());
        } else if (arg == "--max-chars" && o.command == "transcript") {
            const std::string v = value();
            char* end = nullptr;
            const long long n = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 1 || n > 100000000) {
                usage("--max-chars takes a positive number");
            }
            o.maxChars = static_cast<std::size_t>(n);
        } else if (arg == "--source" && o.command == "search") {
            const auto app = fromRaw<AIChatSourceApp>(std::string_view(value()));
            if (!app) {
                usage("--source takes antigravity, claude_code, codex, chatgpt_export or local_document");
            }
            o.sourceApp = *app;
        } else if (arg == "--tz") {
            const std::string v = value();
            o.calendar = Calendar::inZone(v);
            if (!o.calendar) {
                usage("unknown time zone " + v);
            }
        } else if (arg == "--default-hour") {
            const std::string v = value();
            char* end = nullptr;
            const long h = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || h < 0 || h > 23) {
                usage("--default-hour takes an hour from 0 to 23");
            }
            o.defaultHour = static_cast<int>(h);
            o.defaultHourGiven = true;
        } else if (arg == "--jsonl" && o.command == "date") {
            o.jsonl = true;
        } else if (arg == "--engine" && o.command == "ocr") {
            o.engine = value();
            if (*o.engine != "ppocr" && *o.engine != "tesseract") {
                usage("--engine takes ppocr or tesseract");
            }
        } else if (arg == "--json" && o.command == "ocr") {
            o.json = true;
        } else if (arg == "--image" && o.command == "extract") {
            o.imagePath = value();
        } else if (arg == "--engine" && o.command == "extract") {
            o.engine = value();
            if (*o.engine != "offline" && *o.engine != "configured") {
                usage("--engine takes offline or configured");
            }
        } else if (arg == "--source" && o.command == "extract") {
            const std::string v = value();
            if (v == "chatText") {
                o.source = ReminderSource::chatText();
            } else if (v == "screenshot") {
                o.source = ReminderSource::screenshot();
            } else if (v == "aiConversation") {
                o.source = ReminderSource::aiConversation("AI", "对话", "cli");
            } else if (v == "manual") {
                o.source = ReminderSource::manual();
            } else {
                usage("--source takes chatText, screenshot, aiConversation or manual");
            }
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            usage("unknown option " + arg);
        } else {
            o.positional.push_back(arg);
        }
    }
    if (!o.calendar) {
        o.calendar = Calendar::current();
    }
    if (isConversationCommand(o.command)) {
        if (o.positional.size() != (o.command == "scan" ? 0u : 1u)) {
            usage("wrong number of arguments");
        }
        return o;
    }
    if (isStoreCommand(o.command)) {
        if (o.defaultHourGiven) {
            usage("--default-hour is the setting of the store here");
        }
        if (o.positional.size() != positionalCount(o.command)) {
            usage("wrong number of arguments");
        }
        return o;
    }
    if (o.command == "ocr" && o.positional.size() != 1) {
        usage("ocr takes one IMAGE");
    }
    if (o.command == "extract" && o.imagePath && !o.positional.empty()) {
        usage("--image replaces the text input");
    }
    if (o.command == "test-connection") {
        if (!o.positional.empty()) {
            usage("test-connection takes no arguments");
        }
        return o;
    }
    const std::size_t expected = o.jsonl ? 0 : 1;
    if (o.command == "extract" ? o.positional.size() > 1 : o.positional.size() != expected) {
        usage(o.command == "date" && o.jsonl ? "--jsonl reads stdin, no TEXT" : "wrong number of arguments");
    }
    return o;
}

json instantOrNull(const std::optional<Instant>& t, const Calendar& cal)
{
    return t ? json(formatInternetDateTime(*t, cal)) : json(nullptr);
}

json dateJson(const Options& o, const std::string& text)
{
    const auto r = LocalReminderParser::extractDate(text, o.now, o.defaultHour, *o.calendar);
    json out = json::object();
    out["date"] = r ? json(formatInternetDateTime(r->date, *o.calendar)) : json(nullptr);
    out["hasTime"] = r && r->hasTime;
    out["matched"] = r && r->matchedSubstring ? json(*r->matchedSubstring) : json(nullptr);
    return out;
}

json draftJson(const DraftReminder& d, const Calendar& cal)
{
    json out = json::object();
    out["title"] = d.title;
    out["notes"] = d.notes;
    out["dueDate"] = instantOrNull(d.dueDate, cal);
    out["hasTime"] = d.hasTime;
    out["priority"] = rawValue(d.priority);
    out["repeatRule"] = rawValue(d.repeatRule);
    out["category"] = d.category;
    return out;
}

std::string dump(const json& j)
{
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

int readAll(const std::string& path, std::string& out)
{
    if (path == "-") {
        out.clear();
        char buf[65536];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
            if (out.size() + n > kMaxInput) {
                std::cerr << "tavrix-cli: 输入过大（超过 256 MB）\n";
                return 1;
            }
            out.append(buf, n);
        }
        return 0;
    }
    auto bytes = files::readWholeFile(path, kMaxInput);
    if (!bytes) {
        const char* why = bytes.error().kind == files::ReadError::Kind::missing    ? "文件不存在"
                          : bytes.error().kind == files::ReadError::Kind::tooLarge ? "文件过大（超过 256 MB）"
                                                                                   : "无法读取";
        std::cerr << "tavrix-cli: " << why << "：" << path << "\n";
        return 1;
    }
    out = std::move(*bytes);
    return 0;
}

// ---- store commands ----------------------------------------------------------------------------

// Columns on a terminal: East Asian wide and fullwidth characters take two.
std::size_t displayWidth(const std::string& s)
{
    const icu::UnicodeString u = text::toUnicode(s);
    std::size_t width = 0;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        const auto eaw = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
        if (u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK || c == 0x200D) {
            continue;
        }
        width += (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) ? 2 : 1;
    }
    return width;
}

std::string pad(const std::string& s, std::size_t width)
{
    const std::size_t w = displayWidth(s);
    return w >= width ? s + " " : s + std::string(width - w, ' ');
}

struct Found
{
    const ReminderItem* item = nullptr;
    std::string problem;
};

// A full id, or a unique prefix of one (either case).
Found findReminder(const ReminderStore& store, const std::string& key)
{
    if (const auto id = Uuid::parse(key)) {
        for (const auto& r : store.reminders()) {
            if (r.id == *id) {
                return {&r, {}};
            }
        }
        return {nullptr, "找不到提醒事项：" + key};
    }
    std::string upper = key;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const ReminderItem* match = nullptr;
    for (const auto& r : store.reminders()) {
        if (!upper.empty() && r.id.toString().starts_with(upper)) {
            if (match && match->id != r.id) {
                return {nullptr, "有多条提醒事项的 ID 以 " + key + " 开头，请写出更长的 ID"};
            }
            match = &r;
        }
    }
    return match ? Found{match, {}} : Found{nullptr, "找不到提醒事项：" + key};
}

int runStoreCommand(const Options& o)
{
    const auto directory = o.dataDir ? *o.dataDir : ReminderStore::defaultDataDirectory();
    std::optional<DataDirectoryLock> lock;
    if (o.command != "list") {
        auto taken = DataDirectoryLock::acquire(directory);
        if (!taken) {
            std::cerr << "tavrix-cli: "
                      << (taken.error().kind == Error::Kind::unavailable ? DataDirectoryLock::kBusyMessage
                                                                         : "无法锁定数据目录：" + directory.string())
                      << "\n";
            return 1;
        }
        lock.emplace(std::move(*taken));
    }

    struct FixedClock final : Clock
    {
        Instant at;
        Instant now() const override
        {
            return at;
        }
    } fixed;
    fixed.at = o.now;
    // The key stays where it is: this tool never touches the credential store, and a key still
    // in settings.json is left there rather than moved into memory and lost.
    InMemoryCredentialStore noCredentials;
    noCredentials.setReachable(false);
    ReminderStoreServices services;
    services.clock = o.nowGiven ? static_cast<const Clock*>(&fixed) : nullptr;
    services.credentials = &noCredentials;
    const Calendar calendar = *o.calendar;
    services.calendar = [calendar] { return calendar; };
    ReminderStore store(directory, services);

    const auto say = [&](const std::string& fallback) { std::cout << store.statusToast().value_or(fallback) << "\n"; };

    if (o.command == "add") {
        const auto added = store.addQuickInput(o.positional[0]);
        if (!added) {
            std::cerr << "tavrix-cli: 标题为空，未添加\n";
            return 1;
        }
        say({});
        std::cout << "ID: " << added->id.toString() << "\n";
        return 0;
    }
    if (o.command == "clear-completed") {
        store.clearCompleted();
        say({});
        return 0;
    }
    if (o.command == "list") {
        store.setSelectedFilter(o.filter);
        store.setSearchText(o.search);
        const auto items = store.filteredReminders();
        if (o.json) {
            std::cout << encodeReminders(items) << "\n";
            return 0;
        }
        if (items.empty()) {
            std::cout << "（没有提醒事项）\n";
            return 0;
        }
        std::cout << pad("ID", 10) << pad("状态", 8) << pad("截止", 18) << pad("优先级", 8) << "标题\n";
        for (const auto& r : items) {
            const std::string state = r.isCompleted ? "已完成" : r.isOverdue(store.now()) ? "已逾期" : "待办";
            std::cout << pad(r.id.toString().substr(0, 8), 10) << pad(state, 8)
                      << pad(r.formattedDueDate(store.now(), calendar, store.now()).value_or("—"), 18)
                      << pad(std::string(displayName(r.priority)), 8) << r.title << "\n";
        }
        return 0;
    }

    const Found found = findReminder(store, o.positional[0]);
    if (!found.item) {
        std::cerr << "tavrix-cli: " << found.problem << "\n";
        return 1;
    }
    const Uuid id = found.item->id;
    const std::string title = found.item->title;
    if (o.command == "done") {
        store.toggleComplete(id);
        const ReminderItem* after = findReminder(store, id.toString()).item;
        std::cout << (after && after->isCompleted ? "已完成：" : "已重新打开：") << title << "\n";
        return 0;
    }
    if (o.command == "snooze") {
        char* end = nullptr;
        const double seconds = std::strtod(o.positional[1].c_str(), &end);
        if (o.positional[1].empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e9) {
            usage("SECONDS takes a positive number of seconds");
        }
        store.snooze(id, seconds);
        say({});
        return 0;
    }
    store.deleteReminder(id);
    std::cout << "已删除：" << title << "\n";
    return 0;
}

// ---- conversation commands ---------------------------------------------------------------------

json conversationJson(const LocalAIConversation& c)
{
    json messages = json::array();
    for (const auto& m : c.messages) {
        messages.push_back({{"role", m.role},
                            {"text", m.text},
                            {"timestamp", m.timestamp ? json(formatInternetDateTime(*m.timestamp)) : json(nullptr)}});
    }
    return {{"id", c.id},
            {"title", c.title},
            {"sourceApp", rawValue(c.sourceApp)},
            {"updatedAt", formatInternetDateTime(c.updatedAt)},
            {"filePath", c.filePath},
            {"messageCount", c.messageCount},
            {"previewSnippet", c.previewSnippet},
            {"messages", messages}};
}

void printConversations(const Options& o, const AIConversationService::Conversations& list)
{
    if (o.json) {
        json out = json::array();
        for (const auto& c : list) {
            out.push_back(conversationJson(c));
        }
        std::cout << dump(out) << "\n";
        return;
    }
    if (list.empty()) {
        std::cout << "（没有找到对话）\n";
        return;
    }
    std::cout << pad("来源", 16) << pad("更新时间", 18) << pad("消息", 6) << pad("标题", 46) << "ID\n";
    for (const auto& c : list) {
        std::cout << pad(std::string(displayName(c.sourceApp)), 16)
                  << pad(formatZhCN(c.updatedAt, "yyyy-MM-dd HH:mm", *o.calendar), 18)
                  << pad(std::to_string(c.messageCount), 6) << pad(c.title, 46) << c.id << "\n";
    }
}

int runConversationCommand(const Options& o)
{
    const auto home = o.home ? *o.home : AIConversationService::homeDirectory();
    const auto all = AIConversationService::scanAllConversations(o.customPaths, home);
    if (o.command == "scan") {
        printConversations(o, all);
        return 0;
    }
    if (o.command == "search") {
        printConversations(o, AIConversationService::search(o.positional[0], all, o.sourceApp));
        return 0;
    }
    for (const auto& c : all) {
        if (c.id == o.positional[0]) {
            std::cout << c.formattedTranscriptForExtraction(o.maxChars) << "\n";
            return 0;
        }
    }
    std::cerr << "tavrix-cli: 找不到对话：" << o.positional[0] << "\n";
    return 1;
}

} // namespace

// ---- extraction engine -------------------------------------------------------------------------

// Lends the key to this tool and refuses every change: the tool never rewrites settings.json or
// the credential store.
class ReadOnlyCredentials final : public CredentialStore
{
  public:
    explicit ReadOnlyCredentials(CredentialStore& inner)
        : m_inner(inner)
    {}
    Result<std::optional<std::string>> readApiKey() override
    {
        return m_inner.readApiKey();
    }
    Result<void> writeApiKey(const std::string&) override
    {
        return fail(Error::unavailable("read-only"));
    }
    Result<void> removeApiKey() override
    {
        return fail(Error::unavailable("read-only"));
    }

  private:
    CredentialStore& m_inner;
};

AppSettings engineSettings(const Options& o)
{
    AppSettings settings;
    if (o.engine == "configured") {
        const auto directory = o.dataDir ? *o.dataDir : ReminderStore::defaultDataDirectory();
#if TAVRIX_CLI_SYSTEM_CREDENTIALS
        auto system = SystemCredentialStore::forDataDirectory(directory.string());
#else
        auto system = std::make_unique<InMemoryCredentialStore>();
#endif
        ReadOnlyCredentials credentials(*system);
        ReminderStoreServices services;
        services.credentials = &credentials;
        const Calendar calendar = *o.calendar;
        services.calendar = [calendar] { return calendar; };
        ReminderStore store(directory, services);
        settings = store.settings();
    } else {
        settings.aiProvider = AIProviderType::offlineOnly;
    }
    if (o.defaultHourGiven || o.engine != "configured") {
        settings.defaultReminderHour = o.defaultHour;
    }
    return settings;
}

struct CliClock final : Clock
{
    Instant at;
    Instant now() const override
    {
        return at;
    }
};

json sourceJson(const ReminderSource& s)
{
    json out = json::object();
    out["kind"] = rawValue(s.kind);
    out["label"] = s.label ? json(*s.label) : json(nullptr);
    out["appName"] = s.appName ? json(*s.appName) : json(nullptr);
    out["chatId"] = s.chatId ? json(*s.chatId) : json(nullptr);
    return out;
}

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

int runEngineCommand(const Options& o, const std::string& input)
{
    const AppSettings settings = engineSettings(o);
    CliClock clock;
    clock.at = o.now;
    ExtractionEnvironment env;
    env.clock = o.nowGiven ? &clock : nullptr;
    const Calendar calendar = *o.calendar;
    env.calendar = [calendar] { return calendar; };
    if (o.command == "test-connection") {
        const auto outcome = AIExtractionService::testConnection(settings, env);
        if (!outcome) {
            std::cerr << "连接失败：" << outcome.error().description() << "\n";
            return 1;
        }
        std::cout << *outcome << "\n";
        return 0;
    }
    OCRImageRecognizer recognizer;
    env.recognizer = &recognizer;
    if (o.imagePath) {
        const std::string name = std::filesystem::path(*o.imagePath).filename().string();
        std::cout << dump(resultJson(AIExtractionService::extractFromImage(input, name, settings, env), calendar))
                  << "\n";
        return 0;
    }
    std::cout << dump(resultJson(AIExtractionService::extractFromText(input, o.source, settings, env), calendar))
              << "\n";
    return 0;
}

int runOcrCommand(const Options& o)
{
    std::string bytes;
    if (const int rc = readAll(o.positional[0], bytes); rc != 0) {
        return rc;
    }
    if (o.engine) {
        OCRService::setEngineOverride(*o.engine == "ppocr" ? OCREngine::ppocr : OCREngine::tesseract);
    }
    const auto image = OCRService::decodeImage(bytes);
    if (!image) {
        std::cerr << "tavrix-cli: " << OCRError::invalidImage().description() << "\n";
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto lines = OCRService::recognizeLines(*image);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (!lines) {
        std::cerr << "tavrix-cli: " << lines.error().description() << "\n";
        return 1;
    }
    const std::string text =
        OCRService::assembleReadingOrder(OCRService::normalisedBoxes(*lines, image->width, image->height));
    if (!o.json) {
        std::cout << text << (text.empty() ? "" : "\n");
        return 0;
    }
    json boxes = json::array();
    for (const auto& l : *lines) {
        boxes.push_back({{"text", l.text},
                         {"x", l.x},
                         {"y", l.y},
                         {"width", l.width},
                         {"height", l.height},
                         {"confidence", l.confidence}});
    }
    json out = json::object();
    out["engine"] = OCRService::engineDescription();
    out["text"] = text;
    out["lines"] = std::move(boxes);
    out["width"] = image->width;
    out["height"] = image->height;
    out["milliseconds"] = std::lround(ms);
    std::cout << dump(out) << "\n";
    return 0;
}

int main(int argc, char** argv)
{
    const Options o = parseArguments(argc, argv);
    if (isConversationCommand(o.command)) {
        return runConversationCommand(o);
    }
    if (isStoreCommand(o.command)) {
        return runStoreCommand(o);
    }
    if (o.command == "date" && o.jsonl) {
        std::string line;
        while (std::getline(std::cin, line)) {
            json in = json::parse(line, nullptr, false);
            if (in.is_discarded() || !in.is_object() || !in.contains("text") || !in["text"].is_string()) {
                std::cout << dump({{"error", "每行应为 {\"text\": ...} 形式的 JSON 对象"}}) << "\n";
                continue;
            }
            std::cout << dump(dateJson(o, in["text"].get<std::string>())) << "\n";
        }
        return 0;
    }
    if (o.command == "date") {
        std::cout << dump(dateJson(o, o.positional[0])) << "\n";
        return 0;
    }
    if (o.command == "quick") {
        const DraftReminder d = LocalReminderParser::parseQuickSingleInput(
            o.positional[0], o.now, o.defaultHour, ReminderSource::manual(), *o.calendar);
        std::cout << dump(draftJson(d, *o.calendar)) << "\n";
        return 0;
    }
    if (o.command == "test-connection") {
        Options configured = o;
        configured.engine = "configured";
        return runEngineCommand(configured, {});
    }
    if (o.command == "ocr") {
        return runOcrCommand(o);
    }
    std::string input;
    if (const int rc = readAll(o.imagePath            ? *o.imagePath
                               : o.positional.empty() ? "-"
                                                      : o.positional[0],
                               input);
        rc != 0) {
        return rc;
    }
    if (o.imagePath && !o.engine) {
        Options withEngine = o;
        withEngine.engine = "offline";
        return runEngineCommand(withEngine, input);
    }
    if (o.engine) {
        return runEngineCommand(o, input);
    }
    json drafts = json::array();
    for (const auto& d : LocalReminderParser::extractReminders(input, o.source, o.now, o.defaultHour, *o.calendar)) {
        drafts.push_back(draftJson(d, *o.calendar));
    }
    std::cout << dump(drafts) << "\n";
    return 0;
}
