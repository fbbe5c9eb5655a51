#include "app/pages/Line/QuotaRow.h"

#include "app/model/AppModel.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <QCoro/QCoroTask>

#include <algorithm>

namespace OstrelApp {

namespace {

// A share of the limit from which the bar turns orange.
constexpr double warningShare = 0.8;

QWidget *makeValue(KitButton *&query, QWidget *&figures, QuotaBar *&bar, TextLabel *&counts, TextLabel *&note)
{
    auto *value = new QWidget;
    auto *row = new QHBoxLayout(value);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    query = new KitButton(QuotaRow::tr("查詢"), KitButton::Style::Bordered, value);
    query->setObjectName(QStringLiteral("quotaQuery"));
    query->setControlSize(KitButton::Size::Small);
    row->addWidget(query);
    figures = new QWidget(value);
    auto *line = new QHBoxLayout(figures);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    bar = new QuotaBar(figures);
    bar->setObjectName(QStringLiteral("quotaBar"));
    line->addWidget(bar, 0, Qt::AlignVCenter);
    counts = new TextLabel(QString(), 13, QFont::Normal, namedColor(NamedColor::PrimaryText), figures);
    counts->setObjectName(QStringLiteral("quotaCounts"));
    line->addWidget(counts, 0, Qt::AlignVCenter);
    note = new TextLabel(QuotaRow::tr("僅 Push 計入"), 11, QFont::Normal, namedColor(NamedColor::TertiaryText), figures);
    note->setObjectName(QStringLiteral("quotaNote"));
    line->addWidget(note, 0, Qt::AlignVCenter);
    row->addWidget(figures);
    return value;
}

} // namespace

QuotaRow::QuotaRow(AppModel &model, AccountRuntime &runtime, QWidget *parent)
    : InfoRow(tr("本月訊息額度"), QStringLiteral("envelope.badge"), makeValue(m_query, m_figures, m_bar, m_counts, m_note),
              parent)
    , m_model(model)
    , m_runtime(&runtime)
{
    setObjectName(QStringLiteral("quotaRow"));
    // Asks LINE; the row redraws when the runtime's quota changes. Nothing else
    // is shown for the click, and a failed read leaves the button.
    connect(m_query, &KitButton::clicked, this, [this] { m_model.refreshQuotasIfDue(true); });
    connect(&runtime, &AccountRuntime::changed, this, [this](AccountRuntime::Aspects aspects) {
        if (aspects & AccountRuntime::Aspect::Quota)
            refresh();
    });
    refresh();
}

std::optional<QuotaRow::Bar> QuotaRow::bar(const Ostrel::LineQuota &quota)
{
    if (!quota.limit)
        return std::nullopt;
    const qint64 limit = *quota.limit;
    // A limit of 0 leaves nothing to take a share of.
    if (limit < 1)
        return Bar{0, false, true};
    const double share = double(quota.used) / double(limit);
    return Bar{std::min(share, 1.0), share >= warningShare, false};
}

QString QuotaRow::countsText(const Ostrel::LineQuota &quota)
{
    if (!quota.limit)
        return tr("已用 ") + QString::number(quota.used) + tr(" 則・無上限方案");
    return QString::number(quota.used) + QStringLiteral(" / ") + QString::number(*quota.limit);
}

void QuotaRow::refresh()
{
    const std::optional<Ostrel::LineQuota> quota = m_runtime ? m_runtime->quota() : std::nullopt;
    m_query->setVisible(!quota);
    m_figures->setVisible(quota.has_value());
    if (!quota)
        return;
    const std::optional<Bar> shown = bar(*quota);
    m_bar->setVisible(shown.has_value());
    if (shown)
        m_bar->show(*shown);
    m_counts->setText(countsText(*quota));
}

QuotaBar::QuotaBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(barWidth, 6);
}

void QuotaBar::show(const QuotaRow::Bar &bar)
{
    m_bar = bar;
    update();
}

QColor QuotaBar::fillColor() const
{
    if (m_bar.neutral)
        return namedColor(NamedColor::Gray).resolve();
    return (m_bar.warning ? namedColor(NamedColor::Orange) : Theme::line()).resolve();
}

QSize QuotaBar::sizeHint() const
{
    return {barWidth, 6};
}

void QuotaBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, barWidth, height());
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, track.height() / 2, track.height() / 2);
    painter.fillPath(trackPath, namedColor(NamedColor::Gray).withOpacity(0.22).resolve());
    const qreal filled = track.width() * std::clamp(m_bar.value, 0.0, 1.0);
    if (filled <= 0)
        return;
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, std::max(filled, track.height()), track.height()), track.height() / 2,
                        track.height() / 2);
    painter.fillPath(fill, fillColor());
}

} // namespace OstrelApp
