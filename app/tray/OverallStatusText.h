#pragma once

#include "app/model/OverallStatus.h"

#include <QString>

namespace OstrelApp {

// The words shown beside the status colour in the tray and its panel.
QString overallStatusText(OverallStatus status);

} // namespace OstrelApp
