// The intake questions' list and sheet and the message template editor, on
// their own: the list's limits, moves, edits and deletions as whole new lists;
// the sheet's save rules, default questions, title and height for both
// intakes; and a chip appended at the end of the template text.
#include "app/pages/Rules/BookingFieldEditor.h"
#include "app/pages/Rules/BookingFieldsEditor.h"
#include "app/pages/Rules/TemplateEditor.h"

#include "app/ui/ElidedLabel.h"
#include "app/ui/FormRow.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/KitButton.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/Switch.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"

#include "../TypeText.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Ostrel;
using OstrelApp::BookingFieldEditor;
using OstrelApp::BookingFieldsEditor;
using OstrelApp::TemplateEditor;
using Kind = BookingField::Kind;

namespace {

void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

BookingField field(const QString &name, Kind kind = Kind::Text, bool required = true, QStringList options = {})
{
    return BookingField{QUuid::createUuid(), name, name + QStringLiteral("？"), kind, required, std::move(options)};
}

QList<BookingField> fields(int count)
{
    QList<BookingField> list;
    for (int i = 0; i < count; ++i)
        list << field(QStringLiteral("項目") + QString::number(i + 1));
    return list;
}

// The list the editor handed out last.
QList<BookingField> lastEdit(const QSignalSpy &spy)
{
    return spy.isEmpty() ? QList<BookingField>() : spy.last().first().value<QList<BookingField>>();
}

TEST(IntakeEditorsTest, TheListsLimitsMovesAndDeletions)
{
    for (const bool forQuote : {false, true}) {
        BookingFieldsEditor editor(forQuote);
        editor.resize(600, 800);
        editor.show();
        QSignalSpy edits(&editor, &BookingFieldsEditor::fieldsEdited);

        // Empty: the intake's own line, and adding is possible.
        editor.setFields({});
        EXPECT_FALSE(editor.emptyLabel()->isHidden());
        EXPECT_EQ(editor.emptyLabel()->text(),
                  forQuote ? QStringLiteral("還沒有要問的項目，至少加一個。") : QStringLiteral("目前只會問日期與時間。"));
        EXPECT_TRUE(editor.addButton()->isEnabled());

        // One question: neither arrow.
        editor.setFields(fields(1));
        ASSERT_EQ(editor.rows().size(), 1);
        EXPECT_TRUE(editor.emptyLabel()->isHidden());
        EXPECT_FALSE(editor.rows().first()->upButton()->isEnabled());
        EXPECT_FALSE(editor.rows().first()->downButton()->isEnabled());

        // Ten: adding stops; deleting one opens it again, at once and without asking.
        const QList<BookingField> ten = fields(10);
        editor.setFields(ten);
        EXPECT_FALSE(editor.addButton()->isEnabled());
        EXPECT_FALSE(editor.rows().first()->upButton()->isEnabled());
        EXPECT_TRUE(editor.rows().first()->downButton()->isEnabled());
        EXPECT_FALSE(editor.rows().last()->downButton()->isEnabled());
        QTest::mouseClick(editor.rows().at(3)->deleteButton(), Qt::LeftButton);
        settle();
        QList<BookingField> expected = ten;
        expected.removeAt(3);
        EXPECT_EQ(lastEdit(edits), expected);
        EXPECT_EQ(editor.rows().size(), 9);
        EXPECT_TRUE(editor.addButton()->isEnabled());

        // Twelve from elsewhere: all shown, each movable; adding waits below ten.
        const QList<BookingField> twelve = fields(12);
        editor.setFields(twelve);
        ASSERT_EQ(editor.rows().size(), 12);
        EXPECT_FALSE(editor.addButton()->isEnabled());
        QTest::mouseClick(editor.rows().last()->upButton(), Qt::LeftButton);
        settle();
        expected = twelve;
        expected.swapItemsAt(10, 11);
        EXPECT_EQ(lastEdit(edits), expected);
        EXPECT_EQ(editor.rows().at(10)->nameLabel()->text(), QStringLiteral("項目12"));
        QTest::mouseClick(editor.rows().first()->downButton(), Qt::LeftButton);
        settle();
        expected.swapItemsAt(0, 1);
        EXPECT_EQ(lastEdit(edits), expected);
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(editor.rows().first()->deleteButton(), Qt::LeftButton);
            settle();
        }
        EXPECT_EQ(editor.rows().size(), 9);
        EXPECT_TRUE(editor.addButton()->isEnabled());
    }
}

