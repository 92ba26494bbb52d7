/*
 * Checks the text on both sides of a model call, without a server: the system prompt built from an
 * instant and a calendar, and the parser that turns an answer into drafts. The parser has to find
 * the JSON among fences and prose, then check its shape, then read each reminder leniently. Text
 * that yields no valid JSON is malformedJSON and JSON of the wrong shape is invalidJSON, while an
 * odd value inside a reminder costs only that value or, for the title, that reminder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/extraction/AIExtractionService.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using test::at;
namespace AI = AIExtractionService;

// Dereferenced without a check, so the zone must exist in the time zone data of the machine. It
// also decides how due dates without an offset are read.
Calendar shanghai()
{
    return *Calendar::inZone("Asia/Shanghai");
}

TEST(SystemPrompt, IsTheContractByteForByte)
{
    const std::string prompt = AI::buildSystemPrompt(at("2026-12-19T07:00:00Z"), shanghai());
    const std::string head = "你是一个精准的 macOS 本地提醒事项提取助手。\n当前本地时间是：";
    const std::string time = "2026-12-19 15:00 (星期六) +08:00";
    ASSERT_EQ(head.size(), 86u);
    // Sizes are in bytes, with three for each Chinese character: 86 + 35 + 1099 = 1220. An edit to
    // the prompt text that changes its length has to change 86 or 1099 too.
    EXPECT_EQ(prompt.size(), 86u + time.size() + 1099u);
    EXPECT_TRUE(prompt.starts_with(head + time + "。\n\n请从用户提供的截图"));
    EXPECT_TRUE(prompt.ends_with("如果确实没有任何待办事项，返回 {\"reminders\": []}。"));
    EXPECT_NE(prompt.find("\"title\": \"简洁明确的提醒标题（去掉'记得''提醒我'等冗余词）\",\n"), std::string::npos);
    EXPECT_NE(prompt.find("\n  \"reminders\": [\n    {\n      \"title\""), std::string::npos);
    EXPECT_EQ(prompt.find('\r'), std::string::npos);

    // The zone decides the wall-clock time and the offset.
    const std::string utc = AI::buildSystemPrompt(at("2026-12-20T23:30:00Z"), *Calendar::inZone("America/New_York"));
    // 23:30Z less five hours is 18:30 on the same day, a Sunday.
    EXPECT_TRUE(utc.starts_with(head + "2026-12-20 18:30 (星期日) -05:00。"));
}

// One answer with its expected outcome. Without `failure` the parse must succeed, so empty titles
// then stand for a valid list with nothing in it.
struct ShapeCase
{
    const char* name;
    std::string answer;
    std::vector<std::string> titles; // empty with kind set: a failure
    std::optional<AIExtractionError::Kind> failure;
};

TEST(ParseLLMJSONResponse, CleaningAndShapeRules)
{
    using K = AIExtractionError::Kind;
    const std::string object = R"({"reminders": [{"title": "交报告"}, {"title": "买菜"}]})";
    // The two failure kinds are close together: an array cut off after a complete object is
    // invalidJSON, but a cut off object is malformedJSON. A single element that is not an object
    // fails the whole answer, and the key "reminders" must match in case.
    const std::vector<ShapeCase> cases = {
        {"bare object", object, {"交报告", "买菜"}, {}},
        {"fenced with json tag", "```json\n" + object + "\n```", {"交报告", "买菜"}, {}},
        {"fenced on one line", "```" + object + "```", {"交报告", "买菜"}, {}},
        {"fence without closing", "```json\n" + object, {"交报告", "买菜"}, {}},
        {"prose around", "好的，结果如下：\n" + object + "\n希望有帮助！", {"交报告", "买菜"}, {}},
        {"surrounding white space", "\n\t  " + object + "  \n", {"交报告", "买菜"}, {}},
        {"empty array", "[]", {}, {}},
        {"empty list", R"({"reminders": []})", {}, {}},
        // A bare array is read as the array, also when its objects hold braces.
        {"array of one object", R"([{"title": "交报告"}])", {"交报告"}, {}},
        {"array of two objects", "```json\n[{\"title\": \"a\"}, {\"title\": \"b\"}]\n```", {"a", "b"}, {}},
        {"a bracket in the prose before the object", "[注] 结果：" + object, {"交报告", "买菜"}, {}},
        {"a truncated array", R"([{"title": "a"}, {"title": )", {}, K::invalidJSON},
        {"reminders is an object", R"({"reminders": {}})", {}, K::invalidJSON},
        {"reminders is null", R"({"reminders": null})", {}, K::invalidJSON},
        {"no reminders key", "{}", {}, K::invalidJSON},
        {"key differs in case", R"({"Reminders": []})", {}, K::invalidJSON},
        {"an element is a string", R"({"reminders": [{"title": "a"}, "b"]})", {}, K::invalidJSON},
        {"an element is null", R"({"reminders": [null]})", {}, K::invalidJSON},
        {"closing brace before opening", "} 没有提醒 {", {}, K::invalidJSON},
        {"closing bracket before opening", "] 没有 [", {}, K::invalidJSON},
        {"no JSON at all", "今天没有待办事项。", {}, K::malformedJSON},
        {"empty", "   \n ", {}, K::malformedJSON},
        {"fence only", "```json\n```", {}, K::malformedJSON},
        {"truncated", R"({"reminders": [{"title": "a"})", {}, K::malformedJSON},
        {"trailing comma", R"({"reminders": [{"title": "a"},]})", {}, K::malformedJSON},
        {"a bare number", "42", {}, K::malformedJSON},
        {"a number beyond a double", R"({"reminders": [{"title": "a", "n": 7e4444}]})", {}, K::malformedJSON},
        {"nested too deep", std::string(100000, '[') + std::string(100000, ']'), {}, K::malformedJSON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = AI::parseLLMJSONResponse(c.answer, ReminderSource::chatText(), shanghai());
        // Ends the round here, because a failed result holds no drafts to read.
        if (c.failure) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, *c.failure);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().description();
        std::vector<std::string> titles;
        for (const auto& d : *result) {
            titles.push_back(d.title);
        }
        EXPECT_EQ(titles, c.titles);
    }
}

TEST(ParseLLMJSONResponse, ErrorTexts)
{
    // A wrong shape gives a fixed sentence, while a syntax error also carries the parser's detail
    // in brackets.
    const auto shape = AI::parseLLMJSONResponse("{}", ReminderSource::chatText(), shanghai());
    EXPECT_EQ(shape.error().description(), "无法解析模型返回的 JSON 提醒格式。");
    const auto syntax = AI::parseLLMJSONResponse("{\"reminders\": [}", ReminderSource::chatText(), shanghai());
    EXPECT_THAT(syntax.error().description(), testing::StartsWith("返回的内容不是有效的 JSON。（"));
}

TEST(ParseLLMJSONResponse, ReadsEachKeyLeniently)
{
    // Twelve elements, of which the three after the first are dropped for a blank, a numeric and a
    // missing title. The indexes below therefore run from 0 to 8, with "开会" at 1.
    const std::string answer = R"({"reminders": [
        {"title": "  交季度报告\n", "dueDate": "2026-12-19T15:00:00Z", "hasTime": false, "priority": "HIGH",
         "category": " 工作 ", "repeatRule": "Weekly", "notes": "  带上数据 ", "extra": 1},
        {"title": "   "},
        {"title": 3},
        {"notes": "没有标题"},
        {"title": "开会", "dueDate": "2026-12-19T23:00:00+08:00", "priority": "高", "category": "  ",
         "repeatRule": "yearly", "hasTime": "yes"},
        {"title": "本地时间", "dueDate": "2026-12-19T15:00:00", "priority": " high", "repeatRule": "daily"},
        {"title": "带毫秒", "dueDate": "2026-12-19T15:00:00.250+08:00", "priority": 3, "category": 5},
        {"title": "只有日期", "dueDate": "2026-12-19", "priority": "中", "repeatRule": "MONTHLY"},
        {"title": "中文日期", "dueDate": "明天", "priority": "low"},
        {"title": "空日期", "dueDate": "", "priority": "低"},
        {"title": "空值", "dueDate": null, "notes": 7},
        {"title": "不存在的日子", "dueDate": "2026-02-30T10:00:00", "priority": "medium"}
    ]})";
    const ReminderSource source = ReminderSource::screenshot("shot.png");
    const auto result = AI::parseLLMJSONResponse(answer, source, shanghai());
    ASSERT_TRUE(result.has_value()) << result.error().description();
    const auto& d = *result;
    ASSERT_EQ(d.size(), 9u);

    EXPECT_EQ(d[0].title, "交季度报告");
    // Notes keep their outer spaces, unlike title and category.
    EXPECT_EQ(d[0].notes, "  带上数据 ");
    EXPECT_EQ(d[0].dueDate, at("2026-12-19T15:00:00Z"));
    // An explicit false is kept, although the due date has a time of day.
    EXPECT_FALSE(d[0].hasTime);
    EXPECT_EQ(d[0].priority, ReminderPriority::high);
    EXPECT_EQ(d[0].category, "工作");
    EXPECT_EQ(d[0].repeatRule, RepeatRule::weekly);

    EXPECT_EQ(d[1].title, "开会");
    // 23:00+08:00 is the same instant as 15:00Z.
    EXPECT_EQ(d[1].dueDate, at("2026-12-19T15:00:00Z"));
    // "yes" is not a boolean, so the default of true applies.
    EXPECT_TRUE(d[1].hasTime);
    EXPECT_EQ(d[1].priority, ReminderPriority::high);
    // A category of spaces gets the default label, and so does the number 5 further down.
    EXPECT_EQ(d[1].category, "AI 提取");
    // "yearly" is not among the rules accepted here and becomes none, without an error.
    EXPECT_EQ(d[1].repeatRule, RepeatRule::none);
    EXPECT_EQ(d[1].notes, "");

    EXPECT_EQ(d[2].dueDate, at("2026-12-19T07:00:00Z")); // 15:00 in Shanghai
    // Letter case is ignored ("HIGH" above), but " high" with its space is not recognised.
    EXPECT_EQ(d[2].priority, ReminderPriority::none);
    EXPECT_EQ(d[2].repeatRule, RepeatRule::daily);
    EXPECT_TRUE(d[2].hasTime);

    // The fraction of a second is kept.
    EXPECT_EQ(d[3].dueDate, at("2026-12-19T07:00:00Z") + std::chrono::milliseconds(250));
    EXPECT_EQ(d[3].priority, ReminderPriority::none);
    EXPECT_EQ(d[3].category, "AI 提取");

    // A date without a time gives no due date at all, not midnight. The draft itself stays, as it
    // does for the "明天", empty and null dates that follow.
    EXPECT_EQ(d[4].dueDate, std::nullopt);
    EXPECT_EQ(d[4].priority, ReminderPriority::medium);
    EXPECT_EQ(d[4].repeatRule, RepeatRule::monthly);
    EXPECT_EQ(d[5].dueDate, std::nullopt);
    EXPECT_EQ(d[5].priority, ReminderPriority::low);
    EXPECT_EQ(d[6].dueDate, std::nullopt);
    EXPECT_EQ(d[6].priority, ReminderPriority::low);
    EXPECT_EQ(d[7].dueDate, std::nullopt);
    EXPECT_EQ(d[7].notes, "");
    EXPECT_TRUE(d[7].hasTime); // missing hasTime is true, also without a date
    // 30 February is rejected, not carried over into March.
    EXPECT_EQ(d[8].dueDate, std::nullopt);
    EXPECT_EQ(d[8].priority, ReminderPriority::medium);

    // Holds for each draft, whatever its fields were: the caller's source is passed on and the
    // draft starts out selected.
    for (const auto& draft : d) {
        EXPECT_EQ(draft.source, source);
        EXPECT_TRUE(draft.isSelected);
    }
    EXPECT_NE(d[0].id, d[1].id);
}

} // namespace
} // namespace tavrix
