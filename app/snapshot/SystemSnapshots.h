#pragma once

// The screenshot images of the system, forwarding and updates pages: the
// system page's cards in its frame, the forwarding page as the demonstration
// shop has it, and (light only, after both passes) the updates page with a
// newer version offered and the greeting after an update.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

QList<SnapshotImage> systemImages();
// Written once, in the light appearance.
QList<SnapshotImage> updateShowcaseImages();

} // namespace OstrelApp::SnapshotRenderer
