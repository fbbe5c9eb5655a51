// Cards, dividers, info rows, stat tiles, callouts and empty states: the
// header's presence and insets, wrapping and truncation, and their surfaces in
// both appearances.
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/IconView.h"
#include "app/ui/EmptyState.h"
#include "app/ui/FlowLayout.h"
#include "app/ui/IconBadge.h"
#include "app/ui/InfoRow.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatTile.h"
#include "app/ui/TagChip.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include "KitTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

// Lays out cards and their relatives at chosen sizes, then reads child geometry, shown text and
// pixels. KitTest::render comes first in nearly every check, since the positions and widths read
// afterwards depend on the size it was given. Long Chinese text drives the wrapping and cutting
// cases: subtitles, callouts and empty-state messages must grow in height, while tile captions and
// row values must stay on one line and be elided. Surface colours are compared in both
// appearances.
const QString longChinese = QStringLiteral(
    "這是一段很長的說明文字，用來確認卡片的副標題、提示框與空白狀態的說明在窄的寬度下會換行，而不是被截斷或超出邊界。");

// Returns a label without a parent, to be handed to a card. The 18 px side margins match the inset
// at which a card's title starts.
QLabel *bodyRow(const QString &text)
{
    auto *label = new QLabel(text);
    label->setContentsMargins(18, 11, 18, 11);
    return label;
}

} // namespace

TEST(CardTest, WithoutATitleTheBodyStartsAtTheTop)
{
    Card card;
    auto *row = bodyRow(QStringLiteral("內容"));
    card.addRow(row);
    KitTest::render(card, QSize(400, 100));
    EXPECT_FALSE(card.hasHeader());
    EXPECT_EQ(row->geometry().top(), 0);
    // A single row brings no divider with it; the divider seen in other tests belongs to the
    // header or is added as a row.
    EXPECT_EQ(card.findChildren<CardDivider *>().size(), 0);
}

TEST(CardTest, TitleStartsAtTheInsetOrAfterTheBadge)
{
    Card plain(Card::Header{QStringLiteral("標題"), std::nullopt, std::nullopt, {}});
    plain.addRow(bodyRow(QStringLiteral("內容")));
    KitTest::render(plain, QSize(500, 200));
    // Mapped to the card because a label's own position is relative to its direct parent, which
    // need not be the card.
    EXPECT_EQ(plain.titleLabel()->mapTo(&plain, QPoint(0, 0)).x(), 18);
    EXPECT_EQ(plain.badge(), nullptr);

    Card withIcon(Card::Header{QStringLiteral("標題"), QStringLiteral("副標題"), QStringLiteral("heart.fill"),
                               namedColor(NamedColor::Pink)});
    withIcon.addRow(bodyRow(QStringLiteral("內容")));
    KitTest::render(withIcon, QSize(500, 200));
    ASSERT_NE(withIcon.badge(), nullptr);
    EXPECT_EQ(withIcon.badge()->mapTo(&withIcon, QPoint(0, 0)).x(), 18);
    // Card inset 18, badge 24 and gap 10 put the title at x = 52.
    EXPECT_EQ(withIcon.titleLabel()->mapTo(&withIcon, QPoint(0, 0)).x(), 18 + 24 + 10);
    // One full-width divider under the header.
    const auto dividers = withIcon.findChildren<CardDivider *>();
    ASSERT_EQ(dividers.size(), 1);
    EXPECT_EQ(dividers.first()->width(), 500);
    EXPECT_EQ(dividers.first()->inset(), 0);
}

TEST(CardTest, LongSubtitleWrapsInsteadOfBeingCut)
{
    Card card(Card::Header{QStringLiteral("標題"), longChinese, QStringLiteral("info.circle.fill"),
                           namedColor(NamedColor::Blue)});
    // QWidget::heightForWidth returns -1 when no layout answers it, hence the fallback height of
    // 200 for this first pass.
    KitTest::render(card, QSize(320, card.heightForWidth(320) > 0 ? card.heightForWidth(320) : 200));
    card.resize(320, card.layout()->totalHeightForWidth(320));
    // A resize may leave the layout to be recomputed by a later event; activating it makes the
    // subtitle's geometry current before it is read.
    card.layout()->activate();
    auto *subtitle = card.subtitleLabel();
    ASSERT_NE(subtitle, nullptr);
    EXPECT_TRUE(subtitle->wordWrap());
    // More than two line heights means the text takes at least three lines, so the wrapping is
    // real and not just switched on.
    EXPECT_GT(subtitle->height(), 2 * subtitle->fontMetrics().height());
}

