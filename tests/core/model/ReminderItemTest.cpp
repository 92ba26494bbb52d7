/*
 * Checks reminders from draft to display: when an item is overdue or due today, how its due date
 * reads, when it repeats, and how a draft becomes an item. Day questions are answered in Shanghai
 * time against a fixed current instant, so the results depend neither on the machine's clock nor
 * on its zone. The later tests cover source badges and the mapping between enums and their stored
 * raw values.
 */
#include <gtest/gtest.h>

#include "core/model/DraftReminder.h"
#include "core/model/ReminderItem.h"
#include "core/model/SmartFilter.h"
#include "core/time/Calendar.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using test::at;

// Shanghai is eight hours ahead of UTC, so a local day runs from 16:00Z to 16:00Z. That is why the
// UTC dates below often differ from the local day they stand for.
const Calendar kShanghai = *Calendar::inZone("Asia/Shanghai");
// Wednesday 2025-03-05 10:00 in Shanghai.
const Instant kNow = at("2025-03-05T02:00:00Z");

ReminderItem dueAt(std::optional<Instant> due, bool hasTime = true, bool completed = false)
{
    ReminderItem r;
    r.id = Uuid::random();
    r.title = "开会";
    r.dueDate = due;
    r.hasTime = hasTime;
    r.isCompleted = completed;
    r.createdAt = kNow;
    return r;
}

TEST(ReminderItemTest, OverdueAndDueToday)
{
    EXPECT_FALSE(dueAt(std::nullopt).isOverdue(kNow));
    EXPECT_FALSE(dueAt(std::nullopt).isDueToday(kShanghai, kNow));

    EXPECT_TRUE(dueAt(at("2025-03-05T01:59:59Z")).isOverdue(kNow));
    // Overdue means strictly before now: one second earlier counts, the same instant does not.
    EXPECT_FALSE(dueAt(kNow).isOverdue(kNow));
    // Date-only items are stored at an instant; once it passed they count as overdue.
    EXPECT_TRUE(dueAt(at("2025-03-05T01:00:00Z"), false).isOverdue(kNow));
    // Completion clears overdue however old the due date is, but it does not stop an item from
    // being due today, as the last check of this test shows.
    EXPECT_FALSE(dueAt(at("2025-03-01T00:00:00Z"), true, true).isOverdue(kNow));

    EXPECT_TRUE(dueAt(at("2025-03-04T16:00:00Z")).isDueToday(kShanghai, kNow)); // 00:00 local
    EXPECT_TRUE(dueAt(at("2025-03-05T15:59:59Z")).isDueToday(kShanghai, kNow)); // 23:59:59 local
    // 16:00Z is already 00:00 on the 6th in Shanghai, so the end of the day is exclusive.
    EXPECT_FALSE(dueAt(at("2025-03-05T16:00:00Z")).isDueToday(kShanghai, kNow));
    EXPECT_TRUE(dueAt(at("2025-03-05T01:00:00Z"), true, true).isDueToday(kShanghai, kNow));
}

TEST(ReminderItemTest, FormattedDueDate)
{
    struct Case
    {
        const char* due;
        bool hasTime;
        const char* expected;
    };
    // Yesterday, today and tomorrow are named, other days in the reference year show month and
    // day, and days in another year add the year. The time is appended only when hasTime is set:
    // 2025-12-31T13:30Z is 21:30 in Shanghai and reads 12月31日 21:30.
    const Case cases[] = {
        {"2025-03-05T01:05:00Z", true, "今天 09:05"},
        {"2025-03-05T01:05:00Z", false, "今天"},
        {"2025-03-06T10:00:00Z", true, "明天 18:00"},
        {"2025-03-04T00:00:00Z", false, "昨天"},
        {"2025-03-07T01:00:00Z", false, "3月7日"},
        {"2025-12-31T13:30:00Z", true, "12月31日 21:30"},
        {"2026-03-05T00:00:00Z", true, "2026年3月5日 08:00"},
        {"2024-12-30T04:00:00Z", false, "2024年12月30日"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dueAt(at(c.due), c.hasTime).formattedDueDate(kNow, kShanghai, kNow), c.expected) << c.due;
    }
    EXPECT_EQ(dueAt(std::nullopt).formattedDueDate(kNow, kShanghai, kNow), std::nullopt);

    // A few days away across New Year still shows the year; the year comes from the reference,
    // today/tomorrow from the real current day.
    const Instant newYearsEve = at("2024-12-30T04:00:00Z");
    EXPECT_EQ(dueAt(at("2025-01-02T01:00:00Z"), false).formattedDueDate(newYearsEve, kShanghai, newYearsEve),
              "2025年1月2日");
    // The first argument is the reference and the last is the current instant. With a reference in
    // 2025 the due date shares its year, so the year is dropped even though the current day is
    // still in 2024.
    EXPECT_EQ(dueAt(at("2025-01-02T01:00:00Z"), false).formattedDueDate(kNow, kShanghai, newYearsEve), "1月2日");
    EXPECT_EQ(dueAt(at("2024-12-31T01:00:00Z"), false).formattedDueDate(kNow, kShanghai, newYearsEve), "明天");
}

