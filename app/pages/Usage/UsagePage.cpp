#include "app/pages/Usage/UsagePage.h"

#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/Usage/ChangeBadge.h"
#include "app/pages/Usage/DetailTableCard.h"
#include "app/pages/Usage/HighlightsCard.h"
#include "app/pages/Usage/MenuPicker.h"
#include "app/pages/Usage/MetricTile.h"
#include "app/pages/Usage/ReplyMixCard.h"
#include "app/pages/Usage/UsageChart.h"
#include "app/pages/Usage/UsageLook.h"
#include "app/ui/Card.h"
#include "app/ui/EmptyState.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/util/EnumStrings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

using namespace Ostrel;

namespace {

class LegendSwatch final : public QWidget
{
public:
    explicit LegendSwatch(DynamicColor color)
        : m_color(std::move(color))
    {
        setFixedSize(10, 10);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 2, 2);
        painter.fillPath(shape, m_color.resolve());
    }

private:
    DynamicColor m_color;
};

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

QList<MenuPicker::Entry> metricEntries()
{
    QList<MenuPicker::Entry> entries;
    for (const UsageMetric metric : enumValues<UsageMetric>())
        entries << MenuPicker::Entry{label(metric), UsageLook::symbol(metric)};
    return entries;
}

} // namespace

UsagePage::UsagePage(AppModel &model, QWidget *parent, UsagePeriod period, UsageMetric metric,
                     std::optional<QString> selectedLabel, bool allAccounts)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::Usage), false, new QWidget, parent)
    , m_model(model)
    , m_period(period)
    , m_metric(metric)
    , m_selected(std::move(selectedLabel))
    , m_allAccounts(allAccounts)
{
    setObjectName(QStringLiteral("page-usage"));
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &UsagePage::step);
    m_accessory = header()->accessory();
    auto *accessoryRow = new QHBoxLayout(m_accessory);
    accessoryRow->setContentsMargins(0, 0, 0, 0);
    accessoryRow->setSpacing(10);
    QStringList periods;
    for (const UsagePeriod p : enumValues<UsagePeriod>())
        periods << label(p);
    m_periodPicker = new SegmentedControl(periods);
    m_periodPicker->setObjectName(QStringLiteral("usagePeriod"));
    m_periodPicker->setFixedWidth(280);
    m_periodPicker->setCurrentIndex(int(m_period));
    accessoryRow->addWidget(m_periodPicker, 0, Qt::AlignVCenter);
    connect(m_periodPicker, &SegmentedControl::activated, this,
            [this](int index) { setPeriod(UsagePeriod(std::clamp(index, 0, 3))); });

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("usageBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(20);
    m_bodyLayout->addStretch(1);
    // A part that grows (the table of a longer period) has its parents' layouts
    // run inside their old sizes before the scroll area makes room: a box
    // short of room takes it from its biggest parts, so the chart and the
    // cards above would be squeezed for that pass, moved back and painted
    // again. The body instead grows to its parts' height first.
    m_bodyLayout->setSizeConstraint(QLayout::SetMinimumSize);
    addContent(m_body);
    // The body grows and shrinks with the table under the cards; what lies
    // above stays where it is, so a resize repaints only what the change
    // uncovers (and the widgets that moved or changed), not the whole column.
    for (QWidget *holder : {scrollArea()->widget(), column(), m_body})
        holder->setAttribute(Qt::WA_StaticContents);
    // The bar's room is kept while the page fits the window (the kit draws no
    // bar with nothing to scroll): a period whose page crosses the window's
    // height would otherwise bring the bar or take it away, narrow or widen
    // the column and have the whole window laid out and painted again.
    scrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    rebuildScope();
    rebuild();
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (!aspects.testFlag(AppModel::Aspect::Accounts))
            return;
        const AccountRuntime *current = m_model.currentOrNull();
        const QString id = current ? current->accountId() : QString();
        const qsizetype count = m_model.runtimes().size();
        if (id == m_shownCurrent && count == m_shownRuntimes)
            return;
        rebuildScope();
        reload();
    });
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &, AccountRuntime::Aspects aspects) {
        // Any account's counters of today: the summed report moves with them,
        // and the page shows the current account's only when it is that one's,
        // which the reading sorts out.
        if (aspects.testFlag(AccountRuntime::Aspect::Stats))
            reload();
    });
    reload();
}