TEST(CardTest, SurfacesUseTheCardFillAndBorderOfEachAppearance)
{
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        KitTest::ForcedAppearance forced(scheme);
        Card card(Card::Header{QStringLiteral("標題"), std::nullopt, std::nullopt, {}});
        // The row is empty so that no text can fall on the sampled pixels.
        card.addRow(bodyRow(QString()));
        StatTile tile(QStringLiteral("今日訊息"), QStringLiteral("128"), QStringLiteral("message.fill"),
                      Theme::line());
        // The casts give both widgets one common type, which the braced list needs to deduce its
        // element type.
        for (QWidget *widget : {static_cast<QWidget *>(&card), static_cast<QWidget *>(&tile)}) {
            const QImage image = KitTest::render(*widget, QSize(300, widget->sizeHint().height()));
            // Thirty pixels in from the right, at x = 270 of 300, is away from both the outline
            // and the content on the left.
            const QColor inside = image.pixelColor(image.width() - 30, image.height() / 2);
            EXPECT_TRUE(KitTest::near(inside, Theme::card().resolve())) << KitTest::describe(inside);
            // The 1 px outline: the border over the card fill.
            const QColor edge = image.pixelColor(0, image.height() / 2);
            const QColor expected = KitTest::over(Theme::border().resolve(), Theme::card().resolve());
            EXPECT_TRUE(KitTest::near(edge, expected, 4))
                << KitTest::describe(edge) << " vs " << KitTest::describe(expected);
        }
    }
}

// Cards in a page column, as the pages hold them: the column decides the width
// and the card's height follows from it.
TEST(CardTest, RowsThatWrapGetTheirWholeHeightAtANarrowWidth)
{
    QWidget page;
    // The layout is installed on the page, so widgets added to it become the page's children and
    // are deleted along with it.
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto *chipsCard = new Card(Card::Header{QStringLiteral("標籤"), std::nullopt, std::nullopt, {}});
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(8, chips);
    flow->setContentsMargins(18, 12, 18, 12);
    // Sixteen chips are enough to need more than one line at the widest size tried, 900 px, as the
    // assertion in the loop confirms.
    for (int i = 0; i < 16; ++i)
        flow->addWidget(new TagChip(QStringLiteral("常客標籤%1").arg(i), namedColor(NamedColor::Blue), i == 0));
    chipsCard->addRow(chips);
    auto *divider = new CardDivider(18);
    chipsCard->addRow(divider);
    auto *after = bodyRow(QStringLiteral("之後的列"));
    chipsCard->addRow(after);
    column->addWidget(chipsCard);

    auto *editorCard = new Card(Card::Header{QStringLiteral("標籤編輯"), std::nullopt, std::nullopt, {}});
    QStringList tags;
    for (int i = 0; i < 10; ++i)
        tags.append(QStringLiteral("已選標籤%1").arg(i));
    auto *editor = new TagEditor(tags, QStringLiteral("新增標籤"), namedColor(NamedColor::Purple));
    editorCard->addRow(editor);
    column->addWidget(editorCard);
    // Takes up what is left of the 2000 px page. Otherwise the spare height could go to the cards,
    // and the "at least this high" checks would pass without proving anything.
    column->addStretch(1);

    // The same page is laid out again at each width, from wide to narrow, so a height remembered
    // from a wider round would now be too small and be caught.
    for (int width : {900, 420, 300}) {
        SCOPED_TRACE(width);
        KitTest::render(page, QSize(width, 2000));
        // Guards the premise: if the chips fitted on one line, the height checks below would pass
        // trivially.
        ASSERT_GT(flow->heightForWidth(chips->width()), flow->sizeHint().height()) << "the chips must wrap";
        // The row must receive the height its wrapped lines need, not the smaller one from its
        // size hint.
        EXPECT_GE(chips->height(), flow->heightForWidth(chips->width()));
        EXPECT_GE(chipsCard->height(), chipsCard->heightForWidth(width));
        // Nothing runs into the divider or past the card's last row.
        for (QWidget *chip : chips->findChildren<TagChip *>())
            EXPECT_LE(chip->mapTo(chipsCard, QPoint(0, chip->height())).y(), divider->mapTo(chipsCard, QPoint()).y());
        // This row comes last, so its bottom edge shows whether the card grew along with the
        // wrapped chips above it.
        EXPECT_LE(after->geometry().bottom(), chipsCard->height());

        EXPECT_GE(editor->height(), editor->heightForWidth(editor->width()));
        EXPECT_GE(editor->input()->height(), editor->input()->sizeHint().height());
        // The input must end inside the card; if the editor got too little height for its wrapped
        // tags, the field would be squeezed or pushed out.
        EXPECT_LE(editor->input()->mapTo(editorCard, QPoint(0, editor->input()->height())).y(), editorCard->height());
    }
}

