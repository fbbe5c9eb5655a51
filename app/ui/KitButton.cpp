/*
 * Paints a push button by hand on top of the base class's press and focus handling. The size hint
 * adds up padding, symbol and text, and painting uses the same measures to centre symbol and label
 * as one group. Setters that change a measure call updateGeometry() so the layout asks again,
 * while those for colours only repaint. Colours are resolved at each paint.
 */
#include "app/ui/KitButton.h"

#include "app/ui/IconProvider.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace OstrelApp {

KitButton::KitButton(const QString &text, Style style, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style)
    , m_tint(Theme::line())
{
    setText(text);
    setFont(KitFont::font(13));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KitButton::setStyle(Style style)
{
    m_style = style;
    updateGeometry();
    update();
}

void KitButton::setControlSize(Size size)
{
    m_size = size;
    // Replaces a font given through setLabelFont(), so a custom font has to be set after the
    // control size.
    setFont(KitFont::font(size == Size::Small ? 11.5 : 13));
    updateGeometry();
    update();
}

void KitButton::setTint(const DynamicColor &tint)
{
    m_tint = tint;
    update();
}

void KitButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

void KitButton::setLabelColor(const DynamicColor &color)
{
    m_labelColor = color;
    update();
}

void KitButton::setLabelFont(const QFont &font)
{
    setFont(font);
    updateGeometry();
}

void KitButton::setSymbolSize(qreal size)
{
    m_symbolSize = size;
    updateGeometry();
    update();
}

// Hides QWidget::height(): this is the nominal height of the control size, not the height the
// widget was laid out with. Code that needs the real one must qualify the call, as paintEvent()
// does.
qreal KitButton::height() const
{
    switch (m_size) {
    case Size::Small:
        return 22;
    case Size::Regular:
        return 26;
    case Size::Large:
        return 32;
    }
    return 26;
}

qreal KitButton::horizontalPadding() const
{
    if (m_style == Style::Plain || m_style == Style::Borderless)
        return 0;
    return m_size == Size::Small ? 8 : (m_size == Size::Large ? 14 : 11);
}

qreal KitButton::symbolSize() const
{
    return m_symbolSize > 0 ? m_symbolSize : KitFont::pixelSize(font());
}

QSize KitButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    qreal w = 2 * horizontalPadding();
    if (!m_symbol.isEmpty())
        w += symbolSize();
    // The 5 px gap counts only when there are both symbol and text. A regular bordered button with
    // a 13 px symbol and 40 px of text asks for 22 + 13 + 40 + 5 = 80 by 26.
    if (!text().isEmpty())
        w += metrics.horizontalAdvance(text()) + (m_symbol.isEmpty() ? 0 : 5);
    qreal h = height();
    // These styles have no panel, so the taller of text and symbol sets the height.
    if (m_style == Style::Plain || m_style == Style::Borderless)
        h = std::max(text().isEmpty() ? 0.0 : metrics.height(), m_symbol.isEmpty() ? 0.0 : symbolSize());
    return {int(std::ceil(w)), int(std::ceil(h))};
}

QSize KitButton::minimumSizeHint() const
{
    return sizeHint();
}

void KitButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void KitButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0, 0, width(), QWidget::height());
    const bool enabled = isEnabled();
    // Kept as it is by enabled bordered, borderless and plain buttons; the prominent style
    // replaces it in either state.
    QColor label = (m_labelColor.isValid() ? m_labelColor : namedColor(NamedColor::PrimaryText)).resolve();
    switch (m_style) {
    case Style::Prominent: {
        if (!enabled) {
            // A flat gray with dimmed text: a faded tint with white text still
            // reads as a live button on the dark appearance.
            KitPaint::roundedPanel(painter, body, 6, namedColor(NamedColor::Gray).withOpacity(0.22).resolve(),
                                   namedColor(NamedColor::Gray).withOpacity(0.3).resolve());
            label = namedColor(NamedColor::TertiaryText).resolve();
            break;
        }
        QColor fill = m_tint.resolve();
        if (isDown())
            fill = fill.darker(115);
        KitPaint::roundedPanel(painter, body, 6, KitPaint::gradient(fill, body), QColor());
        label = Qt::white;
        break;
    }
    case Style::Bordered: {
        QColor fill = Theme::card().resolve();
        if (isDown())
            fill = fill.darker(108);
        KitPaint::roundedPanel(painter, body, 6, fill, namedColor(NamedColor::Gray).withOpacity(0.45).resolve());
        break;
    }
    case Style::Borderless:
    case Style::Plain:
        if (isDown())
            label.setAlphaF(label.alphaF() * 0.6f);
        break;
    }
    // Placed after the switch so that the disabled tone also wins over a label colour of the
    // caller's.
    if (!enabled && m_style != Style::Prominent)
        label = namedColor(NamedColor::TertiaryText).resolve();
    if (hasFocus()) {
        QColor ring = m_tint.resolve();
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on its path, so an inset of 1 px keeps the ring inside the
        // widget.
        painter.drawRoundedRect(body.adjusted(1, 1, -1, -1), 5, 5);
    }
    // The symbol and the text, centred together.
    const QFontMetricsF metrics(font());
    const qreal textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const qreal glyph = m_symbol.isEmpty() ? 0 : symbolSize();
    const qreal gap = (glyph > 0 && textWidth > 0) ? 5 : 0;
    const qreal total = glyph + gap + textWidth;
    // Content wider than the button starts at the padding instead of left of the edge: 100 px in a
    // width of 80 would centre at -10, and with a padding of 11 it starts at 11.
    qreal x = std::max(horizontalPadding(), (body.width() - total) / 2);
    if (glyph > 0) {
        IconProvider::shared().paint(painter, QRectF(x, body.center().y() - glyph / 2, glyph, glyph), m_symbol, label);
        x += glyph + gap;
    }
    if (textWidth > 0) {
        painter.setPen(label);
        painter.setFont(font());
        // The text gets what is left up to the right padding and is elided to it. In the 80 px
        // example of sizeHint(), x is now 29, which leaves exactly the 40 px needed.
        const QRectF textBox(x, 0, body.width() - x - horizontalPadding(), body.height());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(text(), Qt::ElideRight, textBox.width()));
    }
}

} // namespace OstrelApp
