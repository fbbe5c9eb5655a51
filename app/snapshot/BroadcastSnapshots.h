#pragma once

// The showcase's images of the broadcast editor on three demonstration
// broadcasts (a customer list with a deck, all friends, friend attributes) at
// its steps, and the recipients sheet of the first partly sent broadcast.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

QList<SnapshotImage> broadcastShowcaseImages();

} // namespace OstrelApp::SnapshotRenderer
