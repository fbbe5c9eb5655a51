#pragma once

// The screenshot images of the knowledge page: its documents, gaps and tester
// sections, the documents and gaps of a sister account with empty lists, the
// FAQ editor after a failed save and the document editor.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

QList<SnapshotImage> knowledgeImages();

} // namespace OstrelApp::SnapshotRenderer
