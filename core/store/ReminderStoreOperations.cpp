// The operations of the store on reminders, imports and linked conversations.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "core/model/StoredForm.h"
#include "core/notifications/ReminderNotifier.h"
#include "core/parser/LocalReminderParser.h"
#include "core/store/Fingerprint.h"
#include "core/store/ReminderStore.h"
#include "core/text/Text.h"

namespace tavrix {

namespace {

constexpr std::string_view kDateOutOfRange = "日期超出可保存的范围（0 年至 32767 年）";

// Text as the file holds it: the writer would put U+FFFD for ill-formed bytes anyway, and what
// is kept must read back the same.
void makeWellFormed(ReminderItem& r)
{
    for (std::string* s : {&r.title, &r.notes, &r.category}) {
        *s = text::toValidUtf8(*s);
    }
    // An absent optional stays absent. It is not turned into an empty string, so "no label" and
    // "empty label" remain different values.
    for (std::optional<std::string>* s : {&r.source.label, &r.source.chatId, &r.source.appName}) {
        if (*s) {
            **s = text::toValidUtf8(**s);
        }
    }
}

// Takes the reminders that `removes` picks out of `list`, keeping the order of the others, and
// says where each was.
template <class Predicate> ReminderStore::Removal takeOut(std::vector<ReminderItem>& list, Predicate removes)
{
    // One pass closes the gaps in place, so the cost is linear however many reminders go. Taking B
    // and C out of A, B, C, D gives the entries (B, 1, previous A, next D) and (C, 2, previous A,
    // next D): the neighbours are reminders that stayed, never other removed ones.
    ReminderStore::Removal removal;
    std::size_t kept = 0;
    std::size_t unplaced = 0; // the first entry that no kept reminder follows yet
    std::optional<Uuid> previous;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (removes(list[i])) {
            removal.entries.push_back({std::move(list[i]), i, previous, std::nullopt});
            continue;
        }
        // This kept reminder is the nearest follower of each entry still waiting for one.
        // `unplaced` only moves forward, so an entry gets its `next` once; entries after the last
        // kept reminder keep none, which means the end of the list.
        for (; unplaced < removal.entries.size(); ++unplaced) {
            removal.entries[unplaced].next = list[i].id;
        }
        // Read before the move below, which may leave list[i] without its contents.
        previous = list[i].id;
        if (kept != i) {
            list[kept] = std::move(list[i]);
        }
        ++kept;
    }
    // What lies behind `kept` has been moved from, either into the removal or further forward, and
    // is dropped here.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
    return removal;
}

ReminderStore::RemindersChange addedAtFront(std::size_t count)
{
    ReminderStore::RemindersChange change;
    change.added = count;
    return change;
}

// Copies the earlier state, so it has to be called before the reminder is overwritten. `place`
// must be the index after the whole change; a caller that also inserts at the front has to shift
// it.
ReminderStore::RemindersChange changedAt(std::size_t place, const ReminderItem& before)
{
    ReminderStore::RemindersChange change;
    change.changed.emplace_back(place, before);
    return change;
}

// What taking out `removal` did to the list (its entries are in ascending order of place).
ReminderStore::RemindersChange removedChange(const ReminderStore::Removal& removal)
{
    // The items are copied because the caller still hands the removal on for a later undo. The
    // positions are the indices before the removal, as RemindersChange::removed expects.
    ReminderStore::RemindersChange change;
    change.removed.reserve(removal.entries.size());
    for (const auto& entry : removal.entries) {
        change.removed.emplace_back(entry.position, entry.item);
    }
    return change;
}

} // namespace

std::string ReminderStore::refusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::emptyTitle:
        return "标题为空，未添加";
    case Refusal::dateOutOfRange:
        return std::string(kDateOutOfRange) + "，未添加";
    }
    // Reached only with a value outside the enumeration; the switch covers both named refusals.
    return "未添加";
}

// The pointer goes straight into m_reminders, so an insertion or removal invalidates it. Callers
// finish with it, or copy what they need, before the list can change.
ReminderItem* ReminderStore::find(const Uuid& id)
{
    const auto place = placeOf(id);
    return place ? &m_reminders[*place] : nullptr;
}

