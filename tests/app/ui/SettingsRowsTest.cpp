// The settings pages' row controls: the message row's preview of the hand-off
// keyword, the minutes stepper held to its range and step, the hour picker's
// entries, and the console checklist row's three states. Each control tells its
// host only of the user's own edits, never of the host's setText/setValue.
#include "app/ui/ChecklistItem.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/HourPicker.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/MessageRow.h"
#include "app/ui/MinutesStepper.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Stepper.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/ui/AppLinks.h"

#include "KitTestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace OstrelApp;
using Ostrel::ReplyRules;

namespace {

// Builds rules that differ from a default ReplyRules only in the hand-off keywords, so within a
// test the preview can vary only with the message text and this list. The list goes in as given:
// blank or padded keywords, and an empty list, reach the row unaltered.
ReplyRules withKeywords(const QStringList &keywords)
{
    ReplyRules rules;
    rules.handoffKeywords = keywords;
    return rules;
}

} // namespace

// Each case runs twice, first through the static previewText and then through a whole row, so a
// wrong string can be told from a right string that fails to reach the preview label.
TEST(MessageRowTest, PreviewFillsTheFirstUsableKeywordAndShowsLineBreaksOnOneLine)
{
    struct Case
    {
        const char *name;
        QString text;
        QStringList keywords;
        // No value means the row shows no preview at all. That is what a text without the
        // placeholder gets, even one with line breaks.
        std::optional<QString> preview;
    };
    // A keyword is tested for blankness but never trimmed: the entry of a space and a tab is
    // passed over for 真人, while " 客服 " is used with its spaces. With an empty list the placeholder
    // becomes 專人. A newline turns into the return sign with a space on either side.
    const QList<Case> cases{
        {"placeholder", QStringLiteral("請輸入「{關鍵字}」"), {QStringLiteral("專人"), QStringLiteral("真人")},
         QStringLiteral("預覽：請輸入「專人」")},
        {"twice", QStringLiteral("{關鍵字}或{關鍵字}"), {QStringLiteral("找老闆")},
         QStringLiteral("預覽：找老闆或找老闆")},
        {"line break", QStringLiteral("抱歉\n請輸入{關鍵字}"), {QStringLiteral("專人")},
         QStringLiteral("預覽：抱歉 ⏎ 請輸入專人")},
        {"breaks without placeholder", QStringLiteral("第一行\n第二行"), {QStringLiteral("專人")}, std::nullopt},
        {"no keyword at all", QStringLiteral("輸入{關鍵字}"), {}, QStringLiteral("預覽：輸入專人")},
        {"blank first keyword", QStringLiteral("輸入{關鍵字}"), {QStringLiteral(" \t"), QStringLiteral("真人")},
         QStringLiteral("預覽：輸入真人")},
        {"untrimmed keyword kept", QStringLiteral("{關鍵字}"), {QStringLiteral(" 客服 ")},
         QStringLiteral("預覽： 客服 ")},
        {"empty message", QString(), {QStringLiteral("專人")}, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MessageRow::previewText(c.text, withKeywords(c.keywords)), c.preview) << c.name;

        MessageRow row(QStringLiteral("轉人工"), QStringLiteral("確定轉接專人時"));
        row.setRules(withKeywords(c.keywords));
        row.setText(c.text);
        row.resize(700, row.sizeHint().height());
        // The row is never shown, so isVisible() would be false for its children whatever the
        // text. isVisibleTo() asks whether the preview would appear if the row did.
        EXPECT_EQ(row.preview()->isVisibleTo(&row), c.preview.has_value()) << c.name;
        if (c.preview) {
            EXPECT_EQ(row.preview()->toolTip(), *c.preview) << c.name;
        }
    }
}

