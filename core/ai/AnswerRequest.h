#pragma once

// Everything one grounded answer is written from. The shop and rules parts carry
// the few fields of the shop profile and the reply rules that the answer reads,
// so the engine does not depend on those settings records.

#include "core/ai/ChatTurn.h"
#include "core/ai/TokenBudget.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Ostrel {

struct AnswerShop
{
    QString name;       // as entered; may be empty
    QString promptText; // the profile's prompt lines; empty when nothing is filled in
};

struct AnswerRules
{
    QString effectiveSystemPrompt;
    QStringList forbiddenTopics; // in the owner's order
    qint64 maxReplyCharacters = 0;
};

struct AnswerRequest
{
    QString question;
    QStringList contexts; // reference texts, most relevant first
    QList<ChatTurn> history; // oldest first
    AnswerShop shop;
    AnswerRules rules;
    TokenBudget budget;
    QString customerContext; // tags and memo of this customer; empty when none
    bool noPricePromises = false;
};

} // namespace Ostrel
