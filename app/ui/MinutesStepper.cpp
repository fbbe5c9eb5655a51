/*
 * Presents a Stepper, which works in doubles, as a control for whole minutes by rounding what it
 * reports. Both the user's steps and setValue arrive through valueChanged, and m_settingValue
 * tells them apart so that the host's own change is not announced.
 */
#include "app/ui/MinutesStepper.h"

#include "app/ui/Stepper.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>

#include <cmath>

namespace OstrelApp {

MinutesStepper::MinutesStepper(int minimum, int maximum, int step, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("minutesStepper"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_stepper = new Stepper(minimum, maximum, step, this);
    m_stepper->setFormatter([](double v) -> QString { return label(int(std::lround(v))); });
    // A fixed width keeps the row from shifting as the number of digits changes.
    m_stepper->valueLabel()->setFixedWidth(labelWidth);
    row->addWidget(m_stepper);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_stepper, &Stepper::valueChanged, this, [this](double v) {
        if (!m_settingValue)
            Q_EMIT valueEdited(int(std::lround(v)));
    });
}

int MinutesStepper::value() const
{
    return int(std::lround(m_stepper->value()));
}

void MinutesStepper::setValue(int minutes)
{
    // Raised just for the call, so it covers a valueChanged emitted inside it.
    m_settingValue = true;
    m_stepper->setValue(minutes);
    m_settingValue = false;
}

QString MinutesStepper::label(int minutes)
{
    return QString::number(minutes) + QStringLiteral(" 分鐘");
}

} // namespace OstrelApp
