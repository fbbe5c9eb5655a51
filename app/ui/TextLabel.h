#pragma once

// A label in the kit's type and text tones: its font is given in pixels and its
// colour is a dynamic colour (a text tone or an accent), applied again whenever
// the appearance changes. Texts are shown verbatim (plain text, no markup).

#include "app/ui/DynamicColor.h"
#include "app/ui/NamedColor.h"

#include <QLabel>

namespace OstrelApp {

class TextLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TextLabel(const QString &text = {}, qreal pixels = 13, QFont::Weight weight = QFont::Normal,
                       DynamicColor color = namedColor(NamedColor::PrimaryText), QWidget *parent = nullptr);

    void setColor(const DynamicColor &color);
    const DynamicColor &color() const { return m_color; }
    void setPixelFont(qreal pixels, QFont::Weight weight = QFont::Normal);

private:
    void applyColor();

    DynamicColor m_color;
};

} // namespace OstrelApp
