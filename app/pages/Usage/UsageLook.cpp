/*
 * Gives the usage metrics their symbols, tints, subtitles and number formats, and holds the
 * palette of the chart's series. The functions keep no state apart from that palette, which is
 * built on first use and then shared.
 */
#include "app/pages/Usage/UsageLook.h"

#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QLocale>
#include <QWidget>

#include <cmath>

namespace OstrelApp {

using Ostrel::UsageMetric;

const QList<DynamicColor> &ChartPalette::slots()
{
    // Series take these colours by position, so a change of order recolours the charts.
    static const QList<DynamicColor> palette{
        dynamic(QColor(42, 120, 214), QColor(57, 135, 229)),
        dynamic(QColor(235, 104, 52), QColor(217, 89, 38)),
        dynamic(QColor(27, 175, 122), QColor(25, 158, 112)),
        dynamic(QColor(237, 161, 0), QColor(201, 133, 0)),
        dynamic(QColor(232, 123, 164), QColor(213, 81, 129)),
    };
    return palette;
}

QString UsageLook::symbol(UsageMetric metric)
{
    // Without a default case the compiler can warn when a new metric isn't handled; the return
    // below only catches values outside the enum.
    switch (metric) {
    case UsageMetric::Received:
        return QStringLiteral("tray.and.arrow.down.fill");
    case UsageMetric::Replied:
        return QStringLiteral("paperplane.fill");
    case UsageMetric::ReplyTypes:
        return QStringLiteral("square.stack.3d.up.fill");
    case UsageMetric::Handoff:
        return QStringLiteral("person.fill");
    case UsageMetric::Push:
        return QStringLiteral("bell.and.waves.left.and.right.fill");
    case UsageMetric::ResponseTime:
        return QStringLiteral("timer");
    }
    return {};
}

DynamicColor UsageLook::tint(UsageMetric metric)
{
    switch (metric) {
    case UsageMetric::Received:
        return namedColor(NamedColor::Blue);
    case UsageMetric::Replied:
        return Theme::line();
    case UsageMetric::ReplyTypes:
        return namedColor(NamedColor::Purple);
    case UsageMetric::Handoff:
        return namedColor(NamedColor::Orange);
    case UsageMetric::Push:
        return namedColor(NamedColor::Red);
    case UsageMetric::ResponseTime:
        return namedColor(NamedColor::Teal);
    }
    return {};
}

QString UsageLook::chartSubtitle(UsageMetric metric)
{
    switch (metric) {
    case UsageMetric::ReplyTypes:
        return QStringLiteral("每則自動回覆是怎麼產生的");
    case UsageMetric::Push:
        return QStringLiteral("Push 會計入 LINE 每月免費訊息額度；Reply 不計");
    case UsageMetric::ResponseTime:
        return QStringLiteral("從收到訊息到送出回覆的平均秒數");
    case UsageMetric::Received:
    case UsageMetric::Replied:
    case UsageMetric::Handoff:
        // These metrics share the general hint below about hovering.
        break;
    }
    return QStringLiteral("滑鼠移到圖表上可看每個時段的數字");
}

QString UsageLook::format(UsageMetric metric, std::optional<double> value)
{
    if (!value)
        return QStringLiteral("—");
    if (metric == UsageMetric::ResponseTime)
        return oneDecimal(*value);
    // Counts lose their fraction rather than being rounded, so 12.9 shows as 12, and the locale
    // sets the digit grouping.
    return QLocale().toString(qint64(std::trunc(*value)));
}

// Takes a fraction, not a percentage, and rounds halves away from zero: 0.375 becomes 37.5 and
// shows as "38%".
QString UsageLook::percent(double fraction)
{
    return QString::number(qint64(std::round(fraction * 100.0))) + u'%';
}

QString UsageLook::oneDecimal(double value)
{
    // asprintf() ignores the locale, so the decimal mark is a point everywhere.
    return QString::asprintf("%.1f", value);
}

void UsageLook::setShown(QWidget *widget, bool shown)
{
    // isHidden() is the widget's own flag, whereas isVisible() would also be false under a hidden
    // parent. Equal values mean the state has to change; otherwise the call is spared.
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

} // namespace OstrelApp
