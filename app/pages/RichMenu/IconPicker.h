#pragma once

// The icon picker of a rich-menu area: a popup of 380 × 420 with a search
// field, a grid of six columns of every catalogue icon that matches (drawn as
// the renderer draws it, with its label) and the icon set's credit line. A
// click on a cell, or Return on the cell with the keyboard's mark, picks the
// icon and closes the popup. A search matches a label that contains it as
// typed or a name that contains it in lower case; an empty one shows all.
//
// The grid draws only the rows in view, so the whole catalogue costs nothing
// until it is scrolled to.

#include "core/richmenu/render/RichMenuRenderer.h"

#include <QFrame>
#include <QList>

class QLineEdit;
class QScrollArea;

namespace OstrelApp {

class TextLabel;

class IconGrid : public QWidget
{
    Q_OBJECT

public:
    static constexpr int columns = 6;
    static constexpr int spacing = 6;
    static constexpr int cellHeight = 24 + 3 + 14 + 12;

    explicit IconGrid(QWidget *parent = nullptr);

    void setEntries(QList<Ostrel::RichMenuRenderer::IconEntry> entries);
    const QList<Ostrel::RichMenuRenderer::IconEntry> &entries() const { return m_entries; }
    void setSelection(const QString &name) { m_selection = name; }
    // The cell with the keyboard's mark; -1 for none.
    int current() const { return m_current; }
    QRect cellRect(int index) const;
    int cellAt(const QPoint &point) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(const QString &name);
    void currentMoved(const QRect &cell);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setCurrent(int index);

    QList<Ostrel::RichMenuRenderer::IconEntry> m_entries;
    QString m_selection;
    int m_current = -1;
};

class IconPicker : public QFrame
{
    Q_OBJECT

public:
    static constexpr int pickerWidth = 380;
    static constexpr int pickerHeight = 420;

    explicit IconPicker(const QString &selection, QWidget *parent = nullptr);

    // The catalogue entries a search shows, in catalogue order.
    static QList<Ostrel::RichMenuRenderer::IconEntry> matching(const QString &query);

    QLineEdit *searchField() const { return m_search; }
    IconGrid *grid() const { return m_grid; }

Q_SIGNALS:
    void picked(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_search;
    QScrollArea *m_scroll;
    IconGrid *m_grid;
};

} // namespace OstrelApp
