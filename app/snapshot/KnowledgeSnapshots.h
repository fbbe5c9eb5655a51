#pragma once

// The screenshot images of the knowledge page: its documents, gaps and tester
// sections, the same with a sister account's empty lists, and the FAQ and
// document editors (the FAQ editor also with a failed save).

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

QList<SnapshotImage> knowledgeImages();

} // namespace OstrelApp::SnapshotRenderer
