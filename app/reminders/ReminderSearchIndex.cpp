/*
 * Answers substring searches over the reminders by scanning one lower-cased buffer. New text goes
 * on the buffer's end: m_entries leads from a reminder's place to its bytes, m_stretches from a
 * byte offset back to the place, and the two must change together. An edit blanks the old bytes
 * and appends the new text, and compaction later drops the blanks. Edits do nothing until extend()
 * has taken in the whole list.
 */
#include "app/reminders/ReminderSearchIndex.h"

#include <algorithm>
#include <cstring>

#include "core/text/Text.h"

namespace tavrix {

namespace {

// The first place at or after `from` where `needle` (not empty) begins in `text`. It looks for
// the needle's last byte first: in UTF-8 Chinese that is a continuation byte, one of 64, where
// the first is one of the few lead bytes that begin most of the text.
std::size_t findFrom(std::string_view text, std::string_view needle, std::size_t from)
{
    // `at` follows the needle's last byte, so it starts `last` bytes on and a hit leaves room for
    // the whole needle before it. For "abc" from 4 the scan starts at byte 6, and a "c" there is a
    // match at 4 if bytes 4 and 5 are "ab".
    const std::size_t last = needle.size() - 1;
    const char tail = needle[last];
    std::size_t at = from + last;
    while (at < text.size()) {
        const void* hit = std::memchr(text.data() + at, tail, text.size() - at);
        if (!hit) {
            return std::string_view::npos;
        }
        at = std::size_t(static_cast<const char*>(hit) - text.data());
        // For a one-byte needle `last` is 0, nothing is left to compare and the hit itself is the
        // match.
        if (std::memcmp(text.data() + at - last, needle.data(), last) == 0) {
            return at - last;
        }
        ++at;
    }
    return std::string_view::npos;
}

} // namespace

void ReminderSearchIndex::clear()
{
    m_text.clear();
    m_text.shrink_to_fit();
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_stretches.clear();
    m_stretches.shrink_to_fit();
    m_retired = 0;
    m_built = false;
    m_tooLarge = false;
}

void ReminderSearchIndex::rebuild(const std::vector<ReminderItem>& all)
{
    clear();
    extend(all, all.size());
}

bool ReminderSearchIndex::extend(const std::vector<ReminderItem>& all, std::size_t count)
{
    if (m_built || m_tooLarge) {
        return true;
    }
    if (m_entries.size() > all.size()) {
        return false; // not the list it was started on: clear() first
    }
    m_entries.reserve(all.size());
    m_stretches.reserve(all.size());
    // Taking the minimum before adding keeps a huge `count` from overflowing the sum. With 10
    // entries in, 25 reminders and a count of 20, `end` is 25.
    const std::size_t end = m_entries.size() + std::min(count, all.size() - m_entries.size());
    for (std::size_t fromBack = m_entries.size(); fromBack < end; ++fromBack) {
        if (!append(fromBack, all[all.size() - 1 - fromBack])) {
            return false;
        }
    }
    m_built = m_entries.size() == all.size();
    return m_built;
}

bool ReminderSearchIndex::append(std::size_t fromBack, const ReminderItem& item)
{
    const std::size_t start = m_text.size();
    const auto field = [&](std::string_view text) {
        m_text += text::toLower(text);
        m_text += '\0'; // a match never runs from one field into the next
    };
    field(item.title);
    field(item.notes);
    field(item.category);
    if (item.source.label) {
        field(*item.source.label);
    }
    if (m_text.size() >= kGone) {
        clear(); // beyond 4 GB of text the searches read the reminders themselves
        // Set after clear(), which resets it. From here extend() returns true at once and put()
        // and remove() do nothing.
        m_tooLarge = true;
        return false;
    }
    if (fromBack == m_entries.size()) {
        m_entries.emplace_back();
    }
    m_entries[fromBack] = {std::uint32_t(start), std::uint32_t(m_text.size() - start)};
    // The text was just added at the buffer's end, so pushing here keeps the stretches sorted by
    // start even when an old place gets new text.
    m_stretches.push_back({std::uint32_t(start), std::uint32_t(fromBack)});
    return true;
}

void ReminderSearchIndex::retire(const Entry& entry)
{
    std::memset(m_text.data() + entry.start, 0, entry.length);
    // Starts never repeat, because append() adds at least three separators each time, so the
    // binary search finds the one stretch of this entry.
    const auto it = std::lower_bound(
        m_stretches.begin(), m_stretches.end(), entry.start, [](const Stretch& s, auto at) { return s.start < at; });
    if (it != m_stretches.end() && it->start == entry.start) {
        it->fromBack = kGone;
    }
    m_retired += entry.length;
}

void ReminderSearchIndex::put(std::size_t fromBack, const ReminderItem& item)
{
    if (!m_built || fromBack > m_entries.size()) {
        return;
    }
    if (fromBack < m_entries.size()) {
        // Must come before append(), which overwrites the start and length needed to blank the old
        // text.
        retire(m_entries[fromBack]);
    }
    if (append(fromBack, item)) {
        compactWhenSparse();
    }
}

void ReminderSearchIndex::remove(const std::vector<std::size_t>& fromBack)
{
    if (!m_built || fromBack.empty()) {
        return;
    }
    if (fromBack.back() >= m_entries.size()) {
        clear();
        return;
    }
    for (const std::size_t at : fromBack) {
        retire(m_entries[at]);
    }
    std::size_t kept = 0;
    for (std::size_t at = 0, next = 0; at < m_entries.size(); ++at) {
        if (next < fromBack.size() && fromBack[next] == at) {
            ++next;
        } else {
            m_entries[kept++] = m_entries[at];
        }
    }
    m_entries.resize(kept);
    // Each live stretch moves down by the number of removed places below it. Taking {1, 3} out of
    // five entries turns place 2 into 1 and place 4 into 2, the same places the loop above gave
    // the entries.
    for (Stretch& s : m_stretches) {
        if (s.fromBack != kGone) {
            s.fromBack -=
                std::uint32_t(std::lower_bound(fromBack.begin(), fromBack.end(), s.fromBack) - fromBack.begin());
        }
    }
    compactWhenSparse();
}

void ReminderSearchIndex::compactWhenSparse()
{
    // Copying waits for at least 4096 blanked bytes that are also half the buffer: with 10000
    // bytes it runs at 5000 retired, not at 4999.
    if (!m_built || m_retired < 4096 || m_retired * 2 < m_text.size()) {
        return;
    }
    std::string text;
    text.reserve(m_text.size() - m_retired);
    m_stretches.clear();
    // Copying by place leaves m_stretches sorted by start again, without the retired ones.
    for (std::size_t fromBack = 0; fromBack < m_entries.size(); ++fromBack) {
        Entry& e = m_entries[fromBack];
        const auto start = std::uint32_t(text.size());
        text.append(m_text, e.start, e.length);
        e.start = start;
        m_stretches.push_back({start, std::uint32_t(fromBack)});
    }
    m_text = std::move(text);
    m_retired = 0;
}

bool ReminderSearchIndex::matches(std::size_t fromBack, std::string_view query) const
{
    if (query.empty()) {
        return true;
    }
    const Entry& e = m_entries[fromBack];
    return findFrom(std::string_view(m_text).substr(e.start, e.length), query, 0) != std::string_view::npos;
}

std::vector<char> ReminderSearchIndex::matchAll(std::string_view query) const
{
    std::vector<char> found(m_entries.size(), query.empty() ? 1 : 0);
    if (query.empty()) {
        return found;
    }
    const std::string_view text(m_text);
    std::size_t stretch = 0;
    std::size_t at = 0;
    while ((at = findFrom(text, query, at)) != std::string_view::npos) {
        // The matches come in the buffer's order, as the stretches do.
        while (stretch + 1 < m_stretches.size() && m_stretches[stretch + 1].start <= at) {
            ++stretch;
        }
        if (m_stretches[stretch].fromBack != kGone) {
            found[m_stretches[stretch].fromBack] = 1;
        }
        // One match is enough: on to the next reminder's text.
        at = stretch + 1 < m_stretches.size() ? m_stretches[stretch + 1].start : text.size();
    }
    return found;
}

} // namespace tavrix
