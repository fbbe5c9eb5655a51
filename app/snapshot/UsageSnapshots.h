#pragma once

// The screenshot images of the usage page: four periods with a metric and a
// chosen bucket each, and the week of all accounts summed, in each appearance;
// and, for the showcase sequence, the insight cards alone in their pages'
// frames and the statistics of the first broadcast that went out in part.

#include "app/snapshot/SnapshotCatalogue.h"

#include "core/store/UsageMetric.h"
#include "core/store/UsagePeriod.h"

namespace OstrelApp::SnapshotRenderer {

// "-usage-<period>-<metric>.png" for each variant, then "-usage-all-accounts.png".
QList<SnapshotImage> usageImages();
// The usage page opened on a period, a metric and a selected bucket.
SnapshotImage usagePageImage(Ostrel::UsagePeriod period, Ostrel::UsageMetric metric,
                             std::optional<QString> selected, bool allAccounts);
// "-overview-account.png", "-overview-sends.png", "-broadcast-friends.png" and
// "-broadcast-stats.png" (none without a partly sent broadcast).
QList<SnapshotImage> insightCardImages();

} // namespace OstrelApp::SnapshotRenderer