TEST(IntakeEditorsTest, TheRowShowsKindOptionalAndAChoicesOptions)
{
    BookingFieldsEditor editor(false);
    editor.resize(600, 400);
    editor.show();
    editor.setFields({field(QStringLiteral("服務"), Kind::Choice, false, {QStringLiteral("剪髮"), QStringLiteral("染髮")}),
                      field(QStringLiteral("人數"), Kind::Number)});
    ASSERT_EQ(editor.rows().size(), 2);
    const auto *choice = editor.rows().first();
    EXPECT_NE(choice->optionalPill(), nullptr);
    ASSERT_NE(choice->optionsLabel(), nullptr);
    EXPECT_EQ(choice->optionsLabel()->text(), QStringLiteral("選項：剪髮／染髮"));
    EXPECT_EQ(choice->questionLabel()->text(), QStringLiteral("服務？"));
    EXPECT_EQ(editor.rows().last()->optionalPill(), nullptr);
    EXPECT_EQ(editor.rows().last()->optionsLabel(), nullptr);
}

TEST(IntakeEditorsTest, AddingGoesThroughTheSheetAndCancelAddsNothing)
{
    BookingFieldsEditor editor(false);
    editor.resize(600, 400);
    editor.show();
    const QList<BookingField> start = fields(2);
    editor.setFields(start);
    QSignalSpy edits(&editor, &BookingFieldsEditor::fieldsEdited);

    QTest::mouseClick(editor.addButton(), Qt::LeftButton);
    BookingFieldEditor *sheet = editor.openEditor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("新增預約項目"));
    EXPECT_EQ(sheet->size(), QSize(600, 440));
    EXPECT_TRUE(sheet->field().required);
    EXPECT_EQ(sheet->field().kind, Kind::Text);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_EQ(editor.fields(), start);

    // A name of spaces cannot be saved; with text around them it keeps them.
    QTest::mouseClick(editor.addButton(), Qt::LeftButton);
    sheet = editor.openEditor();
    ASSERT_NE(sheet, nullptr);
    PagesTest::typeText(sheet->nameField(), QStringLiteral("  "));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("編輯「  」"));
    PagesTest::typeText(sheet->nameField(), QStringLiteral("人數 "));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->kindSegments()->setCurrentIndex(-1);
    QTest::mouseClick(sheet->kindSegments(), Qt::LeftButton, {}, sheet->kindSegments()->segmentRect(1).center());
    EXPECT_EQ(sheet->field().kind, Kind::Number);
    EXPECT_EQ(sheet->kindHelpLabel()->text(), QStringLiteral("只收數字，例如人數、數量、坪數"));
    EXPECT_EQ(sheet->questionEditor()->placeholderText(), QStringLiteral("請問幾位呢？"));
    sheet->questionEditor()->setPlainText(QStringLiteral(" \t "));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(editor.openEditor(), nullptr);
    const QList<BookingField> added = lastEdit(edits);
    ASSERT_EQ(added.size(), 3);
    EXPECT_EQ(added.mid(0, 2), start);
    EXPECT_EQ(added.last().name, QStringLiteral("  人數 "));
    EXPECT_EQ(added.last().question, QStringLiteral("請問幾位呢？"));
    EXPECT_EQ(added.last().kind, Kind::Number);
}

TEST(IntakeEditorsTest, EditingKeepsThePlaceAndAChoiceNeedsTwoOptions)
{
    BookingFieldsEditor editor(true);
    editor.resize(600, 400);
    editor.show();
    const QList<BookingField> start = fields(3);
    editor.setFields(start);
    QSignalSpy edits(&editor, &BookingFieldsEditor::fieldsEdited);

    QTest::mouseClick(editor.rows().at(1)->editButton(), Qt::LeftButton);
    BookingFieldEditor *sheet = editor.openEditor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("編輯「項目2」"));
    ASSERT_NE(sheet->kindMenu(), nullptr);
    EXPECT_EQ(sheet->kindSegments(), nullptr);
    ASSERT_EQ(sheet->kindMenu()->count(), 7);
    EXPECT_EQ(sheet->kindMenu()->itemText(6), QStringLiteral("長文字"));
    EXPECT_TRUE(sheet->optionsRow()->isHidden());
    EXPECT_FALSE(sheet->hasEdits());

    // A choice: the sheet grows, and two options are needed.
    sheet->kindMenu()->setCurrentIndex(3);
    Q_EMIT sheet->kindMenu()->activated(3);
    EXPECT_EQ(sheet->field().kind, Kind::Choice);
    EXPECT_EQ(sheet->size(), QSize(600, 520));
    EXPECT_FALSE(sheet->optionsRow()->isHidden());
    EXPECT_TRUE(sheet->hasEdits());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->optionsEditor()->input()->setText(QStringLiteral("婚禮"));
    sheet->optionsEditor()->add();
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->optionsEditor()->input()->setText(QStringLiteral("尾牙"));
    sheet->optionsEditor()->add();
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    // Back to another kind: the options stay in the saved question.
    sheet->kindMenu()->setCurrentIndex(4);
    Q_EMIT sheet->kindMenu()->activated(4);
    EXPECT_EQ(sheet->size(), QSize(600, 440));
    EXPECT_EQ(sheet->questionEditor()->placeholderText(), QStringLiteral("預計什麼時候呢？"));
    QTest::mouseClick(sheet->requiredSwitch(), Qt::LeftButton);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settle();
    const QList<BookingField> saved = lastEdit(edits);
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved.at(0), start.at(0));
    EXPECT_EQ(saved.at(2), start.at(2));
    EXPECT_EQ(saved.at(1).id, start.at(1).id);
    EXPECT_EQ(saved.at(1).kind, Kind::Date);
    EXPECT_EQ(saved.at(1).question, QStringLiteral("項目2？"));
    EXPECT_FALSE(saved.at(1).required);
    EXPECT_EQ(saved.at(1).options, (QStringList{QStringLiteral("婚禮"), QStringLiteral("尾牙")}));
    EXPECT_EQ(editor.rows().at(1)->optionsLabel(), nullptr);
}

