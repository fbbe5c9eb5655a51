#pragma once

// The screenshot images of the overview (with the status card in each overall
// status), the accounts page, the add-account sheet and the keep-awake card.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

QList<SnapshotImage> accountImages();

} // namespace OstrelApp::SnapshotRenderer
