#pragma once

// Everything one grounded answer is written from.

#include "core/ai/ChatTurn.h"
#include "core/ai/TokenBudget.h"
#include "core/settings/ReplyRules.h"
#include "core/settings/ShopProfile.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Ostrel {

struct AnswerRequest
{
    QString question;
    QStringList contexts; // reference texts, most relevant first
    QList<ChatTurn> history; // oldest first
    ShopProfile shop;  // reads `name` and `promptText()`
    ReplyRules rules;  // reads `effectiveSystemPrompt()`, `forbiddenTopics`, `maxReplyCharacters`
    TokenBudget budget;
    QString customerContext; // tags and memo of this customer; empty when none
    bool noPricePromises = false;
};

} // namespace Ostrel
