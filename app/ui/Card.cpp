#include "app/ui/Card.h"

#include "app/ui/CardDivider.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitPaint.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

// A card is as tall as its rows need at the width it gets. Its size hint is the
// height at the widest, unwrapped layout, so a policy that caps the height at the
// hint (Maximum) would clip rows that wrap (chips, wrapped labels) at a narrower
// width; Minimum lets the column give it the height for its width, and the
// card's own layout never asks for more than that.
QSizePolicy cardPolicy(QSizePolicy::Policy horizontal)
{
    QSizePolicy policy(horizontal, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    return policy;
}

} // namespace

Card::Card(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, KitPaint::cardShadowRoom);
    column->setSpacing(0);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    column->addLayout(m_body);
    setSizePolicy(cardPolicy(QSizePolicy::Preferred));
}

Card::Card(Header header, QWidget *parent)
    : Card(parent)
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    auto *headerBox = new QWidget(this);
    headerBox->setObjectName(QStringLiteral("cardHeader"));
    m_headerRow = new QHBoxLayout(headerBox);
    m_headerRow->setContentsMargins(18, 14, 18, 14);
    m_headerRow->setSpacing(10);
    if (header.icon) {
        m_badge = new IconBadge(*header.icon, header.tint, 24, headerBox);
        m_headerRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    m_titleLabel = new TextLabel(header.title, 14, QFont::DemiBold);
    m_titleLabel->setObjectName(QStringLiteral("cardTitle"));
    texts->addWidget(m_titleLabel);
    if (header.subtitle) {
        m_subtitleLabel = new TextLabel(*header.subtitle, 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
        m_subtitleLabel->setObjectName(QStringLiteral("cardSubtitle"));
        m_subtitleLabel->setWordWrap(true);
        texts->addWidget(m_subtitleLabel);
    }
    m_headerRow->addLayout(texts, 1);
    column->insertWidget(0, headerBox);
    column->insertWidget(1, new CardDivider(0, this));
    // A titled card fills the width of the column.
    setSizePolicy(cardPolicy(QSizePolicy::Expanding));
}

void Card::setAccessory(QWidget *accessory)
{
    if (!m_headerRow || !accessory)
        return;
    m_headerRow->addWidget(accessory, 0, Qt::AlignVCenter);
}

void Card::addRow(QWidget *row)
{
    m_body->addWidget(row);
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    KitPaint::card(painter, rect(), radius);
}

} // namespace OstrelApp