TEST(MessageRowTest, TellsOnlyOfTheUsersEditsAndFollowsTheKeywordAtOnce)
{
    MessageRow row(QStringLiteral("知識庫沒有答案"), std::nullopt);
    row.resize(700, 200);
    row.show();
    QSignalSpy edited(&row, &MessageRow::textEdited);
    row.setText(QStringLiteral("請輸入{關鍵字}"));
    row.setRules(withKeywords({QStringLiteral("專人")}));
    EXPECT_TRUE(edited.isEmpty()) << "the host's own change is not an edit";
    EXPECT_EQ(row.preview()->toolTip(), QStringLiteral("預覽：請輸入專人"));
    EXPECT_EQ(row.help(), nullptr);

    row.editor()->setFocus();
    // Puts the cursor behind the closing brace, so the typed mark lands after the placeholder and
    // does not split it.
    row.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(row.editor(), QStringLiteral("!"));
    // Fatal on purpose, because last() on an empty spy is not allowed.
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.last().at(0).toString(), QStringLiteral("請輸入{關鍵字}!"));
    QTest::keyClick(row.editor(), Qt::Key_Return);
    ASSERT_EQ(edited.size(), 2) << "line breaks may be typed";
    EXPECT_EQ(row.text(), QStringLiteral("請輸入{關鍵字}!\n"));

    // The host puts back what it stored: the same text leaves the cursor alone.
    const int cursor = row.editor()->textCursor().position();
    // Replacing the whole document of a Qt text edit sends its cursor to the start. A host that
    // answers each edit by storing the text and setting it again would then disturb the user's
    // typing. The cursor stands at 10 here, after the new line break, so a reset would show.
    row.setText(row.text());
    EXPECT_EQ(row.editor()->textCursor().position(), cursor);

    // The text is untouched, so only the new keyword can change the preview, from 專人 to 店長. The
    // trailing newline shows as a return sign with a space after it, and the edit count stays at
    // two.
    row.setRules(withKeywords({QStringLiteral("店長")}));
    EXPECT_EQ(row.preview()->toolTip(), QStringLiteral("預覽：請輸入店長! ⏎ "));
    EXPECT_EQ(edited.size(), 2);
}

// Heights are compared with each other and not with pixel counts, so the test does not depend on
// the font.
TEST(MessageRowTest, TheEditorGrowsToFiveLinesThenScrolls)
{
    MessageRow row(QStringLiteral("加入好友歡迎"), QStringLiteral("新好友加入時"));
    row.resize(700, 400);
    row.show();
    const int oneLine = row.editor()->height();
    row.setText(QStringLiteral("一\n二\n三"));
    // Lets any queued relayout run before the height is read; otherwise the earlier height could
    // still be in place.
    QCoreApplication::processEvents();
    const int threeLines = row.editor()->height();
    EXPECT_GT(threeLines, oneLine);
    row.setText(QStringLiteral("一\n二\n三\n四\n五"));
    QCoreApplication::processEvents();
    const int fiveLines = row.editor()->height();
    row.setText(QStringLiteral("一\n二\n三\n四\n五\n六\n七\n八"));
    QCoreApplication::processEvents();
    EXPECT_EQ(row.editor()->height(), fiveLines) << "past five lines the text scrolls inside";
}

TEST(MinutesStepperTest, StepsWithinItsRangeAndReadsInMinutes)
{
    MinutesStepper stepper(5, 240, 5);
    QSignalSpy edited(&stepper, &MinutesStepper::valueEdited);
    stepper.setValue(30);
    EXPECT_TRUE(edited.isEmpty());
    EXPECT_EQ(stepper.stepper()->valueLabel()->text(), QStringLiteral("30 分鐘"));
    EXPECT_EQ(stepper.stepper()->valueLabel()->width(), MinutesStepper::labelWidth);

    // One step from 30 gives 35, and the signal carries the new value, not the difference.
    QTest::mouseClick(stepper.stepper()->upButton(), Qt::LeftButton);
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.last().at(0).toInt(), 35);

    stepper.setValue(240);
    EXPECT_FALSE(stepper.stepper()->upButton()->isEnabled());
    // Called directly because a disabled button would swallow a click: the step itself has to keep
    // the range. A step that changes nothing also reports nothing, so the count below is still
    // one.
    stepper.stepper()->stepUp();
    EXPECT_EQ(stepper.value(), 240) << "not above the top";
    stepper.setValue(5);
    stepper.stepper()->stepDown();
    EXPECT_EQ(stepper.value(), 5) << "not below the bottom";
    EXPECT_EQ(edited.size(), 1);

    // A stored value outside the range reads as stored; a step brings it in.
    stepper.setValue(300);
    EXPECT_EQ(stepper.stepper()->valueLabel()->text(), QStringLiteral("300 分鐘"));
    // A plain step would give 300 - 5 = 295, still above the top, so the result is clamped to 240.
    // The value did change, so this counts as an edit and is reported.
    stepper.stepper()->stepDown();
    EXPECT_EQ(stepper.value(), 240);
    EXPECT_EQ(edited.last().at(0).toInt(), 240);
}

