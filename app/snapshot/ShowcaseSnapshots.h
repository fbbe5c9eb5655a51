#pragma once

// The showcase sequence, written once after both appearance passes, mostly in
// the light appearance: the pages as the documentation shows them side by side
// ("social-…"), the conversations of each demonstration customer, the insight
// cards, the rich-menu designer and preview, the reply rules, the broadcast
// editor at each of its steps on three demonstration broadcasts, the updates
// page with a newer version and the greeting after an update. The model state
// each image sets stays for the next, except where an image says otherwise.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

QList<SnapshotImage> showcaseImages();

} // namespace OstrelApp::SnapshotRenderer
