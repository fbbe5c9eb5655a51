#pragma once

// Every widget of the interface kit on one page, with telling content (long
// Chinese texts among them): the kit's picture in the documentation, and the
// place to look at it in the light and the dark appearance.

#include <QWidget>

namespace OstrelApp {

class KitShowcase final : public QWidget
{
    Q_OBJECT

public:
    explicit KitShowcase(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace OstrelApp
