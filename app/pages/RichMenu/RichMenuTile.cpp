/*
 * A button whose face is made of child widgets stacked in a column. The layout decides its size,
 * the parts paint themselves, and the tile adds only the focus ring and the keyboard press.
 */
#include "app/pages/RichMenu/RichMenuTile.h"

#include "app/ui/NamedColor.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

RichMenuTile::RichMenuTile(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_face = new QVBoxLayout(this);
    m_face->setContentsMargins(2, 2, 2, 2);
    m_face->setSpacing(3);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Mouse events pass through the part to the tile, so a press anywhere on it counts as a click.
// Without focus of their own, the parts leave the tile a single tab stop.
void RichMenuTile::addPart(QWidget *part)
{
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    part->setFocusPolicy(Qt::NoFocus);
    m_face->addWidget(part);
}

QSize RichMenuTile::sizeHint() const
{
    return m_face->sizeHint();
}

QSize RichMenuTile::minimumSizeHint() const
{
    // The parts elide: a tile may be as narrow as its column.
    return {10, m_face->minimumSize().height()};
}

bool RichMenuTile::hasHeightForWidth() const
{
    return m_face->hasHeightForWidth();
}

int RichMenuTile::heightForWidth(int width) const
{
    return m_face->hasHeightForWidth() ? m_face->totalHeightForWidth(width) : sizeHint().height();
}

// The 2 px line inset by 1 fills exactly the layout's 2 px margin, so the parts do not cover it.
void RichMenuTile::paintEvent(QPaintEvent *)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(namedColor(NamedColor::Blue).resolve(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

// Return and Enter click at once; other keys, Space among them, keep the base class's handling.
void RichMenuTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace OstrelApp