TEST(IntakeEditorsTest, ABookingQuestionOfAnotherKindKeepsItUnlessASegmentIsPicked)
{
    BookingField budget = field(QStringLiteral("預算"), Kind::Amount);
    budget.question.clear();
    BookingFieldEditor sheet(budget, false, {});
    EXPECT_EQ(sheet.kindSegments()->currentIndex(), -1);
    EXPECT_EQ(sheet.questionEditor()->placeholderText(), QStringLiteral("預算大約多少呢？"));
    std::optional<BookingField> saved;
    BookingFieldEditor again(budget, false, [&](const BookingField &f) { saved = f; });
    again.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->kind, Kind::Amount);
    EXPECT_EQ(saved->question, QStringLiteral("預算大約多少呢？"));

    // The default questions of both intakes.
    struct Case
    {
        Kind kind;
        QString booking;
        QString quote;
    };
    const QList<Case> cases{
        {Kind::Text, QStringLiteral("請問怎麼稱呼您？"), QStringLiteral("請問是什麼類型的活動呢？")},
        {Kind::Number, QStringLiteral("請問幾位呢？"), QStringLiteral("大約多少呢？")},
        {Kind::Phone, QStringLiteral("請留一下聯絡電話。"), QStringLiteral("請留一下聯絡電話。")},
        {Kind::Choice, QStringLiteral("請問要預約哪個項目呢？"), QStringLiteral("請問是哪一種呢？")},
        {Kind::LongText, QStringLiteral("還有其他需求嗎？沒有的話回「沒有」就可以。"),
         QStringLiteral("還有其他需求嗎？沒有的話回「沒有」就可以。")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BookingFieldEditor::defaultQuestion(c.kind, false), c.booking);
        EXPECT_EQ(BookingFieldEditor::defaultQuestion(c.kind, true), c.quote);
    }
    BookingFieldEditor quote(BookingFieldEditor::newField(), true, {});
    EXPECT_EQ(quote.titleLabel()->text(), QStringLiteral("新增詢價項目"));
}

TEST(IntakeEditorsTest, AChipAppendsItsPlaceholderAtTheEnd)
{
    struct Case
    {
        QString text;
        QString after;
    };
    const QList<Case> cases{
        {QString(), QStringLiteral("{日期}")},
        {QStringLiteral("您好"), QStringLiteral("您好 {日期}")},
        {QStringLiteral("您好 "), QStringLiteral("您好 {日期}")},
        {QStringLiteral("您好\n"), QStringLiteral("您好\n{日期}")},
        {QStringLiteral("{日期}"), QStringLiteral("{日期} {日期}")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TemplateEditor::appended(c.text, QStringLiteral("{日期}")), c.after) << c.text.toStdString();

    TemplateEditor editor(QStringLiteral("預約成立訊息"), QStringLiteral("顧客確認後回給顧客"));
    editor.show();
    QSignalSpy edits(&editor, &TemplateEditor::textEdited);
    editor.setText(QStringLiteral("已收到"));
    EXPECT_TRUE(edits.isEmpty());
    editor.setPlaceholders({QStringLiteral("{日期}"), QStringLiteral("{時間}"), QStringLiteral("{}")});
    ASSERT_EQ(editor.chips().size(), 3);
    EXPECT_EQ(editor.chips().last()->text(), QStringLiteral("{}"));
    EXPECT_EQ(editor.chips().first()->toolTip(), QStringLiteral("點一下加到結尾"));
    // The cursor at the start does not matter: the placeholder goes to the end.
    QTextCursor cursor = editor.editor()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    editor.editor()->setTextCursor(cursor);
    QTest::mouseClick(editor.chips().at(1), Qt::LeftButton);
    QTest::mouseClick(editor.chips().at(1), Qt::LeftButton);
    EXPECT_EQ(editor.text(), QStringLiteral("已收到 {時間} {時間}"));
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last().first().toString(), QStringLiteral("已收到 {時間} {時間}"));

    TemplateEditor bare(QStringLiteral("完成訊息"), std::nullopt);
    EXPECT_EQ(bare.helpLabel(), nullptr);
}

} // namespace
