#pragma once

// A label in the kit's type and text tones: its font is given in pixels and its
// colour is a dynamic colour (a text tone or an accent), applied again whenever
// the appearance changes. Texts are shown verbatim (plain text, no markup).
//
// A wrapping label of Chinese text never ends a paragraph with one character
// alone on its last line ("發。"): the line before gives up a character or two
// where Chinese may break. The number of lines stays what QLabel measured.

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

    // The lengths (in UTF-16 units) of the lines of one paragraph laid out in
    // `font` at `width`, after the rule above.
    static QList<int> lineLengths(const QString &paragraph, const QFont &font, qreal width);
    // Whether the rule above can apply to `text`: it holds Chinese (or
    // Japanese) characters.
    static bool hasHan(QStringView text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColor();
    bool paintsItsOwnLines() const;

    DynamicColor m_color;
};

} // namespace OstrelApp
