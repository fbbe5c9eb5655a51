/*
 * Shows the statistics of one sent broadcast and fetches them through the model. The first showing
 * starts a read unless the runtime already holds figures for the broadcast; the refresh button
 * calls the same load again. A load sets the busy flag, rebuilds, and on completion stores the
 * error, rebuilds once more and then emits loaded. The body is always rebuilt from the runtime's
 * stored statistics, while the header, error label and note are made once and stay.
 */
#include "app/pages/Usage/BroadcastStatsView.h"

#include "app/model/AppModel.h"
#include "app/pages/Usage/InsightNumber.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/TextLabel.h"
#include "app/ui/TimeFormat.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// takeAt hands the item to the caller. Deleting a widget's item does not delete the widget, so
// that is done separately; a nested layout is its own item, so it is emptied first and then
// deleted as the item. Deletion is immediate, so numbers() and clickRows() cannot find widgets of
// an earlier build.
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

// A missing count becomes a dash, whereas a real zero is printed as "0".
QString plain(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("—");
}

} // namespace

BroadcastStatsView::BroadcastStatsView(AppModel &model, AccountRuntime &rt, Broadcast broadcast, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_accountId(rt.accountId())
    , m_broadcast(std::move(broadcast))
{
    setObjectName(QStringLiteral("broadcastStats"));
    setFixedWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new IconBadge(QStringLiteral("chart.bar.fill"), namedColor(NamedColor::Teal), 24), 0,
                    Qt::AlignVCenter);
    auto *title = new ElidedLabel(tr("群發成效・") + m_broadcast.displayName(), 13, QFont::DemiBold);
    title->setElideMode(Qt::ElideRight);
    title->setObjectName(QStringLiteral("statsTitle"));
    head->addWidget(title, 1, Qt::AlignVCenter);
    // A broadcast without statistics gets no button, so m_refresh stays null and has to be tested
    // before use.
    if (m_broadcast.hasStats()) {
        m_refresh = new KitButton(QString(), KitButton::Style::Borderless);
        m_refresh->setObjectName(QStringLiteral("refreshStats"));
        m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
        m_refresh->setAccessibleName(tr("重新讀取"));
        m_refresh->setToolTip(tr("重新讀取"));
        connect(m_refresh, &KitButton::clicked, this, &BroadcastStatsView::load);
        head->addWidget(m_refresh, 0, Qt::AlignVCenter);
    }
    column->addLayout(head);

    m_errorLabel = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::Orange));
    m_errorLabel->setObjectName(QStringLiteral("statsError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);

    m_body = new QWidget;
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(12);
    column->addWidget(m_body);

    auto *note = new TextLabel(tr("為了保護隱私，少於 20 人的數字 LINE 不提供，會顯示「—」。發送後要等一段時間統計才會完整，通常隔幾天再看比較準。發給Vorsk名單的群發最多算到發送後 30 天。"),
                               11, QFont::Normal, namedColor(NamedColor::SecondaryText));
    note->setWordWrap(true);
    column->addWidget(note);

    const QString id = m_accountId;
    // Rebuilds only for this account and its insights. The signal does not say which broadcast
    // changed, so news about another one redraws this view too.
    connect(&m_model, &AppModel::accountChanged, this, [this, id](const QString &changed, AccountRuntime::Aspects aspects) {
        if (changed == id && aspects.testFlag(AccountRuntime::Aspect::Insights))
            rebuild();
    });
    rebuild();
}

// The leading space lets the result be appended straight to a title. The share is rounded to whole
// percent, so 1 of 3 gives " 33%"; refusing fewer than one delivered also prevents a division by
// zero.
QString BroadcastStatsView::rate(std::optional<qint64> count, qint64 delivered)
{
    if (!count || delivered < 1)
        return {};
    return QString::asprintf(" %.0f%%", double(*count) / double(delivered) * 100.0);
}

// The first number counts people and the second counts clicks, so one person clicking three times
// reads as 1 and 3.
QString BroadcastStatsView::clickText(const std::optional<qint64> &unique, const std::optional<qint64> &all)
{
    return plain(unique) + tr(" 人・") + plain(all) + tr(" 次");
}

void BroadcastStatsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_askedOnce)
        return;
    // Set whether or not a read follows. A failed first read is therefore not repeated by hiding
    // and showing the view; after that only load() asks again.
    m_askedOnce = true;
    // Statistics read earlier in this run are shown as they are.
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    if (rt && !rt->broadcastStats().contains(m_broadcast.id))
        load();
}

