#pragma once

// Screenshot mode's images of the first-run setup wizard.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

// "-setup-precheck.png", "-setup-environment.png", "-setup-credentials.png",
// "-setup-console.png" and "-setup-live-test.png".
QList<SnapshotImage> wizardImages();

} // namespace OstrelApp::SnapshotRenderer
