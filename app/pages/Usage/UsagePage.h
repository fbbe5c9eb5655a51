#pragma once

// The local usage figures of one period: six metric tiles, the chart of the
// chosen metric, the reply mix, the highlights and the detail table with its
// CSV export, for the current account or, on request and with several
// accounts, all of them summed. The report is read off the GUI thread and read
// again when the period, the scope, the current account or any account's
// counters of today change; an answer overtaken by a newer reading is dropped,
// so a page never shows one account's figures under another's name.
//
// A reading or a choice is shown in place, one part a turn of the event loop
// (the tiles, the chart card, the reply mix with the highlights, the table), so
// that the window paints each part before the next is laid in and no single
// turn holds it up for a frame; every part shows the newest reading.

#include "app/ui/PageScaffold.h"
#include "core/store/UsageReport.h"

#include <QPointer>
#include <QTimer>

#include <optional>

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class Card;
class ChangeBadge;
class DetailTableCard;
class HighlightsCard;
class KitButton;
class MenuPicker;
class MetricTile;
class ReplyMixCard;
class SegmentedControl;
class TextLabel;
class UsageChart;

class UsagePage final : public PageScaffold
{
    Q_OBJECT

public:
    explicit UsagePage(AppModel &model, QWidget *parent = nullptr,
                       Ostrel::UsagePeriod period = Ostrel::UsagePeriod::Today,
                       Ostrel::UsageMetric metric = Ostrel::UsageMetric::Received,
                       std::optional<QString> selectedLabel = std::nullopt, bool allAccounts = false);

    Ostrel::UsagePeriod period() const { return m_period; }
    Ostrel::UsageMetric metric() const { return m_metric; }
    const std::optional<QString> &selectedLabel() const { return m_selected; }
    bool allAccounts() const { return m_allAccounts; }
    const std::optional<Ostrel::UsageReport> &report() const { return m_report; }
    // Why the last reading failed, while its failure is what the page shows.
    const std::optional<QString> &failure() const { return m_failure; }
    // Readings started, and whether one is still out (tests).
    int readings() const { return m_readings; }
    bool isReading() const { return m_reading; }
    // Some part does not show the report and the choices yet.
    bool isBuilding() const { return m_building; }

    void setPeriod(Ostrel::UsagePeriod period);
    void setAllAccounts(bool all);
    // As a tap on the metric's tile (clears the chosen bucket) or a pick in the
    // chart card's menu (keeps it).
    void selectMetricTile(Ostrel::UsageMetric metric);
    void selectMetricInMenu(Ostrel::UsageMetric metric);
    void setSelectedLabel(const std::optional<QString> &label);

    SegmentedControl *periodPicker() const { return m_periodPicker; }
    // Present while two or more accounts exist.
    MenuPicker *scopePicker() const { return m_scopePicker; }
    QList<MetricTile *> tiles() const { return m_tiles; }
    // The card shown instead of the parts: reading, no account, or a failed
    // reading with its retry button.
    Card *loadingCard() const { return m_loading; }
    KitButton *retryButton() const { return m_retry; }
    Card *chartCard() const { return m_chartCard; }
    UsageChart *chart() const { return m_chart; }
    MenuPicker *metricPicker() const { return m_metricPicker; }
    TextLabel *chartTotal() const { return m_chartTotal; }
    ChangeBadge *chartBadge() const { return m_chartBadge; }
    QWidget *legend() const { return m_legend; }
    ReplyMixCard *replyMixCard() const { return m_replyMix; }
    HighlightsCard *highlightsCard() const { return m_highlights; }
    DetailTableCard *detailCard() const { return m_detail; }

Q_SIGNALS:
    // A reading or a choice has been taken in and every part shows it, or a
    // failed reading is shown.
    void reportShown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class Part { Tiles = 0x1, Chart = 0x2, Cards = 0x4, Table = 0x8 };
    Q_DECLARE_FLAGS(Parts, Part)

    void reload();
    void rebuildScope();
    void rebuild();
    void showMetric(Ostrel::UsageMetric metric);
    void clearBody();
    // Appends a part to the body's column.
    void addPart(QWidget *part);
    // Marks parts as out of date and has them shown again, a part a turn.
    void refresh(Parts parts);
    void step();
    void showTiles();
    void showChart();
    void showLegend();
    void showCards();
    void showTable();
    QWidget *makeChartCard();
    QStringList scopeAccountIds() const;

    AppModel &m_model;
    Ostrel::UsagePeriod m_period;
    Ostrel::UsageMetric m_metric;
    std::optional<Ostrel::UsageReport> m_report;
    std::optional<QString> m_failure;
    std::optional<QString> m_selected;
    bool m_allAccounts;
    bool m_noAccount = false;
    bool m_shownOnce = false;
    int m_readings = 0;
    int m_generation = 0;
    bool m_reading = false;
    Parts m_stale;
    QTimer m_stepTimer;
    bool m_building = false;
    QString m_shownCurrent;
    qsizetype m_shownRuntimes = 0;

    QWidget *m_accessory = nullptr;
    SegmentedControl *m_periodPicker = nullptr;
    MenuPicker *m_scopePicker = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QList<MetricTile *> m_tiles;
    QGridLayout *m_tilesGrid = nullptr;
    Card *m_loading = nullptr;
    KitButton *m_retry = nullptr;
    Card *m_chartCard = nullptr;
    UsageChart *m_chart = nullptr;
    MenuPicker *m_metricPicker = nullptr;
    QHBoxLayout *m_chartHead = nullptr;
    TextLabel *m_chartTotal = nullptr;
    TextLabel *m_chartUnit = nullptr;
    ChangeBadge *m_chartBadge = nullptr;
    QWidget *m_legend = nullptr;
    Ostrel::UsageMetric m_legendMetric = Ostrel::UsageMetric::Received;
    QList<TextLabel *> m_legendCounts;
    QWidget *m_pair = nullptr;
    ReplyMixCard *m_replyMix = nullptr;
    HighlightsCard *m_highlights = nullptr;
    DetailTableCard *m_detail = nullptr;
};

} // namespace OstrelApp
