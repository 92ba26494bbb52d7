#pragma once

#include <cstddef>
#include <string>

namespace tavrix::commands {

// Columns on a terminal: East Asian wide and fullwidth characters take two.
std::size_t displayWidth(const std::string& s);
// `s` padded with spaces to `width` columns, with at least one space after it.
std::string pad(const std::string& s, std::size_t width);

} // namespace tavrix::commands
