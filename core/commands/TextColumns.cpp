/*
 * Fits UTF-8 text into the cells of a terminal table. displayWidth counts columns by code point
 * with ICU, pad aligns by that count, and oneLine replaces breaks by matching their bytes.
 */
#include "core/commands/TextColumns.h"

#include <unicode/uchar.h>

#include "core/text/Text.h"

namespace tavrix::commands {

std::size_t displayWidth(const std::string& s)
{
    const icu::UnicodeString u = text::toUnicode(s);
    std::size_t width = 0;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        const auto eaw = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
        // Combining marks and the zero width joiner take no column: "e" followed by U+0301 counts
        // 1.
        if (u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK || c == 0x200D) {
            continue;
        }
        width += (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) ? 2 : 1;
    }
    return width;
}

std::string pad(const std::string& s, std::size_t width)
{
    const std::size_t w = displayWidth(s);
    // "状态" is 4 columns wide, so a width of 8 adds 4 spaces; text of 8 or more gets one and is not
    // cut.
    return w >= width ? s + " " : s + std::string(width - w, ' ');
}

std::string oneLine(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            continue; // the LF that follows gives the one space
        }
        if (c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') {
            out += ' ';
        } else if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\x85') {
            out += ' ';
            // Steps over the second byte of NEL (C2 85), which would otherwise be copied as a
            // stray byte.
            i += 1;
        } else if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
                   (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
            out += ' ';
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace tavrix::commands
