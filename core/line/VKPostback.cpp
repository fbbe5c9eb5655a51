/*
 * Converts between typed postback values and their "vk:" strings. The named constructors fill only
 * the fields their kind uses and leave the others at their defaults, which keeps the defaulted
 * comparison meaningful. `data` writes the string, and `parse` splits one and rebuilds the value
 * through the same constructors. The two must change together, since buttons already sent come
 * back with the strings they were given. Identifiers must contain no colon, because `parse` ends
 * them at the next one.
 */
#include "core/line/VKPostback.h"

#include "core/util/Text.h"

namespace Ostrel {

namespace {

const QString prefix = QStringLiteral("vk:");

// An optional sign and digits only, within the signed 64-bit range.
std::optional<qint64> decimal(QStringView text)
{
    // The sign is set aside only for the digit check. A lone "-" leaves nothing and is refused
    // below.
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.sliced(1);
    if (digits.isEmpty())
        return std::nullopt;
    // Checked by hand because `toLongLong` also accepts surrounding white space, so " 7" would
    // otherwise pass.
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // A minus has to stay in the converted text or "-5" would become 5; "+5" is converted as "5".
    const qint64 value = (text.startsWith(u'+') ? digits : text).toLongLong(&ok);
    // Digits alone can still be out of range: 9223372036854775808 fails here.
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// The index is taken unchecked, and `parse` turns "vk:tab:-3" into -3. Whoever uses `number()` to
// index a list must check its range first.
VKPostback VKPostback::tab(qint64 index)
{
    VKPostback p(Kind::Tab);
    p.m_number = index;
    return p;
}

VKPostback VKPostback::area(QString areaId)
{
    VKPostback p(Kind::Area);
    p.m_identifier = std::move(areaId);
    return p;
}

VKPostback VKPostback::deck(QString deckId)
{
    VKPostback p(Kind::Deck);
    p.m_identifier = std::move(deckId);
    return p;
}

VKPostback VKPostback::listPage(QString deckId, qint64 page)
{
    VKPostback p(Kind::ListPage);
    p.m_identifier = std::move(deckId);
    p.m_number = page;
    return p;
}

VKPostback VKPostback::listItem(QString deckId, qint64 index)
{
    VKPostback p(Kind::ListItem);
    p.m_identifier = std::move(deckId);
    p.m_number = index;
    return p;
}

VKPostback VKPostback::tabCard(QString deckId, qint64 tab)
{
    VKPostback p(Kind::TabCard);
    p.m_identifier = std::move(deckId);
    p.m_number = tab;
    return p;
}

// The text is stored whole and cut only by `data`. Two values that differ after the limit are
// therefore unequal although they produce the same string.
VKPostback VKPostback::booking(QString text)
{
    VKPostback p(Kind::Booking);
    p.m_text = std::move(text);
    return p;
}

VKPostback VKPostback::quote(QString text)
{
    VKPostback p(Kind::Quote);
    p.m_text = std::move(text);
    return p;
}

VKPostback VKPostback::bookingDate()
{
    return VKPostback(Kind::BookingDate);
}

VKPostback VKPostback::myBookings()
{
    return VKPostback(Kind::MyBookings);
}

VKPostback VKPostback::handoff()
{
    return VKPostback(Kind::Handoff);
}

QString VKPostback::data() const
{
    const QString number = QString::number(m_number);
    switch (m_kind) {
    case Kind::Tab:
        return QStringLiteral("vk:tab:") + number;
    case Kind::Area:
        return QStringLiteral("vk:r:") + m_identifier;
    case Kind::Deck:
        return QStringLiteral("vk:d:") + m_identifier;
    case Kind::ListPage:
        return QStringLiteral("vk:l:") + m_identifier + u':' + number;
    case Kind::ListItem:
        return QStringLiteral("vk:li:") + m_identifier + u':' + number;
    case Kind::TabCard:
        return QStringLiteral("vk:t:") + m_identifier + u':' + number;
    case Kind::Booking:
        // An empty text drops the colon as well; `parse` reads "vk:booking" and "vk:booking:" as
        // the same value.
        return m_text.isEmpty() ? QStringLiteral("vk:booking")
                                : QStringLiteral("vk:booking:") + Text::prefixGraphemes(m_text, maxTextGraphemes);
    case Kind::Quote:
        return m_text.isEmpty() ? QStringLiteral("vk:quote")
                                : QStringLiteral("vk:quote:") + Text::prefixGraphemes(m_text, maxTextGraphemes);
    case Kind::BookingDate:
        return QStringLiteral("vk:bookdate");
    case Kind::MyBookings:
        return QStringLiteral("vk:mybookings");
    case Kind::Handoff:
        return QStringLiteral("vk:handoff");
    }
    return {};
}

std::optional<VKPostback> VKPostback::parse(QStringView data)
{
    // The prefix check guarantees a first colon, so the kind piece is set below, though it may be
    // empty.
    if (!data.startsWith(prefix))
        return std::nullopt;
    // At most three splits: prefix, kind word, first argument, remainder (which
    // keeps any further colons). A missing piece is empty.
    QStringView pieces[4];
    int count = 0;
    QStringView rest = data;
    while (count < 3) {
        const qsizetype colon = rest.indexOf(u':');
        if (colon < 0)
            break;
        pieces[count++] = rest.first(colon);
        rest = rest.sliced(colon + 1);
    }
    // The loop stops at three pieces, so this last one fits the array. "vk:l:d7:2" gives "vk",
    // "l", "d7" and "2" with count 4; "vk:booking" stops at count 2.
    pieces[count++] = rest;
    const QStringView kind = pieces[1];
    const QStringView first = pieces[2];
    const QStringView remainder = pieces[3];

    // Anything after the number is ignored: "vk:tab:2:x" is tab 2.
    if (kind == u"tab") {
        if (const auto n = decimal(first))
            return tab(*n);
        return std::nullopt;
    }
    if (kind == u"r")
        return first.isEmpty() ? std::nullopt : std::optional(area(first.toString()));
    if (kind == u"d")
        return first.isEmpty() ? std::nullopt : std::optional(deck(first.toString()));
    // The number is the whole remainder, so a missing or non-numeric one refuses the code:
    // "vk:l:d7" and "vk:l:d7:2:x" are both absent.
    if (kind == u"l" || kind == u"li" || kind == u"t") {
        const auto n = decimal(remainder);
        if (!n)
            return std::nullopt;
        if (kind == u"l")
            return listPage(first.toString(), *n);
        if (kind == u"li")
            return listItem(first.toString(), *n);
        return tabCard(first.toString(), *n);
    }
    if (kind == u"booking" || kind == u"quote") {
        // Everything after "vk:<kind>:", colons included and uncut.
        const qsizetype textStart = prefix.size() + kind.size() + 1;
        // A count of 3 means a colon follows the kind word, so the start lies within the data. For
        // "vk:quote:a:b" it is 3 + 5 + 1 = 9, giving "a:b". With "vk:booking" the start would be
        // 11 in a text of 10, which must not be sliced.
        const QString text = count >= 3 ? data.sliced(textStart).toString() : QString();
        return kind == u"booking" ? booking(text) : quote(text);
    }
    if (kind == u"bookdate")
        return bookingDate();
    if (kind == u"mybookings")
        return myBookings();
    if (kind == u"handoff")
        return handoff();
    return std::nullopt;
}

} // namespace Ostrel
