#pragma once

#include "app/model/OverallStatus.h"

#include <QString>

namespace OstrelApp {

// The words shown beside the status colour: the tray, its panel, the window's
// toolbar and sidebar.
QString overallStatusText(OverallStatus status);

} // namespace OstrelApp
