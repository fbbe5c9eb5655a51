/*
 * Fills a combo box with the 24 hours and reports the user's picks as hours.
 */
#include "app/ui/HourPicker.h"

#include "app/ui/KitFont.h"

namespace OstrelApp {

HourPicker::HourPicker(QWidget *parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("hourPicker"));
    setFont(KitFont::font(13));
    setFixedWidth(pickerWidth);
    // Added in order from 0, so an entry's index is its hour; hour(), setHour and the activated
    // handler rely on that.
    for (int h = 0; h < 24; ++h)
        addItem(label(h), h);
    setCurrentIndex(-1);
    // Only the user's picks: setHour changes the index without this signal.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            Q_EMIT hourEdited(index);
    });
}

void HourPicker::setHour(int hour)
{
    setCurrentIndex(hour >= 0 && hour < 24 ? hour : -1);
}

QString HourPicker::label(int hour)
{
    return QString::asprintf("%02d:00", hour);
}

} // namespace OstrelApp
