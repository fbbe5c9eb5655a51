// The flow layout's measuring and placing, tag chips, and the tag editor's
// adding (separators, trimming, duplicates) and removing.
#include "app/ui/FlowLayout.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TagChip.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"

#include "KitTestSupport.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

// Gives the items one common height, so the top of a row depends only on how many rows lie above
// it.
QList<QSizeF> widths(std::initializer_list<qreal> list, qreal height = 20)
{
    QList<QSizeF> sizes;
    for (qreal w : list)
        sizes.append(QSizeF(w, height));
    return sizes;
}

} // namespace

TEST(FlowLayoutTest, MeasuresRowsAsTheWidthAllows)
{
    // Empty: the proposed width (or none) and no height.
    EXPECT_EQ(FlowLayout::measure({}, 100, 6), QSizeF(100, 0));
    EXPECT_EQ(FlowLayout::measure({}, std::nullopt, 6), QSizeF(0, 0));
    // Three of 40: two share the first row (the second ends at 86).
    EXPECT_EQ(FlowLayout::measure(widths({40, 40, 40}), 100, 6), QSizeF(100, 46));
    // Of 47: the second ends at exactly 100 and stays.
    const auto placed = FlowLayout::place(widths({47, 47, 47}), QRectF(0, 0, 100, 10), 6);
    // 47 + 6 = 53 is the second item's left edge and 53 + 47 = 100 its right one. A row breaks
    // only when an item would end beyond the width, so ending on it still fits. The third starts
    // at 20 + 6 = 26, the spacing serving between rows too; the rectangle's height of 10 limits
    // nothing.
    EXPECT_EQ(placed.at(1), QRectF(53, 0, 47, 20));
    EXPECT_EQ(placed.at(2), QRectF(0, 26, 47, 20));
    // Wider than the width: alone on the first row, overflowing; the width stays.
    EXPECT_EQ(FlowLayout::measure(widths({150}), 100, 6), QSizeF(100, 20));
    // The first item of a row is taken whatever its width; otherwise the 150 would leave an empty
    // row above it. The item of 10 then finds no room beside it and starts the next row at 26.
    EXPECT_EQ(FlowLayout::place(widths({150, 10}), QRectF(0, 0, 100, 0), 6),
              (QList<QRectF>{QRectF(0, 0, 150, 20), QRectF(0, 26, 10, 20)}));
    // Without a width: the widest row.
    EXPECT_EQ(FlowLayout::measure(widths({40, 40, 40}), std::nullopt, 6), QSizeF(132, 20));
}

TEST(FlowLayoutTest, RowsAreTopAlignedAndAsTallAsTheirTallest)
{
    const QList<QSizeF> items{QSizeF(30, 10), QSizeF(30, 30), QSizeF(30, 10)};
    // The origin (5, 7) shifts the items but not the wrapping: 30 + 4 + 30 = 64 fits into 70, and
    // a third item would end at 98. The next row starts below the tallest item, 30, not below the
    // first one, 10.
    const auto placed = FlowLayout::place(items, QRectF(5, 7, 70, 0), 4);
    EXPECT_EQ(placed.at(0).top(), 7);
    EXPECT_EQ(placed.at(1).top(), 7);
    EXPECT_EQ(placed.at(2), QRectF(5, 7 + 30 + 4, 30, 10));
    EXPECT_EQ(FlowLayout::measure(items, 70, 4).height(), 30 + 4 + 10);
}