// A refusal is visible only in the returned item: its title is empty or its dates are not
// storable. addQuickInput tests exactly these two, in the same order, to tell why nothing was
// kept.
ReminderItem ReminderStore::add(ReminderItem item)
{
    makeWellFormed(item);
    item.title = text::trim(item.title);
    if (item.title.empty()) {
        return item;
    }
    if (!hasStorableDates(item)) {
        showToast(refusalText(Refusal::dateOutOfRange) + "：" + item.title, ToastKind::failure);
        return item;
    }
    m_reminders.insert(m_reminders.begin(), item);
    notifyReminders(addedAtFront(1));
    // The list is told first, so an observer of the selection already finds the new reminder under
    // this id.
    m_selectedReminderId = item.id;
    notify(Change::selectedReminderId);
    saveReminders();
    // Runs whether or not the save succeeded, because the state in memory stays authoritative
    // after a failed write.
    m_notifier->schedule(item, m_settings.defaultReminderHour, m_settings.notificationsEnabled);
    return item;
}

// Passing content equal to what is stored still notifies, saves and returns true; only an unknown
// id or a refused date returns false.
bool ReminderStore::update(const ReminderItem& item)
{
    ReminderItem* existing = find(item.id);
    if (!existing) {
        return false;
    }
    ReminderItem changed = item;
    makeWellFormed(changed);
    if (!hasStorableDates(changed)) {
        showToast(std::string(kDateOutOfRange) + "，未保存修改：" + changed.title, ToastKind::failure);
        return false;
    }
    // A change of content is dated, unless the caller dated it.
    if (changed.modifiedAt == existing->modifiedAt && isStorableDate(now())) {
        // The old state is given the new modifiedAt, so the comparison sees only differences in
        // the other fields. An edited title gets the current time, while an identical item keeps
        // its date. A caller that passes a different modifiedAt never gets here, and its date is
        // kept.
        ReminderItem before = *existing;
        before.modifiedAt = changed.modifiedAt;
        if (!(before == changed)) {
            changed.modifiedAt = now();
        }
    }
    // Taken while the old state is still in place. The list is contiguous, so the pointer
    // difference is the index.
    RemindersChange change = changedAt(std::size_t(existing - m_reminders.data()), *existing);
    *existing = changed;
    notifyReminders(std::move(change));
    saveReminders();
    m_notifier->schedule(changed, m_settings.defaultReminderHour, m_settings.notificationsEnabled);
    return true;
}

// Takes out each reminder with this id, whereas find() yields only the first. An unknown id still
// notifies and saves, and returns a removal without entries.
ReminderStore::Removal ReminderStore::deleteReminder(const Uuid& id)
{
    Removal removal = takeOut(m_reminders, [&](const ReminderItem& r) { return r.id == id; });
    notifyReminders(removedChange(removal));
    if (m_selectedReminderId == id) {
        m_selectedReminderId.reset();
        notify(Change::selectedReminderId);
        // The selection is recorded only when something was really taken out, so that a restore
        // does not select an id it has not put back.
        if (!removal.entries.empty()) {
            removal.selection = id;
        }
    }
    m_notifier->cancel(id);
    saveReminders();
    return removal;
}

