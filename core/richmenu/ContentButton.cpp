/*
 * Converts a button to and from its JSON object, with the action nested as an object of its own;
 * the keys in both methods have to stay the same.
 */
#include "core/richmenu/ContentButton.h"

#include "core/util/Json.h"

namespace Ostrel {

QJsonObject ContentButton::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("action"), action.toJson()}};
}

std::optional<ContentButton> ContentButton::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    ContentButton button;
    button.id = reader.string(u"id");
    button.title = reader.string(u"title");
    button.action = reader.record<RichMenuAction>(u"action");
    // One check after the last read covers every field.
    if (!reader.ok())
        return std::nullopt;
    return button;
}

} // namespace Ostrel
