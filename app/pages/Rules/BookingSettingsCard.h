#pragma once

// The rules page's card of the booking intake: whether bookings are taken,
// whether a time is asked and which times are offered, the questions asked
// after the date and time (with four ready-made lists that replace them after a
// confirmation), the three messages around a booking, the reminders before a
// confirmed booking and whether bookings become calendar events. Every control
// edits the working copy of the current account's settings; the page's save
// bar saves or reverts them.

#include "app/ui/Card.h"
#include "core/booking/BookingSettings.h"

class QMenu;

namespace OstrelApp {

class AppModel;
class BookingFieldsEditor;
class HourPicker;
class KitButton;
class Stepper;
class Switch;
class TagEditor;
class TemplateEditor;
class TextLabel;

class BookingSettingsCard final : public Card
{
    Q_OBJECT

public:
    using Preset = Ostrel::BookingSettings::Preset;

    explicit BookingSettingsCard(AppModel &model, QWidget *parent = nullptr);

    // The placeholders every template of the card offers: "{日期}", "{時間}",
    // "{預約內容}", then each question's name in braces, in list order.
    static QStringList placeholders(const Ostrel::BookingSettings &settings);
    static QString sameDayLabel(int hours);
    static QString durationLabel(int minutes);

    // What choosing a preset in the menu does: asks, then replaces the questions.
    void choosePreset(Preset preset);

    Switch *enabledSwitch() const { return m_enabled; }
    TextLabel *offText() const { return m_offText; }
    QWidget *form() const { return m_form; }
    KitButton *presetButton() const { return m_presetButton; }
    QMenu *presetMenu() const { return m_presetMenu; }
    Switch *askTimeSwitch() const { return m_askTime; }
    QWidget *timeSlotsRow() const { return m_slotsRow; }
    TagEditor *timeSlots() const { return m_slots; }
    BookingFieldsEditor *fieldsEditor() const { return m_fields; }
    // 預約成立訊息, 接受後通知顧客, 婉拒後通知顧客, 提醒訊息.
    const QList<TemplateEditor *> &templateEditors() const { return m_templates; }
    Switch *dayBeforeSwitch() const { return m_dayBefore; }
    HourPicker *dayBeforeHour() const { return m_dayBeforeHour; }
    QWidget *sameDayRow() const { return m_sameDayRow; }
    Stepper *sameDayStepper() const { return m_sameDay; }
    Switch *calendarSwitch() const { return m_calendar; }
    Stepper *durationStepper() const { return m_duration; }

private:
    void refresh();

    AppModel &m_model;
    Switch *m_enabled;
    TextLabel *m_offText;
    QWidget *m_offBox;
    QWidget *m_form;
    KitButton *m_presetButton;
    QMenu *m_presetMenu;
    Switch *m_askTime;
    QWidget *m_slotsDivider;
    QWidget *m_slotsRow;
    TagEditor *m_slots;
    BookingFieldsEditor *m_fields;
    QList<TemplateEditor *> m_templates;
    Switch *m_dayBefore;
    HourPicker *m_dayBeforeHour;
    QWidget *m_sameDayDivider;
    QWidget *m_sameDayRow;
    Stepper *m_sameDay;
    Switch *m_calendar;
    Stepper *m_duration;
};

} // namespace OstrelApp
