#pragma once

// One named symbol drawn in a colour, centred in a box of its glyph size (or a
// fixed width given by the layout).

#include "app/ui/DynamicColor.h"

#include <QWidget>

namespace OstrelApp {

class IconView : public QWidget
{
    Q_OBJECT

public:
    explicit IconView(const QString &symbol = {}, qreal glyphSize = 13, DynamicColor color = {},
                      QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    const QString &symbol() const { return m_symbol; }
    void setColor(const DynamicColor &color);
    const DynamicColor &color() const { return m_color; }
    qreal glyphSize() const { return m_glyphSize; }
    void setGlyphSize(qreal size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_glyphSize;
    DynamicColor m_color;
};

} // namespace OstrelApp
