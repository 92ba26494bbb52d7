#include <cstdio>

#include <gtest/gtest.h>

#include "core/interchange/ICalendar.h"
#include "core/model/StoredForm.h"
#include "core/store/ReminderStore.h"
#include "core/time/DateFormat.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using test::at;

const Calendar& shanghai()
{
    static const Calendar c = *Calendar::inZone("Asia/Shanghai");
    return c;
}
const Instant kNow = at("2025-03-05T02:00:00Z");

std::string local(const std::optional<Instant>& t)
{
    return t ? formatZhCN(*t, "yyyy-MM-dd HH:mm", shanghai()) : "";
}

std::vector<ReminderItem> sample()
{
    const auto make = [](const char* title) {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = at("2025-03-01T01:00:00Z");
        r.category = "默认";
        return r;
    };
    std::vector<ReminderItem> items;
    ReminderItem a = make("开评审会；带上合同, 还有报价\\单");
    a.notes = "原文：明天下午3点开评审会\n第二行";
    a.dueDate = at("2025-03-06T07:00:00Z");
    a.hasTime = true;
    a.priority = ReminderPriority::high;
    a.source = ReminderSource::screenshot("shot.png");
    items.push_back(a);
    ReminderItem b = make("写周报");
    b.dueDate = at("2025-03-10T01:00:00Z"); // 09:00 in Shanghai, a date only
    b.hasTime = false;
    b.repeatRule = RepeatRule::weekly;
    b.priority = ReminderPriority::medium;
    b.category = "工作";
    b.source = ReminderSource::aiConversation("Codex", "计划", "codex:abc");
    items.push_back(b);
    ReminderItem c = make(std::string(200, 'x').insert(100, "一个很长的标题😀").c_str());
    c.priority = ReminderPriority::low;
    c.repeatRule = RepeatRule::monthly;
    items.push_back(c);
    ReminderItem d = make("已经做完的");
    d.isCompleted = true;
    d.completedAt = at("2025-03-04T01:00:00Z");
    items.push_back(d);
    return items;
}

TEST(ICalendarTest, ExportedRemindersComeBackFieldByField)
{
    const auto items = sample();
    const std::string ics = ICalendar::exportReminders(items, kNow, shanghai());
    for (std::size_t at = 0; at < ics.size();) {
        const auto end = ics.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends in CRLF";
        EXPECT_LE(end - at, 75u) << ics.substr(at, end - at);
        at = end + 2;
    }
    const auto parsed = ICalendar::parse(ics, 9, shanghai());
    ASSERT_TRUE(parsed) << parsed.error().description();
    EXPECT_EQ(parsed->completed, 1);
    ASSERT_EQ(parsed->drafts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const DraftReminder& d = parsed->drafts[i];
        const ReminderItem& r = items[i];
        SCOPED_TRACE(r.title);
        EXPECT_EQ(parsed->uids[i], r.id.toString());
        EXPECT_EQ(d.title, r.title);
        EXPECT_EQ(d.notes, r.notes);
        EXPECT_EQ(local(d.dueDate), local(r.dueDate));
        EXPECT_EQ(d.hasTime, r.dueDate ? r.hasTime : true);
        EXPECT_EQ(d.priority, r.priority);
        EXPECT_EQ(d.repeatRule, r.repeatRule);
        EXPECT_EQ(d.category, r.category);
        EXPECT_EQ(d.source, r.source);
    }
}

TEST(ICalendarTest, ASecondReaderReadsTheSameFields)
{
    const auto items = sample();
    test::TempDir dir;
    const auto file = dir.path() / "out.ics";
    test::writeFile(file, ICalendar::exportReminders(items, kNow, shanghai()));
    const auto [status, out] =
        test::runShell("/usr/bin/python3 " + std::string(TAVRIX_ICS_READER) + " " + file.string());
    ASSERT_EQ(status, 0) << out;
    if (out.starts_with("SKIP")) {
        GTEST_SKIP() << out;
    }
    const std::string first = out.substr(0, out.find('\n'));
    EXPECT_NE(first.find("\"summary\": \"开评审会；带上合同, 还有报价\\\\单\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"description\": \"原文：明天下午3点开评审会\\n第二行\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"due\": \"2025-03-06T07:00:00+00:00\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"priority\": 1"), std::string::npos) << first;
    EXPECT_NE(first.find("\"alarms\": [\"DISPLAY\"]"), std::string::npos) << first;
    EXPECT_NE(first.find("\"source\": \"screenshot\""), std::string::npos) << first;
    EXPECT_NE(out.find("\"due\": \"2025-03-10\", \"priority\": 5, \"rrule\": \"FREQ=WEEKLY\""), std::string::npos)
        << out;
    EXPECT_NE(out.find("\"categories\": [\"工作\"]"), std::string::npos) << out;
    EXPECT_NE(out.find("\"status\": \"COMPLETED\""), std::string::npos) << out;
    EXPECT_NE(out.find("一个很长的标题😀"), std::string::npos) << "folding keeps UTF-8 whole";
}

