// Discovery, calendar creation and the two-way sync over CalDAV.
#include <set>

#include "core/store/ReminderStore.h"
#include "core/sync/CalDavClient.h"
#include "core/sync/CalDavSync.h"
#include "core/sync/SyncPlan.h"
#include "core/sync/SyncState.h"

namespace tavrix::sync {

namespace {

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
// Hrefs per calendar-multiget request: `fetch` splits 250 of them into requests of 100, 100 and
// 50.
constexpr std::size_t kMultigetBatch = 100;
// Writes accepted by the server between two saves of the state file in `oneRound`; 450 writes in
// one round are saved after 200 and 400, then once more at its end.
constexpr int kStateSaveEvery = 200;
// A round that leaves something over is followed by another, up to this many. The bound keeps a
// sync from running on while either side keeps changing.
constexpr int kMaxRounds = 3;

// Gives a collection URL one spelling, so that names can be appended to it and two URLs compared;
// a URL that already ends in a slash comes back unchanged.
std::string withSlash(std::string url)
{
    if (!url.ends_with("/")) {
        url += "/";
    }
    return url;
}

// Scheme and host without the path. With an https URL the "://" is found at index 5, so the search
// for the path starts at 8, past both slashes. A URL without "://" or without a path comes back
// whole.
std::string originOf(const std::string& url)
{
    const std::size_t hostStart = url.find("://");
    const std::size_t pathStart = hostStart == std::string::npos ? std::string::npos : url.find('/', hostStart + 3);
    return pathStart == std::string::npos ? url : url.substr(0, pathStart);
}

// What follows the origin, query included. When nothing follows it, "/" is returned, so the result
// is never empty.
std::string pathOf(const std::string& url)
{
    const std::string origin = originOf(url);
    return url.size() > origin.size() ? url.substr(origin.size()) : std::string("/");
}

// Servers and users write a collection with or without its final slash; both count as the same one
// here. Nothing else is normalised: a difference in case or in percent-encoding makes two
// collections.
bool sameCollection(const std::string& a, const std::string& b)
{
    return withSlash(a) == withSlash(b);
}

// Returns a reference, so a clock supplied through the options has to outlive the call that uses
// it.
const Clock& clockOf(const SyncOptions& o)
{
    return o.clock ? *o.clock : SystemClock::shared();
}

// PROPFIND of one property holding an href: the first href, absolute; nothing when the answer
// lacks it. A 401 is an error; other statuses are "not here".
SyncResult<std::optional<std::string>>
hrefProperty(CalDavClient& client, const std::string& url, std::string_view ns, std::string_view name)
{
    // The body below declares just these two prefixes; any namespace other than DAV: is asked for
    // as CalDAV.
    const std::string prefix = ns == dav::kDav ? "D" : "C";
    const std::string body = std::string(kXmlHead) +
                             "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop><" +
                             prefix + ":" + std::string(name) + "/></D:prop></D:propfind>";
    auto answer = client.multistatus("PROPFIND", url, "0", body);
    if (!answer) {
        const auto k = answer.error().kind;
        // These failures concern the connection or the login rather than this one URL, so trying
        // another URL would not help and the caller stops. Any other failure becomes an empty
        // optional, which lets `discover` go on to its next candidate.
        if (k == SyncError::Kind::unauthorized || k == SyncError::Kind::cannotConnect ||
            k == SyncError::Kind::cannotResolveHost || k == SyncError::Kind::timedOut ||
            k == SyncError::Kind::tlsFailure || k == SyncError::Kind::insecureUrl ||
            k == SyncError::Kind::responseTooLarge || k == SyncError::Kind::cancelled) {
            return tl::unexpected(answer.error());
        }
        return std::optional<std::string>();
    }
    for (const auto& r : answer->responses) {
        if (const dav::Property* p = r.property(ns, name); p && !p->hrefs.empty() && !p->hrefs.front().empty()) {
            // The server may answer with a bare path; it is resolved against the href of the
            // response that carried it.
            return std::optional<std::string>(CalDavClient::absolute(r.href, p->hrefs.front()));
        }
    }
    return std::optional<std::string>();
}

// A resource type child is held as its namespace, a space and its local name, so the comparison
// needs both parts. Without a resourcetype property the resource does not count as a calendar.
bool isCalendar(const dav::Property* resourceType)
{
    if (!resourceType) {
        return false;
    }
    for (const auto& c : resourceType->children) {
        if (c == std::string(dav::kCalDav) + " calendar") {
            return true;
        }
    }
    return false;
}

// ---- one round of a sync ----------------------------------------------------------------------

struct Listing
{
    std::map<std::string, RemoteEntry> remote;
    std::string token; // the new sync token, "" without one
};

std::string etagOf(const dav::Response& r)
{
    const dav::Property* p = r.property(dav::kDav, "getetag");
    return p ? p->text : std::string();
}

// The sync-collection REPORT: a token asks for what changed since it was issued, an empty one for
// the whole collection. Only ETags are requested; the texts come later through `fetch`, for the
// hrefs the plan needs.
SyncResult<dav::Multistatus> syncCollection(CalDavClient& client, const std::string& url, const std::string& token)
{
    const std::string body = std::string(kXmlHead) + "<D:sync-collection xmlns:D=\"DAV:\"><D:sync-token>" +
                             dav::escaped(token) +
                             "</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop>"
                             "</D:sync-collection>";
    return client.multistatus("REPORT", url, "1", body);
}

// Builds the server's present set of resources, by the cheapest means it accepts: changes since
// the saved token, then a full sync-collection, then a calendar-query. The entries carry ETags
// alone, and the state is read but not changed.
SyncResult<Listing> list(CalDavClient& client, const std::string& calendarUrl, const SyncState& state)
{
    Listing out;
    const auto isStatus = [](const SyncError& e, std::initializer_list<int> codes) {
        for (int c : codes) {
            if (e.httpStatus == c) {
                return true;
            }
        }
        return false;
    };
    if (!state.syncToken.empty()) {
        auto delta = syncCollection(client, calendarUrl, state.syncToken);
        if (delta) {
            // A delta names only what changed, so the listing starts from the resources known
            // after the last sync, and the changes are laid over them. Without this, an unchanged
            // resource would look deleted on the server.
            for (const auto& [href, e] : state.items) {
                out.remote[href].etag = e.etag;
            }
            for (const auto& r : delta->responses) {
                // The collection may report itself among its members; it is no item and must not
                // reach the plan.
                if (sameCollection(r.href, calendarUrl)) {
                    continue;
                }
                // In a delta, a removed member is reported with such a status. An href that was
                // not known is simply not there to erase.
                if (r.status == 404 || r.status == 410) {
                    out.remote.erase(r.href);
                } else if (const std::string etag = etagOf(r); !etag.empty()) {
                    out.remote[r.href].etag = etag;
                }
            }
            out.token = delta->syncToken;
            return out;
        }
        // A token the server no longer takes (valid-sync-token): list everything again.
        if (!isStatus(delta.error(), {400, 403, 409, 412})) {
            return tl::unexpected(delta.error());
        }
    }
    auto full = syncCollection(client, calendarUrl, "");
    if (!full) {
        // Statuses taken to mean that the server does not offer or accept this report, so the
        // older query is tried. An error with any other status, a 401 for instance, ends the
        // listing.
        if (!isStatus(full.error(), {400, 403, 405, 409, 415, 422, 501})) {
            return tl::unexpected(full.error());
        }
        // No sync-collection: a calendar-query of the to-dos' ETags.
        const std::string body = std::string(kXmlHead) +
                                 "<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                                 "<D:prop><D:getetag/></D:prop><C:filter><C:comp-filter name=\"VCALENDAR\">"
                                 "<C:comp-filter name=\"VTODO\"/></C:comp-filter></C:filter></C:calendar-query>";
        full = client.multistatus("REPORT", calendarUrl, "1", body);
        if (!full) {
            return tl::unexpected(full.error());
        }
        // A calendar-query yields no sync token. With the token empty, the next sync skips the
        // delta and lists the calendar in full again.
        full->syncToken.clear();
    }
    for (const auto& r : full->responses) {
        // A status of 0 is let through like the 2xx ones; a member with any other status stays out
        // of the listing.
        if (sameCollection(r.href, calendarUrl) || (r.status != 0 && (r.status < 200 || r.status > 299))) {
            continue;
        }
        if (const std::string etag = etagOf(r); !etag.empty()) {
            out.remote[r.href].etag = etag;
        }
    }
    out.token = full->syncToken;
    return out;
}

// The texts of `hrefs`, in batches; those the server says are gone leave the listing.
SyncResult<void> fetch(CalDavClient& client,
                       const std::string& calendarUrl,
                       const std::vector<std::string>& hrefs,
                       std::map<std::string, RemoteEntry>& remote,
                       const Calendar& calendar,
                       int defaultHour)
{
    // Without hrefs the loop does not run and no request is sent.
    for (std::size_t i = 0; i < hrefs.size(); i += kMultigetBatch) {
        std::string body = std::string(kXmlHead) +
                           "<C:calendar-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                           "<D:prop><D:getetag/><C:calendar-data/></D:prop>";
        for (std::size_t k = i; k < std::min(hrefs.size(), i + kMultigetBatch); ++k) {
            // The request carries paths, not full URLs, and they are escaped because an href may
            // hold characters such as "&" that would break the XML.
            body += "<D:href>" + dav::escaped(pathOf(hrefs[k])) + "</D:href>";
        }
        body += "</C:calendar-multiget>";
        auto answer = client.multistatus("REPORT", calendarUrl, "1", body);
        if (!answer) {
            return tl::unexpected(answer.error());
        }
        for (const auto& r : answer->responses) {
            // Results are matched by href, in the form `list` used as the key. An href that is not
            // in the listing is ignored, so a fetch can shrink the listing but never add to it.
            const auto it = remote.find(r.href);
            if (it == remote.end()) {
                continue;
            }
            if (r.status == 404 || r.status == 410) {
                remote.erase(it);
                // The iterator is invalid after the erase, so the rest of the loop body must not
                // run.
                continue;
            }
            const dav::Property* data = r.property(dav::kCalDav, "calendar-data");
            if (!data) {
                continue;
            }
            // The resource may have changed since it was listed. Taking the ETag that came with
            // the text keeps the two describing the same version, which a later conditional write
            // depends on.
            if (const std::string etag = etagOf(r); !etag.empty()) {
                it->second.etag = etag;
            }
            it->second.text = data->text;
            it->second.todo = readTodo(data->text, calendar, defaultHour);
        }
    }
    return {};
}

struct RoundOutcome
{
    bool again = false; // something was left for another round
};

// One pass: list, fetch, plan, apply here, save, then write to the server. `state` and `summary`
// are updated in place as steps succeed, so on an error they already hold part of the round. The
// result says whether a further round is needed.
SyncResult<RoundOutcome> oneRound(const std::filesystem::path& dataDirectory,
                                  CalDavClient& client,
                                  LocalSide& local,
                                  const std::string& calendarUrl,
                                  SyncState& state,
                                  const Calendar& calendar,
                                  int defaultHour,
                                  const Clock& clock,
                                  SyncSummary& summary)
{
    auto listing = list(client, calendarUrl, state);
    if (!listing) {
        return tl::unexpected(listing.error());
    }
    const std::vector<ReminderItem> reminders = local.reminders();
    // The input holds pointers, so `reminders`, the listing and `state.items` must stay alive
    // until `plan` has run.
    PlanInput in;
    in.local = &reminders;
    in.remote = &listing->remote;
    in.state = &state.items;
    in.calendarUrl = calendarUrl;
    in.calendar = &calendar;
    in.now = clock.now();
    // `hrefsToFetch` works from the ETags alone; `fetch` then fills the texts into the same map
    // that `in` points to, so `plan` sees them without being given a new input.
    if (auto f = fetch(client, calendarUrl, hrefsToFetch(in), listing->remote, calendar, defaultHour); !f) {
        return tl::unexpected(f.error());
    }
    std::vector<Step> steps = plan(in);
    RoundOutcome outcome;

    // Here first: what the server brought is saved before the state says it is in step.
    std::vector<LocalSide::Change> changes;
    for (const Step& s : steps) {
        if (s.local) {
            changes.push_back(*s.local);
        }
    }
    std::set<std::string> applied;
    if (!changes.empty()) {
        auto done = local.apply(changes);
        if (!done) {
            return tl::unexpected(SyncError{SyncError::Kind::localSaveFailed, 0, done.error().message});
        }
        // The ids that were really changed. A requested change may be absent from the answer
        // without that being an error.
        for (const Uuid& id : *done) {
            applied.insert(id.toString());
        }
    }
    std::vector<SyncConflict> conflicts;
    std::vector<Step*> remoteSteps;
    for (Step& s : steps) {
        // Skipping the whole step leaves its state entry untouched and sends nothing to the
        // server, so the next round compares the item afresh.
        if (s.local && !applied.contains(s.local->id.toString())) {
            outcome.again = true; // changed here meanwhile: the next round sees it
            continue;
        }
        if (s.conflict) {
            conflicts.push_back(*s.conflict);
        }
        if (s.remote != Step::Remote::none) {
            // Pointers into `steps`, which must not grow or be reordered from here on. The state
            // entry of such a step waits until the server has accepted the write.
            remoteSteps.push_back(&s);
            // The local half is already applied, so it is counted now; the upload or deletion is
            // counted after the server's answer.
            if (s.local) {
                summary.downloaded += s.downloads ? 1 : 0;
            }
            continue;
        }
        if (s.forget) {
            state.items.erase(s.href);
        } else {
            state.items[s.href] = s.entry;
        }
        summary.downloaded += s.downloads ? 1 : 0;
        summary.deleted += s.deletes ? 1 : 0;
    }
    summary.conflicts += static_cast<int>(conflicts.size());
    // Conflicts are recorded before the state is saved and before anything is written to the
    // server. A failure here ends the round with no write sent.
    if (auto c = appendConflicts(dataDirectory, conflicts); !c) {
        return tl::unexpected(SyncError{SyncError::Kind::localSaveFailed, 0, kConflictsFileName});
    }
    // Saved before the first write, so that a connection lost later does not undo the record of
    // the steps that needed nothing from the server.
    if (auto saved = saveState(dataDirectory, state); !saved) {
        return tl::unexpected(SyncError{SyncError::Kind::localSaveFailed, 0, kStateFileName});
    }

    // Then the server, one conditional write at a time.
    int sinceSave = 0;
    for (Step* s : remoteSteps) {
        std::vector<std::pair<std::string, std::string>> headers;
        std::string method = "PUT";
        std::string body;
        if (s->remote == Step::Remote::remove) {
            method = "DELETE";
            headers.emplace_back("If-Match", s->ifMatch);
        } else {
            // A replacement is built on the server's text. A null pointer stands for a text or a
            // mapped reminder the step does not have.
            body = uploadText(s->serverText ? &*s->serverText : nullptr,
                              s->serverMapped ? &*s->serverMapped : nullptr,
                              s->content,
                              s->uid,
                              clock.now(),
                              calendar,
                              defaultHour);
            headers.emplace_back("Content-Type", "text/calendar; charset=utf-8");
            if (s->remote == Step::Remote::create) {
                // The write is refused if something already exists at this URL, so a resource made
                // by another client is not overwritten.
                headers.emplace_back("If-None-Match", "*");
            } else {
                // The write is accepted only while the resource still has the ETag the plan was
                // made from; otherwise the server answers 412.
                headers.emplace_back("If-Match", s->ifMatch);
            }
        }
        auto answer = client.send(method, s->href, std::move(body), std::move(headers));
        if (!answer) {
            return tl::unexpected(answer.error());
        }
        const long status = answer->status;
        if (status == 412 || (status == 404 && s->remote != Step::Remote::create)) {
            // The other side changed meanwhile (or it is gone): resolved in the next round.
            if (!(status == 404 && s->remote == Step::Remote::remove)) {
                outcome.again = true;
                continue;
            }
        } else if (status < 200 || status > 299) {
            (void)saveState(dataDirectory, state);
            return tl::unexpected(CalDavClient::statusError(status, s->href));
        }
        if (s->remote == Step::Remote::remove) {
            state.items.erase(s->href);
            summary.deleted += 1;
        } else {
            StateEntry e = s->entry;
            e.etag = answer->etag; // "" when the server did not say: fetched and compared next time
            state.items[s->href] = std::move(e);
            summary.uploaded += 1;
        }
        if (++sinceSave >= kStateSaveEvery) {
            sinceSave = 0;
            if (auto saved = saveState(dataDirectory, state); !saved) {
                return tl::unexpected(SyncError{SyncError::Kind::localSaveFailed, 0, kStateFileName});
            }
        }
    }
    // The token moves on only when everything up to it is in step; otherwise the same changes
    // come again, which is harmless.
    if (!outcome.again) {
        // This token dates from the listing, before the writes above, so the next delta can name
        // those resources again; their ETags are then compared with the ones recorded here.
        state.syncToken = listing->token;
    }
    if (auto saved = saveState(dataDirectory, state); !saved) {
        return tl::unexpected(SyncError{SyncError::Kind::localSaveFailed, 0, kStateFileName});
    }
    return outcome;
}

// Adapts the reminder store to the interface `oneRound` works with. It does not own the store,
// which must outlive it.
class StoreSide final : public LocalSide
{
  public:
    explicit StoreSide(ReminderStore& store)
        : m_store(store)
    {}
    std::vector<ReminderItem> reminders() override
    {
        return m_store.reminders();
    }
    Result<std::vector<Uuid>> apply(const std::vector<Change>& changes) override
    {
        std::vector<ReminderStore::SyncedChange> synced;
        synced.reserve(changes.size());
        for (const Change& c : changes) {
            synced.push_back({c.id, c.before, c.after});
        }
        // The marks are taken before the change, so that the check afterwards can tell whether the
        // store still has something unsaved since then. Unsaved changes are reported as a failure,
        // because the sync state must not claim an item is in step when the reminder is not on
        // disk.
        const auto before = m_store.saveMarks();
        auto applied = m_store.applySynced(synced);
        if (m_store.unsavedSince(before, m_store.saveMarks())) {
            return fail(Error::io(m_store.saveFailure() ? m_store.saveFailure()->reason : "reminders.json"));
        }
        return applied;
    }