void UsagePage::showEvent(QShowEvent *event)
{
    PageScaffold::showEvent(event);
    // The first showing follows the reading the page started when it was made.
    if (m_shownOnce)
        reload();
    m_shownOnce = true;
}

QStringList UsagePage::scopeAccountIds() const
{
    QStringList ids;
    if (m_allAccounts && m_model.runtimes().size() > 1) {
        for (const AccountRuntime *rt : m_model.runtimes())
            ids << rt->accountId();
    } else if (const AccountRuntime *current = m_model.currentOrNull()) {
        ids << current->accountId();
    }
    return ids;
}

void UsagePage::reload()
{
    const int generation = ++m_generation;
    ++m_readings;
    m_reading = true;
    const AccountRuntime *current = m_model.currentOrNull();
    m_shownCurrent = current ? current->accountId() : QString();
    m_shownRuntimes = m_model.runtimes().size();
    QPointer<UsagePage> self(this);
    QCoro::connect(m_model.loadUsageReport(m_period, scopeAccountIds()), this,
                   [self, generation](const std::optional<DatabaseExpected<UsageReport>> &read) {
                       if (!self || generation != self->m_generation)
                           return;
                       self->m_reading = false;
                       self->m_noAccount = !read.has_value();
                       // A failed reading is shown as such, never as a period
                       // without counts.
                       self->m_failure = read && !*read ? std::optional<QString>(read->error().message) : std::nullopt;
                       self->m_report = read && *read ? std::optional<UsageReport>(read->value()) : std::nullopt;
                       self->rebuild();
                   });
}

void UsagePage::rebuildScope()
{
    delete m_scopePicker;
    m_scopePicker = nullptr;
    if (m_model.runtimes().size() < 2)
        return;
    const AccountRuntime *current = m_model.currentOrNull();
    m_scopePicker = new MenuPicker(
        {MenuPicker::Entry{current ? current->account().name : QString(), QString()},
         MenuPicker::Entry{tr("所有帳號"), QString()}},
        m_allAccounts ? 1 : 0);
    m_scopePicker->setObjectName(QStringLiteral("usageScope"));
    m_scopePicker->setFixedWidth(150);
    static_cast<QHBoxLayout *>(m_accessory->layout())->insertWidget(0, m_scopePicker, 0, Qt::AlignVCenter);
    connect(m_scopePicker, &MenuPicker::chosen, this, [this](int index) { setAllAccounts(index == 1); });
}

void UsagePage::setPeriod(UsagePeriod period)
{
    m_periodPicker->setCurrentIndex(int(period));
    if (period == m_period)
        return;
    m_period = period;
    setSelectedLabel(std::nullopt);
    reload();
}

void UsagePage::setAllAccounts(bool all)
{
    if (m_scopePicker)
        m_scopePicker->choose(all ? 1 : 0);
    if (all == m_allAccounts)
        return;
    m_allAccounts = all;
    setSelectedLabel(std::nullopt);
    reload();
}

void UsagePage::selectMetricTile(UsageMetric metric)
{
    setSelectedLabel(std::nullopt);
    showMetric(metric);
}

void UsagePage::selectMetricInMenu(UsageMetric metric)
{
    showMetric(metric);
}