// An entry's index is its hour, which is why activating entry 7 is reported as hour 7.
TEST(HourPickerTest, OffersTheTwentyFourHoursAsClockTimes)
{
    HourPicker picker;
    ASSERT_EQ(picker.count(), 24);
    EXPECT_EQ(picker.itemText(0), QStringLiteral("00:00"));
    EXPECT_EQ(picker.itemText(9), QStringLiteral("09:00"));
    EXPECT_EQ(picker.itemText(23), QStringLiteral("23:00"));
    EXPECT_EQ(picker.width(), HourPicker::pickerWidth);

    QSignalSpy edited(&picker, &HourPicker::hourEdited);
    picker.setHour(22);
    EXPECT_EQ(picker.hour(), 22);
    EXPECT_EQ(picker.currentText(), QStringLiteral("22:00"));
    // 22 is still selected at this point, so reading -1 afterwards shows that a bad hour clears
    // the selection and is not just ignored.
    picker.setHour(24);
    EXPECT_EQ(picker.hour(), -1) << "an hour outside the day selects nothing";
    picker.setHour(-1);
    EXPECT_EQ(picker.hour(), -1);
    EXPECT_TRUE(edited.isEmpty());

    // A combo box emits activated for a user's choice and not for a change made in code. Emitting
    // it here stands for picking 07:00 without opening the list.
    Q_EMIT picker.activated(7);
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.last().at(0).toInt(), 7);
}

TEST(ChecklistItemTest, ShowsUnknownDoneAndNotDoneAndOpensItsLink)
{
    const ChecklistLink link{QStringLiteral("開啟 Developers Console"), LineConsoles::developersConsole};
    // No value is a state of its own, apart from false: a step not yet checked gets the dotted
    // circle and quiet text, not the orange warning.
    ChecklistItem item(std::nullopt, QStringLiteral("開啟「Use webhook」"), QStringLiteral("服務啟動後會自動確認"), link);
    EXPECT_EQ(item.statusIcon()->symbol(), QStringLiteral("circle.dotted"));
    EXPECT_EQ(item.statusIcon()->color(), namedColor(NamedColor::SecondaryText));
    EXPECT_EQ(item.detailLabel()->color(), namedColor(NamedColor::SecondaryText));

    item.setDone(true);
    EXPECT_EQ(item.statusIcon()->symbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(item.statusIcon()->color(), Theme::line());
    EXPECT_EQ(item.detailLabel()->color(), namedColor(NamedColor::SecondaryText));

    item.setDone(false);
    EXPECT_EQ(item.statusIcon()->symbol(), QStringLiteral("exclamationmark.circle.fill"));
    EXPECT_EQ(item.statusIcon()->color(), namedColor(NamedColor::Orange));
    EXPECT_EQ(item.detailLabel()->color(), namedColor(NamedColor::Orange));

    ASSERT_NE(item.linkButton(), nullptr);
    // The item adds the arrow itself; the link's title is given without it.
    EXPECT_EQ(item.linkButton()->text(), QStringLiteral("開啟 Developers Console ↗"));
    QUrl opened;
    // The opener writes to the local variable by reference and outlives this statement inside
    // AppLinks. It is taken out right after the click, since a link opened after the test would
    // otherwise write to a variable that is gone.
    AppLinks::setOpener([&](const QUrl &url) { opened = url; });
    QTest::mouseClick(item.linkButton(), Qt::LeftButton);
    AppLinks::setOpener({});
    EXPECT_EQ(opened, QUrl(LineConsoles::developersConsole));

    // No detail, and an address that does not parse: neither is shown.
    ChecklistItem bare(true, QStringLiteral("步驟"), std::nullopt, ChecklistLink{QStringLiteral("壞"), QStringLiteral("ht tp://%zz")});
    // The two absences differ: the detail label exists and is only hidden, whereas the link button
    // is not made, so users of linkButton() must check for null.
    EXPECT_FALSE(bare.detailLabel()->isVisibleTo(&bare));
    EXPECT_EQ(bare.linkButton(), nullptr);
}
