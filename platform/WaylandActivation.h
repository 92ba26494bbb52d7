#pragma once

#include <QString>

namespace tavrix {

// Focus on Wayland goes by xdg-activation: a compositor gives the focus to a window that shows it
// a token, and gives tokens to the process the user just started (or clicked in). A second launch
// of Tavrix hands its token to the running one, which activates its window with it.

// The token a launch hands over: the launcher's own (XDG_ACTIVATION_TOKEN, taken out of the
// environment: a token is used once), else one asked of the compositor for `appId` when this
// process runs on Wayland; empty when there is neither. Waits at most `timeoutMs` for the
// compositor.
QString launchActivationToken(const QString& appId, int timeoutMs = 2000);

// Whether a token from another process may be used: 1 to 256 printable ASCII characters.
bool isUsableActivationToken(const QString& token);

// Makes `token` the one the next window activation of this process uses (Qt's Wayland platform
// reads XDG_ACTIVATION_TOKEN when a window asks to be activated, and clears it); nothing for an
// unusable token or off Wayland. Returns whether it was taken.
bool useActivationToken(const QString& token);

} // namespace tavrix