TEST(CardTest, DividerStartsAtItsInset)
{
    KitTest::ForcedAppearance dark(KitTest::Scheme::Dark);
    CardDivider divider(18);
    const QImage image = KitTest::render(divider, QSize(100, 1));
    // x = 10 lies before the 18 px inset and stays clear, while x = 50 is on the line.
    EXPECT_EQ(image.pixelColor(10, 0).alpha(), 0);
    EXPECT_TRUE(KitTest::near(image.pixelColor(50, 0), Theme::separator().dark(), 2));
    EXPECT_EQ(divider.height(), 1);
}

TEST(InfoRowTest, KeepsSixteenPixelsBetweenLabelAndValueAndCutsBoth)
{
    InfoRow row(QStringLiteral("Webhook 網址"), QStringLiteral("link"),
                QStringLiteral("https://example.invalid/webhook/abcdefghijklmnopqrstuvwxyz"));
    KitTest::render(row, QSize(600, row.sizeHint().height()));
    EXPECT_EQ(row.icon()->width(), 18);
    // QRect::right() is the last pixel inside, hence the extra 1: with the label ending at 99 and
    // the value starting at 116, the free pixels 100 to 115 make 16.
    EXPECT_GE(row.value()->geometry().left() - row.label()->geometry().right() - 1, 16);
    // An 18 px margin in a 600 px row makes 581 the last pixel of the value.
    EXPECT_EQ(row.value()->geometry().right(), 600 - 18 - 1);

    KitTest::render(row, QSize(200, row.sizeHint().height()));
    EXPECT_GE(row.value()->geometry().left() - row.label()->geometry().right() - 1, 16);
    // The cast is unchecked and relies on the row having built its value as an ElidedLabel; a
    // different widget there would make this undefined behaviour.
    auto *value = static_cast<ElidedLabel *>(row.value());
    EXPECT_NE(value->shownText(), value->text());
}

TEST(InfoRowTest, TheCaptionKeepsItsWholeTextAndAFullWidthValueIsCut)
{
    const QString value = QStringLiteral(
        "這是一段很長的顧客留言，說明想在週末下午包場辦讀書會，需要提供投影機、延長線與每人一杯飲品，並詢問是否能自備點心");
    for (const QString &caption : {QStringLiteral("最後訊息"), QStringLiteral("Webhook 網址")}) {
        SCOPED_TRACE(caption.toStdString());
        InfoRow row(caption, QStringLiteral("text.bubble"), value);
        // Rounded up, because a label even a fraction narrower than its text would have to cut it.
        const int captionWidth = int(std::ceil(QFontMetricsF(row.label()->font()).horizontalAdvance(caption)));
        for (int width : {700, 400}) {
            SCOPED_TRACE(width);
            KitTest::render(row, QSize(width, row.sizeHint().height()));
            EXPECT_EQ(row.label()->shownText(), caption);
            EXPECT_GE(row.label()->width(), captionWidth);
            // Together with the line above this pins the label to its text width, give or take one
            // pixel of rounding, so the remaining room goes to the value.
            EXPECT_LE(row.label()->width(), captionWidth + 1);
            auto *shown = static_cast<ElidedLabel *>(row.value());
            // Even at 700 px the value is too long, so it is the value and not the caption that
            // gives way at both widths.
            EXPECT_NE(shown->shownText(), shown->text());
            EXPECT_GE(row.value()->geometry().left() - row.label()->geometry().right() - 1, InfoRow::minimumGap);
            EXPECT_LE(row.value()->geometry().right(), width - 18 - 1);
        }
    }
}

