// Form rows (the 190 px column, help text, alignment, where the control
// starts) and the field and editor styles.
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FormRow.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include "KitTestSupport.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QStyle>

#include <cmath>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

// Without spaces, so it can only wrap between characters. At 11.5 px about sixteen full-width
// characters fit into the 190 px column, which makes these 59 characters four lines.
const QString longHelp = QStringLiteral(
    "這是一段很長的說明，說明這個設定會在什麼時候生效、會影響哪些對話，以及為什麼建議保留預設值，它需要換成好幾行才放得下。");

} // namespace

TEST(FormRowTest, ControlsStartAtTheColumnLineWithOrWithoutHelp)
{
    auto *fieldA = new QLineEdit;
    FormRow withoutHelp(QStringLiteral("店名"), std::nullopt, FormRow::Alignment::Center, fieldA);
    auto *fieldB = new QLineEdit;
    FormRow withHelp(QStringLiteral("店名"), longHelp, FormRow::Alignment::Center, fieldB);
    KitTest::render(withoutHelp, QSize(700, withoutHelp.sizeHint().height()));
    // With wrapping help the height depends on the width, so the layout is asked for the height at
    // 700 px. The row without help can use its plain size hint.
    KitTest::render(withHelp, QSize(700, withHelp.layout()->totalHeightForWidth(700)));
    EXPECT_EQ(withoutHelp.help(), nullptr);
    EXPECT_EQ(withoutHelp.labelColumn()->width(), 190);
    EXPECT_EQ(withHelp.labelColumn()->width(), 190);
    // The 18 px inset, the 190 px column and a 20 px gap put the control at 228. Help text must
    // not move it.
    EXPECT_EQ(fieldA->x(), 18 + 190 + 20);
    EXPECT_EQ(fieldB->x(), fieldA->x());
    // A flexible control fills the rest.
    EXPECT_EQ(fieldA->geometry().right(), 700 - 18 - 1);
    // The help wraps in full; centre alignment centres the control on the column.
    EXPECT_GT(withHelp.help()->height(), 3 * withHelp.help()->fontMetrics().height());
    // One pixel of difference is allowed, because the centre of a rectangle with an even height is
    // rounded.
    EXPECT_NEAR(fieldB->geometry().center().y(), withHelp.labelColumn()->geometry().center().y(), 1);
    EXPECT_EQ(withHelp.help()->font().weight(), QFont::Normal);
    EXPECT_NEAR(KitFont::pixelSize(withHelp.help()->font()), 11.5, 0.01);
    EXPECT_NEAR(KitFont::pixelSize(withHelp.label()->font()), 13, 0.01);
}

TEST(FormRowTest, TopAlignmentStartsTheColumnFivePixelsLowerAndLongLabelsWrap)
{
    auto *button = new KitButton(QStringLiteral("測試"));
    FormRow row(QStringLiteral("一個非常非常長的設定名稱，長到一行放不下"), longHelp, FormRow::Alignment::Top, button);
    KitTest::render(row, QSize(700, row.layout()->totalHeightForWidth(700)));
    EXPECT_EQ(row.labelColumn()->y(), 14);
    // The label sits inside the column widget, so its position is mapped to the row. It starts at
    // 14 + 5 = 19, while the column and the button both start at 14.
    EXPECT_EQ(row.label()->mapTo(&row, QPoint(0, 0)).y(), 14 + 5);
    EXPECT_EQ(button->y(), 14);
    EXPECT_EQ(row.labelColumn()->width(), 190);
    EXPECT_GT(row.label()->height(), row.label()->fontMetrics().height());
    // A fixed control sits at the column line, not centred.
    EXPECT_EQ(button->x(), 18 + 190 + 20);
    // A button keeps the width of its size hint, where a line edit would stretch to the row's
    // right inset.
    EXPECT_EQ(button->width(), button->sizeHint().width());
}

