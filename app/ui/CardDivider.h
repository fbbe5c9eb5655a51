#pragma once

// The 1 px hairline between the rows of a card, starting `inset` pixels in from
// the card's leading edge and running to its trailing edge.

#include <QWidget>

namespace OstrelApp {

class CardDivider : public QWidget
{
    Q_OBJECT

public:
    explicit CardDivider(qreal inset = 0, QWidget *parent = nullptr);

    qreal inset() const { return m_inset; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_inset;
};

} // namespace OstrelApp
