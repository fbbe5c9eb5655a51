#include "app/pages/Usage/ChangeBadge.h"

#include "app/ui/IconView.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace OstrelApp {

ChangeBadge::ChangeBadge(std::optional<double> change, const QString &label, bool compact, QWidget *parent)
    : QWidget(parent)
    , m_compact(compact)
{
    setObjectName(QStringLiteral("changeBadge"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(compact ? 0 : 8, compact ? 0 : 3, compact ? 0 : 8, compact ? 0 : 3);
    row->setSpacing(4);
    const DynamicColor tone = namedColor(NamedColor::SecondaryText);
    if (!change) {
        auto *text = new TextLabel(label + tr("無資料"), 11.5, QFont::Normal, tone);
        m_texts << text;
        row->addWidget(text);
    } else {
        m_icon = new IconView(symbolFor(*change), 9.5, tone);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
        auto *amount = new TextLabel(amountText(*change), 11.5, QFont::DemiBold, tone);
        auto *versus = new TextLabel(tr("較") + label, 11.5, QFont::Normal, tone);
        m_texts << amount << versus;
        row->addWidget(amount);
        row->addWidget(versus);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

QString ChangeBadge::symbolFor(double change)
{
    if (change > 0.0005)
        return QStringLiteral("arrow.up.right");
    if (change < -0.0005)
        return QStringLiteral("arrow.down.right");
    return QStringLiteral("equal");
}

QString ChangeBadge::amountText(double change)
{
    const double size = std::abs(change);
    return QString::asprintf(size < 0.1 ? "%.1f" : "%.0f", size * 100.0) + u'%';
}

QString ChangeBadge::text() const
{
    QString joined;
    for (const TextLabel *label : m_texts)
        joined += label->text();
    return joined;
}

QString ChangeBadge::symbol() const
{
    return m_icon ? m_icon->symbol() : QString();
}

void ChangeBadge::paintEvent(QPaintEvent *)
{
    if (m_compact)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF box = QRectF(rect());
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, namedColor(NamedColor::PrimaryText).withOpacity(0.06).resolve());
}

} // namespace OstrelApp
