#pragma once

// An on/off switch: a track that turns the brand green when on, with a white
// knob. Space toggles it from the keyboard, a click anywhere on it too; it emits
// QAbstractButton::toggled.

#include <QAbstractButton>

namespace OstrelApp {

class Switch : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int trackWidth = 34;
    static constexpr int trackHeight = 20;

    explicit Switch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace OstrelApp
