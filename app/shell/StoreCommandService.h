#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "app/shell/ApplicationService.h"
#include "core/commands/StoreRequests.h"
#include "core/time/Calendar.h"
#include "core/time/Clock.h"

namespace tavrix {

class DataFileWriter;
class ReminderStore;
class SyncController;

// The app's clock and calendar, which a command handed over from tavrix-cli pins to its --now and
// --tz while it runs (so that it answers as it would have on the files).
class CommandClock final : public Clock
{
  public:
    Instant now() const override
    {
        return m_now ? *m_now : SystemClock::shared().now();
    }
    Calendar calendar() const
    {
        return m_calendar ? *m_calendar : Calendar::current();
    }

    // Pins the clock and the calendar until it goes.
    class Pin
    {
      public:
        Pin(CommandClock& clock, std::optional<Instant> now, std::optional<Calendar> calendar)
            : m_clock(clock)
        {
            m_clock.m_now = now;
            m_clock.m_calendar = std::move(calendar);
        }
        ~Pin()
        {
            m_clock.m_now.reset();
            m_clock.m_calendar.reset();
        }
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;

      private:
        CommandClock& m_clock;
    };

  private:
    std::optional<Instant> m_now;
    std::optional<Calendar> m_calendar;
};

// Runs tavrix-cli's store commands on the app's store (the files have one writer: the app) and
// answers once their writes are done, with what the command line prints and its exit status. An
// import's file is parsed on the thread pool, so the window stays responsive; its entries are
// added on the GUI thread. `sync` is the app's own sync (one at a time, off the GUI thread),
// answered when it ends.
class StoreCommandService
{
  public:
    // `writer` (may be null: saves are then done when a command returns) is the store's writer;
    // `clock` the store's clock and calendar.
    StoreCommandService(ReminderStore& store, DataFileWriter* writer, CommandClock& clock);

    // `sync` runs the app's own sync (none: it is refused as unknown).
    void setSync(SyncController* sync)
    {
        m_sync = sync;
    }

    void run(const QString& command,
             const QStringList& arguments,
             const QVariantMap& options,
             ApplicationService::Handlers::Reply reply);

  private:
    using Reply = ApplicationService::Handlers::Reply;
    void runImport(commands::StoreRequest request,
                   std::optional<Instant> now,
                   const std::optional<Calendar>& calendar,
                   const Reply& reply);
    // Runs the request on the store and answers once the writes it queued are done.
    void execute(const commands::StoreRequest& request,
                 std::optional<Instant> now,
                 const std::optional<Calendar>& calendar,
                 const Reply& reply);

    ReminderStore& m_store;
    DataFileWriter* m_writer;
    CommandClock& m_clock;
    SyncController* m_sync = nullptr;
    unsigned m_sequence = 0;
    // Handed weakly to the pool's work, which does nothing once the service is gone.
    std::shared_ptr<StoreCommandService*> m_self = std::make_shared<StoreCommandService*>(this);
};

} // namespace tavrix
