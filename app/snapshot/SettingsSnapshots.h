#pragma once

// The project's own sheets of the settings pages: the shop, the reply rules and the
// LINE connection as the demonstration shop has them, each also with long texts
// and with nothing filled in.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

QList<SnapshotImage> settingsExtras();

} // namespace OstrelApp::SnapshotRenderer
