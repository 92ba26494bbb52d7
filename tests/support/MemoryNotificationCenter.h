/*
 * Stands in for the desktop's notification service by keeping its state in public containers that
 * a test reads and fills directly. Requests that are added stay in pending until removed; nothing
 * here moves them to onScreen or calls the stored handlers, so a test does both itself.
 */
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/notifications/NotificationCenter.h"

namespace tavrix::test {

// A notification centre in memory: what is pending, what was removed from the screen, and what a
// test puts on the screen (`onScreen`, the identifiers of delivered notifications).
class MemoryNotificationCenter final : public NotificationCenter
{
  public:
    bool isAvailable() override
    {
        return available;
    }
    void setCategory(const std::string& id, const std::vector<NotificationAction>& actions) override
    {
        categories[id] = actions;
    }
    void setResponseHandler(ResponseHandler h) override
    {
        handler = std::move(h);
    }
    bool requestAuthorization() override
    {
        return permitted;
    }
    Result<void> add(NotificationRequest r) override
    {
        // A request with an identifier already pending replaces the earlier one.
        pending[r.identifier] = std::move(r);
        return {};
    }
    void removePending(const std::vector<std::string>& ids) override
    {
        for (const auto& id : ids) {
            pending.erase(id);
        }
    }
    void removeAllPending() override
    {
        pending.clear();
    }
    void removeDelivered(const std::vector<std::string>& ids) override
    {
        // Records the identifiers as asked for, including those not on the screen and repeated
        // ones.
        removedDelivered.insert(removedDelivered.end(), ids.begin(), ids.end());
        std::erase_if(onScreen,
                      [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
    }
    std::vector<std::string> removeAllDelivered() override
    {
        // Hands back what was on the screen and leaves it empty; removedDelivered is not touched.
        return std::exchange(onScreen, {});
    }
    void setDueHandler(DueHandler h) override
    {
        dueHandler = std::move(h);
    }

    // A test sets these two to play a missing service or a refused permission.
    bool available = true;
    bool permitted = true;
    std::map<std::string, std::vector<NotificationAction>> categories;
    ResponseHandler handler;
    DueHandler dueHandler;
    std::map<std::string, NotificationRequest> pending;
    std::vector<std::string> removedDelivered;
    std::vector<std::string> onScreen;
};

} // namespace tavrix::test
