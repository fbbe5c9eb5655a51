/*
 * Draws one line of text, cut with an ellipsis to the width the widget has at paint time. The text
 * is kept whole and shownText cuts it anew at each paint, so widening the label brings the hidden
 * part back. The size hints measure with the same font.
 */
#include "app/ui/ElidedLabel.h"

#include "app/ui/KitFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace OstrelApp {

ElidedLabel::ElidedLabel(const QString &text, qreal pixels, QFont::Weight weight, DynamicColor color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(std::move(color))
{
    setFont(KitFont::font(pixels, weight));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text)
{
    m_text = text;
    // The hinted width depends on the text, so the layout has to ask again; the other setters only
    // repaint.
    updateGeometry();
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    update();
}

void ElidedLabel::setColor(const DynamicColor &color)
{
    m_color = color;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QString ElidedLabel::shownText() const
{
    // One line: line breaks in the text read as spaces.
    QString line = m_text;
    line.replace(u'\n', u' ');
    return QFontMetricsF(font()).elidedText(line, m_mode, width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    QString line = m_text;
    line.replace(u'\n', u' ');
    // Rounded up, so a text 83.2 px wide asks for 84 and is not cut at that width.
    return {int(std::ceil(metrics.horizontalAdvance(line))), int(std::ceil(metrics.height()))};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(QStringLiteral("…")))), int(std::ceil(metrics.height()))};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color.resolve());
    painter.setFont(font());
    painter.drawText(rect(), int(m_alignment), shownText());
}

} // namespace OstrelApp
