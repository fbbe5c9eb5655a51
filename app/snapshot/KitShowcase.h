#pragma once

// Every widget of the interface kit on two sheets, with telling content (long
// Chinese texts among them): the kit's picture in the documentation, and the
// place to look at it in the light and the dark appearance.

#include <QWidget>

namespace OstrelApp {

class KitShowcase final : public QWidget
{
    Q_OBJECT

public:
    // The kit's surfaces (badges, pills, cards, rows, tiles, notices) or its
    // controls (buttons, switch, segments, stepper, fields, tags, avatar, copy).
    enum class Sheet { Surfaces, Controls };

    explicit KitShowcase(Sheet sheet, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace OstrelApp
