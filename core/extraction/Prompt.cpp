/*
 * Builds the instructions that both provider requests carry, placing the current local time
 * between two fixed texts so that the model can work out relative dates.
 */
#include "core/extraction/AIExtractionService.h"

#include "core/time/DateFormat.h"

namespace tavrix::AIExtractionService {

namespace {

// A contract with the model, kept byte for byte: no line feed after the last line.
constexpr std::string_view kHead = "你是一个精准的 macOS 本地提醒事项提取助手。\n当前本地时间是：";
// The keys and the priority and repeat words below are the ones parseLLMJSONResponse looks for, so
// a change here needs the same change there.
constexpr std::string_view kBody = R"PROMPT(。

请从用户提供的截图、聊天记录或 AI 对话中，提取出所有需要提醒、跟进、执行、预约、截止或购买的事项。
只返回严格的 JSON 对象，不要包含任何解释说明，格式如下：
{
  "reminders": [
    {
      "title": "简洁明确的提醒标题（去掉'记得''提醒我'等冗余词）",
      "dueDate": "ISO8601本地时间字符串，如 2026-12-19T15:00:00+08:00；如果没有明确时间则为 null",
      "hasTime": true,
      "priority": "none|low|medium|high",
      "category": "工作|生活|学习|AI 对话|截图提取",
      "repeatRule": "none|daily|weekly|monthly",
      "notes": "简短补充背景（可为空字符串）"
    }
  ]
}

规则：
1. 相对时间（如"明天下午3点""下周五""30分钟后"）必须根据当前本地时间换算为准确的 ISO8601 时间。
2. 如果只提到了日期没提具体几点，将 hasTime 设为 false，时间部分设为 09:00:00。
3. 合并重复内容，忽略寒暄和已完成的历史操作；如果确实没有任何待办事项，返回 {"reminders": []}。)PROMPT";

} // namespace

std::string buildSystemPrompt(Instant now, const Calendar& calendar)
{
    std::string prompt(kHead);
    // Weekday and UTC offset are included because the rules ask for phrases like "next Friday" to
    // become dates with an offset.
    prompt += formatZhCN(now, "yyyy-MM-dd HH:mm (EEEE) ZZZZZ", calendar);
    prompt += kBody;
    return prompt;
}

} // namespace tavrix::AIExtractionService