void ReminderStore::toggleComplete(const Uuid& id)
{
    ReminderItem* item = find(id);
    if (!item) {
        return;
    }
    // Read once, so that completedAt, modifiedAt and the creation time of the next occurrence are
    // the same instant.
    const Instant t = now();
    // Completing must write `t` into completedAt, so it is refused when the file cannot hold that
    // date. Reopening needs no such date and goes ahead; it then just leaves modifiedAt as it was.
    if (!item->isCompleted && !isStorableDate(t)) {
        showToast("系统时间超出可保存的范围（0 年至 32767 年），未标记完成：" + item->title, ToastKind::failure);
        return;
    }
    RemindersChange change = changedAt(std::size_t(item - m_reminders.data()), *item);
    item->isCompleted = !item->isCompleted;
    if (isStorableDate(t)) {
        item->modifiedAt = t;
    }
    if (item->isCompleted) {
        item->completedAt = t;
        m_notifier->cancel(id);
        if (item->repeatRule != RepeatRule::none && item->dueDate) {
            // The next date is worked out from the old due date, not from the moment of
            // completion, so completing late does not shift the rhythm of the repetition.
            if (const auto next = nextDate(item->repeatRule, *item->dueDate, calendar())) {
                // Copied after the item was marked completed, so the completion has to be undone
                // in the copy. It needs an id of its own because the completed reminder stays in
                // the list under the old one.
                ReminderItem occurrence = *item;
                occurrence.id = Uuid::random();
                occurrence.isCompleted = false;
                occurrence.completedAt.reset();
                occurrence.dueDate = *next;
                occurrence.createdAt = t;
                occurrence.modifiedAt.reset();
                if (hasStorableDates(occurrence)) {
                    m_reminders.insert(m_reminders.begin(), occurrence); // `item` is not used after this
                    change.added = 1;
                    // The insertion moves the completed reminder back by one: completed at index
                    // 4, it is now at 5 with its successor at 0. The change names the place after
                    // the insertion, so the recorded index must follow.
                    ++change.changed.front().first;
                    m_notifier->schedule(occurrence, m_settings.defaultReminderHour, m_settings.notificationsEnabled);
                } else {
                    // The completion itself went through and only the repetition ends, so this
                    // toast is not of the failure kind.
                    showToast("下一次的" + std::string(kDateOutOfRange) + "，不再重复：" + occurrence.title);
                }
            }
        }
    } else {
        item->completedAt.reset();
        m_notifier->schedule(*item, m_settings.defaultReminderHour, m_settings.notificationsEnabled);
    }
    // Told once, after both the completion and the insertion, so that observers do not see the
    // completed reminder without its successor.
    notifyReminders(std::move(change));
    saveReminders();
}

bool ReminderStore::snooze(const Uuid& id, double seconds)
{
    ReminderItem* item = find(id);
    if (!item) {
        return false;
    }
    const Instant t = now();
    // With 600 seconds and a current time of 10:00, a reminder due at 09:00 moves to 10:10 and one
    // due at 12:00 moves to 12:10. One without a due date counts from now and also gets 10:10.
    const Instant base = std::max(item->dueDate.value_or(t), t);
    // NaN and infinity count as zero, and other values are held within 1e12 seconds either way
    // before the conversion to the clock's duration. Whether the resulting date can be kept is
    // decided separately below.
    const auto delta = std::chrono::duration_cast<Instant::duration>(
        std::chrono::duration<double>(std::isfinite(seconds) ? std::clamp(seconds, -1e12, 1e12) : 0.0));
    if (!isStorableDate(base + delta)) {
        showToast("推迟后的" + std::string(kDateOutOfRange) + "，未推迟：" + item->title, ToastKind::failure);
        return false;
    }
    RemindersChange change = changedAt(std::size_t(item - m_reminders.data()), *item);
    item->dueDate = base + delta;
    // The new due date is an exact moment, even if the reminder had only a day before.
    item->hasTime = true;
    item->isCompleted = false;
    if (isStorableDate(t)) {
        item->modifiedAt = t;
    }
    // A copy, because `item` points into the list and an observer told next may change that list.
    const ReminderItem changed = *item;
    notifyReminders(std::move(change));
    const bool saved = saveReminders();
    m_notifier->schedule(changed, m_settings.defaultReminderHour, m_settings.notificationsEnabled);
    // A failed save has put its own message in the toast, and this one would replace it. The
    // return value is true either way, since the reminder did change in memory.
    if (saved) {
        showToast("已推迟提醒：" + changed.title);
    }
    return true;
}

ReminderStore::Removal ReminderStore::clearCompleted()
{
    Removal removal = takeOut(m_reminders, [](const ReminderItem& r) { return r.isCompleted; });
    notifyReminders(removedChange(removal));
    for (const auto& entry : removal.entries) {
        m_notifier->cancel(entry.item.id);
    }
    // The toast gives the number removed, including 0 when nothing was completed; after a failed
    // save the failure stays visible instead.
    if (saveReminders()) {
        showToast("已清理 " + std::to_string(removal.entries.size()) + " 条已完成事项");
    }
    return removal;
}

