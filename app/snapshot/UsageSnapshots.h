#pragma once

// The screenshot images of the usage page: four periods with a metric and a
// chosen bucket each, and the week of all accounts summed, in each appearance;
// and (light only, after both passes) the showcase of the usage page and of the
// insight cards, alone in their pages' frames.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

QList<SnapshotImage> usageImages();
// Written once, in the light appearance, under their own names.
QList<SnapshotImage> usageShowcaseImages(AppModel &model);

} // namespace OstrelApp::SnapshotRenderer
