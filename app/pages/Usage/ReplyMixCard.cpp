#include "app/pages/Usage/ReplyMixCard.h"

#include "app/pages/Usage/UsageLook.h"
#include "app/ui/Appearance.h"
#include "app/ui/EmptyState.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QChart>
#include <QGraphicsLayout>
#include <QChartView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPieSeries>
#include <QPieSlice>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

class Swatch final : public QWidget
{
public:
    explicit Swatch(DynamicColor color)
        : m_color(std::move(color))
    {
        setFixedSize(11, 11);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 2.5, 2.5);
        painter.fillPath(shape, m_color.resolve());
    }

private:
    DynamicColor m_color;
};

// The donut: Qt Charts' pie with a hole; the gaps between the sectors are
// drawn as the card's colour along their edges.
class Donut final : public QChartView
{
public:
    explicit Donut(const QList<ReplyMixCard::Item> &items)
        : m_items(items)
    {
        setObjectName(QStringLiteral("replyMixDonut"));
        setFixedSize(150, 150);
        setFrameShape(QFrame::NoFrame);
        setRenderHint(QPainter::Antialiasing);
        setBackgroundBrush(Qt::NoBrush);
        setStyleSheet(QStringLiteral("background: transparent"));
        viewport()->setAutoFillBackground(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *chart = new QChart;
        chart->setAnimationOptions(QChart::NoAnimation);
        chart->legend()->hide();
        chart->setBackgroundVisible(false);
        chart->setMargins(QMargins(0, 0, 0, 0));
        chart->layout()->setContentsMargins(0, 0, 0, 0);
        m_pie = new QPieSeries;
        m_pie->setHoleSize(0.64);
        m_pie->setPieSize(1.0);
        for (const ReplyMixCard::Item &item : items)
            m_pie->append(item.label, double(item.value));
        chart->addSeries(m_pie);
        // The view releases its own default chart without deleting it.
        QChart *released = QChartView::chart();
        setChart(chart);
        delete released;
        applyColors();
        connect(&Appearance::shared(), &Appearance::changed, this, [this] { applyColors(); });

    }

private:
    void applyColors()
    {
        const QList<QPieSlice *> slices = m_pie->slices();
        for (qsizetype i = 0; i < slices.size() && i < m_items.size(); ++i) {
            slices[i]->setColor(m_items.at(i).color.resolve());
            slices[i]->setBorderColor(Theme::card().resolve());
            slices[i]->setBorderWidth(1.5);
        }
    }

    QList<ReplyMixCard::Item> m_items;
    QPieSeries *m_pie = nullptr;
};

} // namespace

ReplyMixCard::ReplyMixCard(const UsageReport &report, UsageMetric metric, QWidget *parent)
    : Card(Header{tr("回覆類型分布"), label(report.period) + tr("所有自動回覆"), QStringLiteral("chart.pie.fill"),
                  namedColor(NamedColor::Purple)},
           parent)
{
    setObjectName(QStringLiteral("replyMixCard"));
    const auto kinds = series(metric);
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const qint64 value = report.totals.value(kinds.at(i).first, 0);
        m_items << Item{kinds.at(i).second, value, ChartPalette::slots().value(i)};
        m_total += value;
    }
    if (m_total == 0) {
        m_empty = new EmptyState(QStringLiteral("chart.pie"), tr("還沒有回覆"));
        m_empty->setObjectName(QStringLiteral("replyMixEmpty"));
        addRow(m_empty);
        return;
    }
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(22);
    // The total sits in the donut's hole.
    auto *donut = new QWidget;
    donut->setFixedSize(150, 150);
    auto *stack = new QGridLayout(donut);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(new Donut(m_items), 0, 0);
    auto *centre = new QVBoxLayout;
    centre->setSpacing(0);
    centre->addStretch(1);
    auto *figure = new TextLabel(QString::number(m_total), 22, QFont::DemiBold);
    figure->setObjectName(QStringLiteral("replyMixTotal"));
    centre->addWidget(figure, 0, Qt::AlignHCenter);
    centre->addWidget(new TextLabel(tr("則回覆"), 11, QFont::Normal, namedColor(NamedColor::SecondaryText)), 0,
                      Qt::AlignHCenter);
    centre->addStretch(1);
    stack->addLayout(centre, 0, 0);
    row->addWidget(donut, 0, Qt::AlignVCenter);
    auto *legend = new QGridLayout;
    legend->setHorizontalSpacing(8);
    legend->setVerticalSpacing(9);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items.at(i);
        const QString share = UsageLook::percent(double(item.value) / double(m_total));
        const int r = int(i);
        legend->addWidget(new Swatch(item.color), r, 0, Qt::AlignVCenter);
        legend->addWidget(new TextLabel(item.label, 12.5), r, 1);
        auto *value = new TextLabel(QString::number(item.value), 12.5, QFont::DemiBold);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        legend->addWidget(value, r, 3);
        auto *percent = new TextLabel(share, 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
        percent->setFixedWidth(36);
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        legend->addWidget(percent, r, 4);
        m_legend << item.label + u' ' + QString::number(item.value) + u' ' + share;
    }
    legend->setColumnMinimumWidth(2, 10);
    legend->setColumnStretch(2, 1);
    row->addLayout(legend, 1);
    addRow(content);
}

} // namespace OstrelApp