void ReminderStore::restoreReminders(const Removal& removal)
{
    std::unordered_set<Uuid> present;
    present.reserve(m_reminders.size());
    for (const auto& r : m_reminders) {
        present.insert(r.id);
    }
    // Each goes back before the reminder that followed it, at the end when none did, after the
    // one before it when the follower is gone, or else at its old index.
    std::unordered_map<Uuid, std::vector<const ReminderItem*>> before;
    // These groups hold pointers into `removal`, not into m_reminders, so they stay valid while
    // the list is taken apart and replaced below.
    std::unordered_map<Uuid, std::vector<const ReminderItem*>> after;
    std::vector<const ReminderItem*> atEnd;
    std::vector<const Removal::Entry*> atIndex;
    std::vector<const ReminderItem*> restored;
    // Neighbours are looked up in the list as it is now. If B and C were taken from A, B, C, D,
    // both go before D in that order; if D has gone since, both go after A; if A has gone too,
    // they return to indices 1 and 2.
    for (const auto& entry : removal.entries) {
        if (present.contains(entry.item.id)) {
            continue;
        }
        // Tested before the previous neighbour: what was last goes to the very end, even behind
        // reminders that were appended in the meantime.
        if (!entry.next) {
            atEnd.push_back(&entry.item);
        } else if (present.contains(*entry.next)) {
            before[*entry.next].push_back(&entry.item);
        } else if (entry.previous && present.contains(*entry.previous)) {
            after[*entry.previous].push_back(&entry.item);
        } else {
            atIndex.push_back(&entry);
        }
        restored.push_back(&entry.item);
    }
    // When each entry is back in the list already, or there were none, nothing is notified,
    // scheduled or saved.
    if (restored.empty()) {
        return;
    }
    // Once each, should an id be in the list twice.
    const auto putBack = [](std::vector<ReminderItem>& out, auto& groups, const Uuid& id) {
        if (const auto it = groups.find(id); it != groups.end()) {
            for (const ReminderItem* back : it->second) {
                out.push_back(*back);
            }
            groups.erase(it);
        }
    };
    std::vector<ReminderItem> items;
    items.reserve(m_reminders.size() + restored.size());
    for (auto& r : m_reminders) {
        putBack(items, before, r.id);
        // Kept aside because the reminder is moved away before its id is needed for the group that
        // follows it.
        const Uuid id = r.id;
        items.push_back(std::move(r));
        putBack(items, after, id);
    }
    for (const ReminderItem* back : atEnd) {
        items.push_back(*back);
    }
    if (!atIndex.empty()) {
        // In list order, so each old index counts the ones put back before it; one pass.
        std::vector<ReminderItem> merged;
        merged.reserve(items.size() + atIndex.size());
        std::size_t next = 0;
        // Each entry waits until the merged list has reached its old index. With X, Y, Z in the
        // list and entries for 1 and 2, the result is X, first entry, second entry, Y, Z. An index
        // beyond the end of a list that has become shorter puts the entry last.
        for (const Removal::Entry* entry : atIndex) {
            while (merged.size() < entry->position && next < items.size()) {
                merged.push_back(std::move(items[next++]));
            }
            merged.push_back(entry->item);
        }
        std::move(items.begin() + static_cast<std::ptrdiff_t>(next), items.end(), std::back_inserter(merged));
        items = std::move(merged);
    }
    m_reminders = std::move(items);
    // Told without a description, so observers read the list afresh: the restored reminders may
    // land anywhere, which RemindersChange has no way to express.
    notify(Change::reminders);
    if (removal.selection && !m_selectedReminderId) {
        m_selectedReminderId = removal.selection;
        notify(Change::selectedReminderId);
    }
    for (const ReminderItem* back : restored) {
        m_notifier->schedule(*back, m_settings.defaultReminderHour, m_settings.notificationsEnabled);
    }
    saveReminders();
}

