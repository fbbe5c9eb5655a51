#pragma once

// The middle column of the rich-menu editor: the tab as the renderer draws it
// for LINE, at the largest size that fits, with an overlay per area (the
// selected one outlined in the accent colour; on a custom-picture tab every
// area dashed in white with its title), and under it the hint and the count
// of tappable areas LINE will receive for the tab (red past 20).
//
// On a layout tab a click inside an area selects it (the later area where
// areas overlap); a click elsewhere changes nothing. On a custom-picture tab
// the custom-area canvas takes every press: it draws, moves and resizes areas.
// From the keyboard, the arrows and Page Up / Page Down go from area to area
// on a layout tab; the custom-area canvas has its own keys.

#include <QImage>
#include <QWidget>

namespace OstrelApp {

class CustomAreaCanvas;
class IconView;
class RichMenuEditor;
class TextLabel;

class RichMenuCanvasView : public QWidget
{
    Q_OBJECT

public:
    explicit RichMenuCanvasView(RichMenuEditor &editor, QWidget *parent = nullptr);

    CustomAreaCanvas *customCanvas() const { return m_custom; }
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void step(int by);

    RichMenuEditor &m_editor;
    CustomAreaCanvas *m_custom;
};

class RichMenuCanvasColumn : public QWidget
{
    Q_OBJECT

public:
    // Height over width of the menu image.
    static constexpr double largeRatio = 0.6744;
    static constexpr double compactRatio = 0.3372;

    explicit RichMenuCanvasColumn(RichMenuEditor &editor, QWidget *parent = nullptr);

    // The canvas for a column of that size: min(W - 60, (H - 70) / r) wide.
    static QSizeF canvasSize(QSizeF column, bool compact);

    RichMenuCanvasView *view() const { return m_view; }
    TextLabel *hint() const { return m_hint; }
    TextLabel *counter() const { return m_counter; }

    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    RichMenuEditor &m_editor;
    RichMenuCanvasView *m_view;
    QWidget *m_hintRow;
    IconView *m_hintIcon;
    TextLabel *m_hint;
    TextLabel *m_counter;
};

} // namespace OstrelApp
