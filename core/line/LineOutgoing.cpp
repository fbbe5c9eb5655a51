/*
 * Builds outgoing messages and turns them into LINE's JSON. The factories text() and flex() store
 * their input unchanged; length limits and quick reply clean-up apply only in json(). payload()
 * decides which messages go out and tells json() which one is last.
 */
#include "core/line/LineOutgoing.h"

#include "core/util/Json.h"
#include "core/util/Text.h"

namespace Ostrel {

LineOutgoing LineOutgoing::text(QString text, QList<QuickReply> quickReplies)
{
    LineOutgoing message;
    message.m_kind = Kind::Text;
    message.m_text = std::move(text);
    message.m_quickReplies = std::move(quickReplies);
    return message;
}

LineOutgoing LineOutgoing::flex(QString altText, QByteArray contents, QList<QuickReply> quickReplies)
{
    LineOutgoing message;
    message.m_kind = Kind::Flex;
    message.m_altText = std::move(altText);
    message.m_contents = std::move(contents);
    message.m_quickReplies = std::move(quickReplies);
    return message;
}

QJsonObject LineOutgoing::json(bool isLast) const
{
    QJsonObject object;
    if (m_kind == Kind::Text) {
        object.insert(QStringLiteral("type"), QStringLiteral("text"));
        // Cut by graphemes, not by QString's UTF-16 units, so an emoji made of several code points
        // is not split.
        object.insert(QStringLiteral("text"), Text::prefixGraphemes(m_text, maxTextGraphemes));
    } else {
        object.insert(QStringLiteral("type"), QStringLiteral("flex"));
        object.insert(QStringLiteral("altText"), Text::prefixGraphemes(m_altText, maxAltTextGraphemes));
        // Contents that are not JSON go out as an empty object; the platform's
        // validation reports it rather than this builder.
        const QJsonDocument document = QJsonDocument::fromJson(m_contents);
        QJsonValue contents = QJsonObject{};
        if (document.isObject())
            contents = document.object();
        else if (document.isArray())
            contents = document.array();
        object.insert(QStringLiteral("contents"), contents);
    }
    if (isLast) {
        // Checked after sanitizing, since a list that had entries may come back empty.
        const QList<QuickReply> buttons = QuickReply::sanitized(m_quickReplies);
        if (!buttons.isEmpty()) {
            QJsonArray items;
            for (const auto &button : buttons)
                items.append(button.lineJson());
            object.insert(QStringLiteral("quickReply"), QJsonObject{{QStringLiteral("items"), items}});
        }
    }
    return object;
}

QJsonArray LineOutgoing::payload(const QList<LineOutgoing> &messages)
{
    QJsonArray array;
    // Of seven messages the first five go out, and the one at index 4 counts as last. Quick
    // replies on the others are dropped, not moved to it.
    const qsizetype count = std::min<qsizetype>(messages.size(), maxMessagesPerRequest);
    for (qsizetype i = 0; i < count; ++i)
        array.append(messages[i].json(i == count - 1));
    return array;
}

QString LineOutgoing::summary() const
{
    // The full stored text, even where json() would shorten it.
    if (m_kind == Kind::Text)
        return m_text;
    return QStringLiteral("〔卡片〕") + m_altText;
}

bool operator==(const LineOutgoing &a, const LineOutgoing &b)
{
    if (a.m_kind != b.m_kind || a.m_quickReplies != b.m_quickReplies)
        return false;
    // Only the fields the kind uses are compared. Flex contents compare as bytes, so the same JSON
    // with other spacing is unequal.
    if (a.m_kind == LineOutgoing::Kind::Text)
        return a.m_text == b.m_text;
    return a.m_altText == b.m_altText && a.m_contents == b.m_contents;
}

} // namespace Ostrel
