#pragma once

// One outgoing message: a text or a Flex message, each with its own quick replies.
// The platform shows quick replies only on the last message of a request, so
// `payload` decides where they go.

#include "core/line/QuickReply.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace Ostrel {

class LineOutgoing
{
public:
    enum class Kind { Text, Flex };

    static constexpr int maxTextGraphemes = 5000;
    static constexpr int maxAltTextGraphemes = 400;
    static constexpr int maxMessagesPerRequest = 5;

    LineOutgoing() = default;
    static LineOutgoing text(QString text, QList<QuickReply> quickReplies = {});
    // `contents` is the serialized JSON of a Flex bubble or carousel.
    static LineOutgoing flex(QString altText, QByteArray contents, QList<QuickReply> quickReplies = {});

    Kind kind() const { return m_kind; }
    bool isText() const { return m_kind == Kind::Text; }
    bool isFlex() const { return m_kind == Kind::Flex; }
    const QString &textValue() const { return m_text; }   // text messages
    const QString &altText() const { return m_altText; }  // Flex messages
    const QByteArray &contents() const { return m_contents; } // Flex messages
    const QList<QuickReply> &quickReplies() const { return m_quickReplies; }

    // LINE's message object; only the last message of a request (`isLast`) may
    // carry quick replies, and never an empty "quickReply".
    QJsonObject json(bool isLast) const;
    // The "messages" array of a request: the first five messages, quick replies on
    // the last of them only.
    static QJsonArray payload(const QList<LineOutgoing> &messages);
    // One line for records and logs: the text, or "〔卡片〕" and the alternative text.
    QString summary() const;

    friend bool operator==(const LineOutgoing &a, const LineOutgoing &b);

private:
    Kind m_kind = Kind::Text;
    QString m_text;
    QString m_altText;
    QByteArray m_contents;
    QList<QuickReply> m_quickReplies;
};

} // namespace Ostrel
