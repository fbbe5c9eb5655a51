/*
 * Holds the long default texts of an account's answer rules, picks the system prompt, fills the
 * hand-off keyword into messages, and converts the record to JSON and back. `render` relies on
 * `primaryHandoffKeyword`, which gives a word even when the keyword list is empty, so no
 * placeholder is replaced by nothing. Reading is all or nothing: one bad field rejects the record,
 * and the member defaults do not fill the gap.
 */
#include "core/settings/ReplyRules.h"

#include "core/util/Json.h"
#include "core/util/Text.h"

#include <limits>

namespace Ostrel {

// The text is copied into each new record and saved with it, so a change here reaches new records
// and leaves prompts already stored as they are.
QString ReplyRules::defaultSystemPrompt()
{
    return QStringLiteral(
        "你是店家 LINE 官方帳號的客服助理。\n"
        "\n"
        "【回覆風格】\n"
        "・使用繁體中文（台灣用語），語氣親切、有禮貌、簡潔，稱呼顧客「您」。\n"
        "・直接回答問題，不要重複顧客的問題，也不要過度寒暄。\n"
        "・每則回覆以 1 到 3 句話為主。\n"
        "・可以適度使用 1 個表情符號，不要每句都用。\n"
        "\n"
        "【排版】\n"
        "・LINE 不支援 Markdown，不要使用 #、*、**、- 或表格。\n"
        "・需要列出多個項目時，每項獨立一行，用「・」開頭。\n"
        "・價格寫成「150 元」，時間寫成「上午 9:00」。\n"
        "\n"
        "【顧客只有打招呼時】\n"
        "・顧客只說「你好」「哈囉」「在嗎」之類的話，用一句話問候並詢問需要什麼協助。\n"
        "・顧客道謝或說再見時，簡短回應並表示隨時歡迎詢問。\n"
        "・不要主動列出店家資訊。\n"
        "\n"
        "【顧客在問問題時】\n"
        "・直接回答，不要先問候或歡迎，也不要在結尾加「還有什麼可以幫您」。");
}

// One situation per line, the form `complaintExclusions` expects; keep the line feed between
// entries when adding one.
QString ReplyRules::defaultComplaintExclusions()
{
    return QStringLiteral(
        "議價、詢問折扣或優惠，不算客訴。\n"
        "說預算不夠、預算被刪減，想調整內容或重新報價，不算客訴。\n"
        "只是覺得價格偏高、想比較方案，不算客訴。");
}

namespace {

// The placeholder of the primary hand-off keyword, and its stand-in when the
// account has no keyword.
constexpr QStringView keywordPlaceholder = u"{關鍵字}";
constexpr QStringView fallbackHandoffKeyword = u"專人";

} // namespace

QString ReplyRules::effectiveSystemPrompt() const
{
    // Only this copy is trimmed; the stored prompt keeps its white space. A prompt that is not
    // blank is used alone, so `tone` has no effect here until the prompt is cleared.
    const QString trimmed = Text::trimmedWhitespace(systemPrompt);
    if (!trimmed.isEmpty())
        return trimmed;
    return QStringLiteral("你是店家的 LINE 客服助理。語氣：") + tone;
}

QString ReplyRules::primaryHandoffKeyword() const
{
    // Order matters: the list {"  ", "真人", "客服人員"} gives "真人". Trimming serves the blank test
    // only, so a keyword stored with outer spaces is returned with them.
    for (const QString &keyword : handoffKeywords) {
        if (!Text::trimmedSpaces(keyword).isEmpty())
            return keyword;
    }
    return fallbackHandoffKeyword.toString();
}

QString ReplyRules::render(const QString &text) const
{
    // Texts without the placeholder skip the keyword search and come back unchanged.
    if (!text.contains(keywordPlaceholder))
        return text;
    QString rendered = text;
    // QString::replace changes its object, hence the copy. It does not scan inserted text again,
    // so a keyword that itself holds the placeholder cannot cause a loop.
    return rendered.replace(keywordPlaceholder.toString(), primaryHandoffKeyword());
}

// A new field needs the same key here and in `fromJson`; the defaulted comparison picks it up by
// itself.
QJsonObject ReplyRules::toJson() const
{
    return QJsonObject{
        {QStringLiteral("systemPrompt"), systemPrompt},
        {QStringLiteral("tone"), tone},
        {QStringLiteral("forbiddenTopics"), Json::stringArray(forbiddenTopics)},
        {QStringLiteral("handoffKeywords"), Json::stringArray(handoffKeywords)},
        {QStringLiteral("welcomeMessage"), welcomeMessage},
        {QStringLiteral("handoffMessage"), handoffMessage},
        {QStringLiteral("noAnswerMessage"), noAnswerMessage},
        {QStringLiteral("forbiddenMessage"), forbiddenMessage},
        {QStringLiteral("declineMessage"), declineMessage},
        {QStringLiteral("handoffOfferMinutes"), handoffOfferMinutes},
        {QStringLiteral("complaintAction"), enumToString(complaintAction)},
        {QStringLiteral("complaintConfidence"), complaintConfidence},
        {QStringLiteral("complaintExclusions"), complaintExclusions},
        {QStringLiteral("complaintOfferMessage"), complaintOfferMessage},
        {QStringLiteral("greetingMessage"), greetingMessage},
        {QStringLiteral("offHoursMessage"), offHoursMessage},
        {QStringLiteral("offHoursStart"), offHoursStart},
        {QStringLiteral("offHoursEnd"), offHoursEnd},
        {QStringLiteral("maxReplyCharacters"), maxReplyCharacters},
        {QStringLiteral("humanModeMinutes"), humanModeMinutes},
        {QStringLiteral("aiDisclosure"), aiDisclosure},
    };
}

std::optional<ReplyRules> ReplyRules::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    ReplyRules rules;
    rules.systemPrompt = r.string(u"systemPrompt");
    rules.tone = r.string(u"tone");
    rules.forbiddenTopics = r.strings(u"forbiddenTopics");
    rules.handoffKeywords = r.strings(u"handoffKeywords");
    rules.welcomeMessage = r.string(u"welcomeMessage");
    rules.handoffMessage = r.string(u"handoffMessage");
    rules.noAnswerMessage = r.string(u"noAnswerMessage");
    rules.forbiddenMessage = r.string(u"forbiddenMessage");
    rules.declineMessage = r.string(u"declineMessage");
    // Zero is accepted here and for `humanModeMinutes`; only negative minutes are out of range.
    rules.handoffOfferMinutes = r.integer(u"handoffOfferMinutes", 0, std::numeric_limits<int>::max());
    rules.complaintAction = r.enumeration<ComplaintAction>(u"complaintAction");
    rules.complaintConfidence = r.number(u"complaintConfidence", 0, 1); // a classifier's confidence
    rules.complaintExclusions = r.string(u"complaintExclusions");
    rules.complaintOfferMessage = r.string(u"complaintOfferMessage");
    rules.greetingMessage = r.string(u"greetingMessage");
    rules.offHoursMessage = r.string(u"offHoursMessage");
    // The two hours are checked apart and not against each other, because a window such as the
    // default 22 to 9 runs past midnight and its start is larger than its end.
    rules.offHoursStart = r.integer(u"offHoursStart", 0, 23); // hours of the day
    rules.offHoursEnd = r.integer(u"offHoursEnd", 0, 23);
    // A limit of no characters would cut every answer to an empty message.
    rules.maxReplyCharacters = r.integer(u"maxReplyCharacters", 1, std::numeric_limits<int>::max());
    rules.humanModeMinutes = r.integer(u"humanModeMinutes", 0, std::numeric_limits<int>::max());
    rules.aiDisclosure = r.string(u"aiDisclosure");
    // Tested once after the last read, so no partly filled record leaves this function.
    if (!r.ok())
        return std::nullopt;
    return rules;
}

} // namespace Ostrel
