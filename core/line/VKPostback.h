#pragma once

// The postback codes that the system's own buttons, menu areas and Flex actions
// carry: short texts beginning "vk:" that LINE returns in postback events.

#include <QString>
#include <QStringView>

#include <optional>

namespace Ostrel {

class VKPostback
{
public:
    enum class Kind {
        Tab,         // "vk:tab:<index>"
        Area,        // "vk:r:<area id>"
        Deck,        // "vk:d:<deck id>"
        ListPage,    // "vk:l:<deck id>:<page>"
        ListItem,    // "vk:li:<deck id>:<index>"
        TabCard,     // "vk:t:<deck id>:<tab>"
        Booking,     // "vk:booking" or "vk:booking:<text>"
        Quote,       // "vk:quote" or "vk:quote:<text>"
        BookingDate, // "vk:bookdate" (the date travels in the event's parameters)
        MyBookings,  // "vk:mybookings"
        Handoff,     // "vk:handoff"
    };

    static constexpr int maxTextGraphemes = 200;

    static VKPostback tab(qint64 index);
    static VKPostback area(QString areaId);
    static VKPostback deck(QString deckId);
    static VKPostback listPage(QString deckId, qint64 page);
    static VKPostback listItem(QString deckId, qint64 index);
    static VKPostback tabCard(QString deckId, qint64 tab);
    static VKPostback booking(QString text = {});
    static VKPostback quote(QString text = {});
    static VKPostback bookingDate();
    static VKPostback myBookings();
    static VKPostback handoff();

    Kind kind() const { return m_kind; }
    // The area or deck identifier (area, deck, listPage, listItem, tabCard).
    const QString &identifier() const { return m_identifier; }
    // The tab index, page or item index (tab, listPage, listItem, tabCard).
    qint64 number() const { return m_number; }
    // The booking or quote text (may be empty).
    const QString &text() const { return m_text; }

    // The data string; booking and quote texts are cut to 200 characters.
    QString data() const;
    // The code a postback's data stands for; absent for any other text.
    static std::optional<VKPostback> parse(QStringView data);

    friend bool operator==(const VKPostback &, const VKPostback &) = default;

private:
    explicit VKPostback(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    QString m_identifier;
    qint64 m_number = 0;
    QString m_text;
};

} // namespace Ostrel
