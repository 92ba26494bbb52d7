/*
 * Decides what a sync has to do by comparing three views of each item: the local reminders, the
 * server's resources and the state S recorded by the last sync. hrefsToFetch comes first and needs
 * only the etags; once the caller has filled in the fetched bodies, plan returns the steps. A step
 * names the change for each side and the entry to record, and nothing is carried out here. Within
 * plan, known pairs come first, then new reminders claim matching server to-dos by UID, and the
 * to-dos left over become new reminders.
 */
#include "core/sync/SyncPlan.h"

#include <set>
#include <unordered_map>

namespace tavrix::sync {

namespace {

// Holds a reference and pointers into the PlanInput, so the input must outlive it and its list of
// reminders must not change meanwhile.
struct Context
{
    const PlanInput& in;
    std::unordered_map<std::string, const ReminderItem*> localById;
    std::set<std::string> pairedIds;   // local ids that S knows
    std::set<std::string> pairedHrefs; // remote hrefs that S pairs with a reminder

    const ReminderItem* local(const Uuid& id) const
    {
        const auto it = localById.find(id.toString());
        return it == localById.end() ? nullptr : it->second;
    }
    // Hashes are compared with those stored by recorded, so both have to go through this one
    // function and the same calendar.
    std::string hash(const ReminderItem& r) const
    {
        return contentHash(r, *in.calendar);
    }
    // The item passed must be the version both sides hold once the step is done. Its hash is what
    // the next run compares the local reminder with, so an older version would look like a fresh
    // edit.
    StateEntry
    recorded(const std::string& href, const std::string& etag, const std::string& uid, const ReminderItem& item) const
    {
        return StateEntry{href, etag, uid, item.id, hash(item), item.isCompleted};
    }
};

Context contextOf(const PlanInput& in)
{
    Context c{in, {}, {}, {}};
    c.localById.reserve(in.local->size());
    for (const ReminderItem& r : *in.local) {
        // If an id occurs twice, emplace keeps the first reminder.
        c.localById.emplace(r.id.toString(), &r);
    }
    for (const auto& [href, s] : *in.state) {
        // Entries without an id are ignored resources and pair nothing.
        if (s.id) {
            c.pairedIds.insert(s.id->toString());
            c.pairedHrefs.insert(href);
        }
    }
    return c;
}

const RemoteEntry* remoteAt(const PlanInput& in, const std::string& href)
{
    const auto it = in.remote->find(href);
    return it == in.remote->end() ? nullptr : &it->second;
}

// False also for a resource whose body was not fetched, so callers test the text separately before
// they treat false as "not a to-do".
bool isTodo(const RemoteEntry* r)
{
    return r && r->text && r->todo.kind == RemoteTodo::Kind::todo;
}

// Changed on both sides (or new on both) and saying different things: the later change wins for
// the whole item, a completion survives an older edit, and the loser is kept.
Step conflictStep(const Context& c,
                  const std::string& href,
                  const RemoteEntry& remote,
                  const ReminderItem& local,
                  bool completedBefore)
{
    const Calendar& cal = *c.in.calendar;
    // A reminder never modified counts from its creation; a server to-do without a modification
    // time gets the default Instant.
    const Instant localTime = local.modifiedAt.value_or(local.createdAt);
    const Instant remoteTime = remote.todo.reminder.modifiedAt.value_or(Instant{});
    // The comparison is strict, so with equal times the server's version wins.
    const bool localWins = localTime > remoteTime;
    // The server's version is built on the local item and keeps its id, so the pairing holds
    // whichever side wins.
    const ReminderItem theirs = downloaded(&local, remote.todo, local.id, cal);
    const ReminderItem& winner = localWins ? local : theirs;
    const ReminderItem& loser = localWins ? theirs : local;
    ReminderItem result = winner;
    // Example: S says open, the server completed the item at 10:00 and the title was edited here
    // at 10:05. The local edit wins, but the result takes over the completion and its time. If S
    // already said completed, an open winner means the item was reopened, and it stays open.
    if (!completedBefore && loser.isCompleted && !winner.isCompleted) {
        result.isCompleted = true;
        result.completedAt = loser.completedAt;
    }
    Step s;
    s.href = href;
    s.uid = remote.todo.uid;
    // The result is compared with each side on its own, because after a carried-over completion it
    // may differ from both and need a download as well as an upload.
    if (!sameContent(result, local, cal)) {
        s.local = LocalSide::Change{local.id, local, result};
        s.downloads = true;
    }
    if (!sameContent(result, remote.todo.reminder, cal)) {
        s.remote = Step::Remote::put;
        // Ties the upload to the version that was compared here.
        s.ifMatch = remote.etag;
        s.content = result;
        s.serverText = remote.text;
        s.serverMapped = remote.todo.reminder;
        s.uploads = true;
    }
    s.entry = c.recorded(href, remote.etag, remote.todo.uid, result);
    // When the result holds everything the loser said, nothing was lost and no conflict is
    // recorded.
    if (!sameContent(loser, result, cal)) {
        SyncConflict conflict;
        conflict.at = c.in.now;
        conflict.reminderId = local.id;
        conflict.title = result.title;
        conflict.lostSide = localWins ? "server" : "local";
        conflict.lost = loser;
        // The server's raw text is kept only when that side lost. The dereference needs a fetched
        // body, which the callers ensure by passing only entries that isTodo accepts.
        conflict.lostICalendar = localWins ? *remote.text : std::string();
        s.conflict = std::move(conflict);
    }
    return s;
}

// The same to-do on both sides, not in S (new on both, or a sync cut off before it recorded it).
Step meetingStep(const Context& c, const std::string& href, const RemoteEntry& remote, const ReminderItem& local)
{
    // Equal content needs no transfer, only the missing entry in S. Otherwise no earlier
    // completion is known, so completedBefore is false.
    if (sameContent(local, remote.todo.reminder, *c.in.calendar)) {
        Step s;
        s.href = href;
        s.entry = c.recorded(href, remote.etag, remote.todo.uid, local);
        return s;
    }
    return conflictStep(c, href, remote, local, /*completedBefore=*/false);
}

// Records the etag without an id, so the resource is neither fetched nor looked at again until its
// etag changes.
Step ignoredStep(const std::string& href, const RemoteEntry& remote)
{
    Step s;
    s.href = href;
    s.entry = StateEntry{href, remote.etag, remote.todo.uid, std::nullopt, {}, false};
    return s;
}

} // namespace

std::vector<std::string> hrefsToFetch(const PlanInput& in)
{
    const Context c = contextOf(in);
    std::vector<std::string> out;
    for (const auto& [href, remote] : *in.remote) {
        const auto s = in.state->find(href);
        // A resource that is new or has another etag must be read before anything can be decided
        // about it.
        if (s == in.state->end() || s->second.etag != remote.etag) {
            out.push_back(href);
            continue;
        }
        if (s->second.id) {
            const ReminderItem* local = c.local(*s->second.id);
            // Unchanged on the server but edited here: the body is still needed, because the
            // upload is written over the server's text. A reminder deleted here needs no body,
            // since its removal uses only the etag.
            if (local && c.hash(*local) != s->second.hash) {
                out.push_back(href);
            }
        }
    }
    return out;
}

std::vector<Step> plan(const PlanInput& in)
{
    const Context c = contextOf(in);
    const Calendar& cal = *in.calendar;
    std::vector<Step> steps;
    // Remote to-dos S does not pair with a reminder, by UID, for the reminders new here.
    std::map<std::string, std::string> unpairedByUid; // uid -> href
    std::set<std::string> metHrefs;

    for (const auto& [href, remote] : *in.remote) {
        const auto s = in.state->find(href);
        const bool paired = s != in.state->end() && s->second.id;
        if (paired) {
            continue;
        }
        if (s != in.state->end() && s->second.etag == remote.etag) {
            continue; // a known resource that is no reminder, unchanged
        }
        if (isTodo(&remote)) {
            // When two resources share a UID, emplace keeps the first href in map order.
            unpairedByUid.emplace(remote.todo.uid, href);
        } else if (remote.text) {
            // Reached only with a fetched body; a new resource without one gets no step and stays
            // unknown to S.
            steps.push_back(ignoredStep(href, remote));
        }
    }

    // Items S knows.
    for (const auto& [href, st] : *in.state) {
        const RemoteEntry* remote = remoteAt(in, href);
        if (!st.id) {
            // Nothing is paired, so when the resource disappears only the entry has to go.
            if (!remote) {
                Step s;
                s.href = href;
                s.forget = true;
                steps.push_back(std::move(s));
            }
            continue;
        }
        const ReminderItem* local = c.local(*st.id);
        // False when the resource is gone; that case is told by the null pointer.
        const bool remoteChanged = remote && remote->etag != st.etag;
        if (remoteChanged && !remote->text) {
            continue; // changed but not fetched: left for the next sync
        }
        // An unchanged resource counts as a to-do without its body, because the pairing in S shows
        // that it was one. Only a changed one is judged again.
        const bool remoteTodo = remote && (!remoteChanged || isTodo(remote));
        const bool localChanged = local && c.hash(*local) != st.hash;
        Step s;
        s.href = href;
        s.uid = st.uid;
        if (local && remoteTodo) {
            if (!localChanged && !remoteChanged) {
                continue;
            }
            if (!remoteChanged) {
                if (!remote->text) {
                    continue; // not fetched: nothing to rewrite over (the next sync does it)
                }
                s.remote = Step::Remote::put;
                s.ifMatch = remote->etag;
                s.content = *local;
                s.serverText = remote->text;
                s.serverMapped = remote->todo.reminder;
                s.entry = c.recorded(href, remote->etag, st.uid, *local);
                s.uploads = true;
            } else if (sameContent(*local, remote->todo.reminder, cal)) {
                s.entry = c.recorded(href, remote->etag, st.uid, *local);
            } else if (!localChanged) {
                ReminderItem after = downloaded(local, remote->todo, local->id, cal);
                s.local = LocalSide::Change{local->id, *local, after};
                s.entry = c.recorded(href, remote->etag, st.uid, after);
                s.downloads = true;
            } else {
                s = conflictStep(c, href, *remote, *local, st.completed);
            }
        } else if (local) {
            // Gone from the server, or no longer a to-do Tavrix keeps (cancelled).
            if (!localChanged) {
                // A change holds the reminder before and after: no "after" means deletion, and no
                // "before" means creation.
                s.local = LocalSide::Change{local->id, *local, std::nullopt};
                s.deletes = true;
                if (remote) {
                    // The resource still exists, so it is kept as an ignored entry; forgetting it
                    // would have it fetched again as unknown.
                    s.entry = StateEntry{href, remote->etag, st.uid, std::nullopt, {}, false};
                } else {
                    s.forget = true;
                }
            } else {
                // A deletion against an edit keeps the edited item.
                s.content = *local;
                s.uploads = true;
                if (remote) {
                    s.remote = Step::Remote::put;
                    s.ifMatch = remote->etag;
                    s.serverText = remote->text;
                } else {
                    s.remote = Step::Remote::create;
                }
                // The etag is left empty, as the one belonging to the new upload is not known when
                // planning.
                s.entry = c.recorded(href, {}, st.uid, *local);
            }
        } else if (remoteTodo) {
            // Deleted here. If the server's copy is unchanged it is removed too; if it was edited
            // meanwhile, the edit wins over the deletion and the reminder comes back under its old
            // id.
            if (!remoteChanged) {
                s.remote = Step::Remote::remove;
                s.ifMatch = remote->etag;
                s.forget = true;
                s.deletes = true;
            } else {
                ReminderItem after = downloaded(nullptr, remote->todo, *st.id, cal);
                s.local = LocalSide::Change{*st.id, std::nullopt, after};
                s.entry = c.recorded(href, remote->etag, st.uid, after);
                s.downloads = true;
            }
        } else {
            // The reminder is gone here and the server has no to-do for it either, so only S is
            // brought up to date.
            if (remote) {
                s.entry = StateEntry{href, remote->etag, remote->todo.uid, std::nullopt, {}, false};
            } else {
                s.forget = true;
            }
        }
        steps.push_back(std::move(s));
    }

    // Reminders new here: the same to-do on the server (by UID), or a new resource.
    for (const ReminderItem& r : *in.local) {
        if (c.pairedIds.contains(r.id.toString())) {
            continue;
        }
        auto match = unpairedByUid.find(r.id.toString());
        if (match == unpairedByUid.end()) {
            // UIDs are compared as written; ours are upper case, another client may lower them.
            for (auto it = unpairedByUid.begin(); it != unpairedByUid.end(); ++it) {
                const auto id = Uuid::parse(it->first);
                // Parsing makes the case of the letters irrelevant. The second test finds a
                // reminder whose calendarUID, not its id, is the UID on the server.
                if ((id && *id == r.id) || (r.calendarUID && *r.calendarUID == it->first)) {
                    match = it;
                    break;
                }
            }
        }
        // An href can be claimed once. A second reminder that matches it falls through and gets a
        // resource of its own.
        if (match != unpairedByUid.end() && !metHrefs.contains(match->second)) {
            metHrefs.insert(match->second);
            steps.push_back(meetingStep(c, match->second, in.remote->at(match->second), r));
            continue;
        }
        Step s;
        // The parts are joined without a separator, so calendarUrl has to end with a slash.
        s.href = in.calendarUrl + r.id.toString() + ".ics";
        s.uid = r.id.toString();
        s.remote = Step::Remote::create;
        s.content = r;
        s.entry = c.recorded(s.href, {}, s.uid, r);
        s.uploads = true;
        steps.push_back(std::move(s));
    }

    // To-dos new on the server.
    std::set<std::string> takenIds;
    for (const auto& [uid, href] : unpairedByUid) {
        if (metHrefs.contains(href)) {
            continue;
        }
        const RemoteEntry& remote = in.remote->at(href);
        Uuid id = remote.todo.reminder.id;
        // The id from the server is reused only if it is free: not nil, not held by a local
        // reminder, not paired in S and not given out earlier in this loop. The check against S
        // also covers reminders deleted here that local no longer finds. With a random id, the
        // pairing rests on the href and UID in the entry.
        if (id.isNil() || c.local(id) || c.pairedIds.contains(id.toString()) || takenIds.contains(id.toString())) {
            id = Uuid::random();
        }
        takenIds.insert(id.toString());
        ReminderItem after = downloaded(nullptr, remote.todo, id, cal);
        Step s;
        s.href = href;
        s.uid = uid;
        s.local = LocalSide::Change{id, std::nullopt, after};
        s.entry = c.recorded(href, remote.etag, uid, after);
        s.downloads = true;
        steps.push_back(std::move(s));
    }
    return steps;
}

} // namespace tavrix::sync
