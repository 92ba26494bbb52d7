#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QString>

#include "core/capture/CaptureProvider.h"

namespace tavrix {

// Interactive screenshots through the XDG desktop portal (org.freedesktop.portal.Screenshot): the
// desktop shows its own region picker, writes the file and answers with its URI. A desktop without
// a picker (wlroots' backend ends an interactive request with 2) gives the whole screen instead,
// for the app to cut. Only a Response from the portal's current owner is believed; the portal's
// file is moved to the capture path.
class PortalScreenshotProvider final : public CaptureProvider
{
  public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Screenshot";

    // The id the desktop knows the app by (its desktop file's name).
    static constexpr const char* kApplicationId = "app.tavrix.Tavrix";

    // `parentWindow`: the handle of the window the request is for ("x11:<hex id>",
    // "wayland:<exported handle>"), empty when the platform gives none.
    explicit PortalScreenshotProvider(QDBusConnection bus = QDBusConnection::sessionBus(), QString parentWindow = {});

    // A portal owns its name on the bus, or the bus can start it, and it offers the Screenshot
    // interface (which starts it).
    bool isAvailable() const;

    std::string name() const override
    {
        return "xdg-desktop-portal";
    }
    // Blocks (running a local event loop) until the portal answers, the portal goes away, or
    // `timeout` passes.
    CaptureOutcome capture(const std::filesystem::path& output) override;

    void setTimeout(std::chrono::milliseconds timeout)
    {
        m_timeout = timeout;
    }

  private:
    // The codes of org.freedesktop.portal.Request.Response besides 0 (success).
    static constexpr uint kCancelled = 1;
    static constexpr uint kOtherEnd = 2;
    struct Response
    {
        uint code;
        QString uri;
    };
    void registerApplication();
    // One Screenshot request and its Response; nothing when the portal gave none.
    std::optional<Response> request(bool interactive);

    QDBusConnection m_bus;
    QString m_parentWindow;
    std::chrono::milliseconds m_timeout{std::chrono::minutes(15)};
};

// The provider the import window uses: the portal when one answers (or can be started), else the
// first installed capture program that sees this session's screen; nothing when there is neither.
std::unique_ptr<CaptureProvider> defaultCaptureProvider(const QString& parentWindow = {});

} // namespace tavrix
