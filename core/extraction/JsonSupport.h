#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/extraction/AIExtractionError.h"
#include <tl/expected.hpp>

namespace tavrix::extraction {

// Deeper nesting than any answer needs is refused before parsing (the DOM of 16 MiB of "[" would
// take gigabytes).
inline constexpr int kMaxJsonDepth = 256;

// The member `key` of `node` when `node` is an object that has it.
inline const nlohmann::json* child(const nlohmann::json* node, const char* key)
{
    if (!node || !node->is_object()) {
        return nullptr;
    }
    const auto it = node->find(key);
    return it == node->end() ? nullptr : &*it;
}

// Strict JSON with an object or array at the top; the error says where it broke.
tl::expected<nlohmann::json, AIExtractionError> parseStrictJson(std::string_view text);

} // namespace tavrix::extraction
