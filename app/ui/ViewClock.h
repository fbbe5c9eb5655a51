#pragma once

// The moment the views show: the countdowns, the "N 分鐘前" and the "今天" of
// every page. It is the system's time, except in screenshot mode, where the
// demonstration's one moment holds for the whole run, so that every image,
// whenever it is drawn, tells the same story (a reply window open in the light
// and the dark pass alike). GUI thread only.

#include <QDateTime>

#include <optional>

namespace OstrelApp::ViewClock {

// In local time.
QDateTime now();
QDateTime nowUtc();

// From now on every view shows `moment`; none: the system's time again.
void fix(const std::optional<QDateTime> &moment);
bool isFixed();

} // namespace OstrelApp::ViewClock
