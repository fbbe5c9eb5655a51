#pragma once

// What the usage page's views share: the five chart colours of the series, each
// metric's symbol, tint and chart subtitle, and the way figures are written.

#include "app/ui/DynamicColor.h"
#include "core/store/UsageMetric.h"
#include "core/store/UsagePeriod.h"

#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace OstrelApp {

namespace ChartPalette {
// Slot k colours the series at position k of a metric; five is the most any
// metric has.
const QList<DynamicColor> &slots();
} // namespace ChartPalette

namespace UsageLook {

QString symbol(Ostrel::UsageMetric metric);
DynamicColor tint(Ostrel::UsageMetric metric);
QString chartSubtitle(Ostrel::UsageMetric metric);

// "—" without a value; one decimal for the response time; otherwise the value
// cut toward zero, grouped as the user's locale groups digits.
QString format(Ostrel::UsageMetric metric, std::optional<double> value);
// value × 100 rounded half away from zero, then "%".
QString percent(double fraction);
// "%.1f" of a number.
QString oneDecimal(double value);

// Shows or hides a widget only when that changes its state: showing a widget,
// even one already shown, lays out at once every layout from its parent up to
// the window, and the views set their parts' visibility on every reading.
void setShown(QWidget *widget, bool shown);

} // namespace UsageLook

} // namespace OstrelApp
