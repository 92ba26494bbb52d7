#include <set>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include "core/model/Categories.h"
#include "core/parser/DateExpressions.h"
#include "core/parser/LocalReminderParser.h"
#include "core/parser/ParserSupport.h"
#include "core/parser/ParserWords.h"
#include "core/text/Regex.h"
#include "core/text/Text.h"

namespace tavrix::parser {

namespace {

using text::Regex;

struct ExtractionPatterns
{
    const Regex listMarker =
        Regex::fixed("^(\\-\\s*\\[[\\s xX]\\]|\\*\\s*\\[[\\s xX]\\]|[•●▪︎▸\\-*]\\s+|\\d+[\\.、\\)）]\\s+)");
    // A dash marks a list item only with white space after it (or as a checkbox): 「-1度也要跑步」
    // and 「-x 事项」 keep their minus.
    const Regex titleListMarker = Regex::fixed(
        "^(\\-\\s*\\[[\\s xX]\\]|\\*\\s*\\[[\\s xX]\\]|[•●▪︎▸*]\\s*|\\-\\s+|\\d+[\\.、\\)）]\\s*)");
    // The Han range U+4E00-U+9FA5; ICU writes it \x{...}.
    const Regex speaker = Regex::fixed(
        "^(我|你|用户|User|AI|Assistant|助手|系统|老板|同事|群聊|[\\x{4e00}-\\x{9fa5}A-Za-z0-9_]{1,10})\\s*[:：]\\s*");
    const Regex headerFiller = Regex::fixed("[：:的安排日程待办事项\\s\\-—]");
    const Regex clockOnly = Regex::fixed("^\\d{1,2}[:：]\\d{2}$");
    const Regex statusBar = Regex::fixed("^(\\d+%|\\d+G|Wi-?Fi|5G|4G|LTE|\\s)+$", Regex::caseInsensitive);
    const Regex counter = Regex::fixed("^[（(]?\\d+/\\d+[）)]?$");
    const Regex chineseLeadIn =
        Regex::fixed("^(请|麻烦|帮我|记得|别忘了|不要忘了|提醒我|需要注意|需要|务必|一定|待办[:：]?|TODO[:：]?)\\s*",
                     Regex::caseInsensitive);
    const Regex englishLeadIn =
        Regex::fixed("^(remind me to|don't forget to|remember to|todo:?)\\s*", Regex::caseInsensitive);
    const Regex afterDateFiller = Regex::fixed("^(之前|前|左右|左右要|要|去|记得|提醒我|的)\\s*");
    const Regex prioritySuffix = Regex::fixed("\\s*[!！](高|中|低|high|medium|low)\\b", Regex::caseInsensitive);
    // When a chat message was sent: an optional sender, an optional day and a clock written with a
    // colon, nothing else (「张经理 14:02」, 「昨天 14:02」, 「2025年11月18日 下午3:10」, 「14:02」).
    const Regex messageTime =
        Regex::fixed("^(?:([\\x{4e00}-\\x{9fa5}A-Za-z_·.]{1,12}(?: [A-Za-z_.]{1,12})?)\\s+)?"
                     "((?:今天|昨天|前天|(?:星期|周|礼拜)[一二三四五六日天]|(?:\\d{4}年)?\\d{1,2}月\\d{1,2}日|\\d{4}[/"
                     "\\-.]\\d{1,2}[/\\-.]\\d{1,2}|"
                     "\\d{1,2}/\\d{1,2})\\s*)?(上午|下午|中午|晚上|凌晨|早上)?\\s*(\\d{1,2}):(\\d{2})(?::\\d{2})?$");
    const Regex relativeDay = Regex::fixed("^(今天|昨天|前天|(星期|周|礼拜)[一二三四五六日天])$");
    // A statement that something is finished: 「已修复，测试也补上了」, 「搞定」, "fixed", "merged".
    const Regex doneReport = Regex::fixed("(已经?[^，。,；;！!？?\\s]{0,10}了|已(?:完成|修复|修好|解决|处理|提交|合并|"
                                          "上线|发布|发送|补上|更新|改好|确认)|"
                                          "(?:搞定|弄好|做完|写完|改完|修好|完成|处理好|解决)了|搞定|"
                                          "\\b(?:fixed|done|merged|completed|finished|resolved|shipped|deployed)\\b)",
                                          Regex::caseInsensitive);
};

const ExtractionPatterns& extractionPatterns()
{
    static const ExtractionPatterns p;
    return p;
}

const icu::UnicodeString kEmpty;

icu::UnicodeString removeMatches(const Regex& re, const icu::UnicodeString& s)
{
    return re.replaceAll(s, kEmpty);
}

// Removing every match of a pattern anchored at the start ("^...", never empty) removes at most
// the one match at the start: once it is gone, the anchor cannot match again. `firsts` are the
// characters such a match can begin with; other texts are returned untouched without a search.
icu::UnicodeString removeLeading(const Regex& re, const icu::UnicodeString& s, std::u16string_view firsts)
{
    if (s.isEmpty() || (!firsts.empty() && firsts.find(s.charAt(0)) == std::u16string_view::npos)) {
        return s;
    }
    const auto m = re.firstMatch(s);
    if (!m || m->range().start != 0) {
        return s;
    }
    return icu::UnicodeString(s, m->range().end());
}

// A leading speaker name and its colon removed. A colon between digits is a clock, not a
// speaker's: 「周五15:30提交报告」 keeps its 15:30 (the name pattern would take 「周五15」).
icu::UnicodeString removeSpeaker(const icu::UnicodeString& s)
{
    const auto m = extractionPatterns().speaker.firstMatch(s);
    if (!m || m->range().start != 0) {
        return s;
    }
    const std::u16string_view v = view(s);
    const auto colon = v.find_first_of(u":：", static_cast<std::size_t>(m->range(1).end()));
    const auto digit = [&](std::size_t i) { return i < v.size() && v[i] >= u'0' && v[i] <= u'9'; };
    if (colon != std::u16string_view::npos && colon > 0 && digit(colon - 1) && digit(colon + 1) && digit(colon + 2)) {
        return s;
    }
    return icu::UnicodeString(s, m->range().end());
}

constexpr std::u16string_view kChineseLeadInFirsts = u"请麻帮记别不提需务一待Tt";
constexpr std::u16string_view kEnglishLeadInFirsts = u"rRdDtT";
constexpr std::u16string_view kAfterDateFirsts = u"之前左要去记提的";

bool found(const Regex& re, const icu::UnicodeString& s)
{
    return re.firstMatch(s).has_value();
}

// Cheap tests for what an anchored pattern needs, so that most lines never reach the engine.

// A list marker starts with a bullet, a dash, an asterisk or a digit.
bool mayStartList(const icu::UnicodeString& s)
{
    if (s.isEmpty()) {
        return false;
    }
    const UChar32 c = s.char32At(0);
    return c == u'-' || c == u'*' || c == u'•' || c == u'●' || c == u'▪' || c == u'▸' || u_isdigit(c);
}

bool hasColon(const icu::UnicodeString& s)
{
    return contains(s, u':') || contains(s, u'：');
}

// A status bar line is made of digits, "%", the letters of "G", "WiFi", "LTE", "-" and spaces.
bool mayBeStatusBar(const icu::UnicodeString& s)
{
    static constexpr std::u16string_view kLetters = u"%gGwWiIfFlLtTeE-";
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        if (c < 0x80) {
            if ((c < u'0' || c > u'9') && c != u' ' && (c < 0x09 || c > 0x0D) &&
                kLetters.find(static_cast<char16_t>(c)) == std::u16string_view::npos) {
                return false;
            }
        } else if (!u_isdigit(c) && !u_isUWhiteSpace(c)) {
            return false;
        }
    }
    return true;
}

std::size_t length(const icu::UnicodeString& s)
{
    return text::graphemeCount(s);
}

template <std::size_t N> bool containsAny(const icu::UnicodeString& s, const std::array<std::u16string_view, N>& table)
{
    for (const auto w : table) {
        if (contains(s, w)) {
            return true;
        }
    }
    return false;
}

bool isNoise(const icu::UnicodeString& line)
{
    const icu::UnicodeString t = text::trim(line);
    if (length(t) < 2) {
        return true;
    }
    const ExtractionPatterns& p = extractionPatterns();
    const std::u16string_view v = view(t);
    // The three shape patterns need a digit (or, for the status bar, "wifi"/"lte" letters).
    const bool hasDigit = v.find_first_of(u"0123456789") != std::u16string_view::npos;
    if (hasDigit && (found(p.clockOnly, t) || found(p.counter, t))) {
        return true;
    }
    if (mayBeStatusBar(t) && found(p.statusBar, t)) {
        return true;
    }
    for (const auto w : words::kNoiseWords) {
        if (v == w) {
            return true;
        }
    }
    return false;
}

bool isLeadInHeader(const icu::UnicodeString& line, bool hasDate)
{
    if (hasDate) {
        return false;
    }
    const icu::UnicodeString t = text::trim(line);
    if (!t.endsWith(ustr(u"：")) && !t.endsWith(ustr(u":"))) {
        return false;
    }
    if (containsAny(text::toLower(t), words::kLeadInHeaderWords)) {
        return true;
    }
    return length(t) < 25;
}

bool hasActionCue(const icu::UnicodeString& s)
{
    return containsAny(text::toLower(s), words::kActionCues);
}

ReminderPriority priorityOf(const icu::UnicodeString& s)
{
    const icu::UnicodeString lower = text::toLower(s);
    if (containsAny(lower, words::kHighPriority)) {
        return ReminderPriority::high;
    }
    if (containsAny(lower, words::kMediumPriority)) {
        return ReminderPriority::medium;
    }
    if (containsAny(lower, words::kLowPriority)) {
        return ReminderPriority::low;
    }
    return ReminderPriority::none;
}

RepeatRule repeatRuleOf(const icu::UnicodeString& s)
{
    const icu::UnicodeString lower = text::toLower(s);
    if (containsAny(lower, words::kDailyWords)) {
        return RepeatRule::daily;
    }
    if (containsAny(lower, words::kWeeklyWords)) {
        return RepeatRule::weekly;
    }
    if (containsAny(lower, words::kMonthlyWords)) {
        return RepeatRule::monthly;
    }
    return RepeatRule::none;
}

std::vector<icu::UnicodeString> sentencesOf(const icu::UnicodeString& s)
{
    static constexpr std::u16string_view kEnds = u"。！？；;\n";
    std::vector<icu::UnicodeString> out;
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    characters->setText(s);
    int32_t sentenceStart = 0;
    int32_t start = characters->first();
    for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; start = end, end = characters->next()) {
        // A character is one delimiter only when it is exactly that delimiter.
        if (end - start == 1 && kEnds.find(s.charAt(start)) != std::u16string_view::npos) {
            icu::UnicodeString piece = text::trim(icu::UnicodeString(s, sentenceStart, end - sentenceStart));
            if (!piece.isEmpty()) {
                out.push_back(std::move(piece));
            }
            sentenceStart = end;
        }
    }
    icu::UnicodeString rest = text::trim(icu::UnicodeString(s, sentenceStart));
    if (!rest.isEmpty()) {
        out.push_back(std::move(rest));
    }
    return out;
}

