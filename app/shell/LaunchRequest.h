#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace tavrix {

// What `tavrix` is asked for on its command line (after Qt has taken its own options).
struct LaunchRequest
{
    bool inBackground = false; // --background: the tray only, as at login
    QStringList uris;          // files to open, as file URLs
    QString action;            // --action=NAME: a desktop action, for launchers that do not activate
    QStringList problems;      // what was given but cannot be used, one sentence each
};

// The text of `tavrix --help`.
QString launchUsage();
// The text of `tavrix --version`.
QString launchVersion();

// Before the application starts (no display needed): --help or --version when one is among
// `argv`, with the text to print; nothing otherwise.
std::optional<QString> informationRequested(int argc, const char* const* argv);

// The rest of the command line. An option that is not ours is a problem, and so is an argument
// that names no file; neither stops the launch.
LaunchRequest parseLaunchRequest(const QStringList& arguments, const QString& currentDirectory);

} // namespace tavrix
