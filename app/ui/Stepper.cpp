/*
 * Holds a number that two arrow buttons or the Up and Down keys move by a fixed step. Both ways
 * end in stepUp() or stepDown(), which clamp and pass the result to setValue(); that stores it,
 * refreshes the label and buttons, and then emits the signal. Only the steps apply the range, so a
 * value set from outside is kept as given.
 */
#include "app/ui/Stepper.h"

#include "app/ui/FieldStyle.h"
#include "app/ui/KitButton.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>

namespace OstrelApp {

Stepper::Stepper(double minimum, double maximum, double step, QWidget *parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
    , m_value(minimum)
    , m_formatter([](double v) { return QLocale().toString(v, 'g', 12); })
{
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_label = new TextLabel(QString(), 13);
    m_label->setObjectName(QStringLiteral("stepperValue"));
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(buttonGap);
    // The pair is as tall as a field of the form beside it, each arrow half of it.
    const QSize buttonSize(buttonWidth, (FieldStyle::height() - buttonGap) / 2);
    m_up = new KitButton(QString(), KitButton::Style::Bordered, this);
    m_up->setObjectName(QStringLiteral("stepperUp"));
    m_up->setSymbol(QStringLiteral("chevron.up"));
    m_up->setSymbolSize(11);
    m_up->setFixedSize(buttonSize);
    // Clicks leave the keyboard focus with the stepper, whose keyPressEvent() handles the arrow
    // keys.
    m_up->setFocusPolicy(Qt::NoFocus);
    m_down = new KitButton(QString(), KitButton::Style::Bordered, this);
    m_down->setObjectName(QStringLiteral("stepperDown"));
    m_down->setSymbol(QStringLiteral("chevron.down"));
    m_down->setSymbolSize(11);
    m_down->setFixedSize(buttonSize);
    m_down->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(m_up);
    buttons->addWidget(m_down);
    row->addLayout(buttons);
    row->addStretch(1);
    connect(m_up, &KitButton::clicked, this, &Stepper::stepUp);
    connect(m_down, &KitButton::clicked, this, &Stepper::stepDown);
    refresh();
}

void Stepper::setValue(double value)
{
    // Setting the present value again emits nothing, so two connected controls do not echo it
    // endlessly.
    if (value == m_value)
        return;
    m_value = value;
    refresh();
    Q_EMIT valueChanged(m_value);
}

void Stepper::setFormatter(Formatter formatter)
{
    // Must be callable: text() invokes it at once and on every refresh, and an empty std::function
    // would throw.
    m_formatter = std::move(formatter);
    refresh();
}

QString Stepper::text() const
{
    return m_formatter(m_value);
}

void Stepper::stepUp()
{
    // Without this guard an up step could lower the value: 15 in a range of 0 to 10 would be
    // clamped to 10.
    if (m_value >= m_maximum)
        return;
    setValue(std::clamp(m_value + m_step, m_minimum, m_maximum));
}

void Stepper::stepDown()
{
    if (m_value <= m_minimum)
        return;
    // From 15 in a range of 0 to 10, a step of 1 gives 14, clamped to 10: one press brings an
    // outlying value to the bound.
    setValue(std::clamp(m_value - m_step, m_minimum, m_maximum));
}

void Stepper::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up)
        stepUp();
    else if (event->key() == Qt::Key_Down)
        stepDown();
    else
        QWidget::keyPressEvent(event);
}

void Stepper::refresh()
{
    m_label->setText(text());
    m_up->setEnabled(m_value < m_maximum);
    m_down->setEnabled(m_value > m_minimum);
}

} // namespace OstrelApp
