/*
 * Turns JSON text into a document or a malformedJSON error. A linear scan measures the nesting
 * first, so text that is too deep is refused before the parser builds anything; the JSON library's
 * exceptions become error values here.
 */
#include "core/extraction/JsonSupport.h"

namespace tavrix::extraction {

namespace {

// The deepest nesting of objects and arrays, strings skipped; stops counting past `limit`.
int nestingDepth(std::string_view text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so an escaped quote does not end the string.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // With a limit of 2, "[[[" returns 3 at the third bracket and reads no further.
            if (++depth > deepest && (deepest = depth) > limit) {
                return deepest;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

tl::expected<nlohmann::json, AIExtractionError> parseStrictJson(std::string_view text)
{
    if (nestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
        return tl::unexpected(AIExtractionError::malformedJSON("嵌套层级超过 " + std::to_string(kMaxJsonDepth)));
    }
    try {
        nlohmann::json value = nlohmann::json::parse(text.begin(), text.end());
        if (!value.is_object() && !value.is_array()) {
            return tl::unexpected(AIExtractionError::malformedJSON("顶层应为对象或数组"));
        }
        return value;
    } catch (const nlohmann::json::parse_error& e) {
        // The parser counts bytes from 1 and reports one past the end when input runs out: the
        // five bytes {"a": fail at byte 6, reported as incomplete content instead of a position.
        if (e.byte == 0 || e.byte > text.size()) {
            return tl::unexpected(AIExtractionError::malformedJSON(text.empty() ? "内容为空" : "内容不完整"));
        }
        return tl::unexpected(AIExtractionError::malformedJSON("第 " + std::to_string(e.byte) + " 个字节处有语法错误"));
    } catch (const nlohmann::json::exception&) {
        // A number beyond what a double holds (1e999) and the like.
        return tl::unexpected(AIExtractionError::malformedJSON("数值超出范围"));
    }
}

} // namespace tavrix::extraction
