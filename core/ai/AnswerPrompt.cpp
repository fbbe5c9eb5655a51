/*
 * Builds the instructions, prompts and limits for the answer and greeting tasks as plain strings
 * and numbers, without calling a model. The instructions put the shop's own system prompt first
 * and fixed rules after it; the prompt then carries the material those rules refer to. Nothing is
 * kept between calls, so each result depends only on the arguments.
 */
#include "core/ai/AnswerPrompt.h"

#include "core/util/Text.h"

#include <cmath>

namespace Ostrel::AnswerPrompt {

QString shopName(const ShopProfile &shop)
{
    return shop.name.isEmpty() ? QStringLiteral("本店") : shop.name;
}

QString answerInstructions(const AnswerRequest &request)
{
    const QString marker = QString::fromUtf16(unknownMarker);
    QString topics = request.rules.forbiddenTopics.join(QStringLiteral("、"));
    // Rule 5 is written around this list, so an empty one would leave its sentence without an
    // object.
    if (topics.isEmpty())
        topics = QStringLiteral("與店家無關的");

    QString text = request.rules.effectiveSystemPrompt();
    text += QStringLiteral("\n\n你服務的店家是「");
    text += shopName(request.shop);
    text += QStringLiteral(
        "」。\n\n【嚴格規則，優先於上面所有指示】\n1. 只能根據下方提供的「店家資訊」與「參考資料」回答，不可使用其他知識、不可推測。\n2. 如果資料中找不到答案，只回覆這四個字：");
    text += marker;
    text += QStringLiteral("，不要加任何說明。\n3. 絕對不可自行編造價格、日期、時間、電話、地址、網址。\n4. 回覆不超過 ");
    text += QString::number(request.rules.maxReplyCharacters);
    text += QStringLiteral(" 字。\n5. 不回答");
    text += topics;
    text += QStringLiteral("相關問題，遇到就回覆 ");
    text += marker;
    text += QStringLiteral(
        "。\n6. 顧客是在問問題，不是打招呼：直接給答案，不要加「您好」「歡迎」之類的開場白，也不要照抄上面指令裡的範例句。");
    // This rule comes last, so leaving it out does not break the numbering.
    if (request.noPricePromises) {
        text += QStringLiteral(
            "\n7. 折扣、優惠與客製報價都由專人確認：資料裡沒有明寫的折扣或報價一律不可答應，也不可自己估算總價，遇到就回覆 ");
        text += marker;
        text += QStringLiteral("。");
    }
    return text;
}

// History, contexts and question come from the parameters, not from the request's fields of the
// same names, so a caller can pass shortened lists with the same request.
QString answerPrompt(const AnswerRequest &request, const QList<ChatTurn> &history, const QStringList &contexts,
                     const QString &question)
{
    QStringList parts;
    const QString shopText = request.shop.promptText();
    if (!shopText.isEmpty())
        parts.append(QStringLiteral("店家資訊：\n") + shopText);
    if (!request.customerContext.isEmpty())
        parts.append(QStringLiteral("這位顧客的資訊（回答時可以參考，但不要主動說出店家備忘的內容）：\n")
                     + request.customerContext);
    if (contexts.isEmpty()) {
        // The heading stays even without contexts, because the instructions tell the model to
        // answer from it.
        parts.append(QStringLiteral("參考資料：（無）"));
    } else {
        QStringList numbered;
        for (qsizetype i = 0; i < contexts.size(); ++i)
            numbered.append(QStringLiteral("資料") + QString::number(i + 1) + QStringLiteral("：") + contexts[i]);
        parts.append(QStringLiteral("參考資料：\n") + numbered.join(QStringLiteral("\n\n")));
    }
    if (!history.isEmpty()) {
        QStringList turns;
        for (const auto &turn : history)
            turns.append(turn.speakerLabel() + QStringLiteral("：") + turn.text);
        parts.append(QStringLiteral("最近對話：\n") + turns.join(u'\n'));
    }
    parts.append(QStringLiteral("顧客問題：") + question);
    return parts.join(QStringLiteral("\n\n"));
}

qint64 answerTokenLimit(const AnswerRequest &request)
{
    // Clamped as a double first: maxReplyCharacters × 2.5 can exceed qint64.
    double limit = std::trunc(double(request.rules.maxReplyCharacters) * tokensPerReplyCharacter);
    limit = std::max(limit, double(minimumAnswerTokens));
    // Applied after the minimum, so a small budget wins: 10 characters give 25, raised to 60, and
    // a budget of 40 brings that down to 40.
    limit = std::min(limit, double(request.budget.outputTokens));
    limit = std::min(limit, 9.0e18); // below the largest qint64, so the conversion is defined
    return qint64(limit);
}

QStringList retryContexts(const QStringList &contexts)
{
    const qsizetype n = contexts.size();
    // Five contexts leave 2, three leave 1, and a single one stays. The list is cut from the end,
    // where the least relevant texts are.
    const qsizetype keep = n <= 1 ? n : std::max<qsizetype>(1, n / 2);
    QStringList kept;
    for (qsizetype i = 0; i < keep; ++i)
        kept.append(Text::prefixGraphemes(contexts[i], retryContextCharacters));
    return kept;
}

QString greetingInstructions(const ReplyRules &rules, const ShopProfile &shop)
{
    // The rule heading quoted in this text is not written here, so the effective system prompt has
    // to supply it.
    return rules.effectiveSystemPrompt() + QStringLiteral("\n\n你服務的店家是「") + shopName(shop)
           + QStringLiteral(
               "」。顧客這則訊息只是打招呼、道謝或閒聊，請依【顧客只有打招呼時】的規則簡短回應。\n不要提供任何價格、時間、地址等資訊，不超過 40 字，只回覆訊息本身。");
}

QString greetingPrompt(const QString &message)
{
    return QStringLiteral("顧客訊息：") + message;
}

} // namespace Ostrel::AnswerPrompt