  private:
    ReminderStore& m_store;
};

} // namespace

std::unique_ptr<LocalSide> storeSide(ReminderStore& store)
{
    return std::make_unique<StoreSide>(store);
}

// Follows the CalDAV chain: the server URL leads to the user's principal, that to the calendar
// home, and that to the calendars in it. A missing link gives `notCalDav`; a home without suitable
// calendars gives an empty list, not an error.
SyncResult<Discovery> discover(const SyncAccount& account, const std::string& password, const SyncOptions& options)
{
    const auto base = normalisedServerUrl(account.serverUrl);
    if (!base) {
        return tl::unexpected(SyncError{SyncError::Kind::invalidUrl, 0, account.serverUrl});
    }
    CalDavClient client(account, password, options);
    Discovery d;
    const std::string origin = originOf(*base);
    // Tried in this order, and the first that names a principal wins: the well-known path, the URL
    // as the user entered it, then the root of the host.
    for (const std::string& candidate : {origin + "/.well-known/caldav", *base, origin + "/"}) {
        auto principal = hrefProperty(client, candidate, dav::kDav, "current-user-principal");
        if (!principal) {
            return tl::unexpected(principal.error());
        }
        if (*principal) {
            d.principalUrl = **principal;
            break;
        }
    }
    if (d.principalUrl.empty()) {
        return tl::unexpected(SyncError{SyncError::Kind::notCalDav, 0, *base});
    }
    auto home = hrefProperty(client, d.principalUrl, dav::kCalDav, "calendar-home-set");
    if (!home) {
        return tl::unexpected(home.error());
    }
    if (!*home) {
        return tl::unexpected(SyncError{SyncError::Kind::notCalDav, 0, d.principalUrl});
    }
    d.calendarHomeUrl = withSlash(**home);
    const std::string body = std::string(kXmlHead) +
                             "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop>"
                             "<D:resourcetype/><D:displayname/><D:sync-token/><C:supported-calendar-component-set/>"
                             "</D:prop></D:propfind>";
    auto listing = client.multistatus("PROPFIND", d.calendarHomeUrl, "1", body);
    if (!listing) {
        return tl::unexpected(listing.error());
    }
    for (const auto& r : listing->responses) {
        // A listing of depth 1 also holds the home itself and may hold other collections; they are
        // passed over here.
        if (!isCalendar(r.property(dav::kDav, "resourcetype"))) {
            continue;
        }
        CalendarInfo c;
        c.url = withSlash(r.href);
        if (const dav::Property* name = r.property(dav::kDav, "displayname")) {
            c.displayName = name->text;
        }
        const dav::Property* comps = r.property(dav::kCalDav, "supported-calendar-component-set");
        // The property is optional in CalDAV, and a calendar without it takes any component type.
        // Only a list that leaves out VTODO rules a calendar out.
        c.holdsTodos =
            !comps || comps->components.empty() ||
            std::find(comps->components.begin(), comps->components.end(), "VTODO") != comps->components.end();
        c.supportsSyncToken = r.property(dav::kDav, "sync-token") != nullptr;
        if (c.holdsTodos) {
            d.calendars.push_back(std::move(c));
        }
    }
    return d;
}

// The server is not asked for a name: the last path segment is made here from a random UUID, so
// two calendars may share a display name. The result is filled in from what was requested, not
// read back from the server.
SyncResult<CalendarInfo> createCalendar(const SyncAccount& account,
                                        const std::string& password,
                                        const std::string& calendarHomeUrl,
                                        const std::string& displayName,
                                        const SyncOptions& options)
{
    CalDavClient client(account, password, options);
    std::string id = Uuid::random().toString();
    for (char& ch : id) {
        // Lower-cases ASCII letters without regard to the locale: "A" is 65, and 65 + 32 is 97,
        // "a". The sum is an int, hence the cast.
        ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    }
    CalendarInfo c;
    c.url = withSlash(calendarHomeUrl) + "tavrix-" + id + "/";
    c.displayName = displayName;
    c.holdsTodos = true;
    const std::string body = std::string(kXmlHead) +
                             "<C:mkcalendar xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop>"
                             "<D:displayname>" +
                             dav::escaped(displayName) +
                             "</D:displayname><C:supported-calendar-component-set><C:comp name=\"VTODO\"/>"
                             "</C:supported-calendar-component-set></D:prop></D:set></C:mkcalendar>";
    auto answer = client.send("MKCALENDAR", c.url, body, {{"Content-Type", "application/xml; charset=utf-8"}});
    if (!answer) {
        return tl::unexpected(answer.error());
    }
    // MKCALENDAR answers 201 when the calendar was made; any other status, even another 2xx, is
    // treated as a failure.
    if (answer->status != 201) {
        return tl::unexpected(CalDavClient::statusError(answer->status, c.url));
    }
    return c;
}

// Runs rounds until one leaves nothing over or `kMaxRounds` is reached, then saves the time of
// success. The summary adds up over the rounds. A failure is both returned and noted in the state
// file.
SyncResult<SyncSummary> synchronize(const std::filesystem::path& dataDirectory,
                                    LocalSide& local,
                                    const SyncAccount& account,
                                    const std::string& password,
                                    const Calendar& calendar,
                                    int defaultHour,
                                    const SyncOptions& options)
{
    if (!account.isComplete()) {
        return tl::unexpected(SyncError{SyncError::Kind::notConfigured, 0, {}});
    }
    const Clock& clock = clockOf(options);
    const std::string calendarUrl = withSlash(account.calendarUrl);
    SyncState state = loadState(dataDirectory);
    // With no saved state the URL is empty, which compares as "/" and differs from the account's
    // calendar, so a first sync takes this branch too.
    if (!sameCollection(state.calendarUrl, calendarUrl)) {
        // Another calendar: every reminder meets it afresh (by UID, so nothing doubles).
        state.items.clear();
        state.syncToken.clear();
        state.calendarUrl = calendarUrl;
    }
    state.lastAttempt = clock.now();
    CalDavClient client(account, password, options);
    SyncSummary summary;
    for (int round = 0; round < kMaxRounds; ++round) {
        auto outcome =
            oneRound(dataDirectory, client, local, calendarUrl, state, calendar, defaultHour, clock, summary);
        if (!outcome) {
            // The error is added to what the rounds last saved, not to the state in memory. If the
            // file still belongs to another calendar, because no round got as far as saving, the
            // state in memory replaces it.
            SyncState failed = loadState(dataDirectory);
            if (!sameCollection(failed.calendarUrl, calendarUrl)) {
                failed = state;
            }
            failed.lastAttempt = state.lastAttempt;
            failed.lastError = outcome.error().description();
            (void)saveState(dataDirectory, failed);
            return tl::unexpected(outcome.error());
        }
        // When the last permitted round still leaves something over, the loop ends without an
        // error. That round did not move the token on, so the next sync is told of the same
        // changes again.
        if (!outcome->again) {
            break;
        }
    }
    state.lastSuccess = clock.now();
    state.lastError.reset();
    // One client serves all the rounds, so its count covers the whole sync.
    summary.requests = client.requests();
    if (auto saved = saveState(dataDirectory, state); !saved) {
        return tl::unexpected(SyncError{SyncError::Kind::localSaveFailed, 0, kStateFileName});
    }
    return summary;
}

} // namespace tavrix::sync
