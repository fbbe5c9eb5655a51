#pragma once

// One turn of conversation history given to the model. The role "user" marks the
// customer; any other role is the shop's side.

#include <QString>

namespace Ostrel {

struct ChatTurn
{
    QString role;
    QString text;

    // The label the prompts give the speaker: "顧客" for exactly "user", else "客服".
    QString speakerLabel() const;

    friend bool operator==(const ChatTurn &, const ChatTurn &) = default;
};

inline QString ChatTurn::speakerLabel() const
{
    return role == QStringLiteral("user") ? QStringLiteral("顧客") : QStringLiteral("客服");
}

} // namespace Ostrel
