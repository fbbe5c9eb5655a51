/*
 * Lays out an icon badge beside a figure and its caption, and paints the card surface behind them
 * itself. The layout is built once, and setValue() then changes the figure alone.
 */
#include "app/ui/StatTile.h"

#include "app/ui/Card.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitPaint.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

StatTile::StatTile(const QString &title, const QString &value, const QString &icon, DynamicColor tint,
                   QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    // The bottom margin has cardShadowRoom added, so the contents sit half that amount above the
    // tile's middle.
    row->setContentsMargins(14, 12, 14, 12 + KitPaint::cardShadowRoom);
    row->setSpacing(12);
    m_badge = new IconBadge(icon, std::move(tint), 34, this);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    // The figure: the family's semibold cut stands in for the rounded design.
    m_value = new TextLabel(value, 22, QFont::DemiBold);
    m_value->setObjectName(QStringLiteral("statValue"));
    texts->addWidget(m_value);
    m_title = new ElidedLabel(title, 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_title->setElideMode(Qt::ElideRight);
    m_title->setObjectName(QStringLiteral("statTitle"));
    texts->addWidget(m_title);
    // Joining the row hands the two labels, made without a parent, to the tile; stretch 1 gives
    // them the width the badge leaves.
    row->addLayout(texts, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatTile::setValue(const QString &value)
{
    m_value->setText(value);
}

void StatTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    KitPaint::card(painter, rect(), Card::radius);
}

} // namespace OstrelApp