tl::expected<ReminderItem, ReminderStore::Refusal> ReminderStore::addQuickInput(std::string_view input)
{
    const std::string trimmed = text::trim(input);
    if (trimmed.empty()) {
        return tl::make_unexpected(Refusal::emptyTitle);
    }
    const Instant t = now();
    const DraftReminder draft = LocalReminderParser::parseQuickSingleInput(
        trimmed, t, m_settings.defaultReminderHour, ReminderSource::manual(), calendar());
    // add() does the storing, selecting, saving and scheduling; the checks after it only read the
    // outcome from the item it returns.
    const ReminderItem stored = add(draft.toReminderItem(t));
    if (stored.title.empty()) {
        return tl::make_unexpected(Refusal::emptyTitle);
    }
    if (!hasStorableDates(stored)) {
        return tl::make_unexpected(Refusal::dateOutOfRange); // and the toast says so
    }
    // add() does not report whether its save worked, so the file's state is asked instead. A
    // confirmation after a failed save would hide the failure toast.
    if (!m_remindersFile.unsaved) {
        showToast("已添加提醒：" + stored.title);
    }
    return stored;
}

int ReminderStore::addDrafts(const std::vector<DraftReminder>& drafts, bool deduplicateAgainstExisting)
{
    const Instant t = now();
    // Lower-cased titles of the open reminders, as stored; grows with the batch.
    std::unordered_set<std::string> openTitles;
    if (deduplicateAgainstExisting) {
        for (const auto& r : m_reminders) {
            if (!r.isCompleted) {
                openTitles.insert(text::toLower(r.title));
            }
        }
    }
    std::vector<ReminderItem> added;
    int refused = 0;
    for (const auto& draft : drafts) {
        if (!draft.isSelected) {
            continue;
        }
        const std::string title = text::trim(draft.title);
        if (title.empty()) {
            continue;
        }
        const std::string fingerprint = draftFingerprint(draft);
        const std::string lowered = text::toLower(title);
        // Both sets grow inside the loop, so duplicates within the batch are caught too: of "Buy
        // milk" and "buy milk" only the first is added. Without the flag both are.
        if (deduplicateAgainstExisting &&
            (m_importedFingerprints.contains(fingerprint) || openTitles.contains(lowered))) {
            continue;
        }
        ReminderItem item = draft.toReminderItem(t);
        makeWellFormed(item);
        if (!hasStorableDates(item)) {
            ++refused;
            continue;
        }
        // Recorded only after the date check, so a refused draft is not remembered as imported. It
        // is recorded without the flag as well, so that a later deduplicating import recognises
        // the draft.
        m_importedFingerprints.insert(fingerprint);
        if (deduplicateAgainstExisting) {
            openTitles.insert(text::toLower(item.title));
        }
        added.push_back(std::move(item));
    }
    const std::string refusedText =
        refused > 0 ? std::to_string(refused) + " 条的" + std::string(kDateOutOfRange) + "，未添加" : "";
    // If the rest were only duplicates, unselected or untitled, this ends silently; the toast
    // appears only when a date was refused.
    if (added.empty()) {
        if (refused > 0) {
            showToast(refusedText, ToastKind::failure);
        }
        return 0;
    }
    // Each one at the front: the last draft ends up first. One insertion for all of them, so that
    // a large batch into a large list stays linear.
    m_reminders.insert(
        m_reminders.begin(), std::make_move_iterator(added.rbegin()), std::make_move_iterator(added.rend()));
    // Reads the items from the list because those in `added` have been moved from. It runs before
    // the notification, while the new ones are certain to be at indices 0 to size - 1.
    for (std::size_t i = 0; i < added.size(); ++i) {
        m_notifier->schedule(m_reminders[i], m_settings.defaultReminderHour, m_settings.notificationsEnabled);
    }
    notifyReminders(addedAtFront(added.size()));
    const bool saved = saveReminders();
    // The fingerprints' save comes first in the condition so that it runs even when saving the
    // reminders failed; the other way round it would be skipped.
    if (saveImportedFingerprints() && saved) {
        showToast("成功添加 " + std::to_string(added.size()) + " 条提醒事项" + (refused > 0 ? "，" + refusedText : ""));
    }
    return static_cast<int>(added.size());
}