void UsagePage::showMetric(UsageMetric metric)
{
    if (metric == m_metric)
        return;
    m_metric = metric;
    // A choice of the user's is shown at once when the tiles and the chart
    // are there: the tiles change a mark and the chart its series, which fits
    // in the click's own turn.
    if (m_report && !m_tiles.isEmpty() && m_chartCard) {
        showTiles();
        showChart();
        m_stale.setFlag(Part::Tiles, false);
        m_stale.setFlag(Part::Chart, false);
        if (!m_stale)
            Q_EMIT reportShown();
        return;
    }
    refresh({Part::Tiles, Part::Chart});
}

void UsagePage::setSelectedLabel(const std::optional<QString> &label)
{
    m_selected = label;
    if (m_chart)
        m_chart->setSelectedLabel(label);
}

void UsagePage::clearBody()
{
    m_tiles.clear();
    m_tilesGrid = nullptr;
    m_loading = nullptr;
    m_retry = nullptr;
    m_chartCard = nullptr;
    m_chart = nullptr;
    m_metricPicker = nullptr;
    m_chartTotal = nullptr;
    m_chartUnit = nullptr;
    m_chartBadge = nullptr;
    m_chartHead = nullptr;
    m_legend = nullptr;
    m_legendCounts.clear();
    m_pair = nullptr;
    m_replyMix = nullptr;
    m_highlights = nullptr;
    m_detail = nullptr;
    clearLayout(m_bodyLayout);
    // The parts stack above a stretch. Showing a widget lays out its parents
    // before it counts as shown, inside their old sizes: the table shown again
    // with other rows would otherwise have the cards above it stretched over
    // its place for that pass, and moved and painted again.
    m_bodyLayout->addStretch(1);
}

void UsagePage::addPart(QWidget *part)
{
    m_bodyLayout->insertWidget(m_bodyLayout->count() - 1, part);
}

void UsagePage::rebuild()
{
    if (!m_report) {
        m_stale = {};
        m_building = false;
        clearBody();
        m_loading = new Card;
        m_loading->setObjectName(QStringLiteral("usageLoading"));
        EmptyState *state = nullptr;
        if (m_noAccount)
            state = new EmptyState(QStringLiteral("chart.bar"), tr("沒有可顯示的帳號"));
        else if (m_failure)
            state = new EmptyState(QStringLiteral("exclamationmark.triangle.fill"), tr("讀不到使用量"), *m_failure);
        else
            state = new EmptyState(QStringLiteral("chart.bar"), tr("讀取中…"));
        state->setObjectName(QStringLiteral("usageLoadingState"));
        m_loading->addRow(state);
        if (m_failure) {
            auto *retryRow = new QWidget;
            auto *retryLine = new QHBoxLayout(retryRow);
            retryLine->setContentsMargins(18, 0, 18, 22);
            m_retry = new KitButton(tr("重試"), KitButton::Style::Bordered);
            m_retry->setObjectName(QStringLiteral("retryUsage"));
            // Queued: the button goes with the card the reading replaces.
            connect(m_retry, &KitButton::clicked, this,
                    [this] { QMetaObject::invokeMethod(this, [this] { reload(); }, Qt::QueuedConnection); });
            retryLine->addWidget(m_retry, 0, Qt::AlignHCenter);
            m_loading->addRow(retryRow);
        }
        addPart(m_loading);
        if (m_noAccount || m_failure)
            Q_EMIT reportShown();
        return;
    }
    if (m_loading)
        clearBody();
    refresh({Part::Tiles, Part::Chart, Part::Cards, Part::Table});
}

void UsagePage::refresh(Parts parts)
{
    m_stale |= parts;
    if (!m_report)
        return;
    m_building = true;
    // A timer rather than a posted call (nor QTimer::singleShot(0), which
    // posts one): posted calls run before the window's low-priority repaint,
    // a timer after it, so the window paints what one step changed before the
    // next runs and no single turn of the event loop lays out and paints the
    // whole page.
    if (!m_stepTimer.isActive())
        m_stepTimer.start();
}

