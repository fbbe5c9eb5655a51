#include "app/pages/Usage/MetricTile.h"

#include "app/pages/Usage/ChangeBadge.h"
#include "app/pages/Usage/UsageLook.h"
#include "app/ui/IconBadge.h"
#include "app/ui/IconView.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

MetricTile::MetricTile(UsageMetric metric, const UsageReport &report, bool selected, QWidget *parent)
    : QAbstractButton(parent)
    , m_metric(metric)
    , m_selected(selected)
{
    setObjectName(QStringLiteral("metricTile-") + enumToString(metric));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const DynamicColor tint = UsageLook::tint(metric);
    setToolTip(tr("在下方圖表檢視「") + label(metric) + tr("」"));
    setAccessibleName(label(metric));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new IconBadge(UsageLook::symbol(metric), tint, 24), 0, Qt::AlignVCenter);
    head->addWidget(new TextLabel(label(metric), 12.5, QFont::Medium, namedColor(NamedColor::SecondaryText)), 0,
                    Qt::AlignVCenter);
    head->addStretch(1);
    // The marker of the chart's metric, kept and shown or hidden with the choice.
    m_marker = new IconView(QStringLiteral("chart.bar.fill"), 11, tint);
    m_marker->setObjectName(QStringLiteral("selectedMarker"));
    m_marker->setVisible(selected);
    head->addWidget(m_marker, 0, Qt::AlignVCenter);
    column->addLayout(head);

    auto *figure = new QHBoxLayout;
    figure->setSpacing(4);
    m_value = new TextLabel(QString(), 24, QFont::DemiBold);
    m_value->setObjectName(QStringLiteral("metricValue"));
    figure->addWidget(m_value, 0, Qt::AlignBaseline);
    figure->addWidget(new TextLabel(unit(metric), 12, QFont::Normal, namedColor(NamedColor::SecondaryText)), 0,
                      Qt::AlignBaseline);
    figure->addStretch(1);
    column->addLayout(figure);

    // The reply types' tile shows the automation rate in place of the change
    // while the report has one: both lines are kept, one of them hidden.
    if (metric == UsageMetric::ReplyTypes) {
        m_rateLine = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
        m_rateLine->setObjectName(QStringLiteral("automationRate"));
        column->addWidget(m_rateLine);
    }
    m_badgeLine = new ChangeBadge(std::nullopt, previousLabel(report.period), true);
    column->addWidget(m_badgeLine);
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setReport(report);
}

void MetricTile::setReport(const UsageReport &report)
{
    const QString value = UsageLook::format(m_metric, report.total(m_metric));
    if (m_value->text() != value)
        m_value->setText(value);
    const std::optional<double> rate = report.automationRate();
    const bool showsRate = m_rateLine && rate;
    if (showsRate && m_rateLine->text() != rateText(*rate))
        m_rateLine->setText(rateText(*rate));
    if (!showsRate)
        m_badgeLine->setChange(report.change(m_metric), previousLabel(report.period));
    // The line that goes is hidden before the one that comes is shown:
    // showing a widget lays out its parents at once, and with both lines
    // shown for that moment the tile, the row of tiles and everything below
    // them would grow and move back.
    if (showsRate) {
        UsageLook::setShown(m_badgeLine, false);
        UsageLook::setShown(m_rateLine, true);
    } else {
        if (m_rateLine)
            UsageLook::setShown(m_rateLine, false);
        UsageLook::setShown(m_badgeLine, true);
    }
    m_rate = showsRate ? m_rateLine : nullptr;
    m_badge = showsRate ? nullptr : m_badgeLine;
}

void MetricTile::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    UsageLook::setShown(m_marker, selected);
    update();
}

QString MetricTile::rateText(double rate)
{
    return tr("自動處理率 ") + UsageLook::percent(rate);
}

QSize MetricTile::sizeHint() const
{
    return layout()->sizeHint();
}

QSize MetricTile::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void MetricTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DynamicColor tint = UsageLook::tint(m_metric);
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -1);
    // The faint shadow one pixel down.
    QPainterPath shadow;
    shadow.addRoundedRect(box.translated(0, 1), 12, 12);
    painter.fillPath(shadow, QColor(0, 0, 0, 9));
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    painter.fillPath(shape, m_selected ? tint.withOpacity(0.08).resolve() : Theme::card().resolve());
    const qreal width = m_selected ? 1.5 : 1.0;
    const QColor edge = m_selected    ? tint.withOpacity(0.55).resolve()
                        : m_hovering ? namedColor(NamedColor::PrimaryText).withOpacity(0.18).resolve()
                                     : Theme::border().resolve();
    QPainterPath inner;
    const qreal inset = width / 2;
    inner.addRoundedRect(box.adjusted(inset, inset, -inset, -inset), 12 - inset, 12 - inset);
    painter.setPen(QPen(edge, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(inner);
    if (hasFocus()) {
        painter.setPen(QPen(tint.resolve(), 2));
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
    }
}

void MetricTile::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MetricTile::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MetricTile::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter choose the focused tile, as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace OstrelApp
