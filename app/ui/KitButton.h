#pragma once

// A push button in the kit's styles: bordered (the default), prominent (filled
// with a tint, white text), borderless and plain (label only), in three control
// sizes, with an optional leading symbol. It paints itself, so both appearances
// and the tint follow the theme; keyboard focus shows a ring in the tint.

#include "app/ui/DynamicColor.h"

#include <QAbstractButton>

namespace OstrelApp {

class KitButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Style { Bordered, Prominent, Borderless, Plain };
    enum class Size { Small, Regular, Large };

    explicit KitButton(const QString &text = {}, Style style = Style::Bordered, QWidget *parent = nullptr);

    void setStyle(Style style);
    Style style() const { return m_style; }
    void setControlSize(Size size);
    Size controlSize() const { return m_size; }
    void setTint(const DynamicColor &tint);
    const DynamicColor &tint() const { return m_tint; }
    void setSymbol(const QString &symbol);
    const QString &symbol() const { return m_symbol; }
    // The colour of the label and symbol in the borderless and plain styles
    // (none: the primary text tone).
    void setLabelColor(const DynamicColor &color);
    void setLabelFont(const QFont &font);
    // The symbol's size (none: that of the label's type).
    void setSymbolSize(qreal size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    qreal height() const;
    qreal horizontalPadding() const;
    qreal symbolSize() const;

    Style m_style;
    Size m_size = Size::Regular;
    DynamicColor m_tint;
    DynamicColor m_labelColor;
    QString m_symbol;
    qreal m_symbolSize = 0;
    bool m_hovered = false;
};

} // namespace OstrelApp
