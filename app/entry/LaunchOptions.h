#pragma once

// What the command line asks of this launch.

#include <QString>
#include <QStringList>

#include <optional>

namespace OstrelApp {

struct LaunchOptions
{
    // Any argument beginning with "--snapshot".
    bool snapshotMode = false;
    // The first argument beginning with "--open-window": the window is to be shown.
    bool openWindow = false;
    // The text between the first and the second "=" of that argument (empty pieces
    // omitted), when there is one.
    std::optional<QString> page;
    // "--help" or "--version" (and their short forms): the text to print on
    // standard output before exiting at once. Such a launch starts nothing and
    // creates no folder, account or database.
    std::optional<QString> printAndExit;

    // `version` is the text "--version" prints after the application's name.
    static LaunchOptions parse(const QStringList &arguments, const QString &version);

    // The command line as text, read before any Qt application object exists.
    static QStringList arguments(int argc, const char *const *argv);
};

} // namespace OstrelApp
