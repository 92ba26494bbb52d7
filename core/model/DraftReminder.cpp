/*
 * Turns a draft into a new open reminder: the text is cleaned, the remaining fields are carried
 * over, and the overload without an argument supplies the current instant.
 */
#include "core/model/DraftReminder.h"

#include "core/model/Categories.h"
#include "core/text/Text.h"

namespace tavrix {

ReminderItem DraftReminder::toReminderItem(Instant now) const
{
    ReminderItem item;
    // The draft's own id is not used, so converting one draft twice gives two distinct reminders.
    item.id = Uuid::random();
    item.title = text::trim(title);
    item.notes = text::trim(notes);
    item.dueDate = dueDate;
    item.hasTime = hasTime;
    item.priority = priority;
    item.isCompleted = false;
    item.completedAt = std::nullopt;
    item.createdAt = now;
    item.category = category.empty() ? std::string(kDefaultCategory) : category;
    item.source = source;
    item.repeatRule = repeatRule;
    return item;
}

ReminderItem DraftReminder::toReminderItem() const
{
    return toReminderItem(currentInstant());
}

} // namespace tavrix
