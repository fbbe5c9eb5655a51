/*
 * Pins the default texts and numbers of the reply rules, the methods that turn them into finished
 * text, and their JSON form. effectiveSystemPrompt() uses the stored prompt or, if that is blank,
 * a sentence built from the tone. render() replaces the placeholder {關鍵字} with the result of
 * primaryHandoffKeyword(), so messages follow the current keyword list. Decoding is strict, with
 * the complaint action stored as a string.
 */
#include "core/settings/ReplyRules.h"

#include "core/settings/StrictDecodingChecks.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

TEST(ReplyRules, DefaultSystemPromptHasItsTwentyLines)
{
    const QString prompt = ReplyRules::defaultSystemPrompt();
    // The first size counts UTF-16 units and the second UTF-8 bytes, so most edits to the prompt
    // show up here even if the number of lines stays the same.
    EXPECT_EQ(prompt.size(), 366);
    EXPECT_EQ(prompt.toUtf8().size(), 970);
    const QStringList lines = prompt.split(u'\n');
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first(), QStringLiteral("你是店家 LINE 官方帳號的客服助理。"));
    EXPECT_EQ(lines.last(), QStringLiteral("・直接回答，不要先問候或歡迎，也不要在結尾加「還有什麼可以幫您」。"));
    // Indexes start at 0, so these are the second, eighth, thirteenth and eighteenth lines, which
    // separate the sections.
    for (int empty : {1, 7, 12, 17})
        EXPECT_TRUE(lines[empty].isEmpty()) << empty;
    EXPECT_EQ(ReplyRules().systemPrompt, prompt);
}

TEST(ReplyRules, DefaultMessages)
{
    const ReplyRules rules;
    EXPECT_EQ(rules.tone, QStringLiteral("親切、簡潔、專業，使用繁體中文，稱呼對方「您」。"));
    EXPECT_EQ(rules.forbiddenTopics, (QStringList{QStringLiteral("醫療建議"), QStringLiteral("法律意見"),
                                                  QStringLiteral("競品比較"), QStringLiteral("投資理財")}));
    EXPECT_EQ(rules.handoffKeywords, (QStringList{QStringLiteral("專人"), QStringLiteral("真人"),
                                                  QStringLiteral("客服人員"), QStringLiteral("投訴"),
                                                  QStringLiteral("客訴")}));
    // The default keeps the placeholder as it is; it is filled in only when render() runs.
    EXPECT_EQ(rules.noAnswerMessage, QStringLiteral("不好意思，目前的資料中沒有這項資訊 🙏\n"
                                                    "如需專人協助，請輸入「{關鍵字}」，我們會盡快為您回覆。"));
    // For these two messages just the number of lines is fixed, not the wording.
    EXPECT_EQ(rules.forbiddenMessage.split(u'\n').size(), 2);
    EXPECT_EQ(rules.complaintOfferMessage.split(u'\n').size(), 2);
    EXPECT_EQ(rules.complaintExclusions, ReplyRules::defaultComplaintExclusions());
    EXPECT_EQ(rules.complaintExclusions.split(u'\n').size(), 3);
    // Needed beside the count: two lines with a final line break would also split into three
    // parts, the last one empty.
    EXPECT_FALSE(rules.complaintExclusions.endsWith(u'\n'));
    EXPECT_EQ(rules.declineMessage, QStringLiteral("好的 😊 如果還有其他問題，歡迎隨時詢問。"));
    EXPECT_EQ(rules.complaintAction, ComplaintAction::Handoff);
    EXPECT_EQ(rules.complaintConfidence, 0.8);
    // The line above fixes the number, this one ties the field to the shared constant, so the two
    // can't drift apart.
    EXPECT_EQ(rules.complaintConfidence, ReplyRules::defaultComplaintConfidence);
    EXPECT_EQ(rules.offHoursMessage, QString());
    EXPECT_EQ(rules.handoffOfferMinutes, 10);
    EXPECT_EQ(rules.offHoursStart, 22);
    EXPECT_EQ(rules.offHoursEnd, 9);
    EXPECT_EQ(rules.maxReplyCharacters, 150);
    EXPECT_EQ(rules.humanModeMinutes, 30);
    EXPECT_EQ(rules.aiDisclosure, QStringLiteral("（本帳號使用 AI 自動回覆，如需專人服務請輸入「{關鍵字}」）"));
}

