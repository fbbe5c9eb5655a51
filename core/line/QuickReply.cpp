/*
 * Creates quick reply buttons under fresh ids, cuts lists of them down to the allowed count and
 * lengths, and writes them in two JSON shapes. toJson() and fromJson() form a round trip that
 * keeps the id, while lineJson() leaves it out and builds the action object for LINE. lineJson()
 * shortens nothing, so the limits hold only for buttons that went through sanitized().
 */
#include "core/line/QuickReply.h"

#include "core/util/Json.h"
#include "core/util/Text.h"

namespace Ostrel {

QuickReply::QuickReply(QUuid id, QString label, QString text, std::optional<QString> postbackData)
    : id(id), label(std::move(label)), text(std::move(text)), postbackData(std::move(postbackData))
{
}

QuickReply QuickReply::make(QString label, QString text, std::optional<QString> postbackData)
{
    return QuickReply(QUuid::createUuid(), std::move(label), std::move(text), std::move(postbackData));
}

QJsonObject QuickReply::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("label"), label},
        {QStringLiteral("text"), text},
    };
    Json::insertOptional(object, QStringLiteral("postbackData"), postbackData);
    return object;
}

std::optional<QuickReply> QuickReply::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    const QString idText = r.string(u"id");
    QuickReply reply;
    reply.id = QUuid::fromString(idText);
    reply.label = r.string(u"label");
    reply.text = r.string(u"text");
    reply.postbackData = r.optString(u"postbackData");
    // QUuid also parses the form in braces, which has 38 characters; the length admits only the
    // bare form of 32 digits and 4 hyphens. The null id is refused too.
    if (!r.ok() || idText.size() != 36 || reply.id.isNull())
        return std::nullopt;
    return reply;
}

QList<QuickReply> QuickReply::sanitized(const QList<QuickReply> &buttons)
{
    QList<QuickReply> kept;
    for (const auto &button : buttons) {
        // Counts the buttons kept, not those seen, so a skipped blank button does not use up a
        // place.
        if (kept.size() == maxItems)
            break;
        // Line breaks are not blank here: a label of one line feed is kept.
        if (Text::trimmedSpaces(button.label).isEmpty() || Text::trimmedSpaces(button.text).isEmpty())
            continue;
        // Trimming served only the blank test: the kept texts retain their outer spaces, and the
        // button retains its id.
        QuickReply cut(button.id, Text::prefixGraphemes(button.label, maxLabelGraphemes),
                       Text::prefixGraphemes(button.text, maxTextGraphemes));
        if (button.postbackData)
            cut.postbackData = Text::prefixGraphemes(*button.postbackData, maxDataGraphemes);
        kept.append(std::move(cut));
    }
    return kept;
}

QJsonObject QuickReply::lineJson() const
{
    QJsonObject action;
    // Presence decides, not content: an empty postbackData still makes a postback, with text shown
    // as displayText.
    if (postbackData) {
        action = QJsonObject{
            {QStringLiteral("type"), QStringLiteral("postback")},
            {QStringLiteral("label"), label},
            {QStringLiteral("data"), *postbackData},
            {QStringLiteral("displayText"), text},
        };
    } else {
        action = QJsonObject{
            {QStringLiteral("type"), QStringLiteral("message")},
            {QStringLiteral("label"), label},
            {QStringLiteral("text"), text},
        };
    }
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("action")}, {QStringLiteral("action"), action}};
}

size_t qHash(const QuickReply &reply, size_t seed) noexcept
{
    // The flag tells an absent postback from an empty one.
    return qHashMulti(seed, reply.id, reply.label, reply.text, reply.postbackData.has_value(),
                      reply.postbackData.value_or(QString()));
}

} // namespace Ostrel
