#pragma once

// The shares of one friend dimension as horizontal bars: the label, a bar of
// the share and the percentage with one decimal; "沒有資料" without items.

#include <QWidget>

namespace OstrelApp {

class ShareBars final : public QWidget
{
    Q_OBJECT

public:
    struct Item
    {
        QString key; // LINE's bucket key
        QString label;
        double percentage = 0;
    };

    ShareBars(const QString &title, QList<Item> items, QWidget *parent = nullptr);

    const QList<Item> &items() const { return m_items; }
    // The fill's width of a share over a track of `width`: the share of it, at
    // most the whole track and at least 2 px.
    static qreal fillWidth(double percentage, qreal width);
    // "52.3%".
    static QString percentText(double percentage);

private:
    QList<Item> m_items;
};

} // namespace OstrelApp
