#pragma once

// The small schematic picture of one built-in layout: its cells as tinted
// blocks in the proportions of the menu image, round cells as circles, the
// first cell stronger than the rest, and the chosen layout outlined in green.
// Geometry only: no texts, icons or theme colours. It fits itself into the
// width it is given and is as tall as the menu's proportions make it.

#include "core/richmenu/RichMenuLayout.h"

#include <QWidget>

namespace OstrelApp {

class LayoutDiagram : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal margin = 3;

    explicit LayoutDiagram(Ostrel::RichMenuLayout layout, QWidget *parent = nullptr);

    const Ostrel::RichMenuLayout &layout() const { return m_layout; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // The drawing area for a width: the menu's proportions inside the margin.
    QRectF drawingRect(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ostrel::RichMenuLayout m_layout;
    bool m_selected = false;
};

} // namespace OstrelApp