void UsagePage::step()
{
    if (!m_report) {
        m_stale = {};
        m_building = false;
        return;
    }
    // One part a turn, top to bottom; each reads the report and the choices
    // as they are now, so a reading or a choice that came in between is what
    // every later part shows, and nothing older can overwrite it.
    if (m_stale.testFlag(Part::Tiles)) {
        m_stale.setFlag(Part::Tiles, false);
        showTiles();
    } else if (m_stale.testFlag(Part::Chart)) {
        m_stale.setFlag(Part::Chart, false);
        showChart();
    } else if (m_stale.testFlag(Part::Cards)) {
        m_stale.setFlag(Part::Cards, false);
        showCards();
    } else if (m_stale.testFlag(Part::Table)) {
        m_stale.setFlag(Part::Table, false);
        showTable();
    }
    if (m_stale) {
        refresh({});
        return;
    }
    m_building = false;
    Q_EMIT reportShown();
}

void UsagePage::showTiles()
{
    const UsageReport &report = *m_report;
    if (m_tiles.isEmpty()) {
        auto *tiles = new QWidget;
        tiles->setObjectName(QStringLiteral("metricTiles"));
        m_tilesGrid = new QGridLayout(tiles);
        m_tilesGrid->setContentsMargins(0, 0, 0, 0);
        m_tilesGrid->setHorizontalSpacing(12);
        m_tilesGrid->setVerticalSpacing(12);
        int index = 0;
        for (const UsageMetric metric : enumValues<UsageMetric>()) {
            auto *tile = new MetricTile(metric, report, metric == m_metric);
            connect(tile, &MetricTile::clicked, this, [this, metric] { selectMetricTile(metric); });
            m_tilesGrid->addWidget(tile, index / 3, index % 3);
            m_tiles << tile;
            ++index;
        }
        for (int c = 0; c < 3; ++c)
            m_tilesGrid->setColumnStretch(c, 1);
        addPart(tiles);
        return;
    }
    for (MetricTile *tile : std::as_const(m_tiles)) {
        tile->setReport(report);
        tile->setSelected(tile->metric() == m_metric);
    }
}

void UsagePage::showChart()
{
    if (!m_chartCard) {
        addPart(makeChartCard());
        return;
    }
    const UsageReport &report = *m_report;
    const QString title = label(m_metric) + QStringLiteral("・") + label(m_period);
    if (m_chartCard->titleLabel()->text() != title)
        m_chartCard->titleLabel()->setText(title);
    if (m_chartCard->subtitleLabel() && m_chartCard->subtitleLabel()->text() != UsageLook::chartSubtitle(m_metric))
        m_chartCard->subtitleLabel()->setText(UsageLook::chartSubtitle(m_metric));
    {
        const QSignalBlocker quiet(m_metricPicker);
        m_metricPicker->choose(int(m_metric));
    }
    const QString total = UsageLook::format(m_metric, report.total(m_metric));
    if (m_chartTotal->text() != total)
        m_chartTotal->setText(total);
    if (m_chartUnit->text() != unit(m_metric))
        m_chartUnit->setText(unit(m_metric));
    m_chartBadge->setChange(report.change(m_metric), previousLabel(m_period));
    showLegend();
    m_chart->setSelectedLabel(m_selected);
    m_chart->setReport(report, m_metric);
}

void UsagePage::showLegend()
{
    const UsageReport &report = *m_report;
    if (m_legend && m_legendMetric != m_metric) {
        delete m_legend;
        m_legend = nullptr;
        m_legendCounts.clear();
    }
    if (!isStacked(m_metric))
        return;
    const auto kinds = series(m_metric);
    if (!m_legend) {
        m_legend = new QWidget;
        m_legend->setObjectName(QStringLiteral("chartLegend"));
        m_legendMetric = m_metric;
        auto *legendRow = new QHBoxLayout(m_legend);
        legendRow->setContentsMargins(0, 0, 0, 0);
        legendRow->setSpacing(12);
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            auto *entry = new QHBoxLayout;
            entry->setSpacing(5);
            entry->addWidget(new LegendSwatch(ChartPalette::slots().value(i)), 0, Qt::AlignVCenter);
            entry->addWidget(new TextLabel(kinds.at(i).second, 11.5, QFont::Normal,
                                           namedColor(NamedColor::SecondaryText)));
            auto *count = new TextLabel(QString(), 11.5, QFont::DemiBold);
            count->setObjectName(QStringLiteral("legendCount"));
            entry->addWidget(count);
            m_legendCounts << count;
            legendRow->addLayout(entry);
        }
        m_chartHead->addWidget(m_legend, 0, Qt::AlignVCenter);
    }
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const QString count = QString::number(report.totals.value(kinds.at(i).first, 0));
        if (m_legendCounts.at(i)->text() != count)
            m_legendCounts.at(i)->setText(count);
    }
}

