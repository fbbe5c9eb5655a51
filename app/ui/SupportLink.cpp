/*
 * Draws a button as heart, caption and arrow in one row, and opens the channel when clicked. The
 * size hints and textBox() add up the same widths, so a change to one must be made in the other;
 * shownText() cuts the caption to that box. Entering and leaving set a flag that the paint step
 * turns into the caption's colour.
 */
#include "app/ui/SupportLink.h"

#include "app/ui/AppLinks.h"
#include "app/ui/IconProvider.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace OstrelApp {

namespace {

// Widths in the row: heart, two gaps and arrow take 30.5, and the caption gets the rest.
constexpr qreal heart = 10;
constexpr qreal arrow = 8.5;
constexpr qreal gap = 6;

} // namespace

SupportLink::SupportLink(const QString &caption, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("supportLink"));
    setText(caption);
    setFont(KitFont::font(11.5));
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("開啟 ") + AppLinks::youtube().toString());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [] { AppLinks::open(AppLinks::youtube()); });
}

QSize SupportLink::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal w = heart + gap + metrics.horizontalAdvance(text()) + gap + arrow;
    return {int(std::ceil(w)), int(std::ceil(std::max(metrics.height(), heart)))};
}

QSize SupportLink::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    // Room for the icons and an ellipsis, the least at which a cut caption still shows something.
    return {int(std::ceil(heart + gap + metrics.horizontalAdvance(QStringLiteral("…")) + gap + arrow)),
            sizeHint().height()};
}

QRectF SupportLink::textBox() const
{
    // A width of 131 leaves 131 - 10 - 12 - 8.5 = 100.5 for the caption; below 30.5 the clamp
    // gives 0 rather than a negative width.
    return QRectF(heart + gap, 0, std::max<qreal>(0, width() - heart - 2 * gap - arrow), height());
}

QString SupportLink::shownText() const
{
    return QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, textBox().width());
}

void SupportLink::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SupportLink::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SupportLink::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal mid = height() / 2.0;
    IconProvider::shared().paint(painter, QRectF(0, mid - heart / 2, heart, heart), QStringLiteral("heart.fill"),
                                 namedColor(NamedColor::Pink).resolve());
    const QRectF box = textBox();
    const QString shown = shownText();
    painter.setFont(font());
    painter.setPen(namedColor(m_hovering ? NamedColor::PrimaryText : NamedColor::SecondaryText).resolve());
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, shown);
    // The arrow follows the drawn text, not the box, so in a wide row it stays beside the caption.
    const qreal textEnd = box.left() + QFontMetricsF(font()).horizontalAdvance(shown);
    IconProvider::shared().paint(painter, QRectF(textEnd + gap, mid - arrow / 2, arrow, arrow),
                                 QStringLiteral("arrow.up.right"), namedColor(NamedColor::TertiaryText).resolve());
}

} // namespace OstrelApp
