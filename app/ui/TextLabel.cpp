#include "app/ui/TextLabel.h"

#include "app/ui/Appearance.h"
#include "app/ui/KitFont.h"


namespace OstrelApp {

TextLabel::TextLabel(const QString &text, qreal pixels, QFont::Weight weight, DynamicColor color, QWidget *parent)
    : QLabel(parent)
    , m_color(std::move(color))
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(KitFont::font(pixels, weight));
    applyColor();
    connect(&Appearance::shared(), &Appearance::changed, this, &TextLabel::applyColor);
}

void TextLabel::setColor(const DynamicColor &color)
{
    m_color = color;
    applyColor();
}

void TextLabel::setPixelFont(qreal pixels, QFont::Weight weight)
{
    setFont(KitFont::font(pixels, weight));
}

void TextLabel::applyColor()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_color.resolve());
    p.setColor(QPalette::Text, m_color.resolve());
    setPalette(p);
}

} // namespace OstrelApp