std::string calendarOf(const std::string& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

TEST(ICalendarTest, TimesZonesDatesAndRules)
{
    const std::string newYork =
        "BEGIN:VTIMEZONE\r\nTZID:Custom/Eastern\r\nBEGIN:STANDARD\r\nDTSTART:19701101T020000\r\n"
        "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    struct Case
    {
        const char* name;
        std::string body;
        const char* due; // Shanghai local
        bool hasTime;
        RepeatRule repeat;
    };
    const Case cases[] = {
        {"UTC",
         "BEGIN:VTODO\r\nSUMMARY:a\r\nDUE:20250306T070000Z\r\nEND:VTODO\r\n",
         "2025-03-06 15:00",
         true,
         RepeatRule::none},
        {"a zone of the file",
         newYork + "BEGIN:VTODO\r\nSUMMARY:a\r\nDUE;TZID=Custom/Eastern:20250306T090000\r\nEND:VTODO\r\n",
         "2025-03-06 22:00",
         true,
         RepeatRule::none},
        {"a zone of the database",
         "BEGIN:VTODO\r\nSUMMARY:a\r\nDUE;TZID=Europe/Berlin:20250306T090000\r\nEND:VTODO\r\n",
         "2025-03-06 16:00",
         true,
         RepeatRule::none},
        {"floating",
         "BEGIN:VTODO\r\nSUMMARY:a\r\nDUE:20250306T090000\r\nEND:VTODO\r\n",
         "2025-03-06 09:00",
         true,
         RepeatRule::none},
        {"all day",
         "BEGIN:VTODO\r\nSUMMARY:a\r\nDUE;VALUE=DATE:20250306\r\nEND:VTODO\r\n",
         "2025-03-06 09:00",
         false,
         RepeatRule::none},
        {"an event at its start",
         "BEGIN:VEVENT\r\nSUMMARY:a\r\nDTSTART:20250306T070000Z\r\nEND:VEVENT\r\n",
         "2025-03-06 15:00",
         true,
         RepeatRule::none},
        {"daily", "BEGIN:VTODO\r\nSUMMARY:a\r\nRRULE:FREQ=DAILY\r\nEND:VTODO\r\n", "", true, RepeatRule::daily},
        {"every other week: no repeat",
         "BEGIN:VTODO\r\nSUMMARY:a\r\nRRULE:FREQ=WEEKLY;INTERVAL=2\r\nEND:VTODO\r\n",
         "",
         true,
         RepeatRule::none},
        {"yearly: no repeat",
         "BEGIN:VTODO\r\nSUMMARY:a\r\nRRULE:FREQ=YEARLY\r\nX-UNKNOWN:x\r\nEND:VTODO\r\n",
         "",
         true,
         RepeatRule::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = ICalendar::parse(calendarOf(c.body), 9, shanghai());
        ASSERT_TRUE(parsed) << parsed.error().description();
        ASSERT_EQ(parsed->drafts.size(), 1u);
        EXPECT_EQ(local(parsed->drafts[0].dueDate), c.due);
        EXPECT_EQ(parsed->drafts[0].hasTime, c.hasTime);
        EXPECT_EQ(parsed->drafts[0].repeatRule, c.repeat);
    }
    EXPECT_EQ(ICalendar::parse(calendarOf(cases[7].body), 9, shanghai())->repeatDropped, 1);
}

// A large file is read on all cores with the one calendar passed in: every date-only and floating
// due time comes out as a single thread reads it.
TEST(ICalendarTest, ALargeFileReadInParallelKeepsEveryDate)
{
    std::string body;
    std::vector<std::string> expected;
    for (int i = 0; i < 6000; ++i) {
        char date[9];
        std::snprintf(date, sizeof date, "%04d%02d%02d", 2000 + i % 30, 1 + i % 12, 1 + i % 28);
        const bool dateOnly = i % 2 == 0;
        const std::string when = dateOnly ? ";VALUE=DATE:" + std::string(date) : ":" + std::string(date) + "T213000";
        body += "BEGIN:VTODO\r\nUID:u" + std::to_string(i) + "\r\nSUMMARY:第" + std::to_string(i) + "条\r\nDUE" + when +
                "\r\nEND:VTODO\r\n";
        char iso[17];
        std::snprintf(iso, sizeof iso, "%.4s-%.2s-%.2s %s", date, date + 4, date + 6, dateOnly ? "09:00" : "21:30");
        expected.emplace_back(iso);
    }
    const std::string file = calendarOf(body);
    for (int round = 0; round < 3; ++round) {
        const auto parsed = ICalendar::parse(file, 9, shanghai());
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->drafts.size(), expected.size());
        int wrong = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            wrong += local(parsed->drafts[i].dueDate) == expected[i] ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0) << "round " << round;
    }
}