// A form inside a card: rows one under the other, only their own 14 px above
// and below apart (and the divider between them), their column 18 px in.
TEST(FormRowTest, RowsInACardAreTheirInsetsApart)
{
    Card card(Card::Header{QStringLiteral("表單"), std::nullopt, std::nullopt, {}});
    // The pointers are kept because positions are only meaningful after the card as a whole has
    // been laid out by the render.
    QList<QLineEdit *> fields;
    QList<FormRow *> rows;
    for (const QString &label : {QStringLiteral("店名"), QStringLiteral("通知對象"), QStringLiteral("電話")}) {
        // A divider goes in front of each row but the first, so three rows get two dividers and
        // none at the card's edges.
        if (!rows.isEmpty())
            card.addRow(new CardDivider(18));
        auto *field = new QLineEdit;
        FieldStyle::apply(field);
        fields.append(field);
        rows.append(new FormRow(label, std::nullopt, FormRow::Alignment::Center, field));
        card.addRow(rows.last());
    }
    KitTest::render(card, QSize(700, card.heightForWidth(700)));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(fields[i]->y(), 14);
        // The field alone decides the row's height: its own height plus 14 px above and 14 px
        // below.
        EXPECT_EQ(rows[i]->height(), fields[i]->height() + 2 * 14);
        EXPECT_EQ(rows[i]->labelColumn()->mapTo(&card, QPoint()).x(), 18);
        EXPECT_EQ(fields[i]->mapTo(&card, QPoint()).x(), 18 + 190 + 20);
    }
    for (qsizetype i = 1; i < rows.size(); ++i) {
        // Measured from the lower edge of one field to the top of the next. The point at y =
        // height() is just past the last row of pixels, so the result is the free space itself.
        const int gap = fields[i]->mapTo(&card, QPoint()).y()
                        - fields[i - 1]->mapTo(&card, QPoint(0, fields[i - 1]->height())).y();
        // The lower inset, the 1 px divider and the upper inset: 29 px. Any spacing added by the
        // card would make it larger.
        EXPECT_EQ(gap, 14 + 1 + 14);
    }
}

TEST(FieldStyleTest, FieldsSitOnTheFieldSurfaceInTheirType)
{
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        KitTest::ForcedAppearance forced(scheme);
        QLineEdit normal;
        // The second argument picks the monospaced type, which is 12.5 px instead of 13 px. The
        // margins have to be the same for both.
        FieldStyle::apply(&normal, false);
        QLineEdit mono;
        FieldStyle::apply(&mono, true);
        EXPECT_NEAR(KitFont::pixelSize(normal.font()), 13, 0.01);
        EXPECT_NEAR(KitFont::pixelSize(mono.font()), 12.5, 0.01);
        EXPECT_EQ(normal.textMargins(), QMargins(10, 7, 10, 7));
        EXPECT_EQ(mono.textMargins(), normal.textMargins());
        EXPECT_FALSE(normal.hasFrame());
        const QImage image = KitTest::render(normal, QSize(200, 32));
        EXPECT_TRUE(KitTest::near(image.pixelColor(100, 16), Theme::field().resolve(), 2))
            << KitTest::describe(image.pixelColor(100, 16));
        // The top row of pixels holds the outline. The border colour is laid over the field's
        // surface to get the expected value, so a translucent border is matched too.
        EXPECT_TRUE(KitTest::near(image.pixelColor(100, 0),
                                  KitTest::over(Theme::border().resolve(), Theme::field().resolve()), 4));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // rounded corner
    }
}

// A style sheet on an ancestor (as a sheet's scroll area has) gives its
// widgets the application's palette again when it polishes them: the fields
// stay rounded, outlined surfaces, not squares of the palette's base colour.
TEST(FieldStyleTest, FieldsUnderAStyleSheetKeepTheirRoundedSurfaceInBothAppearances)
{
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        SCOPED_TRACE(scheme == KitTest::Scheme::Dark ? "dark" : "light");
        KitTest::ForcedAppearance forced(scheme);
        QWidget sheet;
        // The field and the editor are children of the sheet, since a style sheet reaches the
        // descendants of the widget it is set on.
        auto *field = new QLineEdit(&sheet);
        FieldStyle::apply(field, true);
        field->setPlaceholderText(QStringLiteral("貼上 Channel secret"));
        auto *editor = new QPlainTextEdit(&sheet);
        EditorStyle::apply(editor, 60);
        // The selector matches none of the widgets here. Having a style sheet on an ancestor is
        // enough to bring on the second polish.
        sheet.setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        // The order matters: the kit's styles are applied first, then the style sheet is set, then
        // everything is polished. This way the palette is tested after Qt has had the chance to
        // replace it.
        sheet.ensurePolished();
        field->ensurePolished();
        editor->ensurePolished();
        // With a transparent base colour Qt fills no rectangle of its own, which would cover the
        // rounded corners.
        EXPECT_EQ(field->palette().color(QPalette::Base).alpha(), 0);
        const QImage line = KitTest::render(*field, QSize(200, 32));
        EXPECT_LT(line.pixelColor(0, 0).alpha(), 40) << "a rounded corner, not a square";
        // Five pixels in is left of the text, which begins after the 10 px margin, so the
        // placeholder cannot affect the colour.
        EXPECT_TRUE(KitTest::near(line.pixelColor(5, 16), Theme::field().resolve(), 2))
            << KitTest::describe(line.pixelColor(5, 16));
        EXPECT_TRUE(KitTest::near(line.pixelColor(100, 0),
                                  KitTest::over(Theme::border().resolve(), Theme::field().resolve()), 4))
            << "outlined: " << KitTest::describe(line.pixelColor(100, 0));
        const QImage text = KitTest::render(*editor, QSize(200, 60));
        EXPECT_LT(text.pixelColor(0, 0).alpha(), 40) << "a rounded corner, not a square";
        EXPECT_TRUE(KitTest::near(text.pixelColor(100, 30), Theme::field().resolve(), 2))
            << KitTest::describe(text.pixelColor(100, 30));
    }
}

