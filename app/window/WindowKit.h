#pragma once

// Small pieces shared by the window's sidebar, the account menu and the tray's
// panel: a row that is one button over its whole rectangle with a hover and a
// selected background, an orange count capsule, and the colour of the overall
// status.

#include "app/model/OverallStatus.h"
#include "app/ui/DynamicColor.h"

#include <QAbstractButton>
#include <QPointer>

class QHBoxLayout;

namespace OstrelApp {

// A plain button whose label is a row of child widgets. Its whole rectangle takes
// clicks and hovering; the children never take the mouse themselves.
class RowButton : public QAbstractButton
{
    Q_OBJECT

public:
    RowButton(qreal radius, qreal selectedOpacity, qreal hoverOpacity, QWidget *parent = nullptr);

    QHBoxLayout *row() const { return m_row; }
    // Adds a child to the label, passing its mouse events on to the row.
    void addPart(QWidget *part, int stretch = 0, Qt::Alignment alignment = Qt::AlignVCenter);
    void addStretch(int minimum);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    // The hover background; the owner decides (a sidebar keeps one hovered row).
    void setHighlighted(bool highlighted);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void hoverChanged(bool hovering);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QHBoxLayout *m_row;
    qreal m_radius;
    qreal m_selectedOpacity;
    qreal m_hoverOpacity;
    bool m_selected = false;
    bool m_highlighted = false;
};

// A count (or a short text) in white on an orange capsule; hidden while empty.
class CountBadge : public QWidget
{
    Q_OBJECT

public:
    CountBadge(qreal fontSize, qreal horizontalInset, qreal verticalInset, QWidget *parent = nullptr);

    // A count of 0 hides the badge; any other is written in plain decimals.
    void setCount(qint64 count);
    void setText(const QString &text);
    const QString &text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    qreal m_fontSize;
    qreal m_horizontal;
    qreal m_vertical;
};

// A filled circle of one colour.
class Dot : public QWidget
{
    Q_OBJECT

public:
    Dot(qreal size, DynamicColor color, QWidget *parent = nullptr);
    void setColor(const DynamicColor &color);
    const DynamicColor &color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    DynamicColor m_color;
};

// The status text and colour of each overall status, the same in the toolbar,
// the sidebar, the tray's panel and its icon.
DynamicColor overallStatusTint(OverallStatus status);

} // namespace OstrelApp

namespace OstrelApp {

// Makes a frameless tool window behave as a popup: a press anywhere else in the
// application (but on the widget that opened it, which toggles it itself) or
// Escape closes it. Qt's own popups close themselves at once on platforms that
// cannot grab the keyboard.
class PopupCloser : public QObject
{
    Q_OBJECT

public:
    PopupCloser(QWidget *popup, QWidget *anchor);

    static constexpr Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_popup;
    QPointer<QWidget> m_anchor;
};

} // namespace OstrelApp