TEST(RepeatRuleTest, NextDate)
{
    const Instant jan31 = at("2025-01-31T01:00:00Z"); // 09:00 in Shanghai
    EXPECT_EQ(nextDate(RepeatRule::none, jan31, kShanghai), std::nullopt);
    EXPECT_EQ(nextDate(RepeatRule::daily, jan31, kShanghai), at("2025-02-01T01:00:00Z"));
    EXPECT_EQ(nextDate(RepeatRule::weekly, jan31, kShanghai), at("2025-02-07T01:00:00Z"));
    // February has no 31st, so the monthly step is clamped to the last day of the month, the 28th
    // in 2025 and the 29th in the leap year 2024. The local time of 09:00 is kept.
    EXPECT_EQ(nextDate(RepeatRule::monthly, jan31, kShanghai), at("2025-02-28T01:00:00Z"));
    EXPECT_EQ(nextDate(RepeatRule::monthly, at("2024-01-31T01:00:00Z"), kShanghai), at("2024-02-29T01:00:00Z"));
}

TEST(DraftReminderTest, ToReminderItem)
{
    DraftReminder d;
    d.id = Uuid::random();
    d.title = "  交报告\n";
    d.notes = "\t备注 ";
    d.dueDate = kNow;
    d.hasTime = true;
    d.priority = ReminderPriority::high;
    d.source = ReminderSource::chatText(std::nullopt);
    d.repeatRule = RepeatRule::weekly;

    const ReminderItem item = d.toReminderItem(kNow);
    // The item gets an id of its own; code that holds the draft's id cannot find the item by it.
    EXPECT_NE(item.id, d.id);
    EXPECT_EQ(item.title, "交报告");
    EXPECT_EQ(item.notes, "备注");
    EXPECT_EQ(item.dueDate, kNow);
    EXPECT_TRUE(item.hasTime);
    EXPECT_EQ(item.priority, ReminderPriority::high);
    EXPECT_FALSE(item.isCompleted);
    EXPECT_EQ(item.completedAt, std::nullopt);
    EXPECT_EQ(item.createdAt, kNow);
    EXPECT_EQ(item.category, "默认");
    EXPECT_EQ(item.source, d.source);
    EXPECT_EQ(item.repeatRule, RepeatRule::weekly);

    // Title and notes are trimmed but the category is passed on as it is, so a single space
    // survives.
    d.category = " ";
    EXPECT_EQ(d.toReminderItem(kNow).category, " ");
    d.title = "   ";
    EXPECT_EQ(d.toReminderItem(kNow).title, ""); // the store refuses it, not the conversion
}

// Builds a source with only its kind set. The factories may fill in a label, so this is how the
// tests reach the badge texts used when there is none: screenshot() carries the label 截图识别, while
// a bare screenshot kind shows 截图提取.
ReminderSource sourceOf(ReminderSourceKind kind)
{
    ReminderSource s;
    s.kind = kind;
    return s;
}

TEST(ReminderSourceTest, FactoriesBadgesAndIcons)
{
    EXPECT_EQ(ReminderSource::manual().badgeText(), "手动");
    EXPECT_FALSE(ReminderSource::manual().isSmartImport());
    EXPECT_EQ(ReminderSource::screenshot("a.png").badgeText(), "截图: a.png");
    EXPECT_EQ(ReminderSource::screenshot().label, "截图识别");
    EXPECT_EQ(sourceOf(ReminderSourceKind::screenshot).badgeText(), "截图提取");
    EXPECT_EQ(ReminderSource::chatText().badgeText(), "聊天文字提取");
    EXPECT_EQ(sourceOf(ReminderSourceKind::chatText).badgeText(), "文字提取");
    EXPECT_EQ(sourceOf(ReminderSourceKind::aiConversation).badgeText(), "AI · 对话");
    const auto conv = ReminderSource::aiConversation("Codex", "重构计划", "c1");
    EXPECT_EQ(conv.badgeText(), "Codex · 重构计划");
    EXPECT_EQ(conv.chatId, "c1");
    EXPECT_TRUE(conv.isSmartImport());
    EXPECT_EQ(conv.iconName(), "sparkles");
    EXPECT_EQ(ReminderSource::manual().iconName(), "square.and.pencil");
}

// fromRaw returns an empty optional for a value it does not know instead of choosing a default,
// and string values are case-sensitive. The decoders' refusal of unknown values in StoredFormTest
// fits this.
TEST(EnumTest, RawValuesRoundTripAndUnknownYieldsNothing)
{
    EXPECT_EQ(fromRaw<ReminderPriority>(3), ReminderPriority::high);
    EXPECT_EQ(fromRaw<ReminderPriority>(7), std::nullopt);
    EXPECT_EQ(fromRaw<ReminderPriority>(-1), std::nullopt);
    EXPECT_EQ(displayName(ReminderPriority::medium), "中");
    EXPECT_EQ(symbolName(ReminderPriority::high), "exclamationmark.2");
    EXPECT_EQ(fromRaw<RepeatRule>(std::string_view("monthly")), RepeatRule::monthly);
    EXPECT_EQ(fromRaw<RepeatRule>(std::string_view("Monthly")), std::nullopt);
    EXPECT_EQ(displayName(RepeatRule::daily), "每天");
    EXPECT_EQ(fromRaw<SmartFilter>(std::string_view("fromAI")), SmartFilter::fromAI);
    EXPECT_EQ(title(SmartFilter::fromAI), "AI 与截图提取");
    EXPECT_EQ(iconName(SmartFilter::today), "sun.max.fill");
    EXPECT_EQ(allCases<SmartFilter>().size(), 5u);
    EXPECT_EQ(rawValue(ReminderSourceKind::chatText), "chatText");
}

} // namespace
} // namespace tavrix
