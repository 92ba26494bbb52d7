/*
 * Turns text, a screenshot or a saved conversation into draft reminders, asking the configured
 * model first and using the local parser when there is none or when it fails. Conversations become
 * a transcript and take the text path. Images go through the recognizer first, because its text is
 * extra context for a vision request, the whole input when no JPEG is sent, and the input of the
 * offline fallback. The extraction functions report a model failure as a warning beside the
 * offline drafts, while testConnection hands the error itself back.
 */
#include "core/conversations/LocalAIConversation.h"
#include "core/extraction/AIExtractionService.h"
#include "core/extraction/Environment.h"
#include "core/parser/LocalReminderParser.h"
#include "core/text/Text.h"

namespace tavrix::AIExtractionService {

namespace {

constexpr std::string_view kFallbackWarning = "AI 接口调用失败，已自动切换本地离线提取：";
constexpr std::string_view kVisionWithText = "以下是图片及辅助 OCR 文字，请以图片内容为准提取所有待办/提醒事项：\n";
constexpr std::string_view kVisionWithoutText = "请查看图片内容，提取其中所有需要提醒或跟进的待办事项。";
constexpr std::string_view kConnectionSample = "明天下午3点开测试会议，记得准备PPT";

std::vector<DraftReminder> offlineDrafts(std::string_view text,
                                         const ReminderSource& source,
                                         const AppSettings& settings,
                                         const ExtractionEnvironment& env,
                                         const Calendar& calendar)
{
    // Takes the time from nowOf(env), as the model prompt does, so relative dates start from the
    // same clock on either path.
    return LocalReminderParser::extractReminders(text, source, nowOf(env), settings.defaultReminderHour, calendar);
}

// The provider's request for `text` (and image), then the reply parser.
ModelResult<std::vector<DraftReminder>> askModel(std::string_view text,
                                                 std::optional<std::string_view> image,
                                                 const ReminderSource& source,
                                                 const AppSettings& settings,
                                                 const ExtractionEnvironment& env,
                                                 const Calendar& calendar)
{
    // Any provider other than gemini is spoken to in the OpenAI-compatible form.
    const auto answer = settings.aiProvider == AIProviderType::gemini
                            ? callGemini(text, image, settings, env)
                            : callOpenAICompatible(text, image, settings, env);
    if (!answer) {
        return tl::unexpected(answer.error());
    }
    // A reply that arrives but cannot be parsed is an error here as well, so callers treat it just
    // like a failed call.
    return parseLLMJSONResponse(*answer, source, calendar);
}

std::string modelLabel(const AppSettings& settings, std::string_view middle)
{
    return std::string(shortName(settings.aiProvider)) + std::string(middle) + "(" + settings.modelName + ")";
}

} // namespace

ExtractionResult extractFromText(std::string_view input,
                                 const ReminderSource& source,
                                 const AppSettings& settings,
                                 const ExtractionEnvironment& env)
{
    ExtractionResult result;
    result.rawText = text::trim(input);
    // Blank input ends here, before any request is made, with a label but no drafts and no
    // warning.
    if (result.rawText.empty()) {
        result.engineLabel = "无内容";
        return result;
    }
    const Calendar calendar = calendarOf(env);
    if (!settings.isAIConfigured()) {
        result.drafts = offlineDrafts(result.rawText, source, settings, env, calendar);
        result.engineLabel = "本地离线智能解析";
        return result;
    }
    auto drafts = askModel(result.rawText, std::nullopt, source, settings, env, calendar);
    // A model that answers with an empty list has succeeded: the result has no drafts, and the
    // offline parser is not tried.
    if (drafts) {
        result.drafts = std::move(*drafts);
        result.engineLabel = modelLabel(settings, " ");
        return result;
    }
    result.drafts = offlineDrafts(result.rawText, source, settings, env, calendar);
    result.engineLabel = "本地离线智能解析（兜底）";
    result.warningMessage = std::string(kFallbackWarning) + drafts.error().description();
    return result;
}

ExtractionResult extractFromImage(std::string_view image,
                                  const std::optional<std::string>& fileName,
                                  const AppSettings& settings,
                                  const ExtractionEnvironment& env)
{
    const ReminderSource source = ReminderSource::screenshot(fileName);
    const Calendar calendar = calendarOf(env);
    ExtractionResult result;
    if (env.recognizer) {
        // Failed recognition becomes empty text instead of an early return, because a vision model
        // may still read the picture itself.
        result.rawText = env.recognizer->recognizeText(image).value_or(std::string());
    }
    if (!settings.isAIConfigured()) {
        result.drafts = offlineDrafts(result.rawText, source, settings, env, calendar);
        result.engineLabel = "本地 OCR + 离线智能解析";
        return result;
    }

    std::optional<std::string> jpeg;
    // Even for a vision model jpegData may give nothing. The request then takes the text branch
    // below, with the recognised text alone.
    if (settings.modelSupportsVision && env.recognizer) {
        jpeg = env.recognizer->jpegData(image, kVisionMaxDimension, kVisionJPEGQuality);
    }
    ModelResult<std::vector<DraftReminder>> drafts;
    if (jpeg) {
        // With recognised text the prompt tells the model to trust the picture over the OCR text;
        // without it the prompt only points at the picture.
        const std::string prompt =
            result.rawText.empty() ? std::string(kVisionWithoutText) : std::string(kVisionWithText) + result.rawText;
        drafts = askModel(prompt, std::string_view(*jpeg), source, settings, env, calendar);
        if (drafts) {
            result.engineLabel = modelLabel(settings, " 视觉模型 ");
        }
    } else {
        drafts = askModel(result.rawText, std::nullopt, source, settings, env, calendar);
        if (drafts) {
            result.engineLabel = "本地 OCR + " + modelLabel(settings, " ");
        }
    }
    if (drafts) {
        result.drafts = std::move(*drafts);
        return result;
    }
    // The fallback parses rawText, not prompt, so the instruction sentence written for the model
    // is never read as a reminder.
    result.drafts = offlineDrafts(result.rawText, source, settings, env, calendar);
    result.engineLabel = "本地 OCR（离线兜底）";
    result.warningMessage = std::string(kFallbackWarning) + drafts.error().description();
    return result;
}

ExtractionResult extractFromConversation(const LocalAIConversation& conversation,
                                         const AppSettings& settings,
                                         const ExtractionEnvironment& env)
{
    const std::string transcript = conversation.formattedTranscriptForExtraction(kTranscriptMaxChars);
    const ReminderSource source = ReminderSource::aiConversation(
        std::string(displayName(conversation.sourceApp)), conversation.title, conversation.id);
    // An empty transcript needs no check here, since extractFromText answers it with its
    // no-content result.
    return extractFromText(transcript, source, settings, env);
}

ModelResult<std::string> testConnection(const AppSettings& settings, const ExtractionEnvironment& env)
{
    // Offline mode counts as success, as there is no connection to test.
    if (!settings.isAIConfigured()) {
        return std::string("当前为纯本地离线模式（本地 OCR + 本地中文解析），无需联网即可使用。");
    }
    // The sample takes the full path of request and reply parsing, so a server that answers with
    // something other than the agreed JSON fails the test. Zero drafts still pass, and the count
    // is shown to the user.
    const auto drafts =
        askModel(kConnectionSample, std::nullopt, ReminderSource::chatText(), settings, env, calendarOf(env));
    if (!drafts) {
        return tl::unexpected(drafts.error());
    }
    return "连接成功！模型「" + settings.modelName + "」测试提取了 " + std::to_string(drafts->size()) + " 条示例提醒。";
}

} // namespace tavrix::AIExtractionService
