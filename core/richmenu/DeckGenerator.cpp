/*
 * Builds decks in memory from FAQ entries or from booking options. Both functions fill a fresh
 * deck, which keeps the id and time its defaults give it.
 */
#include "core/richmenu/DeckGenerator.h"

#include <algorithm>

namespace Ostrel::DeckGenerator {

ContentDeck fromFAQs(const QList<FAQItem> &faqs, const QString &name)
{
    ContentDeck deck;
    deck.name = name;
    deck.kind = DeckKind::List;
    deck.text = QStringLiteral("點下方數字看答案");
    for (const FAQItem &faq : faqs) {
        // Disabled entries are left out; if none is enabled, the deck comes back without items,
        // which its issues() reports.
        if (!faq.enabled)
            continue;
        ContentItem item;
        item.title = faq.question;
        item.body = faq.answer;
        deck.items.append(std::move(item));
    }
    deck.pageSize = 5;
    deck.keywords = {QStringLiteral("常見問題"), QStringLiteral("FAQ")};
    return deck;
}

std::optional<ContentDeck> fromBookingOptions(const BookingSettings &settings, const QString &name)
{
    // Choice questions without options are passed over, so a later one that has some can still
    // supply the cards.
    const auto field = std::find_if(settings.fields.begin(), settings.fields.end(), [](const BookingField &f) {
        return f.kind == BookingField::Kind::Choice && !f.options.isEmpty();
    });
    if (field == settings.fields.end())
        return std::nullopt;

    ContentDeck deck;
    deck.name = name;
    deck.kind = DeckKind::Carousel;
    // mid() stops at the end of a shorter list, so 3 options give 3 cards and 20 give 12.
    for (const QString &option : field->options.mid(0, ContentDeck::maxCarouselCards)) {
        ContentButton button;
        button.title = QStringLiteral("立即預約");
        button.action.kind = RichMenuActionKind::Booking;
        button.action.text = option;
        ContentItem card;
        card.title = option;
        card.buttons = {button};
        deck.items.append(std::move(card));
    }
    deck.pageSize = 5;
    deck.keywords = {name};
    return deck;
}

} // namespace Ostrel::DeckGenerator
