#include "app/pages/Rules/BookingSettingsCard.h"

#include "app/model/AppModel.h"
#include "app/pages/Rules/BookingFieldsEditor.h"
#include "app/pages/Rules/TemplateEditor.h"
#include "app/pages/SettingsEdit.h"
#include "app/ui/Callout.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/FormRow.h"
#include "app/ui/HourPicker.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Stepper.h"
#include "app/ui/Switch.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace OstrelApp {

using Ostrel::AppSettings;
using Ostrel::BookingField;
using Ostrel::BookingSettings;

namespace {

// Switching the day-before reminder on sets this hour.
constexpr int dayBeforeOnHour = 18;

QWidget *padded(QLayout *layout, int margin)
{
    auto *box = new QWidget;
    layout->setContentsMargins(margin, margin, margin, margin);
    box->setLayout(layout);
    return box;
}

QWidget *leading(QWidget *control)
{
    auto *box = new QWidget;
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(control);
    line->addStretch(1);
    return box;
}

} // namespace

QStringList BookingSettingsCard::placeholders(const BookingSettings &settings)
{
    QStringList names{QStringLiteral("{日期}"), QStringLiteral("{時間}"), QStringLiteral("{預約內容}")};
    for (const BookingField &field : settings.fields)
        names << u'{' + field.name + u'}';
    return names;
}

QString BookingSettingsCard::sameDayLabel(int hours)
{
    return hours == 0 ? tr("不提醒") : tr("前 ") + QString::number(hours) + tr(" 小時");
}

QString BookingSettingsCard::durationLabel(int minutes)
{
    return tr("每筆 ") + QString::number(minutes) + tr(" 分鐘");
}

