#pragma once

// The busy mark of long work: an arc turning while the spinner is shown and
// running; it stops turning when hidden or stopped.

#include "app/ui/DynamicColor.h"

#include <QTimer>
#include <QWidget>

namespace OstrelApp {

class Spinner : public QWidget
{
    Q_OBJECT

public:
    explicit Spinner(qreal size = 16, QWidget *parent = nullptr);

    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // Whether it is turning now: running and shown.
    bool isAnimating() const { return m_timer.isActive(); }
    int angle() const { return m_angle; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void sync();

    qreal m_size;
    bool m_running = true;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace OstrelApp
