#pragma once

// Screenshot mode's rich menus: the renderer's images of every template tab,
// theme and layout (drawn straight into bitmaps, with no appearance and no
// settling), and the interactive demonstration ("--editor-demo"): the editor in an
// ordinary window on a one-tab design over a picture of its own, to try
// drawing, moving and resizing areas by hand.

#include "app/snapshot/SnapshotCatalogue.h"

#include <QImage>

class QDialog;

namespace OstrelApp::SnapshotRenderer {

struct RichMenuImage
{
    QString fileName;
    std::function<QImage()> draw;
};

// In order: "richmenu-template-<id>-tab<i>.png" for every tab of every template
// at scale 0.4, "richmenu-theme-<id>.png" (the first template in each theme) and
// "richmenu-layout-<id>.png" (each layout filled with sample areas) at scale 0.3.
QList<RichMenuImage> richMenuImages();

// Area i of a layout image takes row i modulo 9: (icon, title).
const QList<std::pair<QString, QString>> &layoutSampleAreas();

// Writes "demo-custom.jpg" into the current account's rich-menu folder and
// opens the editor on the test design in a window of its own, which it returns
// (the previous one is no longer held).
QDialog *openEditorDemo(AppModel &model);

} // namespace OstrelApp::SnapshotRenderer
