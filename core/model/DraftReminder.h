#pragma once

#include <optional>
#include <string>

#include "core/model/ReminderItem.h"

namespace tavrix {

// An extracted candidate shown for review; never written to a file.
struct DraftReminder
{
    Uuid id;
    std::string title;
    std::string notes;
    std::optional<Instant> dueDate;
    bool hasTime = false;
    ReminderPriority priority = ReminderPriority::none;
    std::string category;
    ReminderSource source;
    RepeatRule repeatRule = RepeatRule::none;
    bool isSelected = true;

    // A new item with a fresh id, trimmed title and notes, created `now`; an empty category
    // becomes "默认".
    ReminderItem toReminderItem(Instant now) const;
    ReminderItem toReminderItem() const;

    friend bool operator==(const DraftReminder&, const DraftReminder&) = default;
};

} // namespace tavrix