int ReminderStore::addReminders(std::vector<ReminderItem> items)
{
    // What the file could not hold is left out, as the operations do.
    std::erase_if(items, [](ReminderItem& r) {
        // The predicate also cleans up the items it keeps, so the title is tested in its trimmed
        // form and the survivors are ready to store.
        r.title = text::trim(r.title);
        makeWellFormed(r);
        return r.title.empty() || !hasStorableDates(r);
    });
    if (items.empty()) {
        return 0;
    }
    const std::size_t count = items.size();
    // Inserted in the given order, so the first item ends up first, unlike addDrafts, which
    // reverses its batch.
    m_reminders.insert(
        m_reminders.begin(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    for (std::size_t i = 0; i < count; ++i) {
        m_notifier->schedule(m_reminders[i], m_settings.defaultReminderHour, m_settings.notificationsEnabled);
    }
    notifyReminders(addedAtFront(count));
    if (saveReminders()) {
        showToast("成功添加 " + std::to_string(count) + " 条提醒事项");
    }
    return static_cast<int>(count);
}

std::vector<Uuid> ReminderStore::applySynced(const std::vector<SyncedChange>& changes)
{
    std::unordered_map<std::string, std::size_t> at;
    at.reserve(m_reminders.size());
    // Removals and insertions wait until after the loop, so these indices, and the pointers made
    // from them, stay valid while changes are applied. For an id held twice, emplace keeps the
    // first place.
    for (std::size_t i = 0; i < m_reminders.size(); ++i) {
        at.emplace(m_reminders[i].id.toString(), i);
    }
    std::vector<Uuid> applied;
    std::vector<ReminderItem> added;
    std::unordered_set<std::string> removed;
    for (const SyncedChange& c : changes) {
        const auto it = at.find(c.id.toString());
        // A reminder removed earlier in this batch is still in the list but counts as absent, so a
        // later change for the same id is judged against its removal.
        ReminderItem* current = it == at.end() || removed.contains(it->first) ? nullptr : &m_reminders[it->second];
        // Only over the state the sync saw: a change made here meanwhile wins.
        const bool asSeen = current ? c.before && *c.before == *current : !c.before;
        // A change passes when the reminder is here and equals `before`, or when it is absent and
        // `before` is empty. Edited here, deleted here or newly present here, it is skipped and
        // its id is not returned.
        if (!asSeen) {
            continue;
        }
        // When the reminder is absent on both sides there is nothing to do, yet the id counts as
        // applied because the wanted state is already reached.
        if (!c.after) {
            if (current) {
                removed.insert(it->first);
                m_notifier->cancel(c.id);
            }
            applied.push_back(c.id);
            continue;
        }
        ReminderItem item = *c.after;
        item.id = c.id;
        makeWellFormed(item);
        // An item the store could not keep is passed over, and its id is left out of the result so
        // that the caller can tell.
        if (item.title.empty() || !hasStorableDates(item)) {
            continue;
        }
        if (current) {
            *current = std::move(item);
            m_notifier->schedule(*current, m_settings.defaultReminderHour, m_settings.notificationsEnabled);
        } else {
            added.push_back(std::move(item));
        }
        applied.push_back(c.id);
    }
    if (applied.empty()) {
        return applied;
    }
    if (!removed.empty()) {
        std::erase_if(m_reminders, [&](const ReminderItem& r) { return removed.contains(r.id.toString()); });
        // By now the list no longer holds the reminder, so the selection is cleared rather than
        // left pointing at a missing id.
        if (m_selectedReminderId && removed.contains(m_selectedReminderId->toString())) {
            m_selectedReminderId.reset();
            notify(Change::selectedReminderId);
        }
    }
    m_reminders.insert(
        m_reminders.begin(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    for (std::size_t i = 0; i < added.size(); ++i) {
        m_notifier->schedule(m_reminders[i], m_settings.defaultReminderHour, m_settings.notificationsEnabled);
    }
    // Replacements, removals and additions are told together as one undescribed change, after
    // which observers read the whole list again.
    notify(Change::reminders);
    if (!saveReminders()) {
        return {};
    }
    return applied;
}

// ---- smart lists ------------------------------------------------------------------------------

ReminderStore::Today::Today(const Calendar& cal, Instant t)
    : now(t)
    , start(cal.startOfDay(t))
{
    const DateComponents c = cal.components(t);
    // The end is the start of the next day rather than 24 hours later, because a day with a clock
    // change lasts 23 or 25 hours. Noon is used to name that day since midnight itself may be
    // skipped or repeated. The day number may be one past the month's end, as in 32 January, and
    // makeDate has to carry it over.
    end = cal.startOfDay(cal.makeDate(c.year, c.month, c.day + 1, 12, 0));
}

// With `now` set to the start of the day, the overdue test in belongs() adds only what was due
// before today. The today list then comes to everything open and due before `end`, which is also
// what it holds at any later moment of that day.
ReminderStore::Today::Today(Instant dayStart, Instant dayEnd)
    : now(dayStart)
    , start(dayStart)
    , end(dayEnd)
{}

bool ReminderStore::belongs(const ReminderItem& r, SmartFilter filter, const Today& today) const
{
    switch (filter) {
    case SmartFilter::today:
        // Due on the current day, or before now.
        return !r.isCompleted && r.dueDate &&
               ((*r.dueDate >= today.start && *r.dueDate < today.end) || *r.dueDate < today.now);
    case SmartFilter::upcoming:
        return !r.isCompleted && r.dueDate.has_value();
    case SmartFilter::all:
        return !r.isCompleted;
    case SmartFilter::fromAI:
        // Takes in each source other than manual entry, so a new source kind falls into this list
        // unless it is excluded here.
        return !r.isCompleted && r.source.kind != ReminderSourceKind::manual;
    case SmartFilter::completed:
        return r.isCompleted;
    }
    return false;
}

std::vector<ReminderItem> ReminderStore::filteredReminders() const
{
    std::vector<ReminderItem> out;
    const auto items = filteredReminderPointers();
    out.reserve(items.size());
    for (const ReminderItem* r : items) {
        out.push_back(*r);
    }
    return out;
}

std::vector<const ReminderItem*> ReminderStore::filteredReminderPointers() const
{
    return filteredReminderPointers(m_selectedFilter, m_searchText);
}

std::vector<const ReminderItem*> ReminderStore::filteredReminderPointers(SmartFilter filter,
                                                                         std::string_view search) const
{
    const Calendar cal = calendar();
    // The time is read once for the whole list, so that an item cannot turn overdue between two
    // comparisons and upset the sort.
    const Instant t = now();
    const std::string query = text::toLower(text::trim(search));
    const auto matches = [&](const ReminderItem& r) { return matchesSearch(r, query); };

    // Sort keys, not reminders: the list is read on every change.
    struct Key
    {
        bool overdue;
        std::optional<Instant> due;
        int priority;
        Instant order; // createdAt, or for the completed list completedAt ?? createdAt
        const ReminderItem* item;
    };
    const Today today(cal, t);
    std::vector<Key> keys;
    keys.reserve(m_reminders.size());
    for (const auto& r : m_reminders) {
        if (belongs(r, filter, today) && matches(r)) {
            // A completed reminder without a completion date is ordered by its creation date
            // instead.
            const Instant order = filter == SmartFilter::completed ? r.completedAt.value_or(r.createdAt) : r.createdAt;
            keys.push_back({r.isOverdue(t), r.dueDate, rawValue(r.priority), order, &r});
        }
    }
    if (filter == SmartFilter::completed) {
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.order > b.order; });
    } else {
        // Overdue comes first, then dated before undated, earlier due dates, higher priority and
        // finally the newest. An undated reminder of high priority therefore still follows a dated
        // one of low priority. Full ties keep their order in the store.
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            if (a.overdue != b.overdue) {
                return a.overdue;
            }
            if (a.due.has_value() != b.due.has_value()) {
                return a.due.has_value();
            }
            if (a.due && *a.due != *b.due) {
                return *a.due < *b.due;
            }
            if (a.priority != b.priority) {
                return a.priority > b.priority;
            }
            return a.order > b.order;
        });
    }
    std::vector<const ReminderItem*> out;
    out.reserve(keys.size());
    for (const auto& k : keys) {
        out.push_back(k.item);
    }
    return out;
}

