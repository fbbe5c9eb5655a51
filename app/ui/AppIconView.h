#pragma once

// The application icon at a given size: the application's window icon, drawn
// 1.18 times the size and centred on its box (not clipped), or, without one, a
// white speech bubble on a rounded square of the brand green.

#include <QWidget>

namespace OstrelApp {

class AppIconView : public QWidget
{
    Q_OBJECT

public:
    explicit AppIconView(qreal size, QWidget *parent = nullptr);

    qreal iconSize() const { return m_size; }
    // Whether the application has an icon of its own to draw.
    static bool hasApplicationIcon();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
};

} // namespace OstrelApp
