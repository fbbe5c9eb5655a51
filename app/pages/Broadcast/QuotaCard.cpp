/*
 * Builds the card that shows the current account's monthly message quota and lets the user edit
 * the reserve kept from broadcasts. The constructor makes the fixed parts once, the refresh button
 * with its spinner and an empty content column, and then calls refresh(), which empties that
 * column and fills it again from the model's budget. Opening or folding the reserve editor goes
 * through the same rebuild, so the fold state lives in a member and not in a widget. Pointers to
 * widgets inside the column are QPointers because those widgets are replaced on a rebuild.
 */
#include "app/pages/Broadcast/QuotaCard.h"

#include "app/model/AppModel.h"
#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/Stepper.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;
using BroadcastUi::text;

QuotaCard::QuotaCard(AppModel &model, QWidget *parent)
    : Card(Header{tr("本月訊息額度"), QString(), QStringLiteral("gauge.with.needle.fill"), namedColor(NamedColor::Red)},
           parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("quotaCard"));
    auto *accessory = new QWidget;
    auto *stack = new QStackedLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);
    m_refresh = new KitButton(QString(), KitButton::Style::Borderless);
    m_refresh->setObjectName(QStringLiteral("quotaRefresh"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setToolTip(tr("重新向 LINE 讀取"));
    m_refresh->setAccessibleName(tr("重新向 LINE 讀取"));
    connect(m_refresh, &KitButton::clicked, this, &QuotaCard::refreshRequested);
    m_spinner = new Spinner(14);
    m_spinner->setObjectName(QStringLiteral("quotaRefreshing"));
    // The order of these two calls sets the stack's indexes, button 0 and spinner 1, which
    // setRefreshing() switches between by number.
    stack->addWidget(m_refresh);
    stack->addWidget(m_spinner);
    setAccessory(accessory);

    // column() hands its layout back through the reference. It must be stored in m_content before
    // refresh() runs, since refresh() starts by clearing it.
    QVBoxLayout *content = nullptr;
    addRow(BroadcastUi::column(content, 12, 18));
    m_content = content;
    refresh();
}

void QuotaCard::setRefreshing(bool refreshing)
{
    m_refreshing = refreshing;
    // The button stays usable while a refresh runs: a click starts another.
    if (auto *stack = qobject_cast<QStackedLayout *>(m_refresh->parentWidget()->layout()))
        stack->setCurrentIndex(refreshing ? 1 : 0);
}

void QuotaCard::setEditingReserve(bool open)
{
    m_editingReserve = open;
    refresh();
}

// A missing budget and a budget without a limit share the general sentence. With a limit of 200
// the text is "每月 200 則", and the plan's name follows in brackets when planName() has one.
QString QuotaCard::subtitleFor(const std::optional<QuotaBudget> &budget)
{
    if (!budget || !budget->limit)
        return tr("Vorsk送出前都會先向 LINE 讀最新的數字");
    QString subtitle = tr("每月 ") + QString::number(*budget->limit) + tr(" 則");
    if (const std::optional<QString> plan = budget->planName())
        subtitle += tr("（") + *plan + tr("方案）");
    return subtitle;
}

// The higher threshold is tested first and both are inclusive: 180 of 200 is 0.9 and gives red,
// 140 of 200 is 0.7 and gives orange. A fraction above 1 stays red.
DynamicColor QuotaCard::usageColor(double fraction)
{
    if (fraction >= 0.9)
        return namedColor(NamedColor::Red);
    if (fraction >= 0.7)
        return namedColor(NamedColor::Orange);
    return Theme::line();
}

// Labels that have already been destroyed are skipped. The list is empty when the last refresh()
// drew a hint instead of the figures.
QStringList QuotaCard::figures() const
{
    QStringList out;
    for (const QPointer<TextLabel> &f : m_figures) {
        if (f)
            out << f->text();
    }
    return out;
}

void QuotaCard::refresh()
{
    BroadcastUi::clear(m_content);
    m_figures.clear();
    // Without a current account the budget stays empty too, so past the `!budget` return below rt
    // is known to be non-null.
    AccountRuntime *rt = m_model.currentOrNull();
    const std::optional<QuotaBudget> budget = rt ? m_model.quotaBudget(rt) : std::nullopt;
    if (subtitleLabel())
        subtitleLabel()->setText(subtitleFor(budget));

    if (!budget) {
        // The hint suggests a reload only if both the secret and the token are present. With no
        // account or with one of them missing it points to the connection page.
        const bool credentials = rt && rt->hasSecret() && rt->hasToken();
        m_hint = text(credentials ? tr("還沒讀到額度。按右上角重新讀取。")
                                  : tr("還沒有設定 LINE 憑證。請先到「LINE 連線」頁完成設定。"),
                      12.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
        m_hint->setObjectName(QStringLiteral("quotaHint"));
        m_content->addWidget(m_hint);
        return;
    }

    if (!budget->limit) {
        m_hint = text(tr("LINE 沒有回傳每月上限，群發不會被額度擋下。本月已用 ") + QString::number(budget->used) + tr(" 則。"),
                      12.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
        m_hint->setObjectName(QStringLiteral("quotaHint"));
        m_content->addWidget(m_hint);
    } else {
        const qint64 limit = *budget->limit;
        // A limit of 0 takes the 0.0 branch, which avoids a division by zero and leaves the bar
        // empty.
        const double fraction = limit >= 1 ? double(budget->used) / double(limit) : 0.0;
        m_meter = new MeterBar;
        m_meter->setObjectName(QStringLiteral("quotaMeter"));
        // The bar is capped at full while the tint below gets the uncapped fraction: 230 used of
        // 200 is 1.15, drawn as a full red bar.
        m_meter->setValue(std::min(fraction, 1.0), 1.0);
        m_meter->setTint(usageColor(fraction));
        m_content->addWidget(m_meter);

        QHBoxLayout *figuresRow = nullptr;
        m_content->addWidget(BroadcastUi::row(figuresRow, 22));
        const qint64 remaining = budget->remaining().value_or(0);
        const qint64 free = budget->available().value_or(0);
        // Appends to m_figures as it goes, so the order of the four calls below is the order
        // figures() returns. `strong` enlarges and tints the number that matters for sending.
        const auto figure = [&](qint64 value, const QString &caption, bool strong) {
            QVBoxLayout *col = nullptr;
            QWidget *box = BroadcastUi::column(col, 2);
            auto *v = text(QString::number(value), strong ? 22 : 18, QFont::Bold,
                           strong ? Theme::line() : namedColor(NamedColor::PrimaryText), false);
            QFont f = v->font();
            f.setStyleHint(QFont::Monospace);
            v->setFont(f);
            col->addWidget(v);
            col->addWidget(text(caption, 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), false));
            figuresRow->addWidget(box);
            m_figures << v;
        };
        figure(budget->used, tr("已用"), false);
        figure(remaining, tr("剩餘"), false);
        figure(budget->reserve, tr("保留給日常通知"), false);
        figure(free, tr("可用於群發"), true);
        figuresRow->addStretch(1);
        // The note explains why the last figure can be lower than the user expects; it is left out
        // when no send under way has a claim on the quota.
        if (budget->committed > 0) {
            auto *running = text(tr("正在發送的群發還會用掉大約 ") + QString::number(budget->committed)
                                     + tr(" 則，已先從可用於群發扣掉。"),
                                 11.5, QFont::Normal, namedColor(NamedColor::Blue));
            running->setObjectName(QStringLiteral("quotaCommitted"));
            m_content->addWidget(running);
        }
        m_content->addWidget(text(tr("每月 1 號重置。轉人工通知、預約提醒、每日摘要和你在Vorsk手動回覆顧客也會用到則數，所以保留一部分不讓群發動用。"),
                                  11.5, QFont::Normal, namedColor(NamedColor::SecondaryText)));
    }

    // The reserve editor, folded until asked for.
    m_reserveToggle = new KitButton(tr("調整保留則數"), KitButton::Style::Plain);
    m_reserveToggle->setObjectName(QStringLiteral("reserveToggle"));
    m_reserveToggle->setSymbol(m_editingReserve ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    m_reserveToggle->setLabelFont(KitFont::font(12));
    m_reserveToggle->setLabelColor(namedColor(NamedColor::SecondaryText));
    // The click ends in refresh(), which replaces the very button that is emitting. This works
    // because BroadcastUi::clear() deletes widgets later and not at once.
    connect(m_reserveToggle, &KitButton::clicked, this, [this] { setEditingReserve(!m_editingReserve); });
    auto *toggleRow = new QHBoxLayout;
    toggleRow->addWidget(m_reserveToggle);
    toggleRow->addStretch(1);
    m_content->addLayout(toggleRow);
    if (!m_editingReserve)
        return;
    // A copy of the settings that fills both steppers; rt is non-null here because a budget was
    // found.
    const BroadcastSettings settings = rt->settings().broadcast;
    QHBoxLayout *steppers = nullptr;
    QWidget *stepperRow = BroadcastUi::row(steppers, 14);
    stepperRow->setContentsMargins(0, 6, 0, 0);
    m_percent = new Stepper(0, 50, 5);
    m_percent->setObjectName(QStringLiteral("reservePercent"));
    m_percent->setFormatter([](double v) -> QString { return tr("上限的 ") + QString::number(int(v)) + u'%'; });
    // The values are set before the signals are connected below, so filling the steppers does not
    // store a reserve.
    m_percent->setValue(settings.reservePercent);
    m_minimum = new Stepper(0, 500, 10);
    m_minimum->setObjectName(QStringLiteral("reserveMinimum"));
    m_minimum->setFormatter([](double v) -> QString { return tr("最少 ") + QString::number(int(v)) + tr(" 則"); });
    m_minimum->setValue(settings.reserveMinimum);
    // Each click is stored at once, with the other setting as it stands.
    connect(m_percent, &Stepper::valueChanged, this, [this](double v) {
        if (AccountRuntime *r = m_model.currentOrNull())
            m_model.setBroadcastReserve(int(v), r->settings().broadcast.reserveMinimum);
    });
    connect(m_minimum, &Stepper::valueChanged, this, [this](double v) {
        if (AccountRuntime *r = m_model.currentOrNull())
            m_model.setBroadcastReserve(r->settings().broadcast.reservePercent, int(v));
    });
    steppers->addWidget(m_percent);
    steppers->addWidget(m_minimum);
    steppers->addStretch(1);
    m_content->addWidget(stepperRow);
}

} // namespace OstrelApp
