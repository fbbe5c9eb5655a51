/*
 * Checks the two ways of generating a content deck: a paged list from FAQ entries and a carousel
 * from the options of a booking form. Each test builds its input with the small helpers, generates
 * a deck and looks at its fields, and also runs deck.issues() to see that a generated deck is
 * ready to use. The last test compares identifiers across repeated calls.
 */
#include "core/richmenu/DeckGenerator.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

FAQItem faq(const QString &question, const QString &answer, bool enabled)
{
    FAQItem item;
    item.question = question;
    item.answer = answer;
    item.enabled = enabled;
    return item;
}

// Without options, a Choice field is one with nothing to choose from, the case the generator has
// to step over.
BookingField field(BookingField::Kind kind, const QStringList &options = {})
{
    BookingField f;
    f.kind = kind;
    f.options = options;
    return f;
}

TEST(DeckGenerator, FromFAQsKeepsTheEnabledInOrder)
{
    // The disabled entry sits between two enabled ones, so the result shows both that it is
    // dropped and that the others keep their order.
    const ContentDeck deck = DeckGenerator::fromFAQs({faq(QStringLiteral("營業時間？"), QStringLiteral("十點到九點"), true),
                                                      faq(QStringLiteral("停車？"), QStringLiteral("沒有"), false),
                                                      faq(QStringLiteral("可刷卡？"), QStringLiteral("可以"), true)},
                                                     QStringLiteral("常見問題"));
    EXPECT_EQ(deck.name, QStringLiteral("常見問題"));
    EXPECT_EQ(deck.kind, DeckKind::List);
    EXPECT_EQ(deck.text, QStringLiteral("點下方數字看答案"));
    EXPECT_EQ(deck.pageSize, 5);
    EXPECT_EQ(deck.keywords, (QStringList{QStringLiteral("常見問題"), QStringLiteral("FAQ")}));
    EXPECT_TRUE(deck.accentHex.isEmpty());
    // Has to stop the test on failure, because the lines below index into the items.
    ASSERT_EQ(deck.items.size(), 2);
    EXPECT_EQ(deck.items[0].title, QStringLiteral("營業時間？"));
    EXPECT_EQ(deck.items[0].body, QStringLiteral("十點到九點"));
    EXPECT_EQ(deck.items[1].title, QStringLiteral("可刷卡？"));
    EXPECT_EQ(deck.items[1].body, QStringLiteral("可以"));
    for (const ContentItem &item : deck.items)
        EXPECT_TRUE(item.tag.isEmpty() && item.imageURL.isEmpty() && item.buttons.isEmpty());
    EXPECT_TRUE(deck.issues().isEmpty());

    // No entries still give a complete deck with its opening text and keywords; that it has
    // nothing to show comes out through issues(), not as a missing result.
    const ContentDeck empty = DeckGenerator::fromFAQs({}, QStringLiteral("常見問題"));
    EXPECT_TRUE(empty.items.isEmpty());
    EXPECT_EQ(empty.text, QStringLiteral("點下方數字看答案"));
    EXPECT_EQ(empty.keywords.size(), 2);
    EXPECT_EQ(empty.issues(), QStringList{QStringLiteral("至少要有一個項目")});
}

TEST(DeckGenerator, FromBookingOptionsTakesTheFirstChoiceWithOptions)
{
    // Three more than the twelve cards a carousel may have, so the generator must cut the list for
    // issues() to stay empty.
    QStringList fifteen;
    for (int i = 1; i <= 15; ++i)
        fifteen.append(QStringLiteral("服務%1").arg(i));
    BookingSettings settings;
    // Booking being switched off does not keep the deck from being made.
    settings.enabled = false;
    // Neither the text field nor the choice without options may be taken. The last field has
    // options too, so picking the last match instead of the first would give a single card, 另一題.
    settings.fields = {field(BookingField::Kind::Text), field(BookingField::Kind::Choice), field(BookingField::Kind::Choice, fifteen),
                       field(BookingField::Kind::Choice, {QStringLiteral("另一題")})};
    const auto deck = DeckGenerator::fromBookingOptions(settings, QStringLiteral("服務項目"));
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->kind, DeckKind::Carousel);
    EXPECT_EQ(deck->name, QStringLiteral("服務項目"));
    EXPECT_TRUE(deck->text.isEmpty());
    EXPECT_EQ(deck->pageSize, 5);
    EXPECT_EQ(deck->keywords, QStringList{QStringLiteral("服務項目")});
    ASSERT_EQ(deck->items.size(), 12);
    for (int i = 0; i < 12; ++i) {
        const ContentItem &card = deck->items[i];
        EXPECT_EQ(card.title, fifteen[i]);
        EXPECT_TRUE(card.body.isEmpty() && card.tag.isEmpty() && card.imageURL.isEmpty());
        ASSERT_EQ(card.buttons.size(), 1);
        EXPECT_EQ(card.buttons[0].title, QStringLiteral("立即預約"));
        // The option is carried in the action's text as well as in the card's title, so a tap
        // tells which service was meant.
        EXPECT_EQ(card.buttons[0].action, (RichMenuAction{RichMenuActionKind::Booking, fifteen[i], QString(), QString(), 0}));
    }
    EXPECT_TRUE(deck->issues().isEmpty());

    const auto spaced = DeckGenerator::fromBookingOptions(settings, QStringLiteral(" 服務 "));
    // The keyword keeps its outer spaces; ContentDeck::matches trims keywords when it compares, so
    // the deck still answers to 服務.
    EXPECT_EQ(spaced->keywords, QStringList{QStringLiteral(" 服務 ")}) << "the name as given";

    BookingSettings noChoice;
    noChoice.fields = {field(BookingField::Kind::Text), field(BookingField::Kind::Date)};
    EXPECT_EQ(DeckGenerator::fromBookingOptions(noChoice, QStringLiteral("服務項目")), std::nullopt);
    // Choice fields that are all empty count the same as having none: no deck at all, rather than
    // one without cards.
    BookingSettings emptyChoices;
    emptyChoices.fields = {field(BookingField::Kind::Choice), field(BookingField::Kind::Choice)};
    EXPECT_EQ(DeckGenerator::fromBookingOptions(emptyChoices, QStringLiteral("服務項目")), std::nullopt);
}

TEST(DeckGenerator, EveryCallMakesNewIdentifiers)
{
    BookingSettings settings;
    settings.fields = {field(BookingField::Kind::Choice, {QStringLiteral("剪髮"), QStringLiteral("染髮")})};
    const QList<FAQItem> faqs{faq(QStringLiteral("問"), QStringLiteral("答"), true)};
    QSet<QString> ids;
    // Counts identifiers as they are visited while the set drops repeats, so the two totals agree
    // only if no id occurs twice. Each call gives 2 from the list (deck and item) and 5 from the
    // cards (deck, two items, two buttons), 14 over both calls.
    int count = 0;
    for (int call = 0; call < 2; ++call) {
        const ContentDeck list = DeckGenerator::fromFAQs(faqs, QStringLiteral("常見問題"));
        // Dereferenced directly, which relies on the settings above holding a choice with options.
        const ContentDeck cards = *DeckGenerator::fromBookingOptions(settings, QStringLiteral("服務項目"));
        for (const ContentDeck *deck : {&list, &cards}) {
            ids.insert(deck->id);
            ++count;
            for (const ContentItem &item : deck->items) {
                ids.insert(item.id);
                ++count;
                for (const ContentButton &button : item.buttons) {
                    ids.insert(button.id);
                    ++count;
                }
            }
        }
    }
    EXPECT_EQ(ids.size(), count);
}

} // namespace
