#pragma once

// The project's own sheets of the knowledge page: the tester with results, the
// documents and gaps of a sister account with empty lists, the FAQ editor after
// a failed save and the document editor.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

QList<SnapshotImage> knowledgeExtras();

} // namespace OstrelApp::SnapshotRenderer
