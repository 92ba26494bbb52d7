#pragma once

#include <string>
#include <string_view>

namespace tavrix::ICalendar {

// Whether a description is HTML rather than plain text: it holds at least one tag of the few that
// calendars write into descriptions (<br>, <p>, <a href=…>, <b>, …). A bare "<" or "a < b" is text.
bool looksLikeHtml(std::string_view text);

// The text a reader sees in that HTML: line breaks for <br> and the ends of blocks (<p>, <div>,
// <li>, …), tags dropped, the common entities and numeric references decoded, a link's address kept
// after its text unless the text is the address, no more than one empty line in a row.
std::string htmlToPlainText(std::string_view html);

} // namespace tavrix::ICalendar
