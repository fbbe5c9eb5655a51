#pragma once

// Everything that shapes an answer of one account: the standing instructions and
// tone, the topics not to answer, the words that hand a conversation to staff, the
// fixed messages sent instead of a model answer, complaint handling, the off-hours
// window, the longest reply, the silence after a human takes over and the AI
// disclosure. Several messages hold "{關鍵字}", the account's first hand-off
// keyword, which `render` fills in before a text is sent or shown.

#include "core/settings/ComplaintAction.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel {

struct ReplyRules
{
    // The defaults that the settings page's restore buttons put back. Functions,
    // not constants, so that a record made during static initialisation is sound.
    static QString defaultSystemPrompt();
    static constexpr double defaultComplaintConfidence = 0.8;
    static QString defaultComplaintExclusions();

    QString systemPrompt = defaultSystemPrompt();
    QString tone = QStringLiteral("親切、簡潔、專業，使用繁體中文，稱呼對方「您」。");
    QStringList forbiddenTopics{QStringLiteral("醫療建議"), QStringLiteral("法律意見"), QStringLiteral("競品比較"),
                                QStringLiteral("投資理財")};
    QStringList handoffKeywords{QStringLiteral("專人"), QStringLiteral("真人"), QStringLiteral("客服人員"),
                                QStringLiteral("投訴"), QStringLiteral("客訴")};
    QString welcomeMessage = QStringLiteral("感謝您加入好友！有任何問題都可以直接留言，我會盡快為您解答。");
    QString handoffMessage = QStringLiteral("已為您通知專人，稍後會由專人為您回覆，請稍候。");
    QString noAnswerMessage = QStringLiteral("不好意思，目前的資料中沒有這項資訊 🙏\n"
                                             "如需專人協助，請輸入「{關鍵字}」，我們會盡快為您回覆。");
    QString forbiddenMessage = QStringLiteral("這個問題不在我能回答的範圍內，需要為您轉接專人嗎？\n"
                                              "需要的話請回覆「要」，或直接輸入「{關鍵字}」。");
    QString declineMessage = QStringLiteral("好的 😊 如果還有其他問題，歡迎隨時詢問。");
    // Minutes after a hand-off offer during which "要" still accepts it.
    int handoffOfferMinutes = 10;
    ComplaintAction complaintAction = ComplaintAction::Handoff;
    // The classifier confidence a complaint must reach; higher is stricter.
    double complaintConfidence = defaultComplaintConfidence;
    // Situations that are not complaints, one per line, added to the classifier's
    // instructions.
    QString complaintExclusions = defaultComplaintExclusions();
    QString complaintOfferMessage = QStringLiteral("很抱歉造成您的困擾 🙏 需要為您轉接專人處理嗎？\n"
                                                   "需要的話請回覆「要」，或直接輸入「{關鍵字}」。");
    // The greeting used while the language model is unavailable.
    QString greetingMessage = QStringLiteral("您好！請問有什麼可以幫您的嗎？");
    // Used instead of `handoffMessage` inside the off-hours window; empty: never.
    QString offHoursMessage{};
    int offHoursStart = 22;
    int offHoursEnd = 9;
    int maxReplyCharacters = 150;
    // Silence towards a customer after a hand-off or a reply by hand.
    int humanModeMinutes = 30;
    QString aiDisclosure = QStringLiteral("（本帳號使用 AI 自動回覆，如需專人服務請輸入「{關鍵字}」）");

    // The trimmed system prompt; when that is blank, a one-line prompt built
    // from the tone (untrimmed).
    QString effectiveSystemPrompt() const;
    // The first keyword that is not blank (spaces and tabs), as stored; "專人"
    // when there is none.
    QString primaryHandoffKeyword() const;
    // The text with every "{關鍵字}" replaced by the primary hand-off keyword.
    QString render(const QString &text) const;

    // Every key is required; "complaintAction" must be one of its string values.
    QJsonObject toJson() const;
    static std::optional<ReplyRules> fromJson(const QJsonValue &value);

    friend bool operator==(const ReplyRules &, const ReplyRules &) = default;
};

} // namespace Ostrel
