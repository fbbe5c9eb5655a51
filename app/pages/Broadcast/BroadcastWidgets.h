#pragma once

// Small pieces the broadcast views share: boxes with the Parts' spacing, a
// painted progress bar, the toggle chips of the audience conditions, the radio
// rows of the shortage policies and the pop-up pickers with a value per entry.

#include "app/ui/DynamicColor.h"
#include "app/ui/NamedColor.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QVariant>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace OstrelApp {

class TextLabel;

namespace BroadcastUi {

// A plain widget with a vertical (or horizontal) box of this spacing and insets.
QWidget *column(QVBoxLayout *&layout, int spacing, int inset = 0, QWidget *parent = nullptr);
QWidget *row(QHBoxLayout *&layout, int spacing, int inset = 0, QWidget *parent = nullptr);
TextLabel *text(const QString &text, qreal pixels, QFont::Weight weight = QFont::Normal,
                const DynamicColor &color = namedColor(NamedColor::PrimaryText), bool wraps = true);
// Removes and deletes every item and widget of the layout (later, for widgets:
// one may be the sender of the signal being handled).
void clear(QBoxLayout *layout);

} // namespace BroadcastUi

// A linear bar: `value` of `total`, in the tint.
class MeterBar final : public QWidget
{
    Q_OBJECT

public:
    explicit MeterBar(QWidget *parent = nullptr);
    void setValue(double value, double total);
    void setTint(const DynamicColor &tint);
    double fraction() const { return m_fraction; }
    const DynamicColor &tint() const { return m_tint; }
    QSize sizeHint() const override { return {120, 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
    DynamicColor m_tint;
};

// A chip that is on or off: the LINE green while on, grey while off.
class ToggleChip final : public QAbstractButton
{
    Q_OBJECT

public:
    ToggleChip(const QString &text, const QString &value, bool on, QWidget *parent = nullptr);
    const QString &value() const { return m_value; }
    bool isOn() const { return m_on; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_value;
    bool m_on;
};

// A row of the shortage choices: the radio mark, a title and its explanation;
// the whole row is clickable (and Space or Return while it has the focus).
class PolicyRow final : public QWidget
{
    Q_OBJECT

public:
    PolicyRow(const QString &title, const QString &explanation, bool selected, QWidget *parent = nullptr);
    bool isSelected() const { return m_selected; }
    QString title() const;
    void click() { Q_EMIT clicked(); }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_selected;
    TextLabel *m_title;
    TextLabel *m_explanation;
};

// A pop-up picker whose entries carry a value; picks are announced once.
class ValuePicker final : public QComboBox
{
    Q_OBJECT

public:
    explicit ValuePicker(QWidget *parent = nullptr);
    void addChoice(const QString &label, const QVariant &value);
    // Selects the entry with this value; none when no entry has it.
    void select(const QVariant &value);
    QVariant value() const { return currentData(); }
    QStringList labels() const;

Q_SIGNALS:
    void picked(const QVariant &value);
};

} // namespace OstrelApp
