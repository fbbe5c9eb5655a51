#pragma once

// The screenshot images of the system and updates pages: the whole system page
// (an extra sheet of the project's own), and for the showcase sequence the
// updates page with a newer version offered and the greeting after an update.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

QList<SnapshotImage> systemExtras();
// "-updates-available.png", then "-whatsnew.png" when the application ships a changelog.
QList<SnapshotImage> updateShowcaseImages();

} // namespace OstrelApp::SnapshotRenderer
