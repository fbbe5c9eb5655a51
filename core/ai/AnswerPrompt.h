#pragma once

// The texts and limits of the free-text tasks: the grounded answer, the greeting
// and the smoke test.

#include "core/ai/AnswerRequest.h"

#include <QString>
#include <QStringList>

namespace Ostrel::AnswerPrompt {

// The reply the model must give when the material lacks the answer.
inline constexpr const char16_t *unknownMarker = u"【轉人工】";

inline constexpr double answerTemperature = 0;
inline constexpr qint64 minimumAnswerTokens = 60;
inline constexpr double tokensPerReplyCharacter = 2.5;
// The retry after a context overflow keeps about half of the contexts, each cut.
inline constexpr int retryContextCharacters = 1500;

inline constexpr double greetingTemperature = 0.4;
inline constexpr qint64 greetingTokens = 80;

inline constexpr const char16_t *smokeInstructions = u"你是台灣店家的客服助理，使用繁體中文，回答不超過 30 字。";
inline constexpr const char16_t *smokePrompt = u"請用一句話跟顧客打招呼。";
inline constexpr double smokeTemperature = 0.3;
inline constexpr qint64 smokeTokens = 80;

// The shop name as the instructions write it: "本店" for an empty name.
QString shopName(const ShopProfile &shop);

QString answerInstructions(const AnswerRequest &request);
QString answerPrompt(const AnswerRequest &request, const QList<ChatTurn> &history, const QStringList &contexts,
                     const QString &question);
// maxReplyCharacters × 2.5, at least 60, at most the budget's output tokens;
// computed in floating point so an extreme setting cannot overflow.
qint64 answerTokenLimit(const AnswerRequest &request);
// The contexts of the retry: the first n/2 (at least one), each at most 1500 characters.
QStringList retryContexts(const QStringList &contexts);

QString greetingInstructions(const ReplyRules &rules, const ShopProfile &shop);
QString greetingPrompt(const QString &message);

} // namespace Ostrel::AnswerPrompt
