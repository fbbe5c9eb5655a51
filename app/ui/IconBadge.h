#pragma once

// A white symbol on a rounded square of one colour with its standard gradient:
// the mark of pages (40 px), stat tiles (34) and card headers (24).

#include "app/ui/DynamicColor.h"

#include <QWidget>

namespace OstrelApp {

class IconBadge : public QWidget
{
    Q_OBJECT

public:
    IconBadge(const QString &symbol, DynamicColor color, qreal size, QWidget *parent = nullptr);

    const QString &symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    const DynamicColor &color() const { return m_color; }
    void setColor(const DynamicColor &color);
    qreal badgeSize() const { return m_size; }

    // Of the square: 0.27 of its edge; of the glyph: half of it.
    qreal cornerRadius() const { return m_size * 0.27; }
    qreal glyphSize() const { return m_size * 0.5; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    DynamicColor m_color;
    qreal m_size;
};

} // namespace OstrelApp
