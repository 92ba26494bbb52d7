#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "core/time/Instant.h"

namespace tavrix {

struct NotificationAction
{
    std::string identifier;
    std::string title;

    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

// One request as the system's notification centre keeps it. Requests due at the same time are
// shown in the order they were added. A request shown under the identifier of a notification
// still on screen replaces that notification: one identifier, at most one notification.
struct NotificationRequest
{
    std::string identifier;
    std::string title;
    std::string body;
    bool sound = true; // the default notification sound
    std::string categoryIdentifier;
    std::map<std::string, std::string> userInfo;
    // Exactly one trigger: a wall-clock fire time, or a delay from now in seconds.
    std::optional<Instant> fireAt;
    std::optional<double> afterSeconds;

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

// The operating system's notification service: pending requests fire at their trigger; the
// user's action on a delivered notification comes back through the response handler, on the
// main thread, with the identifier and the user info of its request.
class NotificationCenter
{
  public:
    using ResponseHandler = std::function<void(const std::string& identifier,
                                               const std::map<std::string, std::string>& userInfo,
                                               const std::string& actionIdentifier)>;

    virtual ~NotificationCenter() = default;

    virtual bool isAvailable() = 0;
    virtual void setCategory(const std::string& identifier, const std::vector<NotificationAction>& actions) = 0;
    virtual void setResponseHandler(ResponseHandler handler) = 0;
    // Whether the user lets the application show notifications (asks when the system does).
    virtual bool requestAuthorization() = 0;
    virtual Result<void> add(NotificationRequest request) = 0;
    virtual void removePending(const std::vector<std::string>& identifiers) = 0;
    virtual void removeAllPending() = 0;
    virtual void removeDelivered(const std::vector<std::string>& identifiers) = 0;
    // Withdraws every delivered notification still on screen and returns the identifiers of their
    // requests (at quit: no notification is left whose buttons reach nobody).
    virtual std::vector<std::string> removeAllDelivered() = 0;

    // After each round in which requests fell due. Requests whose time came while they could not
    // be shown (the machine slept through it, the process was stopped) are not shown by the centre
    // but handed to the handler as `late`; the others have been shown. `checkedAt` is the time of
    // the round. Without a handler late requests are shown like the others.
    using DueHandler = std::function<void(std::vector<NotificationRequest> late, Instant checkedAt)>;
    virtual void setDueHandler(DueHandler handler) = 0;
};

} // namespace tavrix
