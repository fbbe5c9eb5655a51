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

    static LaunchOptions parse(const QStringList &arguments);
};

} // namespace OstrelApp
