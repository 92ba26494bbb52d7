/*
 * Takes one command with its arguments and options, checks it, runs it on the app's store and
 * sends back output and an exit status, or a refusal. run waits for the reminders to load, then
 * turns the options into a request. An import goes through the thread pool for parsing and returns
 * to the GUI thread, where execute runs it like other store commands; a sync is handed to the sync
 * controller instead. The pinned clock covers just the moments when the store is used, and answers
 * to changes queue behind the writes.
 */
#include "app/shell/StoreCommandService.h"

#include <filesystem>
#include <memory>

#include <QCoreApplication>
#include <QThreadPool>

#include "app/state/SyncController.h"
#include "core/commands/RemindersInterface.h"
#include "core/store/DataFileWriter.h"
#include "core/store/ReminderStore.h"

namespace tavrix {

namespace {

// Compares the directories after resolving links and dots, so /data/x/../y equals /data/y.
// weakly_canonical accepts a path whose end does not exist yet; if either path cannot be resolved,
// the two are compared as written.
bool sameDirectory(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ea;
    std::error_code eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb ? ca == cb : a == b;
}

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

StoreCommandService::StoreCommandService(ReminderStore& store, DataFileWriter* writer, CommandClock& clock)
    : m_store(store)
    , m_writer(writer)
    , m_clock(clock)
{}

void StoreCommandService::run(const QString& command,
                              const QStringList& arguments,
                              const QVariantMap& options,
                              ApplicationService::Handlers::Reply reply)
{
    if (!m_store.remindersLoaded()) {
        // A command reads or changes the reminders: it runs once they are read, in the order given.
        m_store.whenRemindersLoaded([self = std::weak_ptr<StoreCommandService*>(m_self),
                                     command,
                                     arguments,
                                     options,
                                     reply = std::move(reply)]() mutable {
            // Goes through run again from the top, so the checks below are made against the loaded
            // store.
            if (const auto alive = self.lock()) {
                (*alive)->run(command, arguments, options, std::move(reply));
            }
        });
        return;
    }
    const auto invalid = [&](const QString& why) {
        reply.refuse(QString::fromLatin1(commands::remindersBus::kInvalidError), why);
    };
    const QString directory = options.value(QStringLiteral("dataDirectory")).toString();
    // A request that names no directory is refused too: the command must not act on other
    // reminders than the caller meant.
    if (directory.isEmpty() || !sameDirectory(directory.toStdString(), m_store.dataDirectory())) {
        reply.refuse(QString::fromLatin1(commands::remindersBus::kOtherDirectoryError),
                     QStringLiteral("the app keeps its reminders in %1").arg(q(m_store.dataDirectory().string())));
        return;
    }
    // Without a sync controller, or with arguments, the command falls through to the general check
    // below.
    if (command == QLatin1String(commands::remindersBus::kSyncCommand) && arguments.isEmpty() && m_sync) {
        // The sync the app would run by itself, now (or right after the one running).
        m_sync->syncNow([reply](const sync::SyncResult<sync::SyncSummary>& done) {
            if (done) {
                reply.answer(0, q(done->text() + "\n"), {});
            } else {
                reply.answer(1, {}, q("tavrix-cli: 同步失败：" + done.error().description() + "\n"));
            }
        });
        return;
    }
    commands::StoreRequest request;
    request.name = command.toStdString();
    for (const QString& a : arguments) {
        request.arguments.push_back(a.toStdString());
    }
    // Checked before the options are read, so a wrong name or argument count is the first thing
    // reported.
    if (!commands::wellFormed(request)) {
        invalid(QStringLiteral("unknown command or wrong number of arguments"));
        return;
    }
    if (const QString filter = options.value(QStringLiteral("filter")).toString(); !filter.isEmpty()) {
        const auto parsed = fromRaw<SmartFilter>(std::string_view(filter.toStdString()));
        if (!parsed) {
            invalid(QStringLiteral("unknown list"));
            return;
        }
        request.filter = *parsed;
    }
    request.search = options.value(QStringLiteral("search")).toString().toStdString();
    request.json = options.value(QStringLiteral("json")).toBool();
    request.input = options.value(QStringLiteral("input")).toByteArray().toStdString();
    std::optional<Instant> now;
    // Tests for the key, not the value: a time of 0 ms is pinned as given, while a missing one
    // leaves the app's clock running.
    if (options.contains(QStringLiteral("now"))) {
        now = Instant(std::chrono::milliseconds(options.value(QStringLiteral("now")).toLongLong()));
    }
    std::optional<Calendar> calendar;
    if (options.contains(QStringLiteral("zone"))) {
        calendar = Calendar::inZone(options.value(QStringLiteral("zone")).toString().toStdString());
        if (!calendar) {
            invalid(QStringLiteral("unknown time zone"));
            return;
        }
    }

    if (request.name == "import") {
        runImport(std::move(request), now, calendar, reply);
        return;
    }
    execute(request, now, calendar, reply);
}

void StoreCommandService::runImport(commands::StoreRequest request,
                                    std::optional<Instant> now,
                                    const std::optional<Calendar>& calendar,
                                    const Reply& reply)
{
    // What the parse needs from the store, taken now: it runs without it.
    const int hour = m_store.settings().defaultReminderHour;
    // UTC is just a starting value; the block replaces it with the store's calendar as the
    // command's options pin it. The pin ends with the block, so the rest of the app does not see
    // the command's time during the parse.
    Calendar zone = Calendar::utc();
    {
        const CommandClock::Pin pin(m_clock, now, calendar);
        zone = m_store.calendar();
    }
    std::weak_ptr<StoreCommandService*> self = m_self;
    QThreadPool::globalInstance()->start(
        [self, request = std::move(request), hour, zone = std::move(zone), now, calendar, reply]() mutable {
            request.parsed = std::make_shared<ICalendar::ICalendarResult<ICalendar::Parsed>>(
                ICalendar::parse(request.input, hour, zone));
            // The parsed result, entries or error, now stands in for the text, which need not
            // travel on.
            request.input.clear();
            // Back to the GUI thread before the store is touched. The service is looked up there,
            // since it may go while this call is queued.
            QMetaObject::invokeMethod(
                qApp,
                [self, request = std::move(request), now, calendar, reply] {
                    if (const auto alive = self.lock()) {
                        (*alive)->execute(request, now, calendar, reply);
                    }
                },
                Qt::QueuedConnection);
        });
}

void StoreCommandService::execute(const commands::StoreRequest& request,
                                  std::optional<Instant> now,
                                  const std::optional<Calendar>& calendar,
                                  const Reply& reply)
{
    // A change whose save fails is taken back, so that the command line can say truthfully that
    // it did not happen (and a retry does it once).
    auto ran = std::make_shared<commands::RanRequest>();
    {
        // Pinned again for the run itself. A pin clears the clock when it ends and does not
        // restore an earlier pin, so pins must not be nested.
        const CommandClock::Pin pin(m_clock, now, calendar);
        *ran = commands::runStoreRequest(m_store, request, m_clock.calendar(), /*undoUnsaved=*/true);
    }
    const auto answer = [this, reply, ran] {
        // Moves the result out of the shared holder, so answer can be called once per request.
        const commands::StoreOutcome o = commands::settledOutcome(m_store, std::move(*ran));
        reply.answer(o.status, q(o.out), q(o.err));
    };
    // Without a writer, or for a command that changes nothing, there is no write to wait for.
    // Otherwise the job below writes nothing itself: its place in the queue is what delays the
    // answer. The counter keeps the job names apart, starting with "tavrix-cli answer 1".
    if (!m_writer || !commands::changesStore(request.name)) {
        answer();
        return;
    }
    // Answered after the writes the command queued: the writer keeps the order of its jobs.
    m_writer->submit(
        "tavrix-cli answer " + std::to_string(++m_sequence),
        [] { return DataFileWriter::Work([] { return Result<void>{}; }); },
        [answer](const Result<void>&) { answer(); });
}

} // namespace tavrix
