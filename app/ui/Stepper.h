#pragma once

// A value with up and down buttons. The value is shown as it is, also when it
// lies outside the range (a settings file may hold one): only a step moves it,
// and a step lands inside the range. The button toward a bound that the value
// has reached or passed is disabled. Up and Down keys step when focused.

#include <QWidget>

#include <functional>

namespace OstrelApp {

class KitButton;
class TextLabel;

class Stepper : public QWidget
{
    Q_OBJECT

public:
    using Formatter = std::function<QString(double)>;

    static constexpr int buttonWidth = 22;
    static constexpr int buttonGap = 1;

    Stepper(double minimum, double maximum, double step, QWidget *parent = nullptr);

    double value() const { return m_value; }
    // Shown unchanged, whatever the range.
    void setValue(double value);
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    // How the value reads (the locale's number by default).
    void setFormatter(Formatter formatter);
    QString text() const;

    // The value's text, left of the buttons.
    TextLabel *valueLabel() const { return m_label; }
    KitButton *upButton() const { return m_up; }
    KitButton *downButton() const { return m_down; }

public Q_SLOTS:
    void stepUp();
    void stepDown();

Q_SIGNALS:
    void valueChanged(double value);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();

    double m_minimum;
    double m_maximum;
    double m_step;
    double m_value;
    Formatter m_formatter;
    TextLabel *m_label;
    KitButton *m_up;
    KitButton *m_down;
};

} // namespace OstrelApp
