/*
 * Turns a configured action into the JSON object LINE expects, or into nothing when there is
 * nothing to do. The label is settled first, then a switch on the kind picks the object's shape.
 * Message kinds carry their text directly, while most others carry a postback string built by
 * VKPostback, so that a later tap can be told apart by its data. The small helpers build the two
 * shapes that several kinds share.
 */
#include "core/line/LineActionJSON.h"

#include "core/line/VKPostback.h"
#include "core/util/Text.h"

#include <QDate>

namespace Ostrel::LineActionJSON {

namespace {

QJsonObject postback(const QString &label, const QString &data)
{
    return {{QStringLiteral("type"), QStringLiteral("postback")}, {QStringLiteral("label"), label}, {QStringLiteral("data"), data}};
}

// Builds on the two-argument form, which leaves displayText out altogether rather than sending it
// empty.
QJsonObject postback(const QString &label, const QString &data, const QString &displayText)
{
    QJsonObject object = postback(label, data);
    object.insert(QStringLiteral("displayText"), displayText);
    return object;
}

QJsonObject message(const QString &label, const QString &text)
{
    // The cut counts graphemes, not UTF-16 units, so a joined emoji at the limit is kept or
    // dropped whole.
    return {{QStringLiteral("type"), QStringLiteral("message")},
            {QStringLiteral("label"), label},
            {QStringLiteral("text"), Text::prefixGraphemes(text, maxMessageGraphemes)}};
}

} // namespace

std::optional<QJsonObject> action(const RichMenuAction &action, const QString &givenLabel,
                                  const std::optional<QString> &areaId, const AliasForTab &aliasForTab)
{
    // The qualified name is needed: the local variable being declared here already hides the
    // function of the same name.
    const QString label = Text::prefixGraphemes(givenLabel.isEmpty() ? Ostrel::label(action.kind) : givenLabel, maxLabelGraphemes);
    switch (action.kind) {
    case RichMenuActionKind::Message:
    case RichMenuActionKind::PassThrough:
        return message(label, action.text);
    case RichMenuActionKind::Reply: {
        // "vk:r:" (an area code without identifier) is what parse rejects: a reply
        // with neither area nor deck answers nothing.
        QString data = QStringLiteral("vk:r:");
        // The area wins over the deck: with both an area identifier and a deck identifier, only
        // the area goes into the data.
        if (areaId)
            data = VKPostback::area(*areaId).data();
        else if (!action.deckId.isEmpty())
            data = VKPostback::deck(action.deckId).data();
        return postback(label, data);
    }
    case RichMenuActionKind::Uri:
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("uri")},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("uri"), Text::trimmedSpaces(action.url)}};
    case RichMenuActionKind::Booking:
        // The text is optional: "cut" shows "我要預約 cut", an empty one shows "我要預約" without a
        // trailing space.
        return postback(label, VKPostback::booking(action.text).data(),
                        action.text.isEmpty() ? QStringLiteral("我要預約") : QStringLiteral("我要預約 ") + action.text);
    case RichMenuActionKind::BookingDate:
        // The earliest date is fixed when the object is built and doesn't move forward in an
        // object kept for later days.
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("datetimepicker")},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("data"), VKPostback::bookingDate().data()},
                           {QStringLiteral("mode"), QStringLiteral("date")},
                           // Western digits and the Gregorian calendar whatever the user's locale.
                           {QStringLiteral("min"), QDate::currentDate().toString(u"yyyy-MM-dd")}};
    case RichMenuActionKind::MyBookings:
        return postback(label, VKPostback::myBookings().data(), QStringLiteral("我的預約"));
    case RichMenuActionKind::Quote:
        return postback(label, VKPostback::quote(action.text).data(),
                        action.text.isEmpty() ? QStringLiteral("我要詢價") : QStringLiteral("我要詢價 ") + action.text);
    case RichMenuActionKind::Handoff:
        return postback(label, VKPostback::handoff().data(), QStringLiteral("找真人"));
    case RichMenuActionKind::SwitchTab:
        // Calling an empty std::function throws, so this test must come before the alias is asked
        // for.
        if (!aliasForTab)
            return std::nullopt;
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("richmenuswitch")},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("richMenuAliasId"), aliasForTab(action.tabIndex)},
                           {QStringLiteral("data"), VKPostback::tab(action.tabIndex).data()}};
    case RichMenuActionKind::None:
        return std::nullopt;
    }
    // Each case above returns, so only a kind without a case gets here.
    return std::nullopt;
}

} // namespace Ostrel::LineActionJSON
