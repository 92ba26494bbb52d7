// The plan alone: what one item on each side and in the last sync's record turn into.
#include <gtest/gtest.h>

#include "core/sync/SyncPlan.h"
#include "tests/support/TestSupport.h"

namespace tavrix::sync {
namespace {

const std::string kCalendarUrl = "http://127.0.0.1:5232/alice/tasks/";
// The file name is not the item's id, so an entry that kept its address can be told from one whose
// address was built from the id.
const std::string kHref = kCalendarUrl + "item.ics";
// The parse result is dereferenced without a check, before any test runs, so the text has to be a
// well-formed UUID.
const Uuid kId = *Uuid::parse("6F1C2B7A-3D4E-4F50-8A9B-0C1D2E3F4A5B");

Calendar shanghai()
{
    return *Calendar::inZone("Asia/Shanghai");
}

// Edit times are offsets in minutes from one fixed instant, so a row shows which side is later:
// minute(9) is 10:09 and beats minute(5) at 10:05.
Instant minute(int m)
{
    return test::at("2025-03-05T10:00:00+08:00") + std::chrono::minutes(m);
}

// The reminder as both sides had it after the last sync.
ReminderItem base()
{
    ReminderItem r;
    r.id = kId;
    r.title = "买牛奶";
    r.category = "默认";
    r.createdAt = minute(0);
    r.modifiedAt = minute(0);
    return r;
}

ReminderItem edited(const std::string& title, int at)
{
    ReminderItem r = base();
    r.title = title;
    r.modifiedAt = minute(at);
    return r;
}

ReminderItem completed(int at)
{
    ReminderItem r = base();
    r.isCompleted = true;
    r.completedAt = minute(at);
    r.modifiedAt = minute(at);
    return r;
}

// What the local list holds. The value changed means that the row's own local item is used, even
// where that item equals base(), as in some rows without a record.
enum class Here
{
    absent,
    asSynced,
    changed,
};

enum class There
{
    absent,
    asSynced,   // the ETag of the last sync
    changed,    // a new ETag, fetched
    notFetched, // a new ETag, its text not fetched
    cancelled,  // a new ETag: STATUS:CANCELLED
};

enum class Effect
{
    none,
    set,    // the reminder here becomes `expectTitle`
    remove, // the reminder here goes
};

// Designated initialisers must name members in declaration order, so moving a member here can stop
// the rows from compiling.
struct Row
{
    const char* name;
    Here here;
    ReminderItem local{};
    There there;
    ReminderItem remote{};
    bool recorded = true;    // the last sync left an entry for the item
    std::string remoteUid{}; // "" = the reminder's id as Tavrix writes it
    bool expectStep = true;  // false: the item is in step, or left for the next sync
    Step::Remote expectRemote = Step::Remote::none;
    Effect expectLocal = Effect::none;
    std::string expectTitle{}; // what both sides hold afterwards
    bool expectCompleted = false;
    std::string expectLost{}; // "local", "server", or "" for no conflict
    bool expectForget = false;
};

// Turns a row into the three inputs of plan(), all about the one address kHref. A side that is
// absent is an empty container, not an entry with a mark. The containers are handed over by
// pointer and stay alive until plan() has returned.
std::vector<Step> planned(const Row& row)
{
    const Calendar cal = shanghai();
    std::vector<ReminderItem> local;
    if (row.here == Here::asSynced) {
        local.push_back(base());
    } else if (row.here == Here::changed) {
        local.push_back(row.local);
    }
    std::map<std::string, RemoteEntry> remote;
    if (row.there != There::absent) {
        RemoteEntry e;
        // The inner quotes are part of an ETag in HTTP. The record below holds e1, so e1 here
        // reads as unchanged and e2 as changed since the last sync.
        e.etag = row.there == There::asSynced ? "\"e1\"" : "\"e2\"";
        if (row.there != There::notFetched) {
            e.text = "BEGIN:VCALENDAR\r\n...";
            e.todo.kind = row.there == There::cancelled ? RemoteTodo::Kind::cancelled : RemoteTodo::Kind::todo;
            e.todo.uid = row.remoteUid.empty() ? kId.toString() : row.remoteUid;
            e.todo.reminder = row.there == There::asSynced ? base() : row.remote;
        }
        remote.emplace(kHref, std::move(e));
    }
    std::map<std::string, StateEntry> state;
    if (row.recorded) {
        // The hash is that of base(), so a local item equal to base() counts as untouched, and one
        // with another title or a completion as edited. Without this entry the two sides can be
        // matched only by UID.
        state.emplace(kHref, StateEntry{kHref, "\"e1\"", kId.toString(), kId, contentHash(base(), cal), false});
    }
    PlanInput in;
    in.local = &local;
    in.remote = &remote;
    in.state = &state;
    in.calendarUrl = kCalendarUrl;
    in.calendar = &cal;
    in.now = minute(60);
    return plan(in);
}

// A row gives either no step or exactly one. No step differs from a step that moves nothing: edits
// alike on both sides, at minutes 5 and 7, write to neither side and report no conflict, yet the
// step is needed to bring the record up to date.
TEST(SyncPlan, EachCombinationOfBothSidesAndTheRecordGivesItsStep)
{
    using R = Step::Remote;
    // For completed(5) here against an edit at 9 there, the server's title wins and the local
    // version is reported lost, but the completion is merged in. The result equals neither side,
    // so the step has both a put and a local set. With completed(9) against an edit at 5 the
    // completion is itself the later version, and one write is enough.
    const std::vector<Row> rows = {
        {.name = "in step on both sides", .here = Here::asSynced, .there = There::asSynced, .expectStep = false},
        {.name = "edited here",
         .here = Here::changed,
         .local = edited("买豆浆", 5),
         .there = There::asSynced,
         .expectRemote = R::put,
         .expectTitle = "买豆浆"},
        {.name = "edited there",
         .here = Here::asSynced,
         .there = There::changed,
         .remote = edited("买豆浆", 5),
         .expectLocal = Effect::set,
         .expectTitle = "买豆浆"},
        {.name = "edited alike on both sides",
         .here = Here::changed,
         .local = edited("买豆浆", 5),
         .there = There::changed,
         .remote = edited("买豆浆", 7),
         .expectTitle = "买豆浆"},
        {.name = "edited on both sides, the later here",
         .here = Here::changed,
         .local = edited("这里的", 9),
         .there = There::changed,
         .remote = edited("那里的", 5),
         .expectRemote = R::put,
         .expectTitle = "这里的",
         .expectLost = "server"},
        {.name = "edited on both sides, the later there",
         .here = Here::changed,
         .local = edited("这里的", 5),
         .there = There::changed,
         .remote = edited("那里的", 9),
         .expectLocal = Effect::set,
         .expectTitle = "那里的",
         .expectLost = "local"},
        {.name = "completed here, an older edit there",
         .here = Here::changed,
         .local = completed(9),
         .there = There::changed,
         .remote = edited("那里的", 5),
         .expectRemote = R::put,
         .expectTitle = "买牛奶",
         .expectCompleted = true,
         .expectLost = "server"},
        {.name = "completed there, an older edit here",
         .here = Here::changed,
         .local = edited("这里的", 5),
         .there = There::changed,
         .remote = completed(9),
         .expectLocal = Effect::set,
         .expectTitle = "买牛奶",
         .expectCompleted = true,
         .expectLost = "local"},
        {.name = "completed here, a newer edit there: the edit wins, the completion stays",
         .here = Here::changed,
         .local = completed(5),
         .there = There::changed,
         .remote = edited("那里的", 9),
         .expectRemote = R::put,
         .expectLocal = Effect::set,
         .expectTitle = "那里的",
         .expectCompleted = true,
         .expectLost = "local"},
        {.name = "completed there, a newer edit here: the edit wins, the completion stays",
         .here = Here::changed,
         .local = edited("这里的", 9),
         .there = There::changed,
         .remote = completed(5),
         .expectRemote = R::put,
         .expectLocal = Effect::set,
         .expectTitle = "这里的",
         .expectCompleted = true,
         .expectLost = "server"},
        {.name = "deleted here",
         .here = Here::absent,
         .there = There::asSynced,
         .expectRemote = R::remove,
         .expectForget = true},
        {.name = "deleted there",
         .here = Here::asSynced,
         .there = There::absent,
         .expectLocal = Effect::remove,
         .expectForget = true},
        {.name = "deleted on both sides", .here = Here::absent, .there = There::absent, .expectForget = true},
        {.name = "deleted here, edited there: the edit comes back",
         .here = Here::absent,
         .there = There::changed,
         .remote = edited("那里的", 5),
         .expectLocal = Effect::set,
         .expectTitle = "那里的"},
        {.name = "deleted there, edited here: the edit goes back",
         .here = Here::changed,
         .local = edited("这里的", 5),
         .there = There::absent,
         .expectRemote = R::create,
         .expectTitle = "这里的"},
        {.name = "cancelled there, unchanged here: no longer a reminder",
         .here = Here::asSynced,
         .there = There::cancelled,
         .remote = edited("买牛奶", 5),
         .expectLocal = Effect::remove},
        {.name = "cancelled there, edited here: the edit is kept",
         .here = Here::changed,
         .local = edited("这里的", 5),
         .there = There::cancelled,
         .remote = edited("买牛奶", 3),
         .expectRemote = R::put,
         .expectTitle = "这里的"},
        {.name = "changed there, not fetched: left for the next sync",
         .here = Here::changed,
         .local = edited("这里的", 5),
         .there = There::notFetched,
         .expectStep = false},
        {.name = "new here",
         .here = Here::changed,
         .local = base(),
         .there = There::absent,
         .recorded = false,
         .expectRemote = R::create,
         .expectTitle = "买牛奶"},
        {.name = "new there",
         .here = Here::absent,
         .there = There::changed,
         .remote = edited("那里的", 5),
         .recorded = false,
         .expectLocal = Effect::set,
         .expectTitle = "那里的"},
        {.name = "record lost, alike on both sides: met by UID, nothing moves",
         .here = Here::changed,
         .local = base(),
         .there = There::changed,
         .remote = base(),
         .recorded = false,
         .expectTitle = "买牛奶"},
        {.name = "record lost, UID in lower case from another client: met, not doubled",
         .here = Here::changed,
         .local = base(),
         .there = There::changed,
         .remote = base(),
         .recorded = false,
         .remoteUid = "6f1c2b7a-3d4e-4f50-8a9b-0c1d2e3f4a5b",
         .expectTitle = "买牛奶"},
        {.name = "record lost, different on the sides: the later wins, the other is kept",
         .here = Here::changed,
         .local = edited("这里的", 9),
         .there = There::changed,
         .remote = edited("那里的", 5),
         .recorded = false,
         .expectRemote = R::put,
         .expectTitle = "这里的",
         .expectLost = "server"},
        {.name = "record lost, completed there: the completion is not undone",
         .here = Here::changed,
         .local = edited("这里的", 9),
         .there = There::changed,
         .remote = completed(5),
         .recorded = false,
         .expectRemote = R::put,
         .expectLocal = Effect::set,
         .expectTitle = "这里的",
         .expectCompleted = true,
         .expectLost = "server"},
    };
    const Calendar cal = shanghai();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Step> steps = planned(row);
        if (!row.expectStep) {
            EXPECT_TRUE(steps.empty());
            continue;
        }
        // Calling front() on an empty vector is undefined, so this has to be an ASSERT; a failure
        // also ends the test before the later rows.
        ASSERT_EQ(steps.size(), 1U);
        const Step& s = steps.front();
        EXPECT_EQ(s.remote, row.expectRemote);
        EXPECT_EQ(s.forget, row.expectForget);
        EXPECT_EQ(s.conflict ? s.conflict->lostSide : std::string(), row.expectLost);
        // A put or remove carries the ETag the plan was made from, which as If-Match lets a server
        // refuse the write if the item has changed since. A create has no earlier ETag to name and
        // is left out.
        if (s.remote == Step::Remote::put || s.remote == Step::Remote::remove) {
            EXPECT_EQ(s.ifMatch, row.there == There::asSynced ? "\"e1\"" : "\"e2\"");
        }
        if (s.remote == Step::Remote::put || s.remote == Step::Remote::create) {
            EXPECT_EQ(s.content.title, row.expectTitle);
            EXPECT_EQ(s.content.isCompleted, row.expectCompleted);
            EXPECT_EQ(s.content.id, kId);
            EXPECT_TRUE(s.uploads);
        }
        switch (row.expectLocal) {
        case Effect::none:
            EXPECT_FALSE(s.local);
            break;
        case Effect::remove:
            ASSERT_TRUE(s.local);
            EXPECT_FALSE(s.local->after);
            EXPECT_TRUE(s.deletes);
            break;
        case Effect::set:
            ASSERT_TRUE(s.local);
            ASSERT_TRUE(s.local->after);
            EXPECT_EQ(s.local->after->title, row.expectTitle);
            EXPECT_EQ(s.local->after->isCompleted, row.expectCompleted);
            EXPECT_TRUE(s.downloads);
            break;
        }
        if (s.local && row.here != Here::absent) {
            EXPECT_TRUE(s.local->before); // applied only over the reminder as the plan saw it
        }
        // Steps that forget the item leave no record to check. The row cancelled there and
        // unchanged here has no title because no reminder remains, so it is passed over too.
        if (!s.forget && !row.expectTitle.empty()) {
            // The record says what both sides now hold, so the next sync finds it in step.
            ReminderItem now = s.local && s.local->after ? *s.local->after : row.local;
            // If the step sets the local item, both sides end up with that version; otherwise the
            // local one is the result, so a row that expects a title without a local set must give
            // its local item.
            EXPECT_EQ(s.entry.hash, contentHash(now, cal));
            EXPECT_EQ(s.entry.id, std::optional<Uuid>(kId));
            // Only an item with neither a record nor a server entry gets an address built from its
            // id. The row deleted there and edited here is also a create, but its record still
            // holds the old address, so kHref is expected.
            const bool fresh = !row.recorded && row.there == There::absent;
            EXPECT_EQ(s.entry.href, fresh ? kCalendarUrl + kId.toString() + ".ics" : kHref);
        }
        if (s.conflict) {
            // Title and completion are joined into one string so that a difference in either is
            // enough: 买牛奶1 against 这里的1 passes. The lost version must not be the one that was
            // kept.
            EXPECT_NE(s.conflict->lost.title + std::to_string(static_cast<int>(s.conflict->lost.isCompleted)),
                      row.expectTitle + std::to_string(static_cast<int>(row.expectCompleted)));
        }
    }
}

// Four addresses, one case each: kHref matches its record in ETag and hash and is skipped;
// edited.ics has the same ETag but a local item whose hash differs; changed.ics has e2 against a
// recorded e1; new.ics has no record.
TEST(SyncPlan, OnlyWhatChangedIsFetched)
{
    const Calendar cal = shanghai();
    std::vector<ReminderItem> local = {base(), edited("这里的", 5)};
    // The helper edited() copies the id of base(), so the second item needs its own, or both would
    // share the id recorded for kHref.
    local[1].id = Uuid::random();
    const std::string editedHref = kCalendarUrl + "edited.ics";
    const std::string newHref = kCalendarUrl + "new.ics";
    const std::string changedHref = kCalendarUrl + "changed.ics";
    std::map<std::string, StateEntry> state = {
        {kHref, {kHref, "\"e1\"", kId.toString(), kId, contentHash(base(), cal), false}},
        {editedHref, {editedHref, "\"e1\"", "x", local[1].id, contentHash(base(), cal), false}},
        {changedHref, {changedHref, "\"e1\"", "y", Uuid::random(), "0", false}},
    };
    std::map<std::string, RemoteEntry> remote = {
        {kHref, {"\"e1\"", {}, {}}},
        {editedHref, {"\"e1\"", {}, {}}},
        {changedHref, {"\"e2\"", {}, {}}},
        {newHref, {"\"e1\"", {}, {}}},
    };
    PlanInput in;
    in.local = &local;
    in.remote = &remote;
    in.state = &state;
    in.calendarUrl = kCalendarUrl;
    in.calendar = &cal;
    auto fetched = hrefsToFetch(in);
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{changedHref, editedHref, newHref}));
}

} // namespace
} // namespace tavrix::sync
