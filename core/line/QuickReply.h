#pragma once

// One quick-reply button: what the quick-reply settings store, what the message
// processor attaches to answers and what the booking and quote dialogues offer as
// choices. LINE shows quick replies only on the last message of a request and
// limits their number and lengths; `sanitized` applies those limits.

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Ostrel {

struct QuickReply
{
    static constexpr int maxItems = 13;
    static constexpr int maxLabelGraphemes = 20;
    static constexpr int maxTextGraphemes = 300;
    static constexpr int maxDataGraphemes = 300;

    QUuid id;
    QString label{};
    QString text{};
    // Present: a postback button carrying this data (usually a "vk:" code).
    std::optional<QString> postbackData{};

    QuickReply() = default;
    QuickReply(QUuid id, QString label, QString text, std::optional<QString> postbackData = std::nullopt);
    // A button with a new random identifier.
    static QuickReply make(QString label, QString text, std::optional<QString> postbackData = std::nullopt);

    // "id" (upper-case UUID text), "label", "text"; "postbackData" only when present.
    QJsonObject toJson() const;
    // Requires "id" (a UUID text), "label" and "text"; "postbackData" may be missing or null.
    static std::optional<QuickReply> fromJson(const QJsonValue &value);

    // The buttons that may be sent: those whose label and text are not blank
    // (spaces and tabs only), at most 13, each cut to LINE's lengths.
    static QList<QuickReply> sanitized(const QList<QuickReply> &buttons);

    // LINE's quick-reply item: a message action, or a postback action whose
    // displayText is the button's text. Built from the button as it is.
    QJsonObject lineJson() const;

    friend bool operator==(const QuickReply &, const QuickReply &) = default;
};

size_t qHash(const QuickReply &reply, size_t seed = 0) noexcept;

} // namespace Ostrel