BookingSettingsCard::BookingSettingsCard(AppModel &model, QWidget *parent)
    : Card(Card::Header{tr("預約收單"), tr("顧客表達想預約時，AI 依序問日期、時間與你設定的項目，整理好通知你"),
                        QStringLiteral("calendar.badge.clock"), namedColor(NamedColor::Mint)},
           parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("bookingSettingsCard"));
    m_enabled = new Switch;
    m_enabled->setObjectName(QStringLiteral("bookingEnabled"));
    m_enabled->setAccessibleName(tr("預約收單"));
    setAccessory(m_enabled);

    auto *offLine = new QVBoxLayout;
    m_offText = new TextLabel(tr("開啟後，顧客說「我要預約」「明天下午有空嗎」時會自動進入收單流程。"), 12.5,
                              QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_offText->setObjectName(QStringLiteral("bookingOffText"));
    m_offText->setWordWrap(true);
    offLine->addWidget(m_offText);
    m_offBox = padded(offLine, 18);
    addRow(m_offBox);

    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("bookingForm"));
    auto *rows = new QVBoxLayout(m_form);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    addRow(m_form);

    // 1. The presets.
    m_presetButton = new KitButton(tr("選擇範本…"), KitButton::Style::Bordered);
    m_presetButton->setObjectName(QStringLiteral("bookingPresets"));
    m_presetButton->setSymbol(QStringLiteral("wand.and.stars"));
    m_presetMenu = new QMenu(this);
    m_presetMenu->setObjectName(QStringLiteral("bookingPresetMenu"));
    for (const Preset preset : {Preset::Restaurant, Preset::Personal, Preset::Course, Preset::Blank})
        m_presetMenu->addAction(BookingSettings::presetLabel(preset), this, [this, preset] { choosePreset(preset); });
    connect(m_presetButton, &KitButton::clicked, this, [this] {
        m_presetMenu->popup(m_presetButton->mapToGlobal(m_presetButton->rect().bottomLeft()));
    });
    rows->addWidget(new FormRow(tr("套用範本"), tr("會取代下方的項目清單"), FormRow::Alignment::Center, leading(m_presetButton)));
    rows->addWidget(new CardDivider(18));

    // 3–4. The time and its slots.
    m_askTime = new Switch;
    m_askTime->setObjectName(QStringLiteral("bookingAskTime"));
    m_askTime->setAccessibleName(tr("詢問時間"));
    rows->addWidget(new FormRow(tr("詢問時間"), tr("只約日期的服務可關掉"), FormRow::Alignment::Center, leading(m_askTime)));
    m_slotsDivider = new CardDivider(18);
    rows->addWidget(m_slotsDivider);
    m_slots = new TagEditor({}, tr("例如 10:30，按 Enter 新增"), namedColor(NamedColor::Mint));
    m_slots->setObjectName(QStringLiteral("bookingTimeSlots"));
    m_slots->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_slotsRow = new FormRow(tr("可預約時段"), tr("會變成按鈕，顧客也可以自己打字。留空用預設"), FormRow::Alignment::Top, m_slots);
    rows->addWidget(m_slotsRow);
    rows->addWidget(new CardDivider(18));

    // 6. The questions.
    m_fields = new BookingFieldsEditor(false);
    rows->addWidget(
        new FormRow(tr("要問的項目"), tr("日期、時間之外依序詢問。一句話講到的會一次收齊"), FormRow::Alignment::Top, m_fields));
    rows->addWidget(new CardDivider(0));

    // 8. The three messages.
    auto *messages = new QVBoxLayout;
    messages->setSpacing(14);
    struct Message
    {
        QString title;
        QString help;
        QString BookingSettings::*field;
    };
    const QList<Message> texts{
        {tr("預約成立訊息"), tr("顧客確認後回給顧客"), &BookingSettings::confirmationMessage},
        {tr("接受後通知顧客"), tr("你在 LINE 或 App 按「接受」時送給顧客"), &BookingSettings::acceptedMessage},
        {tr("婉拒後通知顧客"), tr("你按「婉拒」時送給顧客"), &BookingSettings::declinedMessage},
        {tr("提醒訊息"), tr("下方會自動附「會準時到」「要改期」按鈕；顧客按「要改期」會通知你並暫停 AI"),
         &BookingSettings::reminderMessage},
    };
    for (const Message &message : texts) {
        auto *editor = new TemplateEditor(message.title, message.help);
        m_templates << editor;
        const auto field = message.field;
        connect(editor, &TemplateEditor::textEdited, this, [this, field](const QString &text) {
            SettingsEdit::edit(m_model, [&](AppSettings &s) { s.booking.*field = text; });
        });
    }
    for (int i = 0; i < 3; ++i)
        messages->addWidget(m_templates.at(i));
    rows->addWidget(padded(messages, 18));
    rows->addWidget(new CardDivider(0));

    // 10–11. The reminders.
    auto *dayBefore = new QWidget;
    auto *dayBeforeLine = new QHBoxLayout(dayBefore);
    dayBeforeLine->setContentsMargins(0, 0, 0, 0);
    dayBeforeLine->setSpacing(10);
    m_dayBefore = new Switch;
    m_dayBefore->setObjectName(QStringLiteral("bookingDayBefore"));
    m_dayBefore->setAccessibleName(tr("前一天提醒"));
    dayBeforeLine->addWidget(m_dayBefore);
    m_dayBeforeHour = new HourPicker;
    m_dayBeforeHour->setObjectName(QStringLiteral("bookingDayBeforeHour"));
    m_dayBeforeHour->setAccessibleName(tr("前一天提醒的時間"));
    dayBeforeLine->addWidget(m_dayBeforeHour);
    dayBeforeLine->addStretch(1);
    rows->addWidget(new FormRow(tr("前一天提醒"), tr("已確認的預約，在前一天的這個時間推播提醒"), FormRow::Alignment::Center,
                                dayBefore));
    m_sameDayDivider = new CardDivider(18);
    rows->addWidget(m_sameDayDivider);
    m_sameDay = new Stepper(0, 24, 1);
    m_sameDay->setObjectName(QStringLiteral("bookingSameDay"));
    m_sameDay->setFormatter([](double v) { return sameDayLabel(int(std::lround(v))); });
    m_sameDay->valueLabel()->setFixedWidth(80);
    m_sameDay->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_sameDayRow = new FormRow(tr("當天提前提醒"), tr("預約時間前幾小時再提醒一次；0 表示不提醒"), FormRow::Alignment::Center,
                               leading(m_sameDay));
    rows->addWidget(m_sameDayRow);
    rows->addWidget(new CardDivider(18));

    // 13. The reminder's message.
    auto *reminder = new QVBoxLayout;
    reminder->setSpacing(6);
    reminder->addWidget(m_templates.at(3));
    rows->addWidget(padded(reminder, 18));
    rows->addWidget(new CardDivider(0));

    // 15. The calendar.
    auto *calendar = new QWidget;
    auto *calendarLine = new QHBoxLayout(calendar);
    calendarLine->setContentsMargins(0, 0, 0, 0);
    calendarLine->setSpacing(12);
    m_calendar = new Switch;
    m_calendar->setObjectName(QStringLiteral("bookingCalendar"));
    m_calendar->setAccessibleName(tr("寫進行事曆"));
    calendarLine->addWidget(m_calendar);
    m_duration = new Stepper(15, 480, 15);
    m_duration->setObjectName(QStringLiteral("bookingDuration"));
    m_duration->setFormatter([](double v) { return durationLabel(int(std::lround(v))); });
    m_duration->valueLabel()->setPixelFont(12.5);
    m_duration->valueLabel()->setFixedWidth(96);
    m_duration->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    calendarLine->addWidget(m_duration);
    calendarLine->addStretch(1);
    rows->addWidget(new FormRow(tr("寫進行事曆"), tr("第一次會請你允許存取行事曆"), FormRow::Alignment::Center, calendar));
    rows->addWidget(new CardDivider(0));

    // 17. How a booking reaches the shop.
    auto *noteLine = new QVBoxLayout;
    noteLine->addWidget(new Callout(tr("預約成立後會推播給「轉人工通知」的對象，訊息下方有「接受預約」「婉拒預約」按鈕，按下去會自動更新 App "
                                       "的狀態並通知顧客；也可以在 App 的「預約」頁處理。AI 只負責收單，不會向顧客承諾一定有空檔。"),
                                    QStringLiteral("info.circle.fill"), namedColor(NamedColor::Blue)));
    rows->addWidget(padded(noteLine, 16));

    connect(m_enabled, &Switch::clicked, this, [this](bool on) {
        SettingsEdit::edit(m_model, [on](AppSettings &s) { s.booking.enabled = on; });
    });
    connect(m_askTime, &Switch::clicked, this, [this](bool on) {
        SettingsEdit::edit(m_model, [on](AppSettings &s) { s.booking.askTime = on; });
    });
    connect(m_slots, &TagEditor::tagsEdited, this, [this](const QStringList &tags) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.booking.timeSlots = tags; });
    });
    connect(m_fields, &BookingFieldsEditor::fieldsEdited, this, [this](const QList<BookingField> &fields) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.booking.fields = fields; });
    });
    connect(m_dayBefore, &Switch::clicked, this, [this](bool on) {
        SettingsEdit::edit(m_model, [on](AppSettings &s) {
            s.booking.remindDayBeforeHour = on ? std::optional<int>(dayBeforeOnHour) : std::nullopt;
        });
    });
    connect(m_dayBeforeHour, &HourPicker::hourEdited, this, [this](int hour) {
        SettingsEdit::edit(m_model, [hour](AppSettings &s) { s.booking.remindDayBeforeHour = hour; });
    });
    connect(m_sameDay, &Stepper::valueChanged, this, [this](double v) {
        const int hours = int(std::lround(v));
        if (!m_model.currentOrNull() || hours == m_model.settings().booking.remindHoursBefore)
            return;
        SettingsEdit::edit(m_model, [hours](AppSettings &s) { s.booking.remindHoursBefore = hours; });
    });
    connect(m_calendar, &Switch::clicked, this, [this](bool on) {
        SettingsEdit::edit(m_model, [on](AppSettings &s) { s.booking.addToCalendar = on; });
    });
    connect(m_duration, &Stepper::valueChanged, this, [this](double v) {
        const int minutes = int(std::lround(v));
        if (!m_model.currentOrNull() || minutes == m_model.settings().booking.calendarDurationMinutes)
            return;
        SettingsEdit::edit(m_model, [minutes](AppSettings &s) { s.booking.calendarDurationMinutes = minutes; });
    });
    // Another account made current, or the current account's settings changed.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            refresh();
    });
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId == m_model.currentId() && (aspects & AccountRuntime::Aspect::Settings))
            refresh();
    });
    refresh();
}

