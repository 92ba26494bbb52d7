/*
 * Detects HTML in calendar descriptions and reduces it to plain text. One forward pass builds the
 * output, asking tagAt at each '<' and entityAt at each '&'; when they recognise nothing, the
 * character is copied as text, so malformed markup never makes the conversion fail. Known tags
 * turn into line breaks, list dashes or a link's address, or vanish. Decoded output is not scanned
 * for markup again, so "&lt;b&gt;" ends as a literal "<b>". A last pass tidies the line breaks.
 */
#include "core/interchange/HtmlText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace tavrix::ICalendar {

namespace {

// The tags calendars put into descriptions; anything else between < and > stays text.
constexpr std::array<std::string_view, 37> kTags{
    "a",    "b",      "blockquote", "body", "br",   "code",  "div", "em", "font", "h1", "h2",  "h3", "h4",
    "h5",   "h6",     "head",       "hr",   "html", "i",     "img", "li", "ol",   "p",  "pre", "s",  "small",
    "span", "strike", "strong",     "sub",  "sup",  "table", "td",  "th", "tr",   "u",  "ul"};
// Tags that end a line where they open or close.
constexpr std::array<std::string_view, 16> kBlocks{
    "blockquote", "div", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "li", "ol", "p", "pre", "table", "tr", "ul"};

template <std::size_t N> bool among(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// ASCII only, so the bytes of multi-byte UTF-8 sequences pass unchanged and the length stays the
// same, which hrefOf relies on.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct Tag
{
    std::string name; // lower case
    bool closing = false;
    // Points into the parsed text, which must outlive the Tag.
    std::string_view attributes;
    std::size_t end = 0; // just past '>'
};

// The known tag that starts at text[at] (a '<'), if it is one.
std::optional<Tag> tagAt(std::string_view text, std::size_t at)
{
    Tag tag;
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t nameStart = i;
    while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z') ||
                               (text[i] >= '0' && text[i] <= '9'))) {
        tag.name.push_back(lower(text[i]));
        ++i;
    }
    // The name must stop at '>', '/' or white space and be in kTags: "<bold>" reads as "bold" and
    // "<b=1>" stops at '=', so both stay text. "a < b" has no name at all.
    if (i == nameStart || i >= text.size() || !(text[i] == '>' || text[i] == '/' || isSpace(text[i])) ||
        !among(kTags, tag.name)) {
        return std::nullopt;
    }
    // It ends at the first '>'; a '<' before it means this one was text. So each byte is looked
    // at for one '<' only, however many tags a description opens without closing.
    std::size_t close = i;
    while (close < text.size() && text[close] != '>' && text[close] != '<') {
        ++close;
    }
    if (close == text.size() || text[close] != '>') {
        return std::nullopt;
    }
    tag.attributes = text.substr(i, close - i);
    tag.end = close + 1;
    return tag;
}

// Does not check its input: entityAt has already refused surrogates and values above 0x10FFFF. For
// example, 0xE9 takes the two-byte branch and gives 0xC3 0xA9.
void appendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The entity or character reference at text[at] (a '&') appended to `out`; how many bytes it
// took, 0 when it is none (the '&' is then text).
std::size_t entityAt(std::string_view text, std::size_t at, std::string& out)
{
    // The ';' must lie within 12 bytes counted from the '&', which bounds the search at a stray
    // '&'. In "&amp;" it is at 4, so the name has 3 bytes and 5 are consumed.
    const std::size_t semicolon = text.substr(at, 12).find(';');
    if (semicolon == std::string_view::npos) {
        return 0;
    }
    const std::string_view name = text.substr(at + 1, semicolon - 1);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNamed{
        {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}, {"ensp", " "}}};
    for (const auto& [entity, value] : kNamed) {
        if (name == entity) {
            out.append(value);
            return semicolon + 1;
        }
    }
    if (name.size() < 2 || name[0] != '#') {
        return 0;
    }
    const bool hex = lower(name[1]) == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t c = 0;
    for (const char d : digits) {
        const int v = d >= '0' && d <= '9'                        ? d - '0'
                      : hex && lower(d) >= 'a' && lower(d) <= 'f' ? lower(d) - 'a' + 10
                                                                  : -1;
        // Checked before the multiplication: c is at most 0x10FFFF here, so the next value is at
        // most 0x10FFFFFF and cannot overflow 32 bits. A last digit that goes past the limit is
        // caught after the loop.
        if (v < 0 || c > 0x10FFFF) {
            return 0;
        }
        c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
    }
    // "&#x;" has no digits; zero and surrogates are refused too, since a surrogate has no valid
    // UTF-8 form.
    if (digits.empty() || c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    appendUtf8(out, c == 0xA0 ? ' ' : c);
    return semicolon + 1;
}

