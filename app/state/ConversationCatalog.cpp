/*
 * Keeps the result of the latest scan and runs scans one at a time in the background. refresh()
 * starts a scan or, while one runs, leaves its paths in m_next for the finishing scan to start.
 * Results are applied on the GUI thread without locks, so refresh() and kept() belong on that
 * thread too.
 */
#include "app/state/ConversationCatalog.h"

#include <filesystem>
#include <unordered_map>

#include <QThread>
#include <QThreadPool>

#include "app/state/Background.h"

namespace tavrix {

ConversationCatalog::ConversationCatalog(Scan scan, QObject* parent)
    : QObject(parent)
    , m_scan(std::move(scan))
{}

ConversationCatalog::~ConversationCatalog() = default;

ConversationCatalog::List ConversationCatalog::kept(const std::vector<std::string>& customPaths) const
{
    // The paths are compared in order, so the same ones in another order give null.
    return m_list && m_listPaths == customPaths ? m_list : nullptr;
}

unsigned ConversationCatalog::refresh(const std::vector<std::string>& customPaths, bool ahead)
{
    if (m_running) {
        // Only one follow-up is remembered: while scan 3 runs, two refreshes both return 4, and
        // scan 4 uses the paths of the second.
        m_next = customPaths;
        return m_started + 1;
    }
    start(customPaths, ahead);
    return m_started;
}

void ConversationCatalog::start(const std::vector<std::string>& customPaths, bool ahead)
{
    m_running = true;
    const unsigned number = ++m_started;
    auto work = [scan = m_scan, customPaths] { return scan ? scan(customPaths) : Summaries{}; };
    auto done = [number, customPaths](ConversationCatalog& self, Summaries found) {
        self.m_running = false;
        // The same list as before stays the same object, so that a window showing it need not
        // lay it out again.
        if (!(self.m_list && self.m_listPaths == customPaths && *self.m_list == found)) {
            self.m_list = std::make_shared<const Summaries>(std::move(found));
            self.m_listPaths = customPaths;
        }
        if (self.m_next) {
            const std::vector<std::string> next = *std::exchange(self.m_next, std::nullopt);
            // Started before the signal below, so a slot that calls refresh() finds a scan running
            // and is queued behind it. The follow-up runs on the ordinary pool, whatever `ahead`
            // was.
            self.start(next, false);
        }
        emit self.scanned(number);
    };
    if (!ahead) {
        runInBackground(this, std::move(work), std::move(done));
        return;
    }
    runInBackground(this, std::move(work), std::move(done), aheadPool());
}

QThreadPool& ConversationCatalog::aheadPool()
{
    // The threads the scan starts inherit the lowest priority from this one's.
    static QThreadPool* pool = [] {
        // Left undeleted, because the destructor of a QThreadPool waits for its running work.
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setThreadPriority(QThread::IdlePriority);
        return p;
    }();
    return *pool;
}

ConversationCatalog::Summaries ConversationCatalog::withoutDeleted(const Summaries& list)
{
    std::unordered_map<std::string, bool> exists;
    Summaries out;
    out.reserve(list.size());
    for (const auto& c : list) {
        auto [it, added] = exists.try_emplace(c.filePath, false);
        if (added) {
            std::error_code ec;
            // This overload does not throw; when the query fails it returns false, and the
            // conversation is left out like one whose file is gone.
            it->second = std::filesystem::exists(c.filePath, ec);
        }
        if (it->second) {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace tavrix
