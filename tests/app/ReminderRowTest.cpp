/*
 * Checks how a reminder is turned into what its list row shows: the check symbol and its tint, the
 * struck title, the priority tint and the small labels for due date, repeat and source. No widget
 * is created; presentRow gets the reminder, the current time and a calendar as arguments, so fixed
 * values make the outcome repeatable. One test goes through a table of states and due dates, the
 * other through repeat rules and sources.
 */
#include <gtest/gtest.h>

#include "app/reminders/ReminderPresentation.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using test::at;

TEST(ReminderRow, CheckTitleAndLabelsFollowStateAndDates)
{
    const Calendar shanghai = *Calendar::inZone("Asia/Shanghai");
    const Instant now = at("2026-12-21T13:00:00Z"); // 21:00
    struct Case
    {
        const char* name;
        bool completed;
        ReminderPriority priority;
        std::optional<Instant> due;
        std::string_view check;
        Tint checkTint;
        std::string_view dueSymbol; // empty: no due label
        // Not compared when dueSymbol is empty, so the value in those rows has no effect.
        Tint dueTint;
    };
    // In Shanghai, 02:00 UTC on the 21st is 10:00, already past at 21:00: an open reminder turns
    // red, while a completed one is never overdue and gets the orange of today. 15:00 UTC is
    // 23:00, still today and orange; 01:00 UTC on the 22nd is 09:00 tomorrow, so secondary.
    // Completion also overrides priority in the check, which is green even at high.
    const Case cases[] = {
        {"completed high",
         true,
         ReminderPriority::high,
         std::nullopt,
         "checkmark.circle.fill",
         Tint::green,
         "",
         Tint::secondary},
        {"open low", false, ReminderPriority::low, std::nullopt, "circle", Tint::blue, "", Tint::secondary},
        {"open medium", false, ReminderPriority::medium, std::nullopt, "circle", Tint::orange, "", Tint::secondary},
        {"open none", false, ReminderPriority::none, std::nullopt, "circle", Tint::tertiary, "", Tint::secondary},
        {"overdue open",
         false,
         ReminderPriority::none,
         at("2026-12-21T02:00:00Z"),
         "circle",
         Tint::tertiary,
         "exclamationmark.clock.fill",
         Tint::red},
        {"overdue completed, due today",
         true,
         ReminderPriority::none,
         at("2026-12-21T02:00:00Z"),
         "checkmark.circle.fill",
         Tint::green,
         "clock",
         Tint::orange},
        {"overdue completed, yesterday",
         true,
         ReminderPriority::none,
         at("2026-12-20T02:00:00Z"),
         "checkmark.circle.fill",
         Tint::green,
         "clock",
         Tint::secondary},
        {"later today",
         false,
         ReminderPriority::none,
         at("2026-12-21T15:00:00Z"),
         "circle",
         Tint::tertiary,
         "clock",
         Tint::orange},
        {"tomorrow",
         false,
         ReminderPriority::none,
         at("2026-12-22T01:00:00Z"),
         "circle",
         Tint::tertiary,
         "clock",
         Tint::secondary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReminderItem r;
        r.title = "事项";
        r.isCompleted = c.completed;
        r.priority = c.priority;
        r.dueDate = c.due;
        // Set for undated rows too; without a due date it must not produce a label.
        r.hasTime = true;
        const RowPresentation look = presentRow(r, now, shanghai);
        EXPECT_EQ(look.checkSymbol, c.check);
        EXPECT_EQ(look.checkTint, c.checkTint);
        EXPECT_EQ(look.titleStruck, c.completed);
        // Compares with the function's own answer, so it proves only that the row uses it,
        // completed or not; the red for high is pinned after the loop.
        EXPECT_EQ(look.priorityTint, priorityTint(c.priority));
        if (c.dueSymbol.empty()) {
            EXPECT_TRUE(look.meta.empty());
        } else {
            ASSERT_FALSE(look.meta.empty());
            EXPECT_EQ(look.meta[0].symbol, c.dueSymbol);
            EXPECT_EQ(look.meta[0].tint, c.dueTint);
            EXPECT_TRUE(look.meta[0].medium);
        }
    }
    // A completed high-priority reminder keeps its red capsule.
    EXPECT_EQ(priorityTint(ReminderPriority::high), Tint::red);
}

TEST(ReminderRow, RepeatAndSourceLabels)
{
    const Calendar shanghai = *Calendar::inZone("Asia/Shanghai");
    ReminderItem r;
    r.title = "周报";
    r.repeatRule = RepeatRule::weekly;
    r.source = ReminderSource::aiConversation("Claude Code", "发布清单", "c1");
    const RowPresentation look = presentRow(r, at("2026-12-21T13:00:00Z"), shanghai);
    // No due date is set, so repeat comes first and source second; the size is asserted before
    // indexing.
    ASSERT_EQ(look.meta.size(), 2u);
    EXPECT_EQ(look.meta[0], (MetaLabel{"repeat", QStringLiteral("每周"), Tint::secondary}));
    // The label joins the first two arguments of the source; the third, c1, does not appear in it.
    EXPECT_EQ(look.meta[1], (MetaLabel{"sparkles", QStringLiteral("Claude Code · 发布清单"), Tint::purple}));
    const std::pair<ReminderSource, std::string_view> sources[] = {
        {ReminderSource::screenshot("a.png"), "photo.on.rectangle"},
        {ReminderSource::chatText(), "text.bubble"},
    };
    for (const auto& [source, symbol] : sources) {
        // Clears the weekly rule set above, which would otherwise add a second label.
        r.repeatRule = RepeatRule::none;
        r.source = source;
        const auto labels = presentRow(r, at("2026-12-21T13:00:00Z"), shanghai).meta;
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0].symbol, symbol);
    }
    // The rule is still none from the loop, so a manual source leaves no labels.
    r.source = ReminderSource::manual();
    EXPECT_TRUE(presentRow(r, at("2026-12-21T13:00:00Z"), shanghai).meta.empty());
}

} // namespace
} // namespace tavrix
