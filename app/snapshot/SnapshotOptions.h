#pragma once

// What the command line asks of a screenshot run.

#include <QString>
#include <QStringList>

namespace OstrelApp {

struct SnapshotOptions
{
    // The folder the images go into, flat.
    QString outputFolder;
    // "--editor-demo", exactly: the rich-menu editor demonstration instead of images.
    bool editorDemo = false;
    // "--richmenu-only", exactly: the run ends after the rich-menu images.
    bool richMenuOnly = false;

    // The folder is the text after the first "=" of the first argument that begins
    // with "--snapshot", up to the next "=" (empty pieces dropped); without one,
    // `temporaryFolder`.
    static SnapshotOptions parse(const QStringList &arguments, const QString &temporaryFolder);
};

} // namespace OstrelApp
