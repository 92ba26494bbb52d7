#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/extraction/AIExtractionError.h"
#include "core/model/AppSettings.h"
#include "core/model/DraftReminder.h"
#include "core/model/ReminderSource.h"
#include "core/time/Calendar.h"
#include "core/time/Clock.h"

namespace tavrix {

struct LocalAIConversation;

// What one extraction produced and which engine produced it.
struct ExtractionResult
{
    std::vector<DraftReminder> drafts;
    std::string rawText;                       // the trimmed input, or the recognised text of an image
    std::string engineLabel;                   // "本地离线智能解析", "OpenAI 兼容 (gpt-4o-mini)", …
    std::optional<std::string> warningMessage; // only when the model failed and the offline parser stood in

    friend bool operator==(const ExtractionResult&, const ExtractionResult&) = default;
};

// What extraction needs of text recognition. Images are the encoded bytes of a file or of the
// clipboard (PNG, JPEG, …).
class ImageTextRecognizer
{
  public:
    virtual ~ImageTextRecognizer() = default;
    // The recognised text in reading order; nothing when the image cannot be decoded, recognition
    // fails or finds no text.
    virtual std::optional<std::string> recognizeText(std::string_view image) = 0;
    // The image scaled to fit `maxDimension` and encoded as JPEG; nothing when it cannot be decoded.
    virtual std::optional<std::string> jpegData(std::string_view image, int maxDimension, double quality) = 0;
};

// Collaborators of the engine; each may be left empty: the system clock, the user's current
// calendar, no recogniser (an image then has no recognised text and no JPEG).
struct ExtractionEnvironment
{
    const Clock* clock = nullptr;
    std::function<Calendar()> calendar;
    ImageTextRecognizer* recognizer = nullptr;
};

// The extraction engine: the prompt and reply contract with the language models, the two request
// formats, and the orchestration with the offline parser as fallback. Every operation blocks the
// calling thread (network, recognition): callers run them off the UI thread. No state; any number
// may run at once.
namespace AIExtractionService {

template <typename T> using ModelResult = tl::expected<T, AIExtractionError>;

inline constexpr std::size_t kTranscriptMaxChars = 9000;
inline constexpr int kVisionMaxDimension = 1600;
inline constexpr double kVisionJPEGQuality = 0.78;
inline constexpr std::chrono::seconds kRequestTimeout{45};
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{16} << 20;

// The instructions of every request, with `now` written in the calendar's zone.
std::string buildSystemPrompt(Instant now, const Calendar& calendar);

// Drafts from a model's answer text: code fences and prose around the JSON are cut away, then the
// {"reminders": [...]} shape is read leniently per key. `calendar` reads dates without a zone.
ModelResult<std::vector<DraftReminder>>
parseLLMJSONResponse(std::string_view answer, const ReminderSource& source, const Calendar& calendar);

// One request each; the answer text or why there is none. `imageJPEG` empty: text only.
ModelResult<std::string> callOpenAICompatible(std::string_view text,
                                              std::optional<std::string_view> imageJPEG,
                                              const AppSettings& settings,
                                              const ExtractionEnvironment& env = {});
ModelResult<std::string> callGemini(std::string_view text,
                                    std::optional<std::string_view> imageJPEG,
                                    const AppSettings& settings,
                                    const ExtractionEnvironment& env = {});

// Never fail: any model failure falls back to the offline parser with a warning.
ExtractionResult extractFromText(std::string_view input,
                                 const ReminderSource& source,
                                 const AppSettings& settings,
                                 const ExtractionEnvironment& env = {});
ExtractionResult extractFromImage(std::string_view image,
                                  const std::optional<std::string>& fileName,
                                  const AppSettings& settings,
                                  const ExtractionEnvironment& env = {});
ExtractionResult extractFromConversation(const LocalAIConversation& conversation,
                                         const AppSettings& settings,
                                         const ExtractionEnvironment& env = {});

// The settings window's check: a message on success, the error otherwise (no fallback).
ModelResult<std::string> testConnection(const AppSettings& settings, const ExtractionEnvironment& env = {});

namespace detail {
// The request URLs (the Gemini one without the key), or nothing when no URL can be made.
std::optional<std::string> openAICompatibleURL(const AppSettings& settings);
std::optional<std::string> geminiURL(const AppSettings& settings);
// Tests only: the request time-out of every call (the product uses kRequestTimeout).
void setRequestTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout);
} // namespace detail

} // namespace AIExtractionService

} // namespace tavrix