// A date before the year 0 (the first of January of the year 0 read in the Julian calendar ends up
// there) is left out and counted: the store could not keep it, and the file stays readable.
TEST(ICalendarTest, ImportLeavesOutDatesTheStoreCannotHold)
{
    test::TempDir temp;
    test::FixedClock clock{kNow};
    ReminderStore store(temp.path(), {&clock, nullptr, nullptr, nullptr, [] { return shanghai(); }});
    const auto summary = ICalendar::importInto(
        store,
        calendarOf("BEGIN:VTODO\r\nUID:a\r\nSUMMARY:太早\r\nDUE;VALUE=DATE:00000101\r\nEND:VTODO\r\n"
                   "BEGIN:VTODO\r\nUID:b\r\nSUMMARY:照常\r\nDUE;VALUE=DATE:20250306\r\nEND:VTODO\r\n"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->added, 1);
    EXPECT_EQ(summary->skipped, 0);
    EXPECT_EQ(summary->outOfRange, 1);
    EXPECT_EQ(summary->text(),
              "已导入 1 条，跳过 0 条（已有或重复），1 条的日期超出可保存的范围（0 年至 32767 年），未导入");
    const auto saved = decodeReminders(test::readFile(store.remindersPath()));
    ASSERT_TRUE(saved) << saved.error().message;
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(saved->at(0).title, "照常");
}

TEST(ICalendarTest, BadInputIsASentenceOrThePartThatReads)
{
    const std::pair<const char*, std::string> refused[] = {
        {"not iCalendar", "hello, world"},
        {"invalid UTF-8", calendarOf("BEGIN:VTODO\r\nSUMMARY:\xff\r\nEND:VTODO\r\n")},
        {"too large", std::string(ICalendar::kMaxBytes + 1, ' ')},
        {"too many components", calendarOf([] {
             std::string many;
             for (std::size_t i = 0; i <= ICalendar::kMaxComponents; ++i) {
                 many += "BEGIN:X\r\n";
             }
             return many;
         }())},
    };
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        const auto parsed = ICalendar::parse(bytes, 9, shanghai());
        ASSERT_FALSE(parsed);
        EXPECT_FALSE(parsed.error().description().empty());
    }
    // Truncated in the second to-do: the first is imported.
    const auto truncated = ICalendar::parse(
        "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:第一条\r\nEND:VTODO\r\nBEGIN:VTODO\r\nSUMMARY:第二", 9, shanghai());
    ASSERT_TRUE(truncated);
    ASSERT_GE(truncated->drafts.size(), 1u);
    EXPECT_EQ(truncated->drafts[0].title, "第一条");
    const auto untitled =
        ICalendar::parse(calendarOf("BEGIN:VTODO\r\nDUE:20250306T070000Z\r\nEND:VTODO\r\n"), 9, shanghai());
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->withoutTitle, 1);
}

} // namespace
} // namespace tavrix
