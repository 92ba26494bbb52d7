#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

class QThreadPool;

#include "core/conversations/LocalAIConversation.h"

namespace tavrix {

// The conversations on disk as the import window lists them, kept while the app runs: scanned
// once ahead of the window (on an idle thread, shortly after start) and again whenever the window
// appears, so that it shows the last list at once and the fresh one when it is ready. Scans run
// off the GUI thread, one at a time; a refresh asked for while one runs is made after it (what it
// read may predate the change the caller wants to see).
class ConversationCatalog final : public QObject
{
    Q_OBJECT

  public:
    using Summaries = std::vector<AIConversationSummary>;
    using List = std::shared_ptr<const Summaries>;
    // Runs off the GUI thread.
    using Scan = std::function<Summaries(const std::vector<std::string>& customPaths)>;

    explicit ConversationCatalog(Scan scan, QObject* parent = nullptr);
    ~ConversationCatalog() override;

    // The list of the last finished scan when it was made with these custom paths; null otherwise.
    List kept(const std::vector<std::string>& customPaths) const;
    // Starts a scan with these paths (after the running one, if any) and returns its number, which
    // `scanned` carries when it ends. `ahead`: on a thread of the lowest priority (no one waits).
    unsigned refresh(const std::vector<std::string>& customPaths, bool ahead = false);
    bool isScanning() const
    {
        return m_running;
    }

    // `list` without the conversations whose file no longer exists (each file asked once).
    // Off the GUI thread: it asks the file system.
    static Summaries withoutDeleted(const Summaries& list);
    // Where the scans ahead run (a thread of the lowest priority); the app does not wait for it
    // at quit.
    static QThreadPool& aheadPool();

  signals:
    // Scan `number` ended; kept() has its list.
    void scanned(unsigned number);

  private:
    void start(const std::vector<std::string>& customPaths, bool ahead);

    Scan m_scan;
    List m_list;
    std::vector<std::string> m_listPaths; // those m_list was scanned with
    unsigned m_started = 0;
    bool m_running = false;
    std::optional<std::vector<std::string>> m_next; // the refresh asked for while one ran
};

} // namespace tavrix
