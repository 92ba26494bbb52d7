#include <gmock/gmock.h>

#include "core/text/Text.h"
#include "tests/core/parser/ParserTestSupport.h"

namespace tavrix {
namespace {

using test::kReference;
using test::localTime;
using test::shanghai;

std::vector<DraftReminder> extract(const std::string& text, ReminderSource source = ReminderSource::chatText())
{
    return LocalReminderParser::extractReminders(text, source, kReference, test::kDefaultHour, shanghai());
}

std::vector<std::string> titles(const std::vector<DraftReminder>& drafts)
{
    std::vector<std::string> out;
    for (const auto& d : drafts) {
        out.push_back(d.title);
    }
    return out;
}

TEST(ReminderExtractionTest, SpeakerLineWithDateAndCue)
{
    const auto drafts = extract("张三：明天下午3点开评审会");
    ASSERT_EQ(drafts.size(), 1u);
    const DraftReminder& d = drafts[0];
    EXPECT_EQ(d.title, "开评审会");
    ASSERT_TRUE(d.dueDate);
    EXPECT_EQ(localTime(*d.dueDate), "2025-03-06 15:00");
    EXPECT_TRUE(d.hasTime);
    EXPECT_EQ(d.notes, "原文：明天下午3点开评审会");
    EXPECT_EQ(d.category, "AI 提取");
    EXPECT_EQ(d.priority, ReminderPriority::none);
    EXPECT_EQ(d.source, ReminderSource::chatText());
    EXPECT_TRUE(d.isSelected);
}

TEST(ReminderExtractionTest, ListMarkersCuesAndNotes)
{
    const auto drafts = extract("- [ ] 换牙刷头\n买牛奶\n1. 看看风景\n• 浇花");
    ASSERT_EQ(titles(drafts), (std::vector<std::string>{"换牙刷头", "买牛奶", "看看风景", "浇花"}));
    EXPECT_EQ(drafts[0].notes, "原文：- [ ] 换牙刷头");
    EXPECT_FALSE(drafts[0].dueDate);
    EXPECT_TRUE(drafts[0].hasTime);
    EXPECT_EQ(drafts[1].notes, ""); // title and content are equal
}

TEST(ReminderExtractionTest, ScreenFurnitureIsNoise)
{
    for (const char* line : {"发送", "12:30", "5G 88%", "WiFi 4G", "(3/10)", "正在输入...", "x"}) {
        EXPECT_TRUE(LocalReminderParser::detail::isNoiseLine(line)) << line;
        EXPECT_TRUE(extract(line).empty()) << line;
    }
    EXPECT_FALSE(LocalReminderParser::detail::isNoiseLine("开会 12:30"));
}

TEST(ReminderExtractionTest, DateHeadingDatesTheLinesBelow)
{
    const auto drafts = extract("3月5日的安排\n去超市买菜\n写周报\n看电影");
    ASSERT_EQ(titles(drafts), (std::vector<std::string>{"去超市买菜", "写周报"}));
    for (const auto& d : drafts) {
        ASSERT_TRUE(d.dueDate);
        EXPECT_EQ(localTime(*d.dueDate), "2025-03-05 09:00");
        EXPECT_FALSE(d.hasTime);
    }
}

TEST(ReminderExtractionTest, HeadersAndLeadIns)
{
    // 「明天：」 goes whole as a speaker and dates nothing below it.
    const auto afterSpeaker = extract("明天：\n写周报");
    ASSERT_EQ(titles(afterSpeaker), std::vector<std::string>{"写周报"});
    EXPECT_FALSE(afterSpeaker[0].dueDate);
    EXPECT_EQ(titles(extract("以下是会议纪要中的待办事项：\n- 交报告")), std::vector<std::string>{"交报告"});
    EXPECT_TRUE(LocalReminderParser::detail::isLeadInHeaderLine("Action items:", false));
    EXPECT_TRUE(LocalReminderParser::detail::isLeadInHeaderLine("短标题：", false));
    EXPECT_FALSE(LocalReminderParser::detail::isLeadInHeaderLine("短标题：", true));
    EXPECT_FALSE(LocalReminderParser::detail::isLeadInHeaderLine(
        "这一行很长很长很长很长很长很长很长很长很长很长很长很长很长：", false));
    EXPECT_FALSE(LocalReminderParser::detail::isLeadInHeaderLine("以下", false));
}

TEST(ReminderExtractionTest, TitleCleaning)
{
    struct Case
    {
        const char* line;
        const char* title;
        const char* due; // "" = none
        bool hasTime;
    };
    const Case cases[] = {
        {"提交报告 !高", "提交报告 !高", "", true},
        {"请记得明天提交季度报告", "提交季度报告", "2025-03-06 09:00", false},
        {"请记得明天交报告", "明天交报告", "2025-03-06 09:00", false},
        {"明天开会", "明天开会", "2025-03-06 09:00", false},
        {"周五之前提交`代码`**评审**", "提交代码评审", "2025-03-07 09:00", false},
        {"Remind me to submit the form", "submit the form", "", true},
        {"TODO: 修复登录问题。", "修复登录问题", "", true},
        // The date words go also where the text spaces them, and English in any case.
        {"明天 下午3点开评审会", "开评审会", "2025-03-06 15:00", true},
        {"明天下午 3点开评审会", "开评审会", "2025-03-06 15:00", true},
        {"Call mom Tomorrow", "Call mom", "2025-03-06 09:00", false},
        {"submit report tomorrow morning", "submit report", "2025-03-06 09:00", true},
        // The title is cut where the date's spans are: parts apart, and the words that tied them in.
        {"明天，下午3点开项目评审会", "开项目评审会", "2025-03-06 15:00", true},
        {"Call Bob tomorrow, 9:30 am", "Call Bob", "2025-03-06 09:30", true},
        {"Ping Ann at 19:30", "Ping Ann", "2025-03-05 19:30", true},
        {"Ping Ann at 19:30 about the budget", "Ping Ann about the budget", "2025-03-05 19:30", true},
        {"另外周五前每个人交一下周报", "每个人交一下周报", "2025-03-07 09:00", false},
        {"and Ping Ann at 19:30 about the budget", "Ping Ann about the budget", "2025-03-05 19:30", true},
        // A question or suggestion particle ends no title; a filler stays where the title would be too short.
        {"后天晚上回来吃饭吗", "回来吃饭", "2025-03-07 20:00", true},
        {"明儿早上记得去取快递", "去取快递", "2025-03-06 08:00", true},
        {"周五去酒吧", "周五去酒吧", "2025-03-07 09:00", false},
        // The clock a thing is moved to is what the line says.
        {"后天 standup 改到 9:45", "standup 改到 9:45", "2025-03-07 09:45", true},
        {"预约下周三的体检项目", "预约体检项目", "2025-03-12 09:00", false},
        {"周五（下午）交季度报告", "交季度报告", "2025-03-07 15:00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto drafts = extract(c.line);
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_EQ(drafts[0].title, c.title);
        EXPECT_EQ(drafts[0].dueDate ? localTime(*drafts[0].dueDate) : "", c.due);
        EXPECT_EQ(drafts[0].hasTime, c.hasTime);
    }
    EXPECT_EQ(extract("提交报告 !高")[0].priority, ReminderPriority::high);
    EXPECT_EQ(LocalReminderParser::detail::cleanTaskTitle("  1) 记得 记得 买菜、", std::nullopt), "买菜、");
}

// Chats: a clock takes the day of the same speaker's line before (one plan, one draft); of two days
// in one line the one a deadline word marks is due, its clause the title; whom a line speaks to
// (an @mention at its start, a name and colon after the speaker) stays out of the title, whose
// task it is in a list of minutes stays in; replies, greetings, labelled fields and requests to
// sum the text up are no tasks, a cue without a date still is.
TEST(ReminderExtractionTest, ChatRules)
{
    struct Case
    {
        const char* chat;
        std::vector<std::string> drafts; // "due | title", due "-" for none
    };
    const Case cases[] = {
        {"小美：周日中午聚餐吧\n小美：12点在老地方\n阿强：可以啊", {"2025-03-09 12:00 | 在老地方聚餐"}},
        {"护士：您好，复诊时间是3月12日上午\n护士：9点半到门诊三楼", {"2025-03-12 09:30 | 到门诊三楼复诊"}},
        // Another speaker's clock takes no day from the line before.
        {"小美：周日中午聚餐吧\n阿强：12点我要开周会",
         {"2025-03-09 12:00 | 周日中午聚餐", "2025-03-05 12:00 | 我要开周会"}},
        {"老板：3月10日开会讨论，方案3月8日前交给我", {"2025-03-08 09:00 | 方案交给我"}},
        {"老板：周五开会讨论，3月8日提交方案", {"2025-03-07 09:00 | 开会讨论，3月8日提交方案"}},
        {"Tom: review on Friday, send the deck by Monday", {"2025-03-10 09:00 | send the deck"}},
        {"李经理：@王五 周五下午5点前把季度报告发我", {"2025-03-07 17:00 | 把季度报告发我"}},
        {"李经理：王五：周五前把季度报告发我", {"2025-03-07 09:00 | 把季度报告发我"}},
        {"李经理：周五前把季度报告转给 @王五", {"2025-03-07 09:00 | 把季度报告转给 @王五"}},
        {"待办：\n1. 王五：周五前整理需求文档", {"2025-03-07 09:00 | 王五：整理需求文档"}},
        {"地点：5号会议室\n参会：张三、李四\n张三：大家好，评审的时间定了\n王五：好的，我准备一下材料\n"
         "User: 帮我整理一下这周要做的事\n张三：记得提交周报",
         {"- | 提交周报"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chat);
        std::vector<std::string> got;
        for (const DraftReminder& d : extract(c.chat)) {
            got.push_back((d.dueDate ? localTime(*d.dueDate) : "-") + " | " + d.title);
        }
        EXPECT_EQ(got, c.drafts);
    }
}

// A line with only a sender and a clock, or a date and a clock, is when the message was sent: no
// draft, and the lines below it are read against that time.
TEST(ReminderExtractionTest, MessageTimesAreTheReferenceOfTheirLines)
{
    const Instant evening = test::at("2025-03-05T14:45:00Z"); // 22:45 in Shanghai
    struct Case
    {
        const char* chat;
        std::vector<std::string> drafts; // "due | title"
        std::vector<std::string> messageTimes;
    };
    const Case cases[] = {
        {"张经理 14:02\n明天下午3点前把合同发我\n李华 14:05\n好的\n李华 14:06\n今晚8点去拿快递",
         {"2025-03-06 15:00 | 把合同发我", "2025-03-05 20:00 | 去拿快递"},
         {"张经理 14:02", "李华 14:05", "李华 14:06"}},
        // 「明天」 in a message sent yesterday is today.
        {"昨天 14:02\n张三：明天上午10点交季度报告", {"2025-03-05 10:00 | 交季度报告"}, {"昨天 14:02"}},
        {"2025年3月4日 下午3:10\n明天9点开评审会", {"2025-03-05 09:00 | 开评审会"}, {"2025年3月4日 下午3:10"}},
        {"Tom Li 21:30\nsend the deck by Friday", {"2025-03-07 09:00 | send the deck"}, {"Tom Li 21:30"}},
        // A date-only heading still dates the lines below; a message time after it ends it.
        {"3月7日的安排\n提交周报\n张经理 21:00\n记得买菜",
         {"2025-03-07 09:00 | 提交周报", "- | 买菜"},
         {"张经理 21:00"}},
        // A task with its clock, and a plan later tonight, are no message times.
        {"开会 12:30", {"2025-03-06 12:30 | 开会 12:30"}, {}},
        {"吃饭 23:30", {"2025-03-05 23:30 | 吃饭 23:30"}, {}},
        {"张经理 14:02", {}, {"张经理 14:02"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chat);
        std::vector<std::string> got;
        for (const DraftReminder& d :
             LocalReminderParser::extractReminders(c.chat, ReminderSource::chatText(), evening, 9, shanghai())) {
            got.push_back((d.dueDate ? localTime(*d.dueDate) : "-") + " | " + d.title);
        }
        EXPECT_EQ(got, c.drafts);
        EXPECT_EQ(LocalReminderParser::messageTimeLines(c.chat, evening, 9, shanghai()), c.messageTimes);
    }
}

// What is reported as done is no to-do, unless something is still to come.
TEST(ReminderExtractionTest, ReportsOfWorkDoneAreNoTasks)
{
    for (const char* done : {"已修复，测试也补上了",
                             "搞定",
                             "PR 已经合并了",
                             "报告完成了",
                             "Fixed the flaky test",
                             "Done, merged into main",
                             "昨天已经提交了周报"}) {
        EXPECT_THAT(titles(extract(done)), ::testing::IsEmpty()) << done;
    }
    const std::pair<const char*, const char*> stillToDo[] = {
        {"已修复，明天上线", "已修复上线"},
        {"修复登录页的 bug", "修复登录页的 bug"},
        {"fixed the parser, need to submit the release notes", "fixed the parser, need to submit the release notes"},
    };
    for (const auto& [line, title] : stillToDo) {
        EXPECT_EQ(titles(extract(line)), std::vector<std::string>{title}) << line;
    }
}

// A clock written against the text before it is no speaker: 「周五15:」 is not a name.
TEST(ReminderExtractionTest, AClockIsNoSpeaker)
{
    const auto drafts = extract("周五15:30提交季度报告\n张三：10:30开会");
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[0].title, "提交季度报告");
    EXPECT_EQ(localTime(*drafts[0].dueDate), "2025-03-07 15:30");
    EXPECT_EQ(drafts[1].title, "10:30开会"); // 「开会」 alone is too short: the clock stays in the title
    EXPECT_EQ(localTime(*drafts[1].dueDate), "2025-03-05 10:30");
}

// The sample chat of the import window: four to-dos with their times and clean titles.
TEST(ReminderExtractionTest, TheSampleChat)
{
    const auto drafts = extract("AI: 帮你整理了接下来需要完成的事项：\n"
                                "1. 明天下午3点前提交 Q4 项目进度报告（紧急）\n"
                                "2. 周五上午10:30和设计团队开新版首页评审会\n"
                                "3. 记得下周一续费云服务器并备份数据库\n"
                                "4. 今晚8点去拿楼下的顺丰快递");
    ASSERT_EQ(drafts.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        {"提交 Q4 项目进度报告（紧急）", "2025-03-06 15:00"},
        {"设计团队开新版首页评审会", "2025-03-07 10:30"}, // no 和 left where the date was
        {"续费云服务器并备份数据库", "2025-03-10 09:00"},
        {"拿楼下的顺丰快递", "2025-03-05 20:00"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(drafts[i].title, expected[i].first);
        ASSERT_TRUE(drafts[i].dueDate);
        EXPECT_EQ(localTime(*drafts[i].dueDate), expected[i].second) << drafts[i].title;
        EXPECT_EQ(drafts[i].hasTime, i != 2) << drafts[i].title;
    }
    EXPECT_EQ(drafts[0].priority, ReminderPriority::high);
}

TEST(ReminderExtractionTest, PriorityAndRepeatKeywords)
{
    struct Case
    {
        const char* text;
        ReminderPriority priority;
        RepeatRule repeat;
    };
    const Case cases[] = {
        {"ASAP fix", ReminderPriority::high, RepeatRule::none},
        {"重要：每周一例会", ReminderPriority::medium, RepeatRule::weekly},
        {"有空 every day 读书", ReminderPriority::low, RepeatRule::daily},
        {"紧急 !低", ReminderPriority::high, RepeatRule::none}, // high group first
        {"MONTHLY report", ReminderPriority::none, RepeatRule::monthly},
        {"每天每月", ReminderPriority::none, RepeatRule::daily},
        {"p1", ReminderPriority::medium, RepeatRule::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalReminderParser::extractPriority(c.text), c.priority) << c.text;
        EXPECT_EQ(LocalReminderParser::extractRepeatRule(c.text), c.repeat) << c.text;
    }
}

TEST(ReminderExtractionTest, DuplicatesLongLinesAndTheCap)
{
    EXPECT_EQ(titles(extract("买牛奶\n买 牛奶\n买牛奶")), std::vector<std::string>{"买牛奶"});

    // 70 characters with two 。: each sentence is judged alone.
    const std::string sentence1 = "天气很好我们一起出去散步吧顺便聊聊最近的工作情况和生活琐事。";
    const std::string sentence2 = "明天下午3点提交季度报告。";
    const std::string sentence3 = "其他的事情以后再说吧大家都辛苦了谢谢各位朋友们";
    const std::string line = sentence1 + sentence2 + sentence3;
    ASSERT_GE(text::graphemeCount(line), 66u);
    EXPECT_EQ(titles(extract(line)), std::vector<std::string>{"提交季度报告"});
    // The same line with a list marker is one candidate.
    EXPECT_EQ(extract("- " + line).size(), 1u);

    std::string many;
    for (int i = 1; i <= 30; ++i) {
        many += "- 任务" + std::to_string(i) + "\n";
    }
    const auto drafts = extract(many);
    ASSERT_EQ(drafts.size(), 25u);
    EXPECT_EQ(drafts.front().title, "任务1");
    EXPECT_EQ(drafts.back().title, "任务25");
}

TEST(ReminderExtractionTest, ShortTextFallback)
{
    const auto one = extract("牛奶");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].title, "牛奶");
    EXPECT_EQ(one[0].category, "AI 提取");
    EXPECT_FALSE(one[0].dueDate);

    const auto manual = extract("牛奶 面包 !高", ReminderSource::manual());
    ASSERT_EQ(manual.size(), 1u);
    EXPECT_EQ(manual[0].title, "牛奶 面包");
    EXPECT_EQ(manual[0].category, "默认");
    EXPECT_EQ(manual[0].priority, ReminderPriority::high);

    EXPECT_TRUE(extract("苹果\n香蕉\n橘子\n葡萄\n西瓜").empty()); // five lines: too many
    EXPECT_EQ(extract("苹果\n香蕉\n橘子\n葡萄")[0].title, "苹果 香蕉 橘子 葡萄");
    EXPECT_TRUE(extract("").empty());
    EXPECT_TRUE(extract(" \r\n \n").empty());
}

TEST(ReminderExtractionTest, CategoryFollowsTheSource)
{
    EXPECT_EQ(extract("买牛奶", ReminderSource::screenshot("a.png"))[0].category, "截图提取");
    EXPECT_EQ(extract("买牛奶", ReminderSource::aiConversation("Codex", "t", "c1"))[0].category, "AI 对话");
    EXPECT_EQ(extract("买牛奶", ReminderSource::manual())[0].category, "AI 提取");
}

TEST(ReminderExtractionTest, LineEndingsAndSentences)
{
    EXPECT_EQ(titles(extract("买牛奶\r\n买面包\r买青菜")), (std::vector<std::string>{"买牛奶", "买面包", "买青菜"}));
    EXPECT_EQ(LocalReminderParser::detail::splitIntoSentences(" 一。二！三？四；五;六\n七 "),
              (std::vector<std::string>{"一。", "二！", "三？", "四；", "五;", "六", "七"}));
    EXPECT_TRUE(LocalReminderParser::detail::containsActionCue("Please FOLLOW UP"));
    EXPECT_FALSE(LocalReminderParser::detail::containsActionCue("随便聊聊"));
}

TEST(QuickInputTest, WholeLineIsOneTask)
{
    struct Case
    {
        const char* input;
        const char* title;
        const char* due;
        bool hasTime;
        ReminderPriority priority;
        RepeatRule repeat;
    };
    const Case cases[] = {
        {"明天下午3点开评审会 !高", "开评审会", "2025-03-06 15:00", true, ReminderPriority::high, RepeatRule::none},
        {"今晚8点拿快递", "今晚8点拿快递", "2025-03-05 20:00", true, ReminderPriority::none, RepeatRule::none},
        {"每天早上9点吃药", "每天吃药", "2025-03-06 09:00", true, ReminderPriority::none, RepeatRule::daily},
        {"买牛奶 !low", "买牛奶", "", true, ReminderPriority::low, RepeatRule::none},
        {"买牛奶!高档", "买牛奶!高档", "", true, ReminderPriority::high, RepeatRule::none},
        {"!高", "", "", true, ReminderPriority::high, RepeatRule::none},
        {"提醒我下周一交周报", "下周一交周报", "2025-03-10 09:00", false, ReminderPriority::none, RepeatRule::none},
        {"   ", "", "", true, ReminderPriority::none, RepeatRule::none},
        {"Dinner next Friday at 7pm", "Dinner", "2025-03-14 19:00", true, ReminderPriority::none, RepeatRule::none},
        // A dash is a list marker only with white space after it; otherwise it is part of the text.
        {"- 交周报", "交周报", "", true, ReminderPriority::none, RepeatRule::none},
        {"-\t交周报", "交周报", "", true, ReminderPriority::none, RepeatRule::none},
        {"-x 以减号开头的事项", "-x 以减号开头的事项", "", true, ReminderPriority::none, RepeatRule::none},
        {"-1度也要跑步", "-1度也要跑步", "", true, ReminderPriority::none, RepeatRule::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const DraftReminder d =
            LocalReminderParser::parseQuickSingleInput(c.input, kReference, 9, ReminderSource::manual(), shanghai());
        EXPECT_EQ(d.title, c.title);
        EXPECT_EQ(d.dueDate ? localTime(*d.dueDate) : "", c.due);
        EXPECT_EQ(d.hasTime, c.hasTime);
        EXPECT_EQ(d.priority, c.priority);
        EXPECT_EQ(d.repeatRule, c.repeat);
        EXPECT_EQ(d.category, "默认");
        EXPECT_EQ(d.notes, "");
        EXPECT_TRUE(d.isSelected);
    }
    EXPECT_EQ(
        LocalReminderParser::parseQuickSingleInput("买牛奶", kReference, 9, ReminderSource::chatText(), shanghai())
            .category,
        "AI 提取");
}

} // namespace
} // namespace tavrix
