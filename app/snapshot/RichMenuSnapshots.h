#pragma once

// Screenshot mode's rich-menu designer: the editor images of the showcase
// sequence (the tabbed menu being prepared in the light appearance, the
// published menu in the dark one) and the interactive demonstration
// ("--editor-demo"): the editor in an ordinary window on a one-tab design over
// a picture of its own, to try drawing, moving and resizing areas by hand.

#include "app/snapshot/SnapshotCatalogue.h"

class QDialog;

namespace OstrelApp::SnapshotRenderer {

// "-richmenu-editor.png" on "demo02"; with `dark`, on "demo01".
QList<SnapshotImage> richMenuEditorImages(bool dark);

// Writes "demo-custom.jpg" into the current account's rich-menu folder and
// opens the editor on the test design in a window of its own, which it returns
// (the previous one is no longer held).
QDialog *openEditorDemo(AppModel &model);

} // namespace OstrelApp::SnapshotRenderer