TEST(StatTileTest, LongCaptionStaysOnOneLine)
{
    StatTile tile(longChinese, QStringLiteral("1,234"), QStringLiteral("chart.bar.fill"), namedColor(NamedColor::Blue));
    KitTest::render(tile, QSize(240, tile.sizeHint().height()));
    EXPECT_EQ(tile.badge()->badgeSize(), 34);
    // A height equal to the hint means the caption did not wrap; the ellipsis checked next shows
    // it was cut instead.
    EXPECT_EQ(tile.titleLabel()->height(), tile.titleLabel()->sizeHint().height());
    EXPECT_TRUE(tile.titleLabel()->shownText().endsWith(QStringLiteral("…")));
    EXPECT_EQ(tile.badge()->mapTo(&tile, QPoint(0, 0)).x(), 14);
}

TEST(CalloutTest, TintAtEightPercentWrapsAndHasTheFailureForm)
{
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        KitTest::ForcedAppearance forced(scheme);
        // Callout::failure returns a bare pointer and this widget has no parent, so the unique_ptr
        // takes care of deleting it in each round.
        std::unique_ptr<Callout> callout(Callout::failure(longChinese));
        EXPECT_EQ(callout->objectName(), QStringLiteral("failureCallout"));
        EXPECT_EQ(callout->text(), longChinese);
        EXPECT_EQ(callout->icon()->symbol(), QStringLiteral("xmark.octagon.fill"));
        // The height is asked for at the width used for rendering, so the wrapped text has exactly
        // the room the layout wants.
        const int height = callout->layout()->totalHeightForWidth(300);
        const QImage image = KitTest::render(*callout, QSize(300, height));
        EXPECT_GT(callout->textLabel()->height(), 2 * callout->textLabel()->fontMetrics().height());
        // Close to the right edge and beside the text, so the sample shows the tint alone; its
        // alpha is the 8 % being tested.
        const QColor fill = image.pixelColor(image.width() - 4, image.height() / 2);
        EXPECT_NEAR(fill.alphaF(), 0.08, 0.015);
        EXPECT_LT(std::abs(fill.hue() - namedColor(NamedColor::Red).resolve().hue()), 10);
    }
}

TEST(EmptyStateTest, MessageWrapsInCentredLinesOfAtMost320)
{
    EmptyState empty(QStringLiteral("tray"), QStringLiteral("還沒有對話"), longChinese);
    const int height = empty.layout()->totalHeightForWidth(800);
    KitTest::render(empty, QSize(800, height));
    ASSERT_NE(empty.messageLabel(), nullptr);
    // The widget is 800 px wide, so the limit of 320 has to come from the message label itself and
    // not from a lack of room.
    EXPECT_LE(empty.messageLabel()->width(), 320);
    EXPECT_GT(empty.messageLabel()->height(), empty.messageLabel()->fontMetrics().height());
    // Half of 800 is 400; the 2 px allowance covers rounding when the label's width is odd.
    EXPECT_NEAR(empty.messageLabel()->geometry().center().x(), 400, 2);
    EXPECT_EQ(empty.icon()->geometry().top(), 36);
    EmptyState titleOnly(QStringLiteral("tray"), QStringLiteral("還沒有對話"));
    // Without a message no label is created, so callers must expect a null pointer here.
    EXPECT_EQ(titleOnly.messageLabel(), nullptr);
}
