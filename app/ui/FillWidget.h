#pragma once

// A rectangle filled with one colour at paint time (rails, separators, column
// backgrounds), so an appearance change follows.

#include "app/ui/DynamicColor.h"

#include <QWidget>

namespace OstrelApp {

class FillWidget : public QWidget
{
public:
    explicit FillWidget(DynamicColor color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DynamicColor m_color;
};

} // namespace OstrelApp
