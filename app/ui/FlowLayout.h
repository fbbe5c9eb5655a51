#pragma once

// Rows of items that wrap onto as many lines as the width needs: filled left to
// right in order, left-aligned, each item at its ideal size, items of a row
// top-aligned, a row as tall as its tallest item. The first item of a row never
// moves to a new row (an item wider than the width stands alone and overflows);
// an item ending exactly at the limit stays on its row.

#include <QLayout>
#include <QList>

#include <optional>

namespace OstrelApp {

class FlowLayout : public QLayout
{
    Q_OBJECT

public:
    explicit FlowLayout(qreal spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    // The size the items need: with a width, that width (whatever the rows
    // need); without one, the widest row.
    static QSizeF measure(const QList<QSizeF> &items, std::optional<qreal> width, qreal spacing);
    // Where the items go within `bounds` (whose height is not used).
    static QList<QRectF> place(const QList<QSizeF> &items, const QRectF &bounds, qreal spacing);

    qreal flowSpacing() const { return m_spacing; }

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QSizeF> itemSizes() const;

    QList<QLayoutItem *> m_items;
    qreal m_spacing;
};

} // namespace OstrelApp
