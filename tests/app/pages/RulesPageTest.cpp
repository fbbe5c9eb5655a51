// The rules page on a real model and support folder: edits through the save bar
// into the settings file or discarded, the complaint strictness read from any
// stored confidence, the rows that come and go with the complaint handling and
// the off-hours switch, the restore buttons, the prompt's character count, and
// the quick-reply buttons edited within LINE's limits.
#include "app/pages/Rules/QuickReplyCard.h"
#include "app/pages/Rules/RulesPage.h"

#include "app/ui/GrowingTextEdit.h"
#include "app/ui/HourPicker.h"
#include "app/ui/KitButton.h"
#include "app/ui/MessageRow.h"
#include "app/ui/MinutesStepper.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/Stepper.h"
#include "app/ui/Switch.h"
#include "app/ui/TagChip.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"

#include "SettingsPageFixture.h"
#include "TypeText.h"

#include <QComboBox>
#include <QLineEdit>

using namespace Ostrel;
using OstrelApp::AppModel;
using OstrelApp::MessageRow;
using OstrelApp::QuickReplyCard;
using OstrelApp::RulesPage;

namespace {

class RulesPageTest : public PagesTest::SettingsPageFixture
{
protected:
    void edit(AppModel &m, const std::function<void(AppSettings &)> &change)
    {
        AppSettings s = m.settings();
        change(s);
        m.setSettings(s);
        settle();
    }
    static void removeChip(OstrelApp::TagEditor *editor, const QString &text)
    {
        for (auto *chip : editor->findChildren<OstrelApp::TagChip *>()) {
            if (chip->text() == text) {
                QTest::mouseClick(chip->removeButton(), Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no chip " << text.toStdString();
    }
    static void addQuickReply(QuickReplyCard *card, const QString &label, const QString &text)
    {
        card->labelField()->setText(label);
        card->textField()->setText(text);
        QTest::mouseClick(card->addButton(), Qt::LeftButton);
        settle();
    }
};

TEST_F(RulesPageTest, EditsAreSavedToTheFileOrDiscardedThroughTheSaveBar)
{
    AppModel &m = start();
    const QString id = m.current().accountId();
    RulesPage page(m);
    showPage(page);
    EXPECT_FALSE(page.isSaveBarShown());
    MessageRow *noAnswer = page.messageRows().first();
    EXPECT_EQ(noAnswer->label()->text(), QStringLiteral("知識庫沒有答案"));
    EXPECT_TRUE(noAnswer->preview()->toolTip().contains(QStringLiteral("請輸入「專人」")));

    // Removing the first keyword changes every preview at once, before saving.
    removeChip(page.handoffKeywords(), QStringLiteral("專人"));
    settle();
    EXPECT_EQ(m.settings().rules.handoffKeywords.first(), QStringLiteral("真人"));
    EXPECT_TRUE(noAnswer->preview()->toolTip().contains(QStringLiteral("請輸入「真人」")));
    QTest::mouseClick(page.humanModeStepper()->stepper()->upButton(), Qt::LeftButton);
    QTest::mouseClick(page.replyLengthStepper()->downButton(), Qt::LeftButton);
    page.messageRows()[2]->editor()->setFocus();
    page.messageRows()[2]->editor()->selectAll();
    PagesTest::typeText(page.messageRows()[2]->editor(), QStringLiteral("好的，有需要再找我們"));
    settle();
    EXPECT_EQ(stored(id).rules.humanModeMinutes, 30) << "nothing is written while editing";

    pressSave(page);
    EXPECT_FALSE(page.isSaveBarShown());
    const ReplyRules saved = stored(id).rules;
    EXPECT_EQ(saved.humanModeMinutes, 35);
    EXPECT_EQ(saved.maxReplyCharacters, 140);
    EXPECT_EQ(saved.declineMessage, QStringLiteral("好的，有需要再找我們"));
    EXPECT_FALSE(saved.handoffKeywords.contains(QStringLiteral("專人")));

    // Switching off hours off, then discarding: the window comes back.
    QTest::mouseClick(page.offHoursSwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(m.settings().rules.offHoursEnd, 22);
    EXPECT_FALSE(page.offHoursStart()->isVisibleTo(&page));
    pressRevert(page);
    EXPECT_TRUE(page.offHoursSwitch()->isChecked());
    EXPECT_TRUE(page.offHoursStart()->isVisibleTo(&page));
    EXPECT_EQ(page.offHoursStart()->currentText(), QStringLiteral("22:00"));
    EXPECT_EQ(page.offHoursEnd()->currentText(), QStringLiteral("09:00"));
    EXPECT_EQ(stored(id).rules.offHoursEnd, 9);
    EXPECT_EQ(page.messageRows()[2]->text(), QStringLiteral("好的，有需要再找我們")) << "the saved text stays";
}

TEST_F(RulesPageTest, StrictnessReadsTheNearestLevelAndStoresOnlyAChosenSegment)
{
    AppModel &m = start();
    RulesPage page(m);
    showPage(page);
    const QList<std::pair<double, int>> cases{{0.7, 0}, {0.85, 1}, {0.95, 2}, {1.0, 2}, {0.3, 0}, {0.8, 1}, {0.6, 0}};
    for (const auto &[confidence, segment] : cases) {
        edit(m, [c = confidence](AppSettings &s) { s.rules.complaintConfidence = c; });
        EXPECT_EQ(page.strictnessControl()->currentIndex(), segment) << confidence;
        EXPECT_EQ(page.strictnessHelp()->text(), RulesPage::complaintLevelHelp(RulesPage::complaintLevels[segment]));
        EXPECT_EQ(m.settings().rules.complaintConfidence, confidence) << "reading changes nothing";
    }
    EXPECT_TRUE(page.strictnessHelp()->text().startsWith(QStringLiteral("寬鬆：")));
    QTest::mouseClick(page.strictnessControl(), Qt::LeftButton, {}, page.strictnessControl()->segmentRect(2).center());
    settle();
    EXPECT_EQ(m.settings().rules.complaintConfidence, 0.9);
    EXPECT_TRUE(page.strictnessHelp()->text().startsWith(QStringLiteral("嚴格：")));
}

TEST_F(RulesPageTest, ComplaintHandlingShowsItsRowsAndOffHoursItsPickers)
{
    AppModel &m = start();
    RulesPage page(m);
    showPage(page);
    EXPECT_TRUE(page.strictnessLine()->isVisibleTo(&page));
    EXPECT_FALSE(page.complaintOfferRow()->isVisibleTo(&page));

    Q_EMIT page.complaintPicker()->activated(2); // 不特別處理
    settle();
    EXPECT_EQ(m.settings().rules.complaintAction, ComplaintAction::Ignore);
    EXPECT_FALSE(page.strictnessLine()->isVisibleTo(&page));
    EXPECT_FALSE(page.complaintOfferRow()->isVisibleTo(&page));
    EXPECT_TRUE(page.exclusionsEditor()->isVisibleTo(&page));

    Q_EMIT page.complaintPicker()->activated(1); // 先問顧客
    settle();
    EXPECT_EQ(page.complaintPicker()->currentText(), QStringLiteral("先問顧客要不要轉接專人"));
    EXPECT_TRUE(page.complaintOfferRow()->isVisibleTo(&page));
    EXPECT_TRUE(page.strictnessLine()->isVisibleTo(&page));
    EXPECT_GT(page.complaintOfferRow()->mapTo(&page, QPoint()).y(), page.exclusionsEditor()->mapTo(&page, QPoint()).y());
    EXPECT_LT(page.complaintOfferRow()->mapTo(&page, QPoint()).y(),
              page.humanModeStepper()->mapTo(&page, QPoint()).y());

    // Equal hours: no window. Switching on opens 22 to 9; off and on again
    // forgets the hours set in between.
    edit(m, [](AppSettings &s) { s.rules.offHoursStart = s.rules.offHoursEnd = 0; });
    EXPECT_FALSE(page.offHoursSwitch()->isChecked());
    EXPECT_FALSE(page.offHoursStart()->isVisibleTo(&page));
    EXPECT_FALSE(page.offHoursMessageRow()->isVisibleTo(&page));
    QTest::mouseClick(page.offHoursSwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(m.settings().rules.offHoursStart, 22);
    EXPECT_EQ(m.settings().rules.offHoursEnd, 9);
    EXPECT_TRUE(page.offHoursMessageRow()->isVisibleTo(&page));
    Q_EMIT page.offHoursStart()->activated(20);
    settle();
    EXPECT_EQ(m.settings().rules.offHoursStart, 20);
    QTest::mouseClick(page.offHoursSwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(m.settings().rules.offHoursStart, 20) << "the start hour stays";
    EXPECT_EQ(m.settings().rules.offHoursEnd, 20);
    QTest::mouseClick(page.offHoursSwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(m.settings().rules.offHoursStart, 22);
    EXPECT_EQ(m.settings().rules.offHoursEnd, 9);
}

TEST_F(RulesPageTest, RestoreButtonsPutBackTheDefaultsAndTheCountIsInCharacters)
{
    AppModel &m = start();
    RulesPage page(m);
    showPage(page);
    QTest::mouseClick(page.restorePromptButton(), Qt::LeftButton);
    QTest::mouseClick(page.restoreExclusionsButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(page.isSaveBarShown()) << "the texts already were the defaults";

    edit(m, [](AppSettings &s) {
        s.rules.systemPrompt = QStringLiteral("a👍🏽\n中");
        s.rules.complaintExclusions = QStringLiteral("議價");
    });
    EXPECT_EQ(page.promptCount()->text(), QStringLiteral("4 字")) << "graphemes, the line break included";
    EXPECT_EQ(page.promptEditor()->toPlainText(), QStringLiteral("a👍🏽\n中"));
    QTest::mouseClick(page.restorePromptButton(), Qt::LeftButton);
    QTest::mouseClick(page.restoreExclusionsButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(m.settings().rules.systemPrompt, ReplyRules::defaultSystemPrompt());
    EXPECT_EQ(m.settings().rules.complaintExclusions, ReplyRules::defaultComplaintExclusions());
    EXPECT_EQ(page.promptEditor()->toPlainText(), ReplyRules::defaultSystemPrompt());
}

TEST_F(RulesPageTest, QuickRepliesAreEditedWithinLinesLimitsAndSaved)
{
    AppModel &m = start();
    const QString id = m.current().accountId();
    RulesPage page(m);
    showPage(page);
    QuickReplyCard *card = page.quickReplyCard();
    EXPECT_EQ(card->modePicker()->currentText(), QStringLiteral("只在問候、查無資料、歡迎訊息時附上"));
    ASSERT_EQ(card->chips().size(), 4);
    EXPECT_EQ(card->chips().last()->label()->text(), QStringLiteral("轉專人"));
    EXPECT_EQ(card->chips().last()->toolTip(), QStringLiteral("送出：專人"));

    // Every button removed: the preview area goes, the add row stays.
    while (!card->chips().isEmpty()) {
        QTest::mouseClick(card->chips().first()->removeButton(), Qt::LeftButton);
        settle();
    }
    EXPECT_FALSE(card->preview()->isVisibleTo(&page));
    EXPECT_TRUE(card->labelField()->isVisibleTo(&page));

    // The caption must have more than spaces; it is kept as typed, and an empty
    // text sends the caption; a text of spaces is kept as typed.
    card->labelField()->setText(QStringLiteral("  \t"));
    EXPECT_FALSE(card->addButton()->isEnabled());
    addQuickReply(card, QStringLiteral(" 營業時間 "), QString());
    addQuickReply(card, QStringLiteral("空白"), QStringLiteral("  "));
    const QString longCaption = QStringLiteral("這是一個超過二十個字的按鈕文字會在送出時被截斷喔");
    addQuickReply(card, longCaption, QStringLiteral("{關鍵字}"));
    addQuickReply(card, QStringLiteral("重複"), QStringLiteral("a"));
    addQuickReply(card, QStringLiteral("重複"), QStringLiteral("b"));
    EXPECT_TRUE(card->labelField()->text().isEmpty()) << "the fields empty after adding";
    QList<QuickReply> items = m.settings().quickReplies.items;
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0].label, QStringLiteral(" 營業時間 "));
    EXPECT_EQ(items[0].text, QStringLiteral(" 營業時間 "));
    EXPECT_EQ(items[1].text, QStringLiteral("  "));
    EXPECT_EQ(items[2].label, longCaption) << "stored in full";
    EXPECT_EQ(card->chips()[2]->label()->text(), longCaption) << "previewed in full";
    EXPECT_FALSE(items[0].postbackData);

    // What LINE gets: the blank text left out, the caption cut to 20, the keyword filled in.
    const QList<QuickReply> sent = QuickReply::sanitized(m.settings().quickRepliesFor(QStringLiteral("greeting")));
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[1].label, longCaption.left(20));
    EXPECT_EQ(sent[1].text, QStringLiteral("專人"));

    // Removing one of two equal captions removes only that one.
    QTest::mouseClick(card->chips()[3]->removeButton(), Qt::LeftButton);
    settle();
    items = m.settings().quickReplies.items;
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[3].text, QStringLiteral("b"));

    // Thirteen buttons at most.
    for (int i = items.size(); i < QuickReply::maxItems; ++i)
        addQuickReply(card, QStringLiteral("按鈕%1").arg(i), QString());
    ASSERT_EQ(m.settings().quickReplies.items.size(), QuickReply::maxItems);
    card->labelField()->setText(QStringLiteral("第十四"));
    EXPECT_FALSE(card->addButton()->isEnabled());
    card->add();
    EXPECT_EQ(m.settings().quickReplies.items.size(), QuickReply::maxItems);
    QTest::mouseClick(card->chips().first()->removeButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(card->addButton()->isEnabled()) << "one removed, a typed caption may go in";

    Q_EMIT card->modePicker()->activated(0);
    settle();
    EXPECT_EQ(m.settings().quickReplies.mode, QuickReplySettings::Mode::Always);
    pressSave(page);
    const QuickReplySettings saved = stored(id).quickReplies;
    EXPECT_EQ(saved.mode, QuickReplySettings::Mode::Always);
    EXPECT_EQ(saved.items, m.settings().quickReplies.items);
    EXPECT_EQ(saved.items.size(), QuickReply::maxItems - 1);
}

TEST_F(RulesPageTest, TheFirstKeywordFillsTheQuickReplyPreviewAtOnce)
{
    AppModel &m = start();
    RulesPage page(m);
    showPage(page);
    QuickReplyCard *card = page.quickReplyCard();
    edit(m, [](AppSettings &s) { s.rules.handoffKeywords = {QStringLiteral(" "), QStringLiteral("找店長")}; });
    EXPECT_EQ(card->chips().last()->toolTip(), QStringLiteral("送出：找店長"));
    edit(m, [](AppSettings &s) { s.rules.handoffKeywords.clear(); });
    EXPECT_EQ(card->chips().last()->toolTip(), QStringLiteral("送出：專人"));
    for (MessageRow *row : page.messageRows()) {
        if (row->text().contains(QStringLiteral("{關鍵字}"))) {
            EXPECT_TRUE(row->preview()->toolTip().contains(QStringLiteral("專人"))) << row->label()->text().toStdString();
        }
    }
}

} // namespace
