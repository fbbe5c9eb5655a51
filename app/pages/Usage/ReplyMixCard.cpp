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

    // The same types with other counts.
    void setValues(const QList<ReplyMixCard::Item> &items)
    {
        m_items = items;
        const QList<QPieSlice *> slices = m_pie->slices();
        for (qsizetype i = 0; i < slices.size() && i < items.size(); ++i) {
            if (slices[i]->value() != double(items.at(i).value))
                slices[i]->setValue(double(items.at(i).value));
        }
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
    , m_metric(metric)
{
    setObjectName(QStringLiteral("replyMixCard"));
    setReport(report);
}

void ReplyMixCard::setReport(const UsageReport &report)
{
    const QString subtitle = label(report.period) + tr("所有自動回覆");
    if (subtitleLabel()->text() != subtitle)
        subtitleLabel()->setText(subtitle);
    const auto kinds = series(m_metric);
    m_items.clear();
    m_total = 0;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const qint64 value = report.totals.value(kinds.at(i).first, 0);
        m_items << Item{kinds.at(i).second, value, ChartPalette::slots().value(i)};
        m_total += value;
    }
    m_legend.clear();
    QStringList values;
    QStringList shares;
    for (const Item &item : std::as_const(m_items)) {
        const QString share = m_total > 0 ? UsageLook::percent(double(item.value) / double(m_total)) : QString();
        values << QString::number(item.value);
        shares << share;
        m_legend << item.label + u' ' + values.last() + u' ' + share;
    }
    if (m_total == 0) {
        m_legend.clear();
        if (m_empty)
            return;
        delete m_content;
        m_content = nullptr;
        m_donut = nullptr;
        m_figure = nullptr;
        m_values.clear();
        m_shares.clear();
        m_legend.clear();
        m_empty = new EmptyState(QStringLiteral("chart.pie"), tr("還沒有回覆"));
        m_empty->setObjectName(QStringLiteral("replyMixEmpty"));
        addRow(m_empty);
        return;
    }
    if (m_content) {
        // The same rows with other figures: only what changed is painted again.
        static_cast<Donut *>(m_donut)->setValues(m_items);
        if (m_figure->text() != QString::number(m_total))
            m_figure->setText(QString::number(m_total));
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (m_values.at(i)->text() != values.at(i))
                m_values.at(i)->setText(values.at(i));
            if (m_shares.at(i)->text() != shares.at(i))
                m_shares.at(i)->setText(shares.at(i));
        }
        return;
    }
    delete m_empty;
    m_empty = nullptr;
    m_content = new QWidget;
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(22);
    // The total sits in the donut's hole.
    auto *donut = new QWidget;
    donut->setFixedSize(150, 150);
    auto *stack = new QGridLayout(donut);
    stack->setContentsMargins(0, 0, 0, 0);
    m_donut = new Donut(m_items);
    stack->addWidget(m_donut, 0, 0);
    auto *centre = new QVBoxLayout;
    centre->setSpacing(0);
    centre->addStretch(1);
    m_figure = new TextLabel(QString::number(m_total), 22, QFont::DemiBold);
    m_figure->setObjectName(QStringLiteral("replyMixTotal"));
    centre->addWidget(m_figure, 0, Qt::AlignHCenter);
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
        const int r = int(i);
        legend->addWidget(new Swatch(item.color), r, 0, Qt::AlignVCenter);
        legend->addWidget(new TextLabel(item.label, 12.5), r, 1);
        auto *value = new TextLabel(values.at(i), 12.5, QFont::DemiBold);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        legend->addWidget(value, r, 3);
        m_values << value;
        auto *percent = new TextLabel(shares.at(i), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
        percent->setFixedWidth(36);
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        legend->addWidget(percent, r, 4);
        m_shares << percent;
    }
    legend->setColumnMinimumWidth(2, 10);
    legend->setColumnStretch(2, 1);
    row->addLayout(legend, 1);
    addRow(m_content);
}

} // namespace OstrelApp
