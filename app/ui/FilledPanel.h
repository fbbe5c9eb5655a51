#pragma once

// A surface of one colour with rounded corners (and a 1 px outline inside its
// edge, when given), in the appearance of the moment: the ground of search
// fields, previews, chat backdrops and tinted boxes. Widgets that lay their
// content on such a surface derive from it instead of painting it again.

#include "app/ui/DynamicColor.h"

#include <QWidget>

namespace OstrelApp {

class FilledPanel : public QWidget
{
    Q_OBJECT

public:
    FilledPanel(DynamicColor fill, qreal radius, QWidget *parent = nullptr);
    FilledPanel(DynamicColor fill, qreal radius, DynamicColor outline, QWidget *parent = nullptr);

    const DynamicColor &fill() const { return m_fill; }
    void setFill(const DynamicColor &fill);
    qreal radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DynamicColor m_fill;
    DynamicColor m_outline;
    qreal m_radius;
};

} // namespace OstrelApp
