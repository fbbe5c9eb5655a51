#pragma once

// Weeks of hourly usage counters and a year of monthly ones for the usage page:
// the last 45 days hour by hour from 7:00 to 23:00 (none later than now), and on
// the 3rd, 10th, 17th and 24th of each of the 11 months before, a few samples at
// noon. Traffic follows the hour of the day, weekends carry twice a weekday's.

#include "core/store/KnowledgeStore.h"

#include <QDateTime>

#include <array>

namespace OstrelApp::SnapshotRenderer {

// Relative traffic by hour of the day.
inline constexpr std::array<int, 24> hourWeights{0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 5, 6,
                                                 8, 7, 6, 5, 5, 6, 7, 6, 4, 3, 2, 1};
inline constexpr int recentDays = 45;
inline constexpr std::array<int, 4> sampledDaysOfMonth{3, 10, 17, 24};

// Adds the counters to the store (it adds to what is there: two calls in one
// hour double every counter). `scale` sets the traffic: 100, 60 and 25 for the
// three demonstration accounts.
void seedUsageHistory(Ostrel::KnowledgeStore &store, int scale,
                      const QDateTime &now = QDateTime::currentDateTime());

} // namespace OstrelApp::SnapshotRenderer