TEST(ReplyRules, EffectiveSystemPrompt)
{
    // A prompt of nothing but spaces and line breaks counts as blank and falls back to the tone.
    // The prompt is trimmed before use, but the tone goes in exactly as stored, so " 溫和 " keeps
    // both spaces. Once the prompt has text, the tone is not added.
    struct Case
    {
        const char *name;
        QString systemPrompt;
        QString tone;
        QString expected;
    };
    const Case cases[] = {
        {"blank prompt uses the tone", QStringLiteral("  \n \n"), QStringLiteral("活潑"),
         QStringLiteral("你是店家的 LINE 客服助理。語氣：活潑")},
        {"blank prompt and empty tone", QString(), QString(), QStringLiteral("你是店家的 LINE 客服助理。語氣：")},
        {"tone is not trimmed", QString(), QStringLiteral(" 溫和 "), QStringLiteral("你是店家的 LINE 客服助理。語氣： 溫和 ")},
        {"prompt is trimmed", QStringLiteral(" 你是助理。\n"), QStringLiteral("活潑"), QStringLiteral("你是助理。")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReplyRules rules;
        rules.systemPrompt = c.systemPrompt;
        rules.tone = c.tone;
        EXPECT_EQ(rules.effectiveSystemPrompt(), c.expected);
    }
}

TEST(ReplyRules, PrimaryHandoffKeywordAndRender)
{
    // The first keyword that isn't blank wins and is returned with its spaces; if there is none,
    // the result is 專人. Spaces, tabs and the ideographic space count as blank here but a line
    // break does not, so "\n" is chosen ahead of 客服. The system prompt's test for blank differs,
    // as it ignores line breaks too.
    struct Case
    {
        const char *name;
        QStringList keywords;
        QString expected;
    };
    const Case cases[] = {
        {"defaults", ReplyRules().handoffKeywords, QStringLiteral("專人")},
        {"empty list", {}, QStringLiteral("專人")},
        {"blank first", {QStringLiteral(" "), QStringLiteral("找老闆")}, QStringLiteral("找老闆")},
        {"tabs and ideographic space are blank", {QStringLiteral("\t\u3000"), QStringLiteral("客服")}, QStringLiteral("客服")},
        {"kept with its spaces", {QStringLiteral(" 真人 ")}, QStringLiteral(" 真人 ")},
        {"a line break is not blank", {QStringLiteral("\n"), QStringLiteral("客服")}, QStringLiteral("\n")},
        {"all blank", {QStringLiteral(" "), QString()}, QStringLiteral("專人")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReplyRules rules;
        rules.handoffKeywords = c.keywords;
        EXPECT_EQ(rules.primaryHandoffKeyword(), c.expected);
        // Two placeholders in one text show that every occurrence is replaced, not just the first.
        EXPECT_EQ(rules.render(QStringLiteral("{關鍵字}與{關鍵字}")), c.expected + u'與' + c.expected);
    }

    const ReplyRules rules;
    EXPECT_EQ(rules.render(rules.noAnswerMessage),
              QStringLiteral("不好意思，目前的資料中沒有這項資訊 🙏\n如需專人協助，請輸入「專人」，我們會盡快為您回覆。"));
    // Only the exact placeholder is replaced. One different character, or spaces inside the
    // braces, leaves the text unchanged.
    EXPECT_EQ(rules.render(QStringLiteral("{關鍵词}、{ 關鍵字 }")), QStringLiteral("{關鍵词}、{ 關鍵字 }"));
}

TEST(ComplaintAction, ValuesStringsAndLabels)
{
    // Comparing whole arrays fixes the order and the number of the actions as well as their
    // values.
    EXPECT_EQ(enumValues<ComplaintAction>(),
              (std::array{ComplaintAction::Handoff, ComplaintAction::Offer, ComplaintAction::Ignore}));
    EXPECT_EQ(enumToString(ComplaintAction::Offer), QStringLiteral("offer"));
    EXPECT_EQ(enumFromString<ComplaintAction>(u"offer"), ComplaintAction::Offer);
    EXPECT_EQ(enumFromString<ComplaintAction>(u"Offer"), std::nullopt);
    EXPECT_EQ(complaintActionLabel(ComplaintAction::Handoff), QStringLiteral("直接轉接專人"));
    EXPECT_EQ(complaintActionLabel(ComplaintAction::Offer), QStringLiteral("先問顧客要不要轉接專人"));
    EXPECT_EQ(complaintActionLabel(ComplaintAction::Ignore), QStringLiteral("不特別處理，照一般問題回答"));
}

TEST(ReplyRules, JsonRoundTripAndStrictDecoding)
{
    const QJsonObject defaults = ReplyRules().toJson();
    // Adding or removing a stored field means changing this count.
    EXPECT_EQ(defaults.size(), 21);
    EXPECT_EQ(ReplyRules::fromJson(defaults), ReplyRules());

    ReplyRules changed;
    changed.complaintAction = ComplaintAction::Offer;
    changed.complaintConfidence = 0.65;
    // An empty list must come back empty and not turn into the five default keywords.
    changed.handoffKeywords = {};
    const auto roundTrip = ReplyRules::fromJson(changed.toJson());
    // Stops the test before the optional is dereferenced without a value.
    ASSERT_TRUE(roundTrip);
    EXPECT_EQ(*roundTrip, changed);
    EXPECT_EQ(roundTrip->complaintAction, ComplaintAction::Offer);

    auto decodes = [](const QJsonObject &o) { return ReplyRules::fromJson(o).has_value(); };
    StrictDecodingChecks::expectStrictEverywhere(defaults, decodes);

    QJsonObject unknownAction = defaults;
    // An unknown action makes the whole record fail; it is not replaced by the default action.
    unknownAction.insert(QStringLiteral("complaintAction"), QStringLiteral("escalate"));
    EXPECT_FALSE(decodes(unknownAction));
    QJsonObject wholeConfidence = defaults;
    wholeConfidence.insert(QStringLiteral("complaintConfidence"), 1);
    EXPECT_TRUE(decodes(wholeConfidence)) << "a whole number is a valid floating-point value";
    QJsonObject fractionalMinutes = defaults;
    // The reverse of the case above: a field for whole numbers refuses 30.5 and does not cut it to
    // 30.
    fractionalMinutes.insert(QStringLiteral("humanModeMinutes"), 30.5);
    EXPECT_FALSE(decodes(fractionalMinutes));
}

} // namespace
