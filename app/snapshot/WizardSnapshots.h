#pragma once

// Screenshot mode's images of the first-run setup wizard.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

// The light pass's "wizard-step0.png", "-step1", "-step2", "-step4" and
// "-step6.png", with the answers and the state of the documentation; the
// notification permission counts as granted from the first of them on.
QList<SnapshotImage> wizardImages();

// The project's own sheets: a token LINE refused, the console step scrolled to
// its verification.
QList<SnapshotImage> wizardExtras();

} // namespace OstrelApp::SnapshotRenderer