bool ReminderStore::matchesSearch(const ReminderItem& item, std::string_view query)
{
    if (query.empty()) {
        return true;
    }
    const auto has = [&](const std::string& field) { return text::containsLowered(field, query); };
    // Only these four texts are searched; the linked conversation's id and application name are
    // not.
    return has(item.title) || has(item.notes) || has(item.category) || (item.source.label && has(*item.source.label));
}

bool ReminderStore::listHolds(SmartFilter filter, std::string_view search, const ReminderItem& item) const
{
    const Today today(calendar(), now());
    return belongs(item, filter, today) && matchesSearch(item, text::toLower(text::trim(search)));
}

int ReminderStore::count(SmartFilter filter) const
{
    const Today today(calendar(), now());
    // Comparing both ends of the day renews the counts at midnight and also when a change of
    // calendar or time zone moves the boundaries. Within a day, followRemindersChange keeps them
    // current.
    if (!m_counts || m_counts->dayStart != today.start || m_counts->dayEnd != today.end) {
        // Each list of a day is the same all day long (今天 holds what is due before its end).
        const Today day(today.start, today.end);
        CountCache counts{today.start, today.end, {}};
        for (const auto& r : m_reminders) {
            for (const SmartFilter f : EnumCases<SmartFilter>::all) {
                // One reminder can count in several lists: an open one from a chat that is due
                // today adds to today, upcoming, all and fromAI. The enumerator serves as the
                // index, so its values must fit the five slots of the array.
                counts.counts[std::size_t(f)] += belongs(r, f, day) ? 1 : 0;
            }
        }
        m_counts = counts;
    }
    return m_counts->counts[std::size_t(filter)];
}

