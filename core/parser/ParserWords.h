#pragma once

#include <array>
#include <string_view>
#include <utility>

// The fixed word tables of the offline parser, in the order the rules consult them.
namespace tavrix::parser::words {

using W = std::u16string_view;

// Day words with their offset from the reference day; the first one contained wins.
inline constexpr std::array<std::pair<W, int>, 15> kDayWords{{
    {u"大后天", 3},
    {u"后天", 2},
    {u"明天", 1},
    {u"明日", 1},
    {u"明早", 1},
    {u"明晚", 1},
    {u"明儿", 1}, // spoken forms
    {u"后儿", 2},
    {u"隔天", 1},
    {u"今天", 0},
    {u"今日", 0},
    {u"今早", 0},
    {u"今晚", 0},
    {u"tomorrow", 1},
    {u"today", 0},
}};

// Days before today, looked at after every coming day: the first one contained wins.
inline constexpr std::array<std::pair<W, int>, 8> kPastDayWords{{
    {u"大前天", -3},
    {u"前天", -2},
    {u"前儿", -2},
    {u"昨天", -1},
    {u"昨日", -1},
    {u"昨晚", -1},
    {u"昨儿", -1},
    {u"昨早", -1},
}};

inline constexpr std::array<std::pair<char16_t, int>, 12> kChineseDigits{{
    {u'零', 0},
    {u'〇', 0},
    {u'一', 1},
    {u'二', 2},
    {u'两', 2},
    {u'三', 3},
    {u'四', 4},
    {u'五', 5},
    {u'六', 6},
    {u'七', 7},
    {u'八', 8},
    {u'九', 9},
}};

// A period of the day named without a clock time: its default hour.
inline constexpr std::array<std::pair<W, int>, 14> kPeriodHours{{
    {u"今早", 8},
    {u"明早", 8},
    {u"早上", 8},
    {u"早晨", 8},
    {u"上午", 10},
    {u"中午", 12},
    {u"下午", 15},
    {u"傍晚", 18},
    {u"今晚", 20},
    {u"明晚", 20},
    {u"晚上", 20},
    {u"晚间", 20},
    {u"一大早", 8}, // 「明天一早」
    {u"一早", 8},
}};

// ... and after them the day before's and the night's: 凌晨 the day's first hour, 夜里 late evening,
// 半夜 and 午夜 midnight at the end of the day.
inline constexpr std::array<std::pair<W, int>, 7> kLatePeriodHours{{
    {u"昨晚", 20},
    {u"昨早", 8},
    {u"凌晨", 0},
    {u"夜里", 22},
    {u"深夜", 23},
    {u"半夜", 24},
    {u"午夜", 24},
}};

// Nouns counted with 点 (「两点建议」): the numeral before them is no clock time.
inline constexpr std::array<W, 12> kCountNouns{
    u"建议", u"意见", u"疑问", u"问题", u"要求", u"想法", u"原因", u"看法", u"区别", u"好处", u"注意事项", u"不同"};

// Screen furniture: a line equal to one of these is not content.
inline constexpr std::array<W, 16> kNoiseWords{
    u"发送",
    u"取消",
    u"确定",
    u"返回",
    u"搜索",
    u"复制",
    u"转发",
    u"收藏",
    u"删除",
    u"已读",
    u"未读",
    u"昨天",
    u"刚刚",
    u"正在输入...",
    u"按住说话",
    u"点击查看",
};

// A line ending in a colon with one of these introduces a list.
inline constexpr std::array<W, 14> kLeadInHeaderWords{
    u"以下",
    u"总结",
    u"整理",
    u"清单",
    u"待办",
    u"事项",
    u"安排",
    u"计划",
    u"如下",
    u"建议",
    u"步骤",
    u"todo",
    u"action items",
    u"summary",
};

// Words that make a line without a date a to-do.
inline constexpr std::array<W, 60> kActionCues{
    u"提醒",        u"别忘",   u"不要忘",  u"记得",     u"记住", u"需要",   u"要去",     u"安排",
    u"计划",        u"截止",   u"ddl",     u"deadline", u"todo", u"待办",   u"任务",     u"下一步",
    u"action item", u"开会",   u"会议",    u"评审",     u"同步", u"提交",   u"发送",     u"回复",
    u"确认",        u"联系",   u"买",      u"采购",     u"预约", u"挂号",   u"缴费",     u"续费",
    u"报销",        u"打卡",   u"体检",    u"航班",     u"高铁", u"火车",   u"取快递",   u"拿快递",
    u"面试",        u"汇报",   u"周报",    u"日报",     u"完成", u"处理",   u"修复",     u"上线",
    u"发布",        u"更新",   u"整理",    u"准备",     u"发给", u"remind", u"remember", u"don't forget",
    u"follow up",   u"submit", u"meeting", u"schedule",
};

// What is still to come: a report of work done that says one of these is still a task
// (「已修复，明天上线」, "merged, need to deploy").
inline constexpr std::array<W, 30> kFutureCues{
    u"明天", u"后天", u"下周", u"下个", u"下次", u"稍后",     u"之后",  u"回头",   u"待",    u"还要",
    u"还需", u"还得", u"需要", u"记得", u"别忘", u"请",       u"准备",  u"计划",   u"打算",  u"接下来",
    u"将",   u"todo", u"will", u"need", u"next", u"tomorrow", u"later", u"please", u"still", u"to do",
};

inline constexpr std::array<W, 12> kHighPriority{
    u"!高", u"！高", u"!high", u"紧急", u"务必", u"必须", u"千万别忘", u"立刻", u"马上", u"p0", u"asap", u"urgent"};
inline constexpr std::array<W, 7> kMediumPriority{u"!中", u"！中", u"!medium", u"重要", u"尽快", u"优先", u"p1"};
inline constexpr std::array<W, 5> kLowPriority{u"!低", u"！低", u"!low", u"有空", u"顺便"};

inline constexpr std::array<W, 4> kDailyWords{u"每天", u"每日", u"every day", u"daily"};
inline constexpr std::array<W, 4> kWeeklyWords{u"每周", u"每星期", u"every week", u"weekly"};
inline constexpr std::array<W, 4> kMonthlyWords{u"每月", u"每个月", u"every month", u"monthly"};

} // namespace tavrix::parser::words