TEST(FieldStyleTest, EditorsAreAtLeastTheirMinimumHeightWithTheSurfaceAround)
{
    KitTest::ForcedAppearance dark(KitTest::Scheme::Dark);
    QPlainTextEdit editor;
    EditorStyle::apply(&editor, 90, true);
    editor.setPlainText(QStringLiteral("短"));
    const QImage image = KitTest::render(editor, QSize(300, editor.minimumHeight()));
    EXPECT_EQ(editor.minimumHeight(), 90);
    // QWIDGETSIZE_MAX is Qt's value for no limit: 90 is a lower bound only, and a layout may make
    // the editor taller.
    EXPECT_EQ(editor.maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_EQ(editor.document()->documentMargin(), 8);
    EXPECT_NEAR(KitFont::pixelSize(editor.font()), 12.5, 0.01);
    // Row 80 is well below the single short line of text, so the sample shows the bare surface.
    EXPECT_TRUE(KitTest::near(image.pixelColor(150, 80), Theme::field().dark(), 2))
        << KitTest::describe(image.pixelColor(150, 80));
}

TEST(FieldStyleTest, AMaskedSecretLongerThanItsFieldShowsItsStartAndEndsAtAWholeDot)
{
    // The widths leave different remainders when divided by the width of a dot, so a fixed right
    // margin could not suit them all.
    for (const int width : {200, 233, 257, 311}) {
        SCOPED_TRACE(width);
        QLineEdit field;
        // The echo mode is set before the style is applied, and the text and size follow, so the
        // right margin has to be worked out for the field's final width.
        field.setEchoMode(QLineEdit::Password);
        FieldStyle::apply(&field, true);
        field.setText(QString(64, u'x'));
        field.resize(width, FieldStyle::height(true));
        field.show();
        EXPECT_EQ(field.cursorPosition(), 0) << "the start is shown, not the end";
        // The style chooses the mask character, so its width is measured in the field's own font
        // and not assumed.
        const QChar mask(field.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &field));
        const qreal dot = QFontMetricsF(field.font()).horizontalAdvance(mask);
        const QMargins margins = field.textMargins();
        EXPECT_EQ(margins.left(), FieldStyle::horizontalInset);
        // The right margin may only grow. The extra takes up the part of a dot that would
        // otherwise be cut.
        EXPECT_GE(margins.right(), FieldStyle::horizontalInset);
        // From the first dot to the clip: whole dots only.
        const qreal shown = width - margins.left() - margins.right() - 2;
        const qreal rest = std::fmod(shown, dot);
        // The remainder is near zero just above a multiple of the dot's width and near a full dot
        // just below it. Both mean that less than a pixel is off, so both are accepted.
        EXPECT_TRUE(rest < 1.0 || dot - rest < 1.0) << "room " << shown << ", dot " << dot;
    }
    // A short secret keeps the plain inset.
    QLineEdit shortField;
    shortField.setEchoMode(QLineEdit::Password);
    FieldStyle::apply(&shortField, true);
    shortField.setText(QStringLiteral("abc"));
    shortField.resize(300, FieldStyle::height(true));
    shortField.show();
    // Three dots fit easily, so nothing is cut and the right margin must stay at exactly the
    // inset.
    EXPECT_EQ(shortField.textMargins().right(), FieldStyle::horizontalInset);
}
