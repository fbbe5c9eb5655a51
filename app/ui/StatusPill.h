#pragma once

// A small tinted capsule with a state or a short label, with or without a dot
// before it. The text is shown verbatim on one line; when the pill is given less
// room than it asks for, the text is cut with an ellipsis.

#include "app/ui/DynamicColor.h"

#include <QWidget>

namespace OstrelApp {

class StatusPill : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal horizontalInset = 9;
    static constexpr qreal verticalInset = 4;
    static constexpr qreal dotSize = 6;
    static constexpr qreal spacing = 5;
    static constexpr qreal fontSize = 11.5;
    static constexpr qreal fillOpacity = 0.14;

    StatusPill(const QString &text, DynamicColor color, bool showsDot, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    const DynamicColor &color() const { return m_color; }
    void setColor(const DynamicColor &color);
    bool showsDot() const { return m_showsDot; }
    // Where the text starts, from the pill's left edge.
    qreal textStart() const;
    // The text as drawn at the present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    DynamicColor m_color;
    bool m_showsDot;
};

} // namespace OstrelApp