// The value of href="…" (or '…', or bare) among a tag's attributes.
std::string hrefOf(std::string_view attributes)
{
    // The search runs on the lowered copy, but the value is cut from the original, because an
    // address may depend on its case.
    std::string lowered(attributes);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
    std::size_t at = lowered.find("href");
    // Only an "href" after white space counts, so the one inside "data-href" is passed over.
    while (at != std::string::npos && at > 0 && !isSpace(lowered[at - 1])) {
        at = lowered.find("href", at + 4);
    }
    if (at == std::string::npos) {
        return {};
    }
    std::size_t i = at + 4;
    while (i < attributes.size() && isSpace(attributes[i])) {
        ++i;
    }
    if (i >= attributes.size() || attributes[i] != '=') {
        return {};
    }
    ++i;
    while (i < attributes.size() && isSpace(attributes[i])) {
        ++i;
    }
    if (i >= attributes.size()) {
        return {};
    }
    std::string_view raw;
    if (attributes[i] == '"' || attributes[i] == '\'') {
        const std::size_t close = attributes.find(attributes[i], i + 1);
        // Without a closing quote the value runs to the end of the attributes.
        raw = attributes.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
    } else {
        std::size_t end = i;
        while (end < attributes.size() && !isSpace(attributes[end])) {
            ++end;
        }
        raw = attributes.substr(i, end - i);
    }
    std::string href;
    // References are decoded here as in the visible text, so "x=1&amp;y=2" becomes "x=1&y=2" and
    // the two can be compared when the link closes.
    for (std::size_t k = 0; k < raw.size();) {
        const std::size_t used = raw[k] == '&' ? entityAt(raw, k, href) : 0;
        if (used == 0) {
            href.push_back(raw[k]);
        }
        k += used == 0 ? 1 : used;
    }
    return href;
}

// Spaces before each line break dropped, no more than one empty line in a row, none at either end.
std::string tidyLines(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    int breaks = 0;
    for (const char c : text) {
        if (c == '\n') {
            while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) {
                out.pop_back();
            }
            // The first break ends the line and the second makes one empty line; further ones are
            // dropped, so "a\n\n\n\nb" becomes "a\n\nb". Breaks before any text are not written.
            if (!out.empty() && ++breaks <= 2) {
                out.push_back('\n');
            }
            continue;
        }
        breaks = 0;
        out.push_back(c);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

} // namespace

bool looksLikeHtml(std::string_view text)
{
    // One known tag is enough, even a closing one; entities alone do not make a text HTML.
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (tagAt(text, at)) {
            return true;
        }
    }
    return false;
}

std::string htmlToPlainText(std::string_view html)
{
    std::string out;
    out.reserve(html.size());
    // Adds a break only when the current line holds something, so "</p><p>" gives one break, not
    // two. A <br> always adds its own.
    const auto endLine = [&out] {
        if (!out.empty() && out.back() != '\n') {
            out.push_back('\n');
        }
    };
    struct Link
    {
        // An offset rather than a view, since `out` may reallocate while the link's text is
        // appended.
        std::size_t textStart;
        std::string href;
    };
    std::optional<Link> link;
    for (std::size_t i = 0; i < html.size();) {
        const char c = html[i];
        if (c == '<') {
            if (const auto tag = tagAt(html, i)) {
                if (tag->name == "br") {
                    out.push_back('\n');
                } else if (among(kBlocks, tag->name)) {
                    endLine();
                    if (tag->name == "li" && !tag->closing) {
                        out.append("- ");
                    }
                } else if (tag->name == "a" && !tag->closing) {
                    link = Link{out.size(), hrefOf(tag->attributes)};
                } else if (tag->name == "a" && link) {
                    const std::string_view shown = std::string_view(out).substr(link->textStart);
                    std::string_view href = link->href;
                    if (href.starts_with("mailto:")) {
                        href.remove_prefix(7);
                    }
                    // A link "t" to "u" becomes "t (u)", one without text becomes "u", and one
                    // whose text is the address gets nothing added. `shown` points into `out`, so
                    // it is compared before the append; afterwards only its length is used.
                    if (!href.empty() && shown != href) {
                        out.append(shown.empty() ? "" : " (").append(href).append(shown.empty() ? "" : ")");
                    }
                    link.reset();
                }
                i = tag->end;
                continue;
            }
        }
        if (c == '&') {
            if (const std::size_t used = entityAt(html, i, out)) {
                i += used;
                continue;
            }
        }
        // Dropping '\r' turns CRLF into the single '\n' that endLine and tidyLines look for.
        if (c != '\r') {
            out.push_back(c);
        }
        ++i;
    }
    return tidyLines(out);
}

} // namespace tavrix::ICalendar
