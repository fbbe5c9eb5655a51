#pragma once

// A stepper of whole minutes between a lowest and a highest value, by a fixed
// step, reading "30 分鐘" in a 70 px column. A stored value outside the range is
// shown unchanged; a step lands inside the range.
//
// The host puts the stored value in with setValue (no signal) and applies each
// step the user takes, announced by valueEdited, to its settings copy.

#include <QWidget>

namespace OstrelApp {

class Stepper;

class MinutesStepper : public QWidget
{
    Q_OBJECT

public:
    static constexpr int labelWidth = 70;

    MinutesStepper(int minimum, int maximum, int step, QWidget *parent = nullptr);

    int value() const;
    void setValue(int minutes);
    // The value's text: the number and " 分鐘".
    static QString label(int minutes);

    Stepper *stepper() const { return m_stepper; }

Q_SIGNALS:
    void valueEdited(int minutes);

private:
    Stepper *m_stepper;
    bool m_settingValue = false;
};

} // namespace OstrelApp