void UsagePage::showCards()
{
    if (m_pair) {
        m_replyMix->setReport(*m_report);
        m_highlights->setReport(*m_report);
        return;
    }
    m_pair = new QWidget;
    auto *pairRow = new QHBoxLayout(m_pair);
    pairRow->setContentsMargins(0, 0, 0, 0);
    pairRow->setSpacing(16);
    m_replyMix = new ReplyMixCard(*m_report, UsageMetric::ReplyTypes);
    m_highlights = new HighlightsCard(*m_report);
    pairRow->addWidget(m_replyMix, 1, Qt::AlignTop);
    pairRow->addWidget(m_highlights, 1, Qt::AlignTop);
    addPart(m_pair);
}

void UsagePage::showTable()
{
    if (!m_detail) {
        m_detail = new DetailTableCard(m_model, *m_report, DetailTableCard::standardColumns());
        addPart(m_detail);
        return;
    }
    m_detail->setReport(*m_report);
}

QWidget *UsagePage::makeChartCard()
{
    const UsageReport &report = *m_report;
    m_chartCard = new Card(Card::Header{label(m_metric) + QStringLiteral("・") + label(m_period),
                                        UsageLook::chartSubtitle(m_metric), QStringLiteral("chart.bar.xaxis"),
                                        namedColor(NamedColor::Indigo)});
    m_chartCard->setObjectName(QStringLiteral("usageChartCard"));
    m_metricPicker = new MenuPicker(metricEntries(), int(m_metric));
    m_metricPicker->setObjectName(QStringLiteral("usageMetric"));
    m_metricPicker->setAccessibleDescription(tr("檢視"));
    m_metricPicker->setFixedWidth(170);
    m_chartCard->setAccessory(m_metricPicker);
    connect(m_metricPicker, &MenuPicker::chosen, this,
            [this](int index) { selectMetricInMenu(UsageMetric(std::clamp(index, 0, 5))); });

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    m_chartHead = new QHBoxLayout;
    m_chartHead->setSpacing(10);
    m_chartTotal = new TextLabel(UsageLook::format(m_metric, report.total(m_metric)), 30, QFont::DemiBold);
    m_chartTotal->setObjectName(QStringLiteral("chartTotal"));
    m_chartHead->addWidget(m_chartTotal, 0, Qt::AlignBaseline);
    m_chartUnit = new TextLabel(unit(m_metric), 14, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_chartHead->addWidget(m_chartUnit, 0, Qt::AlignBaseline);
    m_chartBadge = new ChangeBadge(report.change(m_metric), previousLabel(m_period), false);
    m_chartHead->addWidget(m_chartBadge, 0, Qt::AlignVCenter);
    m_chartHead->addStretch(1);
    showLegend();
    column->addLayout(m_chartHead);
    m_chart = new UsageChart(report, m_metric);
    m_chart->setFixedHeight(260);
    m_chart->setSelectedLabel(m_selected);
    connect(m_chart, &UsageChart::selectedLabelPicked, this,
            [this](const std::optional<QString> &label) { setSelectedLabel(label); });
    column->addWidget(m_chart);
    m_chartCard->addRow(content);
    return m_chartCard;
}

} // namespace OstrelApp