// Returns without emitting loaded when the runtime is gone or a read is already running, so a
// caller waiting for the signal must not count on one per call.
void BroadcastStatsView::load()
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!rt || m_loading)
        return;
    // Has to precede the rebuild, which reads it to disable the button and, when there are no
    // figures yet, to show the spinner.
    m_loading = true;
    rebuild();
    QPointer<BroadcastStatsView> self(this);
    QCoro::connect(m_model.refreshBroadcastStats(m_broadcast, rt), this, [self](const std::optional<QString> &error) {
        if (!self)
            return;
        self->m_loading = false;
        // A successful read carries no error and so clears the previous message. Until then the
        // old message stays visible, even while the new read runs.
        self->m_error = error;
        self->rebuild();
        // Emitted after success and failure alike, and last, so that listeners find the flag, the
        // error and the widgets up to date.
        Q_EMIT self->loaded();
    });
}

QStringList BroadcastStatsView::numbers() const
{
    QStringList texts;
    for (const InsightNumber *number : m_body->findChildren<InsightNumber *>())
        texts << number->titleLabel()->text() + u' ' + number->valueLabel()->text();
    return texts;
}

QStringList BroadcastStatsView::clickRows() const
{
    QStringList rows;
    // Rows are found by the object name that rebuild() gives them. Inside a row the elided label
    // is the address and the plain label holds the counts.
    for (const QWidget *row : m_body->findChildren<QWidget *>(QStringLiteral("clickRow"))) {
        const auto *url = row->findChild<ElidedLabel *>();
        const auto *counts = row->findChild<TextLabel *>();
        rows << (url ? url->text() : QString()) + u' ' + (counts ? counts->text() : QString());
    }
    return rows;
}

// Called on construction, at the start and end of a load, and when the model reports new insights.
// Without a runtime it stops after the header and error label are updated, leaving the body empty.
void BroadcastStatsView::rebuild()
{
    clearLayout(m_bodyLayout);
    if (m_refresh)
        m_refresh->setEnabled(!m_loading);
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!rt)
        return;
    const auto found = rt->broadcastStats().constFind(m_broadcast.id);
    // Nothing stored yet: a running read shows a spinner, otherwise the empty body is hidden. When
    // figures exist, a new read keeps them in view and shows no spinner.
    if (found == rt->broadcastStats().constEnd()) {
        if (m_loading) {
            auto *spinner = new Spinner(16);
            spinner->setObjectName(QStringLiteral("statsSpinner"));
            m_bodyLayout->addWidget(spinner, 0, Qt::AlignLeft);
        }
        m_body->setVisible(m_loading);
        return;
    }
    m_body->setVisible(true);
    const LineMessageStats &s = *found;
    // The number sent stands in when LINE gives no delivered count. With 20 sent, no delivered
    // count and 9 openings, the view shows 20 delivered and " 45%" opened.
    const qint64 delivered = s.delivered.value_or(m_broadcast.sentCount);
    auto *numbers = new QHBoxLayout;
    numbers->setSpacing(24);
    numbers->addWidget(new InsightNumber(tr("送達"), delivered));
    numbers->addWidget(new InsightNumber(tr("開封") + rate(s.uniqueImpression, delivered), s.uniqueImpression));
    numbers->addWidget(new InsightNumber(tr("點擊網址") + rate(s.uniqueClick, delivered), s.uniqueClick));
    // Playback appears only when there is a count for it. Openings and clicks are always listed,
    // with a missing value left to InsightNumber.
    if (s.uniqueMediaPlayed)
        numbers->addWidget(new InsightNumber(tr("播放影音"), s.uniqueMediaPlayed));
    numbers->addStretch(1);
    m_bodyLayout->addLayout(numbers);
    if (!s.clicks.isEmpty()) {
        auto *clicks = new QVBoxLayout;
        clicks->setSpacing(5);
        clicks->addWidget(new TextLabel(tr("點了哪些網址"), 12, QFont::DemiBold));
        for (const LineMessageStats::Click &click : s.clicks) {
            auto *row = new QWidget;
            row->setObjectName(QStringLiteral("clickRow"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            auto *url = new ElidedLabel(click.url, 11.5);
            url->setFont(KitFont::monospaced(11.5));
            // Cutting in the middle keeps both the host and the end of the address readable, which
            // is where links of one broadcast tend to differ.
            url->setElideMode(Qt::ElideMiddle);
            line->addWidget(url, 1);
            line->addWidget(new TextLabel(clickText(click.uniqueClick, click.click), 11.5, QFont::Normal,
                                          namedColor(NamedColor::SecondaryText)));
            clicks->addWidget(row);
        }
        m_bodyLayout->addLayout(clicks);
    }
    // This is the time stored with the statistics, turned into local time, so a rebuild without a
    // new read leaves it unchanged.
    auto *fetched = new TextLabel(tr("更新於 ") + TimeFormat::shortTime(s.fetchedAt.toLocalTime().time()), 11,
                                  QFont::Normal, namedColor(NamedColor::TertiaryText));
    fetched->setObjectName(QStringLiteral("statsFetchedAt"));
    m_bodyLayout->addWidget(fetched);
}

} // namespace OstrelApp