// Where a date span was cut out of a title: a character no text brings (a noncharacter).
constexpr char16_t kCut = u'\uFFFF';

// The text with every span replaced by one cut mark.
icu::UnicodeString markCuts(const icu::UnicodeString& s, const std::vector<Span>& spans)
{
    icu::UnicodeString out;
    int32_t from = 0;
    for (const Span& sp : spans) {
        if (sp.begin < from || sp.end > s.length()) {
            continue;
        }
        out.append(s, from, sp.begin - from);
        out.append(kCut);
        from = sp.end;
    }
    out.append(s, from, s.length() - from);
    return out;
}

bool isSpaceChar(char16_t c)
{
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
}

bool isAsciiWordChar(char16_t c)
{
    return c < 0x80 && (u_isalnum(c) != 0);
}

// Only white space and the punctuation that separated two date parts (「明天，下午3点」).
bool onlySeparators(std::u16string_view s)
{
    static constexpr std::u16string_view kSeparators = u",，、.。~～-—/／|…!！（）()【】[]";
    for (const char16_t c : s) {
        if (!isSpaceChar(c) && kSeparators.find(c) == std::u16string_view::npos) {
            return false;
        }
    }
    return true;
}

std::u16string_view trimSpaces(std::u16string_view s)
{
    while (!s.empty() && isSpaceChar(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpaceChar(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Words that only tied the date to the sentence, right after the cut: 「周五前提交」, 「下周三的体检」.
std::u16string_view dropAfterCut(std::u16string_view s)
{
    s = trimSpaces(s);
    for (const std::u16string_view w : {u"之前", u"以前", u"左右", u"前", u"的"}) {
        if (s.starts_with(w)) {
            s.remove_prefix(w.size());
            break;
        }
    }
    while (!s.empty() && (isSpaceChar(s.front()) ||
                          std::u16string_view(u",，、:：）)】]").find(s.front()) != std::u16string_view::npos)) {
        s.remove_prefix(1);
    }
    return s;
}

// ... and right before it (brackets around a date too: 「周五（下午）交」): 「截止周五」, 「在周五」, "at 19:30", "by
// Friday", "due the 21st".
std::u16string_view dropBeforeCut(std::u16string_view s)
{
    s = trimSpaces(s);
    for (const std::u16string_view w : {u"截止到", u"截止", u"截至", u"在", u"于"}) {
        if (s.ends_with(w)) {
            s.remove_suffix(w.size());
            return trimSpaces(s);
        }
    }
    for (const std::u16string_view w : {u"at", u"on", u"by", u"due", u"before", u"until", u"till", u"for"}) {
        if (s.size() >= w.size() && containsAsciiNoCase(s.substr(s.size() - w.size()), w) &&
            (s.size() == w.size() || !isAsciiWordChar(s[s.size() - w.size() - 1]))) {
            s.remove_suffix(w.size());
            return trimSpaces(s);
        }
    }
    while (!s.empty() && std::u16string_view(u",，、（(【[").find(s.back()) != std::u16string_view::npos) {
        s.remove_suffix(1);
    }
    return s;
}

// The cut marks taken out with the words that only tied the date in: no stray 前, 的, "at" or
// comma where the date was; a cut next to a Latin word leaves one space.
icu::UnicodeString closeCuts(const icu::UnicodeString& marked)
{
    std::vector<std::u16string_view> pieces;
    const std::u16string_view v = view(marked);
    std::size_t from = 0;
    for (std::size_t i = 0; i <= v.size(); ++i) {
        if (i == v.size() || v[i] == kCut) {
            pieces.push_back(v.substr(from, i - from));
            from = i + 1;
        }
    }
    if (pieces.size() == 1) {
        return marked;
    }
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        if (onlySeparators(pieces[i])) {
            pieces[i] = {};
        }
    }
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        pieces[i] = dropBeforeCut(pieces[i]);
        pieces[i + 1] = dropAfterCut(pieces[i + 1]);
    }
    std::u16string out;
    for (const std::u16string_view p : pieces) {
        if (p.empty()) {
            continue;
        }
        if (!out.empty() && (isAsciiWordChar(out.back()) || isAsciiWordChar(p.front()))) {
            out.push_back(u' ');
        }
        out.append(p);
    }
    icu::UnicodeString result(out.data(), static_cast<int32_t>(out.size()));
    // A title that began with the date does not begin with the word that joined it (「和设计团队…」).
    if (pieces.front().empty()) {
        for (const std::u16string_view w : {u"和", u"跟", u"与"}) {
            if (result.startsWith(ustr(w))) {
                result.remove(0, static_cast<int32_t>(w.size()));
                break;
            }
        }
    }
    return result;
}

// List marker, emphasis and lead-ins removed (twice: 「请记得」).
icu::UnicodeString withoutDecoration(const icu::UnicodeString& line)
{
    const ExtractionPatterns& p = extractionPatterns();
    icu::UnicodeString t = text::trim(line);
    if (mayStartList(t)) {
        t = removeLeading(p.titleListMarker, t, {});
    }
    t.findAndReplace(ustr(u"**"), kEmpty);
    t.findAndReplace(ustr(u"`"), kEmpty);
    for (int i = 0; i < 2; ++i) {
        t = removeLeading(p.chineseLeadIn, t, kChineseLeadInFirsts);
        t = removeLeading(p.englishLeadIn, t, kEnglishLeadInFirsts);
    }
    return t;
}

// What is left of a decorated, marked line once the cuts are closed; lead-ins are looked for again
// once the date is gone (「明天记得交报告」).
// A connective that joined the line to the one before starts no title: 「另外周五前每个人交…」, "and Ping Ann …".
icu::UnicodeString withoutConnective(icu::UnicodeString t)
{
    for (const std::u16string_view w : {u"另外", u"此外", u"然后", u"and ", u"also ", u"And ", u"Also "}) {
        if (t.startsWith(ustr(w)) && t.length() > static_cast<int32_t>(w.size()) + 1) {
            t.remove(0, static_cast<int32_t>(w.size()));
            return trimWith(text::trim(t), u"，,");
        }
    }
    return t;
}

// `keepFiller`: the words after the date stay (「明儿早上记得去取快递」 → 去取快递, where 取快递 alone would
// be too short a title).
icu::UnicodeString cutTitle(const icu::UnicodeString& marked, bool keepFiller = false)
{
    icu::UnicodeString cut = withoutConnective(withoutDecoration(text::trim(closeCuts(withoutDecoration(marked)))));
    if (!keepFiller) {
        cut = removeLeading(extractionPatterns().afterDateFiller, cut, kAfterDateFirsts);
    }
    return trimWith(cut, u"，,。；;：:、");
}

// A question or suggestion particle at the end (「回来吃饭吗」, 「聚餐吧」), not the end of a noun (「酒吧」).
icu::UnicodeString withoutEndParticle(icu::UnicodeString t)
{
    const std::u16string_view v = view(t);
    if (v.size() > 2 && std::u16string_view(u"吧吗呢呀啊哈").find(v.back()) != std::u16string_view::npos &&
        !(v.back() == u'吧' &&
          std::u16string_view(u"酒网水书茶氧贴").find(v[v.size() - 2]) != std::u16string_view::npos)) {
        t.truncate(t.length() - 1);
    }
    return t;
}

// A clock a thing is moved to is what the line says, not when it is due: 「standup 改到 9:45」.
std::vector<Span> withoutMovedTo(const icu::UnicodeString& line, std::vector<Span> spans)
{
    const std::u16string_view v = view(line);
    std::erase_if(spans, [&](const Span& sp) {
        const std::u16string_view before = trimSpaces(v.substr(0, static_cast<std::size_t>(sp.begin)));
        for (const std::u16string_view w :
             {u"改到", u"改成", u"改为", u"调到", u"挪到", u"推迟到", u"提前到", u"延到"}) {
            if (before.ends_with(w)) {
                return true;
            }
        }
        return false;
    });
    return spans;
}

// The title: the line without decoration and without the date's spans (positions in `line`).
icu::UnicodeString cleanTitle(const icu::UnicodeString& line, const std::vector<Span>& allSpans)
{
    icu::UnicodeString t = withoutDecoration(line);
    const std::vector<Span> dateSpans = withoutMovedTo(line, allSpans);
    if (!dateSpans.empty()) {
        const icu::UnicodeString marked = markCuts(line, dateSpans);
        icu::UnicodeString cut = withoutEndParticle(cutTitle(marked));
        if (length(cut) < 4) {
            cut = withoutEndParticle(cutTitle(marked, true));
        }
        // Too little left without the date words: keep them (「明天开会」 stays whole).
        if (length(cut) >= 4) {
            t = cut;
        }
    }
    return withoutEndParticle(trimWith(t, u"，,。；;：:"));
}

// Every literal occurrence of the words, as spans.
std::vector<Span> occurrences(const icu::UnicodeString& s, const icu::UnicodeString& words)
{
    std::vector<Span> out;
    if (words.isEmpty()) {
        return out;
    }
    for (int32_t at = s.indexOf(words); at >= 0; at = s.indexOf(words, at + words.length())) {
        out.push_back(Span{at, at + words.length()});
    }
    return out;
}

icu::UnicodeString normaliseLineBreaks(const icu::UnicodeString& s)
{
    icu::UnicodeString out(s);
    out.findAndReplace(ustr(u"\r\n"), ustr(u"\n"));
    out.findAndReplace(ustr(u"\r"), ustr(u"\n"));
    return out;
}

std::vector<icu::UnicodeString> linesOf(const icu::UnicodeString& s)
{
    std::vector<icu::UnicodeString> lines;
    int32_t start = 0;
    while (start <= s.length()) {
        int32_t end = s.indexOf(u'\n', start);
        if (end < 0) {
            end = s.length();
        }
        icu::UnicodeString line = text::trim(icu::UnicodeString(s, start, end - start));
        if (!line.isEmpty()) {
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

std::string categoryFor(ReminderSourceKind kind)
{
    switch (kind) {
    case ReminderSourceKind::screenshot:
        return "截图提取";
    case ReminderSourceKind::aiConversation:
        return "AI 对话";
    default:
        return "AI 提取";
    }
}

DraftReminder makeDraft(const icu::UnicodeString& title,
                        std::string notes,
                        const std::optional<DateMatch>& date,
                        ReminderPriority priority,
                        std::string category,
                        const ReminderSource& source,
                        RepeatRule repeat)
{
    DraftReminder d;
    d.id = Uuid::random();
    d.title = text::toUtf8(title);
    d.notes = std::move(notes);
    if (date) {
        d.dueDate = date->date;
        d.hasTime = date->hasTime;
    } else {
        d.hasTime = true;
    }
    d.priority = priority;
    d.category = std::move(category);
    d.source = source;
    d.repeatRule = repeat;
    d.isSelected = true;
    return d;
}

// Shared by the quick input and the short-text fallback.
struct QuickParse
{
    icu::UnicodeString title;
    std::optional<DateMatch> date;
    ReminderPriority priority;
    RepeatRule repeat;
};

QuickParse parseQuick(const icu::UnicodeString& input, Instant ref, int defaultHour, const Calendar& cal)
{
    const icu::UnicodeString t = text::trim(input);
    QuickParse q{{}, extractDate(t, ref, defaultHour, cal), priorityOf(t), repeatRuleOf(t)};
    const icu::UnicodeString withoutMarker = removeMatches(extractionPatterns().prioritySuffix, t);
    q.title = trimWith(withoutDecoration(withoutMarker), u"，,。；;：:");
    if (q.date) {
        // The marker goes after the cut, so that the spans keep their places.
        const icu::UnicodeString cut =
            cutTitle(removeMatches(extractionPatterns().prioritySuffix, markCuts(t, q.date->spans)));
        if (length(cut) >= 4) {
            q.title = trimWith(cut, u"，,。；;：:");
        }
    }
    if (q.title.isEmpty()) {
        q.title = withoutMarker;
    }
    return q;
}

// ---- chats -----------------------------------------------------------------------------------------

// The name before a speaker's colon (「张三：…」 → 张三), empty when the line has none.
std::u16string_view speakerName(const icu::UnicodeString& candidate, const icu::UnicodeString& content)
{
    std::u16string_view prefix =
        view(candidate).substr(0, static_cast<std::size_t>(candidate.length() - content.length()));
    prefix = trimSpaces(prefix);
    while (!prefix.empty() && (prefix.back() == u':' || prefix.back() == u'：')) {
        prefix.remove_suffix(1);
    }
    return trimSpaces(prefix);
}

// The labelled fields of minutes name no task: 「地点：5号会议室」, 「参会：张三、李四」.
bool isFieldLabel(std::u16string_view name)
{
    for (const std::u16string_view w : {u"地点",
                                        u"地址",
                                        u"参会",
                                        u"参会人",
                                        u"参会人员",
                                        u"与会",
                                        u"出席",
                                        u"主持",
                                        u"主持人",
                                        u"记录",
                                        u"记录人",
                                        u"会议室",
                                        u"文件",
                                        u"附件",
                                        u"链接"}) {
        if (name == w) {
            return true;
        }
    }
    return containsAsciiNoCase(name, u"location") || containsAsciiNoCase(name, u"attendees");
}

// Starts with one of the words, followed by nothing, white space or punctuation.
bool startsWithWord(std::u16string_view v, std::initializer_list<std::u16string_view> words)
{
    for (const std::u16string_view w : words) {
        if (v.size() >= w.size() &&
            (v.starts_with(w) || (w[0] < 0x80 && findAsciiNoCase(v.substr(0, w.size()), w) == 0))) {
            const std::u16string_view rest = v.substr(w.size());
            if (rest.empty() || isSpaceChar(rest.front()) ||
                std::u16string_view(u"，,。.！!~～、…").find(rest.front()) != std::u16string_view::npos) {
                return true;
            }
        }
    }
    return false;
}

// What is said, not asked for: a reply or a greeting (「好的，我准备一下材料」, 「大家好，评审的时间定了」),
// the assistant's pleasantries, or a request to sum the text up (「帮我整理一下这周要做的事」). Only lines
// without a date are read so; 「好的，明天交」 is a promise.
bool isChatter(const icu::UnicodeString& content)
{
    const std::u16string_view v = view(content);
    if (startsWithWord(v, {u"好的",   u"好",   u"好哒",   u"收到", u"嗯",   u"嗯嗯",   u"明白", u"了解",
                           u"可以",   u"行",   u"没问题", u"谢谢", u"多谢", u"大家好", u"您好", u"你好",
                           u"各位好", u"哈哈", u"ok",     u"okay", u"sure", u"thanks", u"hi",   u"hello"})) {
        return true;
    }
    for (const std::u16string_view w : {u"帮我整理",
                                        u"帮我总结",
                                        u"帮我梳理",
                                        u"帮我归纳",
                                        u"帮我列",
                                        u"帮我提取",
                                        u"希望对你有帮助",
                                        u"随时告诉我",
                                        u"以下是"}) {
        if (v.find(w) != std::u16string_view::npos) {
            return true;
        }
    }
    return false;
}

// Whom a chat line speaks to is no part of its task: an @mention at its start (「@王五 周五前把报告发我」)
// and, after a speaker, a name with a colon (「李经理：王五：周五前把报告发我」). A name inside the line is
// the task's (「把报告转给@王五」); in a list without speakers 「王五：整理需求文档」 says whose task it is and stays.
icu::UnicodeString withoutAddressing(const icu::UnicodeString& content, bool afterSpeaker)
{
    icu::UnicodeString t = content;
    for (int round = 0; round < 4; ++round) {
        const std::u16string_view v = view(t);
        if (v.empty() || (v.front() != u'@' && v.front() != u'＠')) {
            break;
        }
        const std::size_t end = v.find_first_of(u" \t\u3000，,：:", 1);
        if (end == std::u16string_view::npos || end > 16) {
            break;
        }
        t = text::trim(icu::UnicodeString(t, static_cast<int32_t>(end) + 1));
    }
    if (afterSpeaker && hasColon(t)) {
        const icu::UnicodeString rest = removeSpeaker(t);
        if (rest.length() < t.length() && rest.length() >= 3) {
            t = rest;
        }
    }
    return t;
}

// What a line is about once its date, its greeting and the words that announce the date are gone:
// 「您好，复诊时间是3月12日上午」 → 复诊, 「周日中午聚餐吧」 → 聚餐.
icu::UnicodeString subjectOf(const icu::UnicodeString& content, const std::vector<Span>& spans)
{
    icu::UnicodeString t = withoutEndParticle(cutTitle(markCuts(content, spans)));
    std::u16string_view v = view(t);
    for (const std::u16string_view w : {u"大家好", u"您好", u"你好", u"各位好"}) {
        if (v.starts_with(w)) {
            v.remove_prefix(w.size());
            while (!v.empty() && (isSpaceChar(v.front()) ||
                                  std::u16string_view(u"，,！!").find(v.front()) != std::u16string_view::npos)) {
                v.remove_prefix(1);
            }
            break;
        }
    }
    for (const std::u16string_view w :
         {u"的时间是", u"时间是", u"时间为", u"时间定在", u"定在", u"改在", u"约在", u"在"}) {
        if (v.ends_with(w)) {
            v.remove_suffix(w.size());
            break;
        }
    }
    return icu::UnicodeString(v.data(), static_cast<int32_t>(v.size()));
}

// A deadline word next to a date's spans: 「3月8日前」, 「截止到本月25日」, "by Friday", "due the 21st".
bool marksDeadline(const icu::UnicodeString& clause, const DateMatch& date)
{
    const std::u16string_view v = view(clause);
    const std::u16string_view after = trimSpaces(v.substr(static_cast<std::size_t>(date.spans.back().end)));
    if (after.starts_with(u"前") || after.starts_with(u"之前") || after.starts_with(u"以前")) {
        return true;
    }
    const std::u16string_view before = trimSpaces(v.substr(0, static_cast<std::size_t>(date.spans.front().begin)));
    for (const std::u16string_view w : {u"截止", u"截至", u"截止到", u"by", u"due", u"before"}) {
        if (before.size() >= w.size() && findAsciiNoCase(before.substr(before.size() - w.size()), w) == 0) {
            return true;
        }
        if (before.ends_with(w)) {
            return true;
        }
    }
    const std::u16string_view matched = v.substr(static_cast<std::size_t>(date.spans.front().begin));
    return findAsciiNoCase(matched.substr(0, 4), u"by ") == 0 || findAsciiNoCase(matched.substr(0, 4), u"due ") == 0;
}

// Two days in one line, in clauses of their own (「3月10日开会讨论，方案3月8日前交给我」): the one a
// deadline word marks is the task, its clause the title; otherwise the line stays whole with the day
// named first.
struct Clause
{
    icu::UnicodeString text;
    DateMatch date;
    int32_t offset = 0;
};

std::optional<Clause> dueClause(const icu::UnicodeString& content,
                                const DateMatch& whole,
                                Instant ref,
                                int defaultHour,
                                const Calendar& cal,
                                const DateComponents& today)
{
    const std::u16string_view v = view(content);
    if (!whole.namesDay || v.find_first_of(u"，,；;") == std::u16string_view::npos) {
        return std::nullopt;
    }
    std::vector<Clause> dated;
    std::size_t from = 0;
    while (from <= v.size()) {
        std::size_t end = v.find_first_of(u"，,；;", from);
        if (end == std::u16string_view::npos) {
            end = v.size();
        }
        const icu::UnicodeString piece(content, static_cast<int32_t>(from), static_cast<int32_t>(end - from));
        if (auto d = extractDate(piece, ref, defaultHour, cal, &today); d && d->namesDay) {
            dated.push_back(Clause{piece, std::move(*d), static_cast<int32_t>(from)});
        }
        from = end + 1;
    }
    if (dated.size() < 2) {
        return std::nullopt;
    }
    for (const Clause& c : dated) {
        if (marksDeadline(c.text, c.date)) {
            return c;
        }
    }
    // The first day written, with the spans in the whole line.
    Clause first = dated.front();
    for (Span& sp : first.date.spans) {
        sp.begin += first.offset;
        sp.end += first.offset;
    }
    first.text = content;
    return first;
}

// A clock without a day on the line after one that named the day, by the same speaker
// (「周日中午聚餐吧」 / 「12点在老地方」): that day at this clock.
constexpr std::size_t kSenderGroup = 1;
constexpr std::size_t kDayGroup = 2;
constexpr std::size_t kPeriodGroup = 3;
constexpr std::size_t kHourGroup = 4;
constexpr std::size_t kMinuteGroup = 5;

// When a line is the time a chat message was sent, that time (or `ref` when it would lie ahead:
// a message was not sent later than now). Such a line names no task; the lines below it are read
// against it, so 「明天」 in a message sent yesterday is today. A sender with a clock ahead of now and
// no day (「吃饭 19:00」) is a plan, and a sender that is itself a day or a task is no sender. The
// time is a past one: a chat shows a clock alone for today, 昨天 and 前天 for the days before.
std::optional<Instant> messageTimeOf(const icu::UnicodeString& line, Instant ref, int defaultHour, const Calendar& cal)
{
    const icu::UnicodeString t = text::trim(line);
    const std::u16string_view v = view(t);
    if (v.size() > 40 || v.find(u':') == std::u16string_view::npos) {
        return std::nullopt;
    }
    const auto m = extractionPatterns().messageTime.firstMatch(t);
    if (!m) {
        return std::nullopt;
    }
    bool hasSender = m->matched(kSenderGroup);
    bool hasDay = m->matched(kDayGroup);
    icu::UnicodeString dayText = text::trim(m->group(t, kDayGroup));
    if (hasSender) {
        const icu::UnicodeString sender = m->group(t, kSenderGroup);
        if (!hasDay && found(extractionPatterns().relativeDay, sender)) {
            // 「昨天 14:02」: the day, not a sender.
            hasSender = false;
            hasDay = true;
            dayText = sender;
        } else if (hasActionCue(sender) || extractDate(sender, ref, defaultHour, cal)) {
            return std::nullopt;
        }
    }
    int hour = std::stoi(m->groupUtf8(t, kHourGroup));
    const int minute = std::stoi(m->groupUtf8(t, kMinuteGroup));
    const std::string period = m->groupUtf8(t, kPeriodGroup);
    if (((period == "下午" || period == "晚上") && hour < 12) || (period == "中午" && hour < 11)) {
        hour += 12;
    }
    if (hour > 23 || minute > 59) {
        return std::nullopt;
    }
    Instant day = ref;
    if (hasDay) {
        if (dayText == ustr(u"昨天")) {
            day = cal.addDays(ref, -1);
        } else if (dayText == ustr(u"前天")) {
            day = cal.addDays(ref, -2);
        } else if (dayText != ustr(u"今天")) {
            const std::optional<DateMatch> named = extractDate(dayText, ref, defaultHour, cal);
            if (!named) {
                return std::nullopt;
            }
            day = named->date;
            // A weekday is the one just past.
            if (cal.startOfDay(day) > cal.startOfDay(ref) && found(extractionPatterns().relativeDay, dayText)) {
                day = cal.addWeeks(day, -1);
            }
        }
    }
    const DateComponents d = cal.components(day);
    const Instant sent = cal.makeDate(d.year, d.month, d.day, hour, minute);
    if (sent > ref) {
        if (hasSender && !hasDay) {
            return std::nullopt;
        }
        return ref;
    }
    return sent;
}

// Work already done, said without anything still to do: 「已修复，测试也补上了」, "merged". A date ahead or a
// word of what comes next (「已经约好了，明天去」, "fixed, will deploy tomorrow") keeps it a task.
bool isDoneReport(const icu::UnicodeString& content, const std::optional<DateMatch>& date, Instant ref)
{
    if (date && date->date > ref) {
        return false;
    }
    const icu::UnicodeString lower = text::toLower(content);
    return found(extractionPatterns().doneReport, lower) && !containsAny(lower, words::kFutureCues);
}

Instant onDayOf(Instant dayOf, Instant clockOf, const Calendar& cal)
{
    const DateComponents d = cal.components(dayOf);
    const DateComponents c = cal.components(clockOf);
    return cal.makeDate(d.year, d.month, d.day, c.hour, c.minute);
}

std::vector<DraftReminder> extract(
    const icu::UnicodeString& input, const ReminderSource& source, Instant ref, int defaultHour, const Calendar& cal)
{
    const icu::UnicodeString normalised = text::trim(normaliseLineBreaks(input));
    std::vector<DraftReminder> drafts;
    if (normalised.isEmpty()) {
        return drafts;
    }
    const ExtractionPatterns& p = extractionPatterns();
    const std::vector<icu::UnicodeString> lines = linesOf(normalised);

    std::vector<icu::UnicodeString> candidates;
    for (const auto& line : lines) {
        if (length(line) <= 1 || (isNoise(line) && !messageTimeOf(line, ref, defaultHour, cal))) {
            continue;
        }
        if ((mayStartList(line) && found(p.listMarker, line)) || length(line) < 66) {
            candidates.push_back(line);
        } else {
            for (auto& sentence : sentencesOf(line)) {
                candidates.push_back(std::move(sentence));
            }
        }
    }

    // The instant the lines are read against: the time their message was sent, once a line says it.
    const Instant now = ref;
    DateComponents today = cal.components(ref);
    std::set<icu::UnicodeString> seenKeys;
    std::optional<DateMatch> headerDate;
    const std::string category = categoryFor(source.kind);
    // The line before, for a clock that takes its day from it.
    struct Previous
    {
        std::u16string speaker;
        std::optional<DateMatch> date;
        icu::UnicodeString subject;
        std::optional<std::size_t> draft; // the draft it made
    };
    std::optional<Previous> previous;
    for (const auto& candidate : candidates) {
        if (drafts.size() == LocalReminderParser::kMaxDrafts) {
            break; // later drafts would be cut anyway
        }
        if (const auto sent = messageTimeOf(candidate, now, defaultHour, cal)) {
            // A new message: its own time, no heading or line before it from the one above.
            ref = *sent;
            today = cal.components(ref);
            headerDate.reset();
            previous.reset();
            continue;
        }
        const icu::UnicodeString spoken = hasColon(candidate) ? removeSpeaker(candidate) : candidate;
        const std::u16string speaker(speakerName(candidate, spoken));
        std::optional<Previous> before = std::exchange(previous, std::nullopt);
        if (before && before->speaker != speaker) {
            before.reset();
        }
        if (isFieldLabel(speaker)) {
            continue;
        }
        icu::UnicodeString content = withoutAddressing(spoken, !speaker.empty());
        if (isNoise(content) || length(content) < 3) {
            continue;
        }
        std::optional<DateMatch> date = extractDate(content, ref, defaultHour, cal, &today);
        if (date) {
            if (auto clause = dueClause(content, *date, ref, defaultHour, cal, today)) {
                content = std::move(clause->text);
                date = std::move(clause->date);
            }
        }

        // A line that is nothing but a date (「3月5日的安排」) dates the lines below it.
        if (date && !date->spans.empty()) {
            icu::UnicodeString rest = markCuts(content, date->spans);
            rest.findAndReplace(icu::UnicodeString(kCut), kEmpty);
            if (removeMatches(p.headerFiller, rest).isEmpty()) {
                headerDate = date;
                continue;
            }
        }
        if (isLeadInHeader(content, date.has_value()) || isDoneReport(content, date, ref)) {
            continue;
        }
        const bool listed = mayStartList(candidate) && found(p.listMarker, candidate);
        if (!date && (isChatter(content) || (!listed && !hasActionCue(content)))) {
            continue;
        }
        icu::UnicodeString title = cleanTitle(content, date ? date->spans : std::vector<Span>{});
        // A clock without a day after a line of the same speaker that named one: one plan, on that
        // day, with the earlier line's subject in the title (「周日中午聚餐吧」 / 「12点在老地方」 → 在老地方聚餐).
        bool joined = false;
        if (date && !date->namesDay && date->hasTime && before && before->date && before->date->namesDay) {
            date->date = onDayOf(before->date->date, date->date, cal);
            const icu::UnicodeString& subject = before->subject;
            if (!subject.isEmpty() && length(subject) <= 8 && title.indexOf(subject) < 0) {
                title.append(subject);
            }
            if (before->draft && *before->draft + 1 == drafts.size()) {
                drafts.pop_back();
            }
            joined = true;
        }
        const std::size_t titleLength = length(title);
        if (titleLength < 2 || titleLength > 140) {
            continue;
        }
        icu::UnicodeString key = text::toLower(title);
        key.findAndReplace(ustr(u" "), kEmpty);
        if (!seenKeys.insert(key).second) {
            continue;
        }
        std::string notes;
        if (title != content && length(content) <= 260) {
            notes = "原文：" + text::toUtf8(content);
        }
        const std::optional<DateMatch>& effective = date ? date : headerDate;
        drafts.push_back(makeDraft(
            title, std::move(notes), effective, priorityOf(content), category, source, repeatRuleOf(content)));
        if (!joined) {
            previous = Previous{
                speaker, date, date ? subjectOf(content, date->spans) : icu::UnicodeString(), drafts.size() - 1};
        }
    }
    if (!drafts.empty()) {
        return drafts;
    }

    // A short text without any recognisable to-do is taken as one task.
    std::vector<icu::UnicodeString> kept;
    for (const auto& line : lines) {
        if (length(line) > 1 && !isNoise(line) && !messageTimeOf(line, now, defaultHour, cal) &&
            !isDoneReport(line, extractDate(line, now, defaultHour, cal), now)) {
            kept.push_back(line);
        }
    }
    if (kept.empty() || kept.size() > 4) {
        return drafts;
    }
    icu::UnicodeString joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            joined.append(u' ');
        }
        joined.append(kept[i]);
    }
    if (length(joined) > 120) {
        return drafts;
    }
    const QuickParse q = parseQuick(joined, now, defaultHour, cal);
    if (q.title.isEmpty()) {
        return drafts;
    }
    drafts.push_back(makeDraft(q.title,
                               {},
                               q.date,
                               q.priority,
                               source.kind == ReminderSourceKind::manual ? std::string(kDefaultCategory) : "AI 提取",
                               source,
                               q.repeat));
    return drafts;
}

} // namespace

} // namespace tavrix::parser

namespace tavrix {

using namespace parser;

std::vector<DraftReminder> LocalReminderParser::extractReminders(std::string_view text,
                                                                 const ReminderSource& source,
                                                                 Instant referenceDate,
                                                                 int defaultHour,
                                                                 const Calendar& calendar)
{
    return extract(text::toUnicode(text), source, referenceDate, defaultHour, calendar);
}

std::vector<DraftReminder> LocalReminderParser::extractReminders(std::string_view text,
                                                                 const ReminderSource& source,
                                                                 Instant referenceDate,
                                                                 int defaultHour)
{
    return extractReminders(text, source, referenceDate, defaultHour, Calendar::current());
}

ReminderPriority LocalReminderParser::extractPriority(std::string_view text)
{
    return priorityOf(text::toUnicode(text));
}

RepeatRule LocalReminderParser::extractRepeatRule(std::string_view text)
{
    return repeatRuleOf(text::toUnicode(text));
}

DraftReminder LocalReminderParser::parseQuickSingleInput(std::string_view text,
                                                         Instant referenceDate,
                                                         int defaultHour,
                                                         const ReminderSource& source,
                                                         const Calendar& calendar)
{
    const QuickParse q = parseQuick(text::toUnicode(text), referenceDate, defaultHour, calendar);
    return makeDraft(q.title,
                     {},
                     q.date,
                     q.priority,
                     source.kind == ReminderSourceKind::manual ? std::string(kDefaultCategory) : "AI 提取",
                     source,
                     q.repeat);
}

DraftReminder LocalReminderParser::parseQuickSingleInput(std::string_view text,
                                                         Instant referenceDate,
                                                         int defaultHour,
                                                         const ReminderSource& source)
{
    return parseQuickSingleInput(text, referenceDate, defaultHour, source, Calendar::current());
}

std::vector<std::string> LocalReminderParser::detail::splitIntoSentences(std::string_view text)
{
    std::vector<std::string> out;
    for (const auto& s : sentencesOf(text::toUnicode(text))) {
        out.push_back(text::toUtf8(s));
    }
    return out;
}

std::vector<std::string> LocalReminderParser::messageTimeLines(std::string_view text,
                                                               Instant referenceDate,
                                                               int defaultHour,
                                                               const Calendar& calendar)
{
    std::vector<std::string> found;
    for (const auto& line : parser::linesOf(parser::normaliseLineBreaks(text::toUnicode(text)))) {
        if (parser::messageTimeOf(line, referenceDate, defaultHour, calendar)) {
            found.push_back(text::toUtf8(text::trim(line)));
        }
    }
    return found;
}

bool LocalReminderParser::detail::isNoiseLine(std::string_view line)
{
    return isNoise(text::toUnicode(line));
}

bool LocalReminderParser::detail::isLeadInHeaderLine(std::string_view line, bool hasDate)
{
    return isLeadInHeader(text::toUnicode(line), hasDate);
}

bool LocalReminderParser::detail::containsActionCue(std::string_view text)
{
    return hasActionCue(text::toUnicode(text));
}

std::string LocalReminderParser::detail::cleanTaskTitle(std::string_view line,
                                                        const std::optional<std::string>& matchedDateSubstring)
{
    const icu::UnicodeString u = text::toUnicode(line);
    const std::vector<Span> spans =
        matchedDateSubstring ? occurrences(u, text::toUnicode(*matchedDateSubstring)) : std::vector<Span>{};
    return text::toUtf8(cleanTitle(u, spans));
}

} // namespace tavrix
