// The booking and quote intake cards of the rules page on a real model and
// support folder: what shows while each is off and on, the rows that follow the
// switches, the steppers' bounds and texts, the ready-made question lists
// behind their confirmation, the placeholder chips that follow the questions
// before saving, and every edit saved through the save bar into the settings
// file and shown again by a new page.
#include "app/pages/Rules/BookingFieldEditor.h"
#include "app/pages/Rules/BookingFieldsEditor.h"
#include "app/pages/Rules/BookingSettingsCard.h"
#include "app/pages/Rules/QuoteSettingsCard.h"
#include "app/pages/Rules/RulesPage.h"
#include "app/pages/Rules/TemplateEditor.h"

#include "app/ui/ConfirmDialog.h"
#include "app/window/PendingSheet.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/HourPicker.h"
#include "app/ui/KitButton.h"
#include "app/ui/Stepper.h"
#include "app/ui/Switch.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"

#include "../SettingsPageFixture.h"
#include "../TypeText.h"

#include <QLineEdit>
#include <QRadioButton>

using namespace Ostrel;
using OstrelApp::AppModel;
using OstrelApp::BookingSettingsCard;
using OstrelApp::QuoteSettingsCard;
using OstrelApp::RulesPage;
using OstrelApp::Stepper;
using OstrelApp::TemplateEditor;
namespace ConfirmDialog = OstrelApp::ConfirmDialog;

