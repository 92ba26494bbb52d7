#include "platform/WaylandActivation.h"

#include <chrono>
#include <string>

#include <QByteArray>
#include <QGuiApplication>

#ifdef TAVRIX_HAVE_WAYLAND_CLIENT
#include <cerrno>
#include <cstring>
#include <poll.h>

#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"
#endif

namespace tavrix {
namespace {

constexpr const char* kTokenVariable = "XDG_ACTIVATION_TOKEN";
constexpr qsizetype kMaxTokenLength = 256;

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

#ifdef TAVRIX_HAVE_WAYLAND_CLIENT

struct Request
{
    xdg_activation_v1* activation = nullptr;
    bool globalsListed = false;
    bool tokenDone = false;
    std::string token;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t /*version*/)
{
    auto* request = static_cast<Request*>(data);
    if (request->activation == nullptr && std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        request->activation =
            static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}

void onGlobalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemoved};

void onSynced(void* data, wl_callback* callback, uint32_t /*serial*/)
{
    static_cast<Request*>(data)->globalsListed = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener kSyncListener = {onSynced};

void onToken(void* data, xdg_activation_token_v1* /*token*/, const char* token)
{
    auto* request = static_cast<Request*>(data);
    request->token = token != nullptr ? token : "";
    request->tokenDone = true;
}

const xdg_activation_token_v1_listener kTokenListener = {onToken};

// Dispatches the display's events until `done` holds, the connection fails or the deadline passes.
template <class Done> bool dispatchUntil(wl_display* display, Done done, std::chrono::steady_clock::time_point deadline)
{
    while (!done()) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
        }
        if (done()) {
            wl_display_cancel_read(display);
            break;
        }
        wl_display_flush(display);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
        const int ready = left > 0 ? ::poll(&fd, 1, static_cast<int>(left)) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            return false;
        }
    }
    return true;
}

// A token for `appId` from the compositor, on a connection of its own (Qt's offers no public way
// to ask for one without a window). No surface and no input serial go with it: a compositor that
// wants them may refuse to activate with it, and the window then stays where it is.
QString requestToken(const QString& appId, int timeoutMs)
{
    // Only the display WAYLAND_DISPLAY names: a socket handed over by the parent (WAYLAND_SOCKET)
    // was taken by Qt, and a guessed display could be another compositor, whose token means nothing.
    if (!qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        return {};
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Request request;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &request);
    wl_callback_add_listener(wl_display_sync(display), &kSyncListener, &request);
    QString token;
    if (dispatchUntil(
            display, [&] { return request.globalsListed; }, deadline) &&
        request.activation != nullptr) {
        xdg_activation_token_v1* pending = xdg_activation_v1_get_activation_token(request.activation);
        xdg_activation_token_v1_add_listener(pending, &kTokenListener, &request);
        if (!appId.isEmpty()) {
            xdg_activation_token_v1_set_app_id(pending, appId.toUtf8().constData());
        }
        xdg_activation_token_v1_commit(pending);
        if (dispatchUntil(
                display, [&] { return request.tokenDone; }, deadline)) {
            token = QString::fromUtf8(request.token);
        }
        xdg_activation_token_v1_destroy(pending);
    }
    if (request.activation != nullptr) {
        xdg_activation_v1_destroy(request.activation);
    }
    wl_registry_destroy(registry);
    wl_display_flush(display); // the token stays valid once its object is gone
    wl_display_disconnect(display);
    return isUsableActivationToken(token) ? token : QString();
}

#else

QString requestToken(const QString&, int)
{
    return {}; // built without the Wayland client library
}

#endif

} // namespace

QString launchActivationToken(const QString& appId, int timeoutMs)
{
    QString given = qEnvironmentVariable(kTokenVariable);
    if (!given.isEmpty()) {
        qunsetenv(kTokenVariable);
        if (isUsableActivationToken(given)) {
            return given;
        }
    }
    return onWayland() ? requestToken(appId, timeoutMs) : QString();
}

bool isUsableActivationToken(const QString& token)
{
    if (token.isEmpty() || token.size() > kMaxTokenLength) {
        return false;
    }
    for (const QChar c : token) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) {
            return false;
        }
    }
    return true;
}

bool useActivationToken(const QString& token)
{
    if (!onWayland() || !isUsableActivationToken(token)) {
        return false;
    }
    qputenv(kTokenVariable, token.toLatin1());
    return true;
}

} // namespace tavrix
