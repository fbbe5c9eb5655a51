#pragma once

// Which images screenshot mode writes, in order, with their size and view. Each
// name is the appearance ("light" or "dark") followed by the suffix.

#include "app/model/AppModel.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace OstrelApp::SnapshotRenderer {

struct SnapshotImage
{
    QString suffix;
    QSize size;
    // The view, made for the appearance the image is drawn in.
    std::function<std::unique_ptr<QWidget>(AppModel &model, const QString &appearance)> make;
    // What the image changed in the model, undone once it is written.
    std::function<void(AppModel &model)> after = {};
    // The file's whole name, for the few images named without the appearance.
    QString fileName = {};
};

// "light", then "dark".
const QStringList &appearances();

// The main window on every page of the catalogue: "-page-<name>.png".
QList<SnapshotImage> pageSweepImages();

// The tray's panel ("-menubar-panel.png") and the account menu ("-account-menu.png").
QList<SnapshotImage> trayImages();

// The images of single pages, sheets and cards written in each appearance pass,
// the page sweep and the tray's first.
QList<SnapshotImage> perAppearanceImages();

// The tray icon's four status drawings in one row: "-menubar-glyph.png".
QList<SnapshotImage> glyphImages();

} // namespace OstrelApp::SnapshotRenderer