namespace {

class IntakeCardsTest : public PagesTest::SettingsPageFixture
{
protected:
    static QStringList chipTexts(TemplateEditor *editor)
    {
        QStringList texts;
        for (auto *chip : editor->chips())
            texts << chip->text();
        return texts;
    }
    static void click(QWidget *widget)
    {
        QTest::mouseClick(widget, Qt::LeftButton);
        settle();
    }
};

TEST_F(IntakeCardsTest, TheBookingCardFollowsItsSwitchesAndBounds)
{
    AppModel &m = start();
    RulesPage page(m);
    showPage(page, QSize(1000, 3000));
    BookingSettingsCard *card = page.bookingCard();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(m.settings().booking.enabled);
    EXPECT_TRUE(card->offText()->isVisibleTo(&page));
    EXPECT_EQ(card->offText()->text(), QStringLiteral("開啟後，顧客說「我要預約」「明天下午有空嗎」時會自動進入收單流程。"));
    EXPECT_FALSE(card->form()->isVisibleTo(&page));

    click(card->enabledSwitch());
    EXPECT_TRUE(m.settings().booking.enabled);
    EXPECT_TRUE(card->form()->isVisibleTo(&page));
    EXPECT_FALSE(card->offText()->isVisibleTo(&page));
    EXPECT_EQ(card->templateEditors().size(), 4);

    // Without a time: no slots, no same-day reminder, no duration; the calendar switch stays.
    click(card->calendarSwitch());
    EXPECT_TRUE(card->durationStepper()->isVisibleTo(&page));
    EXPECT_EQ(card->durationStepper()->text(), QStringLiteral("每筆 90 分鐘"));
    card->timeSlots()->input()->setText(QStringLiteral("10:30"));
    card->timeSlots()->add();
    settle();
    click(card->askTimeSwitch());
    EXPECT_FALSE(m.settings().booking.askTime);
    EXPECT_FALSE(card->timeSlotsRow()->isVisibleTo(&page));
    EXPECT_FALSE(card->sameDayRow()->isVisibleTo(&page));
    EXPECT_FALSE(card->durationStepper()->isVisibleTo(&page));
    EXPECT_TRUE(card->calendarSwitch()->isVisibleTo(&page));
    EXPECT_EQ(m.settings().booking.timeSlots, QStringList{QStringLiteral("10:30")}) << "hidden, not cleared";
    click(card->askTimeSwitch());

    // The same-day stepper from 不提醒 to 24 hours and no further.
    Stepper *sameDay = card->sameDayStepper();
    for (int i = 0; i < 3; ++i)
        click(sameDay->downButton());
    EXPECT_EQ(m.settings().booking.remindHoursBefore, 0);
    EXPECT_EQ(sameDay->text(), QStringLiteral("不提醒"));
    for (int i = 0; i < 26; ++i)
        click(sameDay->upButton());
    EXPECT_EQ(m.settings().booking.remindHoursBefore, 24);
    EXPECT_EQ(sameDay->text(), QStringLiteral("前 24 小時"));

    // The duration in quarter hours, 15 to 480.
    Stepper *duration = card->durationStepper();
    click(duration->upButton());
    EXPECT_EQ(m.settings().booking.calendarDurationMinutes, 105);
    for (int i = 0; i < 8; ++i)
        click(duration->downButton());
    EXPECT_EQ(m.settings().booking.calendarDurationMinutes, 15);
    EXPECT_EQ(duration->text(), QStringLiteral("每筆 15 分鐘"));

    // The day before: off stores none and hides the hour; on is 18:00.
    click(card->dayBeforeSwitch());
    EXPECT_EQ(m.settings().booking.remindDayBeforeHour, std::nullopt);
    EXPECT_FALSE(card->dayBeforeHour()->isVisibleTo(&page));
    click(card->dayBeforeSwitch());
    EXPECT_EQ(m.settings().booking.remindDayBeforeHour, 18);
    EXPECT_TRUE(card->dayBeforeHour()->isVisibleTo(&page));
    EXPECT_EQ(card->dayBeforeHour()->currentText(), QStringLiteral("18:00"));
}

TEST_F(IntakeCardsTest, APresetReplacesTheQuestionsOnlyWhenConfirmedAndTheChipsFollow)
{
    AppModel &m = start();
    RulesPage page(m);
    showPage(page, QSize(1000, 3000));
    BookingSettingsCard *card = page.bookingCard();
    click(card->enabledSwitch());
    const BookingSettings before = m.settings().booking;
    ASSERT_EQ(before.fields.size(), 3);
    for (TemplateEditor *editor : card->templateEditors())
        EXPECT_EQ(chipTexts(editor), (QStringList{QStringLiteral("{日期}"), QStringLiteral("{時間}"), QStringLiteral("{預約內容}"),
                                                  QStringLiteral("{人數}"), QStringLiteral("{姓名}"), QStringLiteral("{備註}")}));

    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    card->choosePreset(BookingSettings::Preset::Blank);
    settle();
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("套用「空白（只問日期時間）」？"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->message, QStringLiteral("目前的項目清單會被範本取代，訊息範本不受影響。"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->action, QStringLiteral("套用並取代目前項目"));
    EXPECT_EQ(m.settings().booking, before);

    // Renaming a question renames its chip in all four templates; the texts stay.
    QTest::mouseClick(card->fieldsEditor()->rows().at(1)->editButton(), Qt::LeftButton);
    auto *sheet = card->fieldsEditor()->openEditor();
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->selectAll();
    PagesTest::typeText(sheet->nameField(), QStringLiteral("聯絡人"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(m.settings().booking.fields.at(1).name, QStringLiteral("聯絡人"));
    for (TemplateEditor *editor : card->templateEditors())
        EXPECT_EQ(chipTexts(editor).at(4), QStringLiteral("{聯絡人}"));
    EXPECT_EQ(m.settings().booking.confirmationMessage, before.confirmationMessage);

    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    card->choosePreset(BookingSettings::Preset::Blank);
    settle();
    EXPECT_TRUE(m.settings().booking.fields.isEmpty());
    EXPECT_EQ(m.settings().booking.acceptedMessage, before.acceptedMessage);
    for (TemplateEditor *editor : card->templateEditors())
        EXPECT_EQ(chipTexts(editor), (QStringList{QStringLiteral("{日期}"), QStringLiteral("{時間}"), QStringLiteral("{預約內容}")}));
    EXPECT_FALSE(card->fieldsEditor()->emptyLabel()->isHidden());

    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    card->choosePreset(BookingSettings::Preset::Personal);
    settle();
    EXPECT_EQ(m.settings().booking.fields, BookingSettings::presetFields(BookingSettings::Preset::Personal));
}

// A question sheet with something typed is one the window asks about before a
// page change, an account switch or a quit; saved from there, it lands in the
// working copy like its own 儲存.
TEST_F(IntakeCardsTest, AnOpenQuestionSheetWithEditsIsAskedAbout)
{
    AppModel &m = start();
    RulesPage page(m);
    showPage(page, QSize(1000, 3000));
    BookingSettingsCard *card = page.bookingCard();
    click(card->enabledSwitch());
    click(card->fieldsEditor()->addButton());
    auto *sheet = card->fieldsEditor()->openEditor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(OstrelApp::PendingSheet::withEdits(&page).isEmpty()) << "nothing typed yet";
    PagesTest::typeText(sheet->nameField(), QStringLiteral("寵物"));
    const QList<QDialog *> pending = OstrelApp::PendingSheet::withEdits(&page);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first(), sheet);
    ASSERT_TRUE(sheet->saveEdits());
    settle();
    EXPECT_EQ(card->fieldsEditor()->openEditor(), nullptr);
    EXPECT_EQ(m.settings().booking.fields.last().name, QStringLiteral("寵物"));
    EXPECT_TRUE(page.isSaveBarShown());
}

TEST_F(IntakeCardsTest, TheBookingCardsEditsRoundTripThroughTheSettingsFile)
{
    AppModel &m = start();
    const QString id = m.current().accountId();
    {
        RulesPage page(m);
        showPage(page, QSize(1000, 3000));
        BookingSettingsCard *card = page.bookingCard();
        click(card->enabledSwitch());
        // A new question through the sheet, a chip and typing in the templates.
        click(card->fieldsEditor()->addButton());
        auto *sheet = card->fieldsEditor()->openEditor();
        ASSERT_NE(sheet, nullptr);
        PagesTest::typeText(sheet->nameField(), QStringLiteral("車牌"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        settle();
        TemplateEditor *accepted = card->templateEditors().at(1);
        ASSERT_EQ(chipTexts(accepted).last(), QStringLiteral("{車牌}")) << "offered before saving";
        click(accepted->chips().last());
        TemplateEditor *reminder = card->templateEditors().at(3);
        reminder->editor()->selectAll();
        reminder->editor()->insertPlainText(QStringLiteral("明天見：{時間}"));
        card->timeSlots()->input()->setText(QStringLiteral("11:00，14:30"));
        card->timeSlots()->add();
        click(card->calendarSwitch());
        settle();
        EXPECT_FALSE(stored(id).booking.enabled) << "nothing is written while editing";
        pressSave(page);
    }
    const BookingSettings saved = stored(id).booking;
    EXPECT_TRUE(saved.enabled);
    ASSERT_EQ(saved.fields.size(), 4);
    EXPECT_EQ(saved.fields.last().name, QStringLiteral("車牌"));
    EXPECT_EQ(saved.fields.last().question, QStringLiteral("請問怎麼稱呼您？"));
    EXPECT_TRUE(saved.fields.last().required);
    EXPECT_TRUE(saved.acceptedMessage.endsWith(QStringLiteral(" {車牌}"))) << saved.acceptedMessage.toStdString();
    EXPECT_EQ(saved.reminderMessage, QStringLiteral("明天見：{時間}"));
    EXPECT_EQ(saved.timeSlots, (QStringList{QStringLiteral("11:00"), QStringLiteral("14:30")}));
    EXPECT_TRUE(saved.addToCalendar);

    AppModel &again = restart();
    RulesPage page(again);
    showPage(page, QSize(1000, 3000));
    BookingSettingsCard *card = page.bookingCard();
    EXPECT_TRUE(card->form()->isVisibleTo(&page));
    ASSERT_EQ(card->fieldsEditor()->rows().size(), 4);
    EXPECT_EQ(card->fieldsEditor()->rows().last()->nameLabel()->text(), QStringLiteral("車牌"));
    EXPECT_EQ(card->templateEditors().at(3)->text(), QStringLiteral("明天見：{時間}"));
    EXPECT_EQ(card->timeSlots()->tags(), saved.timeSlots);
    EXPECT_FALSE(page.isSaveBarShown());
}

TEST_F(IntakeCardsTest, TheQuoteCardItsTemplatesAndItsRoundTrip)
{
    AppModel &m = start();
    const QString id = m.current().accountId();
    {
        RulesPage page(m);
        showPage(page, QSize(1000, 3600));
        QuoteSettingsCard *card = page.quoteCard();
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->offText()->isVisibleTo(&page));
        EXPECT_FALSE(card->form()->isVisibleTo(&page));
        click(card->enabledSwitch());
        EXPECT_TRUE(card->form()->isVisibleTo(&page));
        ASSERT_EQ(card->intentModeButtons().size(), 2);
        EXPECT_TRUE(card->intentModeButtons().first()->isChecked());
        EXPECT_EQ(card->intentModeButtons().first()->text(), QStringLiteral("知識庫答得出來就直接回答，答不出來才收單"));
        EXPECT_EQ(card->introEditor()->toPlainText(), m.settings().quote.intro);
        EXPECT_EQ(card->keywords()->tags(), (QStringList{QStringLiteral("報價"), QStringLiteral("估價"), QStringLiteral("詢價")}));
        EXPECT_EQ(card->completionEditor()->titleLabel()->text(), QStringLiteral("完成訊息"));

        // The mode: hidden with the judgement off, kept for when it is on again.
        click(card->intentModeButtons().last());
        EXPECT_EQ(m.settings().quote.intentMode, QuoteSettings::IntentMode::Always);
        click(card->byIntentSwitch());
        EXPECT_FALSE(card->intentModeRow()->isVisibleTo(&page));
        click(card->byIntentSwitch());
        EXPECT_TRUE(card->intentModeRow()->isVisibleTo(&page));
        EXPECT_TRUE(card->intentModeButtons().last()->isChecked());

        // Custom texts, then a template: only the questions change, with new ids each time.
        card->introEditor()->setPlainText(QStringLiteral("先問幾件事："));
        card->completionEditor()->editor()->setPlainText(QStringLiteral("收到，謝謝"));
        ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
        const QList<BookingField> eventFields = m.settings().quote.fields;
        card->choosePreset(QuoteSettings::Preset::GroupOrder);
        settle();
        EXPECT_EQ(m.settings().quote.fields, eventFields);
        ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
        card->choosePreset(QuoteSettings::Preset::GroupOrder);
        settle();
        EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("套用「團體訂購（品項、數量、取貨日期、電話）」？"));
        EXPECT_EQ(ConfirmDialog::lastRequest()->message, QStringLiteral("目前的項目清單會被範本取代，開場白與完成訊息不受影響。"));
        const QList<BookingField> first = m.settings().quote.fields;
        ASSERT_EQ(first.size(), 4);
        EXPECT_EQ(first.first().name, QStringLiteral("品項"));
        EXPECT_EQ(m.settings().quote.intro, QStringLiteral("先問幾件事："));
        EXPECT_EQ(m.settings().quote.completionMessage, QStringLiteral("收到，謝謝"));
        ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
        card->choosePreset(QuoteSettings::Preset::GroupOrder);
        settle();
        const QList<BookingField> second = m.settings().quote.fields;
        ASSERT_EQ(second.size(), first.size());
        for (int i = 0; i < first.size(); ++i) {
            EXPECT_EQ(second.at(i).name, first.at(i).name);
            EXPECT_NE(second.at(i).id, first.at(i).id);
        }

        // A question added offers its chip at once.
        click(card->fieldsEditor()->addButton());
        auto *sheet = card->fieldsEditor()->openEditor();
        ASSERT_NE(sheet, nullptr);
        PagesTest::typeText(sheet->nameField(), QStringLiteral("地點"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(chipTexts(card->completionEditor()).first(), QStringLiteral("{需求內容}"));
        EXPECT_EQ(chipTexts(card->completionEditor()).last(), QStringLiteral("{地點}"));
        EXPECT_EQ(m.settings().quote.fields.last().question, QStringLiteral("請問是什麼類型的活動呢？"));

        // Off and on again keeps everything.
        const QuoteSettings on = m.settings().quote;
        click(card->enabledSwitch());
        EXPECT_TRUE(card->offText()->isVisibleTo(&page));
        click(card->enabledSwitch());
        EXPECT_EQ(m.settings().quote, on);
        click(card->notifySwitch());
        click(card->offerSwitch());
        pressSave(page);
    }
    const QuoteSettings saved = stored(id).quote;
    EXPECT_TRUE(saved.enabled);
    EXPECT_EQ(saved.intentMode, QuoteSettings::IntentMode::Always);
    EXPECT_EQ(saved.intro, QStringLiteral("先問幾件事："));
    EXPECT_EQ(saved.completionMessage, QStringLiteral("收到，謝謝"));
    ASSERT_EQ(saved.fields.size(), 5);
    EXPECT_EQ(saved.fields.last().name, QStringLiteral("地點"));
    EXPECT_TRUE(saved.notifyLine);
    EXPECT_FALSE(saved.offerOnNoAnswer);

    AppModel &again = restart();
    RulesPage page(again);
    showPage(page, QSize(1000, 3600));
    EXPECT_EQ(page.quoteCard()->fieldsEditor()->rows().size(), 5);
    EXPECT_EQ(page.quoteCard()->introEditor()->toPlainText(), QStringLiteral("先問幾件事："));
    EXPECT_TRUE(page.quoteCard()->intentModeButtons().last()->isChecked());
}

} // namespace
