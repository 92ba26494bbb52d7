/*
 * Checks the iCalendar writer and reader against each other, against text written by hand, and
 * against a separate Python reader. Sample reminders are exported, then parsed back and compared,
 * searched for the exact lines other calendars need, or handed to the script. Further tests wrap
 * small bodies with calendarOf() and look at the parsed entries and at the counts of what was
 * cancelled, untitled or changed. Due times are mostly compared as Shanghai wall-clock text, and
 * the 9 passed to the calls is the hour given to dates without a time.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include "core/interchange/ICalendar.h"
#include "core/model/StoredForm.h"
#include "core/store/ReminderStore.h"
#include "core/time/DateFormat.h"
#include "core/time/Iso8601.h"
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

// A missing time becomes an empty string, so a table row can say "no due date" with "".
std::string local(const std::optional<Instant>& t)
{
    return t ? formatZhCN(*t, "yyyy-MM-dd HH:mm", shanghai()) : "";
}

// Four reminders that between them cover timed, date-only and undated entries, a weekly and a
// monthly rule, a kept calendar UID and a completed one. Order matters: the second reader's first
// line of output is checked against the first of them. Ids are random, so a caller must keep the
// returned vector to compare with.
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
    // The ASCII comma and backslash must be escaped in the file and come back bare; the full-width
    // semicolon is ordinary text.
    ReminderItem a = make("开评审会；带上合同, 还有报价\\单");
    a.notes = "原文：明天下午3点开评审会\n第二行";
    a.dueDate = at("2025-03-06T07:00:00Z");
    a.hasTime = true;
    a.priority = ReminderPriority::high;
    a.category = "工作,家庭";
    // A quote, a literal ^n and a semicolon. In parameters ^n is the RFC 6868 code for a line
    // break, so a reader that decoded it here would alter the label.
    a.source = ReminderSource::screenshot("群聊 \"周会\"^n截图;1.png");
    items.push_back(a);
    ReminderItem b = make("写周报");
    b.dueDate = at("2025-03-10T01:00:00Z"); // 09:00 in Shanghai, a date only
    b.hasTime = false;
    b.repeatRule = RepeatRule::weekly;
    b.priority = ReminderPriority::medium;
    b.category = "工作";
    b.source = ReminderSource::aiConversation("Codex", "计划", "codex:abc");
    items.push_back(b);
    // A title of 225 bytes: 200 x and, in the middle, seven 3-byte characters and a 4-byte emoji.
    // With SUMMARY: in front that is 233 bytes, so it has to be folded over at least four lines.
    ReminderItem c = make(std::string(200, 'x').insert(100, "一个很长的标题😀").c_str());
    c.priority = ReminderPriority::low;
    c.repeatRule = RepeatRule::monthly; // without a date
    c.calendarUID = "weekly-sync@calendar.example";
    c.calendarRecurrenceID = "20250310T090000;TZID=Europe/Berlin";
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
    const std::string ics = ICalendar::exportReminders(items, kNow, shanghai(), 9);
    // Walks the raw lines. The limit is 75 bytes without the CRLF, counting the leading space of a
    // continuation. The check on end must stop the test: npos + 2 wraps round to 1, and the loop
    // would start over.
    for (std::size_t at = 0; at < ics.size();) {
        const auto end = ics.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends in CRLF";
        EXPECT_LE(end - at, 75u) << ics.substr(at, end - at);
        at = end + 2;
    }
    const auto parsed = ICalendar::parse(ics, 9, shanghai());
    ASSERT_TRUE(parsed) << parsed.error().description();
    ASSERT_EQ(parsed->entries.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ICalendar::Entry& e = parsed->entries[i];
        ReminderItem back = e.reminder;
        const ReminderItem& r = items[i];
        SCOPED_TRACE(r.title);
        EXPECT_EQ(e.uid, r.id.toString());
        EXPECT_TRUE(e.recurrenceID.empty());
        EXPECT_TRUE(e.hasCreated);
        // A reminder without a date is "with a time" once read back; dates are whole seconds.
        back.id = r.id;
        if (!r.dueDate) {
            back.hasTime = r.hasTime;
        }
        EXPECT_EQ(back, r);
        EXPECT_EQ(local(back.dueDate), local(r.dueDate));
    }
}

// What other calendars are given: values escaped where libical leaves them bare, a start for
// every rule, and alarms when Tavrix rings.
TEST(ICalendarTest, TheFileSaysWhatOtherCalendarsNeed)
{
    const std::string ics = ICalendar::exportReminders(sample(), kNow, shanghai(), 9);
    const auto unfold = [](std::string text) {
        // Drops the CRLF and the one space that marks a continuation, 3 bytes, so that a search
        // can match a line wherever it was folded.
        for (std::size_t at; (at = text.find("\r\n ")) != std::string::npos;) {
            text.erase(at, 3);
        }
        return text;
    };
    const std::string text = unfold(ics);
    // The needles start and end with CRLF and so match whole lines, not the beginning of a longer
    // value. The one with DTSTART and DUE also demands that the two lines stand together.
    for (const char* line : {
             "\r\nCATEGORIES:工作\\,家庭\r\n",
             "\r\nSUMMARY:开评审会；带上合同\\, 还有报价\\\\单\r\n",
             "\r\nX-TAVRIX-SOURCE-LABEL:群聊 \"周会\"^n截图\\;1.png\r\n",
             // The weekly date-only one: its start is its due day, its alarm at 09:00 Shanghai.
             "\r\nDTSTART;VALUE=DATE:20250310\r\nDUE;VALUE=DATE:20250310\r\n",
             "\r\nRRULE:FREQ=WEEKLY\r\n",
             "\r\nTRIGGER;VALUE=DATE-TIME:20250310T010000Z\r\n",
             // The timed one rings at its due time.
             "\r\nTRIGGER;RELATED=END:PT0S\r\n",
             // A rule without a date has nothing to count from: it stays Tavrix's own.
             "\r\nX-TAVRIX-REPEAT:monthly\r\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    // A date has no hour to count from, so the date-only reminder needs the absolute trigger found
    // above; 01:00 UTC is 09:00 in Shanghai.
    EXPECT_EQ(text.find("DATE:20250310\r\nTRIGGER;RELATED"), std::string::npos);
    EXPECT_EQ(text.find("\r\nRRULE:FREQ=MONTHLY"), std::string::npos) << "no rule without DTSTART";
    EXPECT_EQ(text.find("X-LABEL"), std::string::npos) << "no text in parameters";
}

TEST(ICalendarTest, ASecondReaderReadsTheSameFieldsAndExpandsTheRules)
{
    const auto items = sample();
    test::TempDir dir;
    const auto file = dir.path() / "out.ics";
    test::writeFile(file, ICalendar::exportReminders(items, kNow, shanghai(), 9));
    const auto [status, out] =
        test::runShell("/usr/bin/python3 " + std::string(TAVRIX_ICS_READER) + " " + file.string() + " 2>&1");
    // Comes before the status check, so a reader that says it cannot run here skips the test
    // whatever its exit code.
    if (out.starts_with("SKIP")) {
        GTEST_SKIP() << out;
    }
    ASSERT_EQ(status, 0) << out;
    const std::string first = out.substr(0, out.find('\n'));
    // The output is JSON text, so the title's single backslash is looked for as two, and the line
    // break in the notes as a backslash and an n.
    EXPECT_NE(first.find("\"summary\": \"开评审会；带上合同, 还有报价\\\\单\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"description\": \"原文：明天下午3点开评审会\\n第二行\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"due\": \"2025-03-06T07:00:00+00:00\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"priority\": 1"), std::string::npos) << first;
    EXPECT_NE(first.find("\"alarms\": [\"DISPLAY\"]"), std::string::npos) << first;
    EXPECT_NE(first.find("\"source\": \"screenshot\""), std::string::npos) << first;
    // The weekly rule counted from its start: the next Mondays, and the alarm at 09:00 Shanghai.
    EXPECT_NE(out.find("\"due\": \"2025-03-10\", \"occurrences\": [\"2025-03-10\", \"2025-03-17\", \"2025-03-24\"], "
                       "\"priority\": 5, \"rrule\": \"FREQ=WEEKLY\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"triggers\": [\"2025-03-10T01:00:00+00:00\"]"), std::string::npos) << out;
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
    // Only a standard-time rule, so the offset is -0500 the whole year: 09:00 there is 14:00 UTC
    // and 22:00 in Shanghai. The name is defined by this calendar, so the time can be right only
    // if the VTIMEZONE is read.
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
        int unknownZone = 0;
    };
    // Shanghai is UTC+8 and Berlin UTC+1 in early March, so 09:00 in Berlin is 08:00 UTC and 16:00
    // here. A date alone gives 09:00 with hasTime false, while a to-do with no date at all has
    // hasTime true. One row is also picked by index at the end of the test, so add new ones after
    // the last.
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
        {"a zone nobody knows: local time, and counted",
         "BEGIN:VTODO\r\nSUMMARY:a\r\nDUE;TZID=Nowhere/Atlantis:20250306T090000\r\nEND:VTODO\r\n",
         "2025-03-06 09:00",
         true,
         RepeatRule::none,
         1},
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
        {"a to-do with a start and no due time: at its start",
         "BEGIN:VTODO\r\nSUMMARY:a\r\nDTSTART;VALUE=DATE:20250307\r\nEND:VTODO\r\n",
         "2025-03-07 09:00",
         false,
         RepeatRule::none},
        {"a to-do with both: at its due time",
         "BEGIN:VTODO\r\nSUMMARY:a\r\nDTSTART:20250301T070000Z\r\nDUE:20250306T070000Z\r\nEND:VTODO\r\n",
         "2025-03-06 15:00",
         true,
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
        ASSERT_EQ(parsed->entries.size(), 1u);
        const ReminderItem& r = parsed->entries[0].reminder;
        EXPECT_EQ(local(r.dueDate), c.due);
        EXPECT_EQ(r.hasTime, c.hasTime);
        EXPECT_EQ(r.repeatRule, c.repeat);
        EXPECT_EQ(parsed->unknownZone, c.unknownZone);
    }
    // Row 10 is the rule for every other week: INTERVAL=2 is not a plain weekly rule, so the entry
    // comes in without a repeat and is counted.
    EXPECT_EQ(ICalendar::parse(calendarOf(cases[10].body), 9, shanghai())->repeatDropped, 1);
}

TEST(ICalendarTest, CancelledEntriesAreLeftOutAndCompletedOnesComeInCompleted)
{
    const auto parsed = ICalendar::parse(
        calendarOf(
            "BEGIN:VTODO\r\nUID:1\r\nSUMMARY:取消的待办\r\nSTATUS:CANCELLED\r\nDUE:20250306T070000Z\r\nEND:VTODO\r\n"
            "BEGIN:VEVENT\r\nUID:2\r\nSUMMARY:取消的会议\r\nSTATUS:CANCELLED\r\nDTSTART:20250306T070000Z\r\n"
            "END:VEVENT\r\n"
            "BEGIN:VTODO\r\nUID:3\r\nSUMMARY:做完了\r\nSTATUS:COMPLETED\r\nCOMPLETED:20250304T010000Z\r\n"
            "CREATED:20250301T010000Z\r\nEND:VTODO\r\n"
            "BEGIN:VTODO\r\nUID:4\r\nSUMMARY:也做完了\r\nCOMPLETED:20250304T020000Z\r\nEND:VTODO\r\n"
            "BEGIN:VTODO\r\nUID:5\r\nSUMMARY:还没做\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\n"),
        9,
        shanghai());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->cancelled, 2);
    ASSERT_EQ(parsed->entries.size(), 3u);
    const ReminderItem& done = parsed->entries[0].reminder;
    EXPECT_EQ(done.title, "做完了");
    EXPECT_TRUE(done.isCompleted);
    EXPECT_EQ(done.completedAt, at("2025-03-04T01:00:00Z"));
    EXPECT_EQ(done.createdAt, at("2025-03-01T01:00:00Z"));
    EXPECT_TRUE(parsed->entries[0].hasCreated);
    // UID 4 has a COMPLETED time but no STATUS and no CREATED: the time alone is enough to make it
    // completed, and hasCreated reports that the creation time was absent.
    EXPECT_TRUE(parsed->entries[1].reminder.isCompleted);
    EXPECT_FALSE(parsed->entries[1].hasCreated);
    EXPECT_FALSE(parsed->entries[2].reminder.isCompleted);
}

TEST(ICalendarTest, AnHtmlDescriptionBecomesPlainText)
{
    // Pairs of HTML and the expected notes. Block ends and list items become line breaks, four
    // breaks in a row shrink to one blank line, and a link keeps its address in parentheses unless
    // its text is that address already. In the numeric references, 20840 is 全 and hexadecimal 90E8
    // is 部. In text without markup, an &amp that lacks its semicolon stays as written.
    const std::pair<const char*, const char*> cases[] = {
        {"第一行<br>第二行<br/>第三行", "第一行\n第二行\n第三行"},
        {"<p>议程</p><ul><li>预算</li><li>排期</li></ul>", "议程\n- 预算\n- 排期"},
        {"<b>带上</b> A &amp; B &lt;草稿&gt; &quot;终版&quot;&nbsp;&#20840;&#x90E8;",
         "带上 A & B <草稿> \"终版\" 全部"},
        {"会议链接：<a href=\"https://meet.example/abc?x=1&amp;y=2\">加入会议</a>",
         "会议链接：加入会议 (https://meet.example/abc?x=1&y=2)"},
        {"<a href=\"https://meet.example/abc\">https://meet.example/abc</a>", "https://meet.example/abc"},
        {"<div>一</div><br><br><br><br><div>二</div>", "一\n\n二"},
        // A "<" with another "<" before its ">" is text (and costs one look at each byte).
        {"<b <i 不是标签 <br>第二行", "<b <i 不是标签\n第二行"},
        // Plain text that only looks a little like markup stays as it is.
        {"a < b && c > d, 1<2", "a < b && c > d, 1<2"},
        {"用 <别名> 称呼 &amp 不是实体", "用 <别名> 称呼 &amp 不是实体"},
    };
    for (const auto& [html, text] : cases) {
        SCOPED_TRACE(html);
        // Text values carry comma, semicolon and backslash escaped, so &amp; is written as &amp\;
        // in the file. The parser has to undo this before it can see the entity.
        std::string escaped;
        for (const char c : std::string_view(html)) {
            if (c == ',' || c == ';' || c == '\\') {
                escaped.push_back('\\');
            }
            escaped.push_back(c);
        }
        const auto parsed = ICalendar::parse(
            calendarOf("BEGIN:VEVENT\r\nSUMMARY:周会\r\nDESCRIPTION:" + escaped + "\r\nEND:VEVENT\r\n"), 9, shanghai());
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->entries.size(), 1u);
        EXPECT_EQ(parsed->entries[0].reminder.notes, text);
    }
}

TEST(ICalendarTest, OccurrencesKeepTheirRecurrenceId)
{
    const auto parsed = ICalendar::parse(
        calendarOf("BEGIN:VEVENT\r\nUID:sync@example\r\nSUMMARY:周会\r\nDTSTART:20250303T020000Z\r\n"
                   "RRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nUID:sync@example\r\nRECURRENCE-ID;TZID=Asia/Shanghai:20250310T100000\r\n"
                   "SUMMARY:周会（改到下午）\r\nDTSTART:20250310T060000Z\r\nEND:VEVENT\r\n"),
        9,
        shanghai());
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->entries.size(), 2u);
    EXPECT_EQ(parsed->entries[0].uid, "sync@example");
    EXPECT_EQ(parsed->entries[0].recurrenceID, "");
    EXPECT_EQ(parsed->entries[1].uid, "sync@example");
    // The zone is kept behind the value, since 10:00 alone would not say which moment is replaced.
    // The new start, 06:00 UTC, plays no part in it.
    EXPECT_EQ(parsed->entries[1].recurrenceID, "20250310T100000;TZID=Asia/Shanghai");
}

// Lines are unfolded in one pass before anything else reads them, so a long folded line costs
// what its length does, and a character a careless writer folded in two is whole again.
TEST(ICalendarTest, FoldedLinesAreJoinedWhole)
{
    // 300006 bytes: cut every 70, this makes 4286 pieces, enough for a join that moves the rest of
    // the text each time to become slow.
    const std::string notes = std::string(300000, 'x') + "中文";
    std::string folded = "DESCRIPTION:";
    for (std::size_t at = 0; at < notes.size(); at += 70) {
        folded += notes.substr(at, 70) + (at + 70 < notes.size() ? "\r\n " : "");
    }
    // "中" (E4 B8 AD) cut after its first byte, with a bare LF and a tab.
    const std::string split = "SUMMARY:开会\xE4\n\t\xB8\xAD午\r\n";
    const auto parsed =
        ICalendar::parse(calendarOf("BEGIN:VTODO\r\n" + split + folded + "\r\nEND:VTODO\r\n"), 9, shanghai());
    ASSERT_TRUE(parsed) << parsed.error().description();
    ASSERT_EQ(parsed->entries.size(), 1u);
    EXPECT_EQ(parsed->entries[0].reminder.title, "开会中午");
    EXPECT_EQ(parsed->entries[0].reminder.notes, notes);
}

// A large file is read on all cores with the one calendar passed in: every date-only and floating
// due time comes out as a single thread reads it.
TEST(ICalendarTest, ALargeFileReadInParallelKeepsEveryDate)
{
    std::string body;
    std::vector<std::string> expected;
    for (int i = 0; i < 6000; ++i) {
        char date[9];
        // Days stay at 28 or below so that the date exists in every month. For i = 31 this gives
        // year 2001, month 8, day 4, so 20010804, and as 31 is odd the to-do is due at T213000.
        std::snprintf(date, sizeof date, "%04d%02d%02d", 2000 + i % 30, 1 + i % 12, 1 + i % 28);
        const bool dateOnly = i % 2 == 0;
        const std::string when = dateOnly ? ";VALUE=DATE:" + std::string(date) : ":" + std::string(date) + "T213000";
        body += "BEGIN:VTODO\r\nUID:u" + std::to_string(i) + "\r\nSUMMARY:第" + std::to_string(i) + "条\r\nDUE" + when +
                "\r\nEND:VTODO\r\n";
        char iso[17];
        // Cuts the digits apart again by precision: 20010804 becomes "2001-08-04 21:30", which is
        // 16 characters and the NUL.
        std::snprintf(iso, sizeof iso, "%.4s-%.2s-%.2s %s", date, date + 4, date + 6, dateOnly ? "09:00" : "21:30");
        expected.emplace_back(iso);
    }
    const std::string file = calendarOf(body);
    // Read three times, because a race between threads need not show in a single run.
    for (int round = 0; round < 3; ++round) {
        const auto parsed = ICalendar::parse(file, 9, shanghai());
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->entries.size(), expected.size());
        // Counted rather than checked one by one, so a broken read gives one failure and not
        // thousands. Comparing by index also holds the entries to the order of the file.
        int wrong = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            wrong += local(parsed->entries[i].reminder.dueDate) == expected[i] ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0) << "round " << round;
    }
}

// A date the store could not keep never reaches the file: the reader leaves such a date out (the
// entry comes without it), and an entry that has one all the same is left out and counted.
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
    EXPECT_EQ(summary->added, 2);
    // Decodes the saved file and not the store's memory, since a date that cannot be read back
    // would only show there.
    auto saved = decodeReminders(test::readFile(store.remindersPath()));
    ASSERT_TRUE(saved) << saved.error().message;
    ASSERT_EQ(saved->size(), 2u);
    for (const auto& r : *saved) {
        EXPECT_EQ(r.dueDate.has_value(), r.title == "照常") << r.title;
    }

    // Built by hand, because the reader would have dropped such a date: addParsed() has to turn it
    // away by itself, without touching the two reminders already saved.
    ICalendar::Parsed parsed;
    ICalendar::Entry far;
    far.reminder.title = "太远";
    far.reminder.dueDate = kEndOfInternetDateTimes + std::chrono::hours(24);
    parsed.entries.push_back(far);
    const auto added = ICalendar::addParsed(store, std::move(parsed));
    EXPECT_EQ(added.added, 0);
    EXPECT_EQ(added.outOfRange, 1);
    EXPECT_NE(added.text().find("1 条的日期超出可保存的范围（0 年至 32767 年），未导入"), std::string::npos);
    saved = decodeReminders(test::readFile(store.remindersPath()));
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->size(), 2u);
}

TEST(ICalendarTest, BadInputIsASentenceOrThePartThatReads)
{
    const auto entries = [](std::size_t n) {
        std::string many;
        for (std::size_t i = 0; i < n; ++i) {
            many += "BEGIN:VTODO\r\nEND:VTODO\r\n";
        }
        return calendarOf(many);
    };
    // The components case puts its alarms into a single to-do, so it stays within the entry limit
    // and must be stopped by the limit on components. The byte FF cannot occur in UTF-8, and the
    // blank input is one byte over kMaxBytes.
    const std::pair<const char*, std::string> refused[] = {
        {"not iCalendar", "hello, world"},
        {"invalid UTF-8", calendarOf("BEGIN:VTODO\r\nSUMMARY:\xff\r\nEND:VTODO\r\n")},
        {"too large", std::string(ICalendar::kMaxBytes + 1, ' ')},
        {"too many entries", entries(ICalendar::kMaxEntries + 1)},
        {"too many components",
         calendarOf("BEGIN:VTODO\r\nSUMMARY:a\r\n" +
                    [] {
                        std::string alarms;
                        for (std::size_t i = 0; i < ICalendar::kMaxComponents; ++i) {
                            alarms += "BEGIN:VALARM\r\nEND:VALARM\r\n";
                        }
                        return alarms;
                    }() +
                    "END:VTODO\r\n")},
    };
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        const auto parsed = ICalendar::parse(bytes, 9, shanghai());
        ASSERT_FALSE(parsed);
        EXPECT_FALSE(parsed.error().description().empty());
    }
    // As many as the limit is still a file to read (the calendar around them does not count).
    const auto most = ICalendar::parse(entries(ICalendar::kMaxEntries), 9, shanghai());
    ASSERT_TRUE(most) << most.error().description();
    // None has a title, so the full number turns up in withoutTitle, which shows that all of them
    // were read.
    EXPECT_EQ(most->withoutTitle, static_cast<int>(ICalendar::kMaxEntries));
    // Truncated in the second to-do: the first is imported.
    const auto truncated = ICalendar::parse(
        "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:第一条\r\nEND:VTODO\r\nBEGIN:VTODO\r\nSUMMARY:第二", 9, shanghai());
    ASSERT_TRUE(truncated);
    // At least one: the test does not fix whether the cut-off to-do is kept as well.
    ASSERT_GE(truncated->entries.size(), 1u);
    EXPECT_EQ(truncated->entries[0].reminder.title, "第一条");
    // Keywords are case-insensitive: a calendar written in lower case reads, also when cut off.
    const auto lower = ICalendar::parse(
        "begin:vcalendar\r\nversion:2.0\r\nbegin:vtodo\r\nsummary:小写\r\nend:vtodo\r\nbegin:vtodo\r\nsumm",
        9,
        shanghai());
    ASSERT_TRUE(lower) << lower.error().description();
    // Exactly one here: the second to-do is cut inside the word summary and so has no title.
    ASSERT_EQ(lower->entries.size(), 1u);
    EXPECT_EQ(lower->entries[0].reminder.title, "小写");
    const auto untitled =
        ICalendar::parse(calendarOf("BEGIN:VTODO\r\nDUE:20250306T070000Z\r\nEND:VTODO\r\n"), 9, shanghai());
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->withoutTitle, 1);
}

} // namespace
} // namespace tavrix