TEST(FlowLayoutTest, PlacesWidgetsAtTheirIdealSizes)
{
    QWidget host;
    // Passing the host installs the layout on it, and addWidget makes the chips its children, so
    // the host deletes them all.
    auto *flow = new FlowLayout(6, &host);
    QList<TagChip *> chips;
    for (const char *text : {"甜點", "蛋糕", "生日蛋糕訂購", "外送"}) {
        chips.append(new TagChip(QString::fromUtf8(text), namedColor(NamedColor::Blue), false));
        flow->addWidget(chips.last());
    }
    // Room for two chips, the gap of 6 between them and 2 pixels to spare. The third would need
    // another gap before it, so it has to wrap.
    const int width = chips.at(0)->sizeHint().width() + chips.at(1)->sizeHint().width() + 6 + 2;
    host.resize(width, flow->heightForWidth(width));
    // The host is never shown, so the layout is run by hand; the chips would otherwise not have
    // been placed when their geometry is read.
    flow->activate();
    EXPECT_EQ(chips.at(0)->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(chips.at(1)->geometry().left(), chips.at(0)->sizeHint().width() + 6);
    EXPECT_EQ(chips.at(2)->geometry().left(), 0);
    EXPECT_EQ(chips.at(2)->size(), chips.at(2)->sizeHint());
    // At 10000 the four chips share one row, while the narrow width needs at least two.
    EXPECT_GT(flow->heightForWidth(width), flow->heightForWidth(10000));
}

TEST(TagChipTest, RemovableOrNotWithTheSameCapsule)
{
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        // Made before the chips and destroyed after them, so building, rendering and resolving the
        // tint happen under the same scheme.
        KitTest::ForcedAppearance forced(scheme);
        const DynamicColor &tint = namedColor(NamedColor::Purple);
        TagChip plain(QStringLiteral("營業時間"), tint, false);
        TagChip removable(QStringLiteral("營業時間"), tint, true);
        EXPECT_EQ(plain.removeButton(), nullptr);
        ASSERT_NE(removable.removeButton(), nullptr);
        EXPECT_EQ(removable.removeButton()->symbol(), QStringLiteral("xmark"));
        EXPECT_TRUE(removable.removeButton()->toolTip().isEmpty());
        // The cross must not make a chip taller, or chips of the two kinds would not line up in a
        // row.
        EXPECT_EQ(plain.sizeHint().height(), removable.sizeHint().height());
        const QImage image = KitTest::render(plain);
        // Two pixels below the top at mid-width lies inside the capsule, away from its round ends
        // and above the text, so only the fill is sampled. The tolerance below covers 8-bit alpha:
        // 33/255 is about 0.129, not 0.13.
        const QColor fill = image.pixelColor(image.width() / 2, 2);
        EXPECT_NEAR(fill.alphaF(), 0.13, 0.02);
        const auto *text = plain.findChild<TextLabel *>(QStringLiteral("tagText"));
        EXPECT_EQ(text->palette().color(QPalette::WindowText), tint.resolve());
        QSignalSpy spy(&removable, &TagChip::removeRequested);
        QTest::mouseClick(removable.removeButton(), Qt::LeftButton);
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("營業時間"));
    }
}

