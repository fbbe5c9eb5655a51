#include "app/snapshot/SnapshotOptions.h"

#include <algorithm>

namespace OstrelApp {

SnapshotOptions SnapshotOptions::parse(const QStringList &arguments, const QString &temporaryFolder)
{
    SnapshotOptions options;
    const auto snapshot = std::find_if(arguments.begin(), arguments.end(),
                                       [](const QString &argument) { return argument.startsWith(u"--snapshot"); });
    const QString argument = snapshot == arguments.end() ? QString() : *snapshot;
    const QStringList pieces = argument.split(u'=', Qt::SkipEmptyParts);
    options.outputFolder = pieces.size() >= 2 ? pieces[1] : temporaryFolder;
    options.editorDemo = arguments.contains(QStringLiteral("--editor-demo"));
    options.richMenuOnly = arguments.contains(QStringLiteral("--richmenu-only"));
    return options;
}

} // namespace OstrelApp
