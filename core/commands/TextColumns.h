#pragma once

#include <cstddef>
#include <string>

namespace tavrix::commands {

// Columns on a terminal: East Asian wide and fullwidth characters take two.
std::size_t displayWidth(const std::string& s);
// `s` padded with spaces to `width` columns, with at least one space after it.
std::string pad(const std::string& s, std::size_t width);
// `s` for one cell of a table: each line break (CR LF, LF, CR, NEL, U+2028, U+2029) and each tab
// shown as one space, so that the row stays one line.
std::string oneLine(const std::string& s);

} // namespace tavrix::commands
