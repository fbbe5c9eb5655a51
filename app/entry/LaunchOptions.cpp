#include "app/entry/LaunchOptions.h"

namespace OstrelApp {

LaunchOptions LaunchOptions::parse(const QStringList &arguments)
{
    LaunchOptions options;
    for (const QString &argument : arguments) {
        if (argument.startsWith(u"--snapshot"))
            options.snapshotMode = true;
        if (!options.openWindow && argument.startsWith(u"--open-window")) {
            options.openWindow = true;
            const QStringList pieces = argument.split(u'=', Qt::SkipEmptyParts);
            if (pieces.size() >= 2)
                options.page = pieces[1];
        }
    }
    return options;
}

} // namespace OstrelApp
