#pragma once

// The project's own sheets of the overview and accounts pages: the whole
// overview, the status card in each overall status and the add-account sheet
// after a refused token.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

QList<SnapshotImage> accountExtras();

} // namespace OstrelApp::SnapshotRenderer