std::vector<ReminderItem> ReminderStore::activeRemindersForMenuBar() const
{
    const Instant t = now();
    std::vector<ReminderItem> out;
    for (const auto& r : m_reminders) {
        if (!r.isCompleted) {
            out.push_back(r);
        }
    }
    // The order is that of the main list but without priority: reminders due at the same instant
    // stay in store order, whatever their priority.
    std::stable_sort(out.begin(), out.end(), [t](const ReminderItem& a, const ReminderItem& b) {
        const bool ao = a.isOverdue(t);
        const bool bo = b.isOverdue(t);
        if (ao != bo) {
            return ao;
        }
        if (a.dueDate.has_value() != b.dueDate.has_value()) {
            return a.dueDate.has_value();
        }
        // The check above made sure that both or neither have a due date, so testing `a` is enough
        // to read `b` as well.
        if (a.dueDate) {
            return *a.dueDate < *b.dueDate;
        }
        return a.createdAt > b.createdAt;
    });
    return out;
}

int ReminderStore::urgentMenuBarCount() const
{
    // The today list also holds what is overdue from earlier days, so those reminders are part of
    // this number.
    return count(SmartFilter::today);
}

// ---- linked conversations ---------------------------------------------------------------------

bool ReminderStore::isWatched(std::string_view chatId) const
{
    return std::any_of(m_settings.watchedChats.begin(), m_settings.watchedChats.end(), [&](const WatchedAIChat& w) {
        return w.id == chatId;
    });
}

void ReminderStore::toggleWatchChat(const ChatLink& chat)
{
    auto& watched = m_settings.watchedChats;
    const auto it =
        std::find_if(watched.begin(), watched.end(), [&](const WatchedAIChat& w) { return w.id == chat.id; });
    // Remembered before the list changes, because erasing or inserting invalidates `it` and the
    // wording of the toast still depends on the answer.
    const bool unlinking = it != watched.end();
    if (unlinking) {
        watched.erase(it);
    } else {
        // The newest link goes first, and linking stamps the conversation with the current time.
        watched.insert(watched.begin(), WatchedAIChat{chat.id, chat.title, chat.appName, chat.filePath, now()});
    }
    notify(Change::settings);
    if (saveSettings()) {
        showToast(unlinking ? "已取消关联对话「" + chat.title + "」"
                            : "已关联对话「" + chat.title + "」，随时可一键同步新事项");
    }
}

void ReminderStore::markChatSynced(std::string_view chatId)
{
    auto& watched = m_settings.watchedChats;
    const auto it =
        std::find_if(watched.begin(), watched.end(), [&](const WatchedAIChat& w) { return w.id == chatId; });
    // A conversation that is no longer linked is ignored, without a notification or a save.
    if (it == watched.end()) {
        return;
    }
    it->lastSyncedAt = now();
    notify(Change::settings);
    saveSettings();
}

} // namespace tavrix
