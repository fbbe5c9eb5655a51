#pragma once

// Which images screenshot mode writes, in order, with their size, view and the
// model state set before each. A name is the image's own file name, or the
// appearance ("light" or "dark") followed by the suffix; the project's own extra
// sheets carry "extra-" in front, so no name of theirs can be taken for one of
// the documentation's.

#include "app/model/AppModel.h"
#include "app/model/Page.h"
#include "app/ui/DynamicColor.h"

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
    // The view, made for the appearance the image is drawn in, after the model
    // state of the image is set. None: the image's subject is missing and no
    // file is written.
    std::function<std::unique_ptr<QWidget>(AppModel &model, const QString &appearance)> make;
    // What the image changed in the model only for itself, undone once it is written.
    std::function<void(AppModel &model)> after = {};
    // The file's whole name, for the images named without the appearance.
    QString fileName = {};
    // The appearance of an image drawn outside the appearance passes.
    QString appearance = {};
    // "extra-" for the project's own sheets.
    QString prefix = {};

    QString name(const QString &passAppearance) const
    {
        return !fileName.isEmpty() ? fileName : prefix + passAppearance + suffix;
    }
};

// "light", then "dark".
const QStringList &appearances();

// The main window on every page, in the order of the sidebar's catalogue: "-<page>.png".
QList<SnapshotImage> pageSweepImages();

// The named images of single pages, sheets and cards of each appearance pass.
QList<SnapshotImage> namedImages();

// The tray icon's four status drawings in one row: "-menubar-glyph.png".
QList<SnapshotImage> glyphImages();

// The project's own sheets of each appearance (the kit, the overview's status
// card in every state, pages with long texts and with nothing filled in, the
// sheets showing a failure), named "extra-<appearance>-…".
QList<SnapshotImage> extraImages();

// The content of a page's frame (its header, no save bar) around `view`.
std::unique_ptr<QWidget> pageFrame(AppModel &model, Page page, QWidget *view);

// `view` on a colour of the theme that fills the whole image, centred or filling it.
std::unique_ptr<QWidget> onFill(const DynamicColor &fill, QWidget *view, bool centred = true);

// Marks images as the project's own sheets.
QList<SnapshotImage> asExtras(QList<SnapshotImage> images);

} // namespace OstrelApp::SnapshotRenderer