void BookingSettingsCard::choosePreset(Preset preset)
{
    const QString label = BookingSettings::presetLabel(preset);
    ConfirmDialog::ask(this,
                       {tr("套用「") + label + tr("」？"), tr("目前的項目清單會被範本取代，訊息範本不受影響。"),
                        tr("套用並取代目前項目"), false},
                       [this, preset] {
                           const QList<BookingField> fields = BookingSettings::presetFields(preset);
                           SettingsEdit::edit(m_model, [&](AppSettings &s) { s.booking.fields = fields; });
                       });
}

void BookingSettingsCard::refresh()
{
    if (!m_model.currentOrNull())
        return;
    const BookingSettings &b = m_model.settings().booking;
    m_enabled->setChecked(b.enabled);
    m_offBox->setVisible(!b.enabled);
    m_form->setVisible(b.enabled);
    m_askTime->setChecked(b.askTime);
    m_slotsDivider->setVisible(b.askTime);
    m_slotsRow->setVisible(b.askTime);
    if (m_slots->tags() != b.timeSlots)
        m_slots->setTags(b.timeSlots);
    m_fields->setFields(b.fields);
    const QStringList names = placeholders(b);
    const QList<QString> texts{b.confirmationMessage, b.acceptedMessage, b.declinedMessage, b.reminderMessage};
    for (int i = 0; i < m_templates.size(); ++i) {
        m_templates[i]->setText(texts.at(i));
        m_templates[i]->setPlaceholders(names);
    }
    m_dayBefore->setChecked(b.remindDayBeforeHour.has_value());
    m_dayBeforeHour->setVisible(b.remindDayBeforeHour.has_value());
    m_dayBeforeHour->setHour(b.remindDayBeforeHour.value_or(dayBeforeOnHour));
    m_sameDayDivider->setVisible(b.askTime);
    m_sameDayRow->setVisible(b.askTime);
    {
        const QSignalBlocker blocker(m_sameDay);
        m_sameDay->setValue(b.remindHoursBefore);
    }
    m_calendar->setChecked(b.addToCalendar);
    m_duration->setVisible(b.addToCalendar && b.askTime);
    {
        const QSignalBlocker blocker(m_duration);
        m_duration->setValue(b.calendarDurationMinutes);
    }
}

} // namespace OstrelApp
