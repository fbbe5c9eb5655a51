#pragma once

// A 90 px pop-up menu of the hours of the day, 0 to 23 in order, each shown as
// "%02d:00" (00:00 … 23:00). A stored hour outside 0–23 selects no entry until
// the user picks one.
//
// The host puts the stored hour in with setHour (no signal) and applies each
// pick, announced by hourEdited, to its settings copy.

#include <QComboBox>

namespace OstrelApp {

class HourPicker : public QComboBox
{
    Q_OBJECT

public:
    static constexpr int pickerWidth = 90;

    explicit HourPicker(QWidget *parent = nullptr);

    // The hour shown; -1 while none is selected.
    int hour() const { return currentIndex(); }
    void setHour(int hour);
    static QString label(int hour);

Q_SIGNALS:
    void hourEdited(int hour);
};

} // namespace OstrelApp
