#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrix::text {

// Standard base64 (RFC 4648 alphabet with '+' and '/', padded with '=').
std::string base64Encode(std::string_view bytes);
// Strict: the padded standard form only; anything else yields nothing.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace tavrix::text
