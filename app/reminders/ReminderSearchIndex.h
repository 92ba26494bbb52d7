#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/ReminderItem.h"

namespace tavrix {

// What the search reads of every reminder (title, notes, category, source label), lower-cased
// once and kept in one buffer: a search keystroke then reads that buffer front to back instead of
// lower-casing and visiting each reminder's fields, so it costs about a millisecond at 100 000
// reminders. Entries are kept by place from the back of the store's list, as the list model keeps
// its rows. A search means what ReminderStore::matchesSearch means by it.
class ReminderSearchIndex final
{
  public:
    // One entry per reminder of `all`, the last of it at place 0.
    void rebuild(const std::vector<ReminderItem>& all);
    // Or in slices after clear(): the next `count` entries of `all`. True once nothing is left to
    // do: all are in (built(): from then on the index follows edits and answers searches), or
    // their texts are beyond 4 GB (never built; the searches read the reminders themselves).
    bool extend(const std::vector<ReminderItem>& all, std::size_t count);
    void clear();
    bool built() const
    {
        return m_built;
    }
    std::size_t size() const
    {
        return m_entries.size();
    }

    // The reminder at `fromBack` is now `item`; at size() it is a new one.
    void put(std::size_t fromBack, const ReminderItem& item);
    // Takes the entries at `fromBack` (ascending) out: those above move down as many places.
    void remove(const std::vector<std::size_t>& fromBack);

    // Whether the reminder at `fromBack` matches `query` (trimmed and lower-cased).
    bool matches(std::size_t fromBack, std::string_view query) const;
    // For each place from the back, whether its reminder matches `query`.
    std::vector<char> matchAll(std::string_view query) const;

  private:
    struct Entry
    {
        std::uint32_t start = 0;
        std::uint32_t length = 0;
    };
    // Where a stretch of the buffer begins and whose it is (kGone once replaced or removed), in
    // the order of the buffer: a match found in the buffer is told to its reminder.
    struct Stretch
    {
        std::uint32_t start = 0;
        std::uint32_t fromBack = 0;
    };
    static constexpr std::uint32_t kGone = UINT32_MAX;

    bool append(std::size_t fromBack, const ReminderItem& item);
    // A stretch whose reminder is gone is blanked (no search holds a '\0'); once they make up
    // half the buffer, the live ones are copied together.
    void retire(const Entry& entry);
    void compactWhenSparse();

    std::string m_text;
    std::vector<Entry> m_entries;
    std::vector<Stretch> m_stretches;
    std::size_t m_retired = 0;
    bool m_built = false;
    bool m_tooLarge = false;
};

} // namespace tavrix
