#pragma once

#include <chrono>
#include <memory>

#include <QDBusConnection>

#include "core/capture/CaptureProvider.h"

namespace tavrix {

// Interactive screenshots through the XDG desktop portal (org.freedesktop.portal.Screenshot): the
// desktop shows its own region picker, writes the file and answers with its URI. Only a Response
// from the portal's current owner is believed; the portal's file is moved to the capture path.
class PortalScreenshotProvider final : public CaptureProvider
{
  public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Screenshot";

    explicit PortalScreenshotProvider(QDBusConnection bus = QDBusConnection::sessionBus());

    // A portal owns its name on the bus and offers the Screenshot interface.
    bool isAvailable() const;

    std::string name() const override
    {
        return "xdg-desktop-portal";
    }
    // Blocks (running a local event loop) until the portal answers, the portal goes away, or
    // `timeout` passes.
    bool capture(const std::filesystem::path& output) override;

    void setTimeout(std::chrono::milliseconds timeout)
    {
        m_timeout = timeout;
    }

  private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout{std::chrono::minutes(15)};
};

// The provider the import window uses: the portal when one answers, else the first installed
// capture program; nothing when there is neither.
std::unique_ptr<CaptureProvider> defaultCaptureProvider();

} // namespace tavrix