// added() is static and returns the new list, so the rules for splitting and comparing are tested
// without an editor.
TEST(TagEditorTest, AddingSplitsTrimsAndSkipsRepeats)
{
    // These two are given by code point because in the source they would look like ordinary
    // spaces.
    const QString nbsp = QString(QChar(0x00A0));
    const QString ideographicSpace = QString(QChar(0x3000));
    const struct
    {
        QStringList before;
        QString input;
        // Pieces are cut at 、 , ， and newline, trimmed, and dropped when blank or already present.
        // Case and full-width forms count as differences, so Tea and tea both stay. Canonically
        // equal text counts as a repeat, and the entry already in the list is the one kept.
        QStringList after;
    } cases[] = {
        {{}, QStringLiteral(" 蛋糕、 餅乾 ,麵包，  咖啡 "), {QStringLiteral("蛋糕"), QStringLiteral("餅乾"), QStringLiteral("麵包"), QStringLiteral("咖啡")}},
        {{}, QStringLiteral("茶\n奶茶"), {QStringLiteral("茶"), QStringLiteral("奶茶")}},
        {{}, QStringLiteral("茶、茶"), {QStringLiteral("茶")}},
        {{}, QStringLiteral("Tea,tea"), {QStringLiteral("Tea"), QStringLiteral("tea")}},
        {{QStringLiteral("茶")}, QStringLiteral("茶、咖啡"), {QStringLiteral("茶"), QStringLiteral("咖啡")}},
        {{}, QStringLiteral("、,"), {}},
        {{}, QStringLiteral("ＡＢ,AB"), {QStringLiteral("ＡＢ"), QStringLiteral("AB")}},
        // Canonically equivalent: é composed and decomposed.
        {{QString(QChar(0x00E9))}, QStringLiteral("e") + QChar(0x0301), {QString(QChar(0x00E9))}},
        {{}, nbsp + QStringLiteral("甜點") + ideographicSpace + QStringLiteral("\t"), {QStringLiteral("甜點")}},
        // A carriage return is no separator and not trimmed.
        {{}, QStringLiteral("a\r"), {QStringLiteral("a\r")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TagEditor::added(c.before, c.input), c.after) << c.input.toStdString();
}

TEST(TagEditorTest, TheEditorAddsOnReturnAndButtonAndRemovesChips)
{
    TagEditor editor({}, QStringLiteral("輸入關鍵字"), namedColor(NamedColor::Blue));
    editor.show();
    // The label is hidden and shown again, not deleted, so this pointer still serves after tags
    // have been added.
    auto *empty = editor.findChild<TextLabel *>(QStringLiteral("tagsEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("尚未設定"));
    EXPECT_EQ(editor.input()->placeholderText(), QStringLiteral("輸入關鍵字"));
    QSignalSpy spy(&editor, &TagEditor::tagsEdited);

    // Blank input: the button is off; separators only: on, adds nothing, clears.
    EXPECT_FALSE(editor.addButton()->isEnabled());
    QTest::keyClicks(editor.input(), QStringLiteral(" \t"));
    EXPECT_FALSE(editor.addButton()->isEnabled());
    // The button looks only at whether the input is blank, not at whether it would yield a tag.
    // Separators alone therefore enable it, and since the list does not change, no signal follows.
    editor.input()->setText(QStringLiteral("、,"));
    EXPECT_TRUE(editor.addButton()->isEnabled());
    QTest::mouseClick(editor.addButton(), Qt::LeftButton);
    EXPECT_TRUE(editor.input()->text().isEmpty());
    EXPECT_EQ(spy.size(), 0);

    editor.input()->setText(QStringLiteral("蛋糕、餅乾，麵包"));
    QTest::keyClick(editor.input(), Qt::Key_Return);
    // Three tags entered at once make one edit, so the host gets one signal and not one for each
    // tag.
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(editor.tags(), (QStringList{QStringLiteral("蛋糕"), QStringLiteral("餅乾"), QStringLiteral("麵包")}));
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(editor.input()->text().isEmpty());

    // Removing the middle chip keeps the others' order.
    QApplication::processEvents();
    const auto chips = editor.findChildren<TagChip *>();
    TagChip *middle = nullptr;
    // Visibility is checked besides the text, so that a chip which is still a child of the editor
    // but no longer on display is not the one clicked.
    for (TagChip *chip : chips)
        if (chip->text() == QStringLiteral("餅乾") && chip->isVisible())
            middle = chip;
    ASSERT_NE(middle, nullptr);
    QTest::mouseClick(middle->removeButton(), Qt::LeftButton);
    ASSERT_EQ(spy.size(), 2);
    // The signal carries the whole remaining list, so the host can store it without working out
    // what was removed.
    EXPECT_EQ(spy.at(1).at(0).toStringList(), (QStringList{QStringLiteral("蛋糕"), QStringLiteral("麵包")}));
}

TEST(TagEditorTest, RemovingTakesEveryEqualEntryOfAListGivenWithRepeats)
{
    // Repeats are skipped only when adding. A list handed over by the host is shown as it is, one
    // chip for each entry.
    TagEditor editor({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}, QString(),
                     namedColor(NamedColor::Blue));
    QSignalSpy spy(&editor, &TagEditor::tagsEdited);
    const auto chips = editor.findChildren<TagChip *>();
    ASSERT_EQ(chips.size(), 3);
    // Removal goes by the tag's text, not its position. Taking out only the first entry would
    // leave b and a; here both a's go, in a single edit.
    QTest::mouseClick(chips.at(0)->removeButton(), Qt::LeftButton);
    EXPECT_EQ(editor.tags(), QStringList{QStringLiteral("b")});
    EXPECT_EQ(spy.size(), 1);
}
