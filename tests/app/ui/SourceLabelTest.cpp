// The labels of reply source codes: the prefixes first, then the exact codes,
// and any other code shown as it is.
#include "app/ui/SourceLabel.h"

#include <QList>

#include <gtest/gtest.h>

using OstrelApp::sourceLabel;

// A code that matches nothing comes back unchanged, the empty one included, so a new code stays
// readable in the interface before it has a label.
TEST(SourceLabelTest, PrefixesThenExactCodesElseTheCodeItself)
{
    // The colon belongs to the prefix: "docqa:3" does not begin with "doc:" and keeps its own
    // label, while "doc:" with nothing behind it still matches. "intent:" is no prefix; only
    // "intent:greeting" as a whole is known, so "intent:other" falls through.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("faq:12"), QStringLiteral("FAQ")},
        {QStringLiteral("docqa:3"), QStringLiteral("文件問答")},
        {QStringLiteral("doc:7,9"), QStringLiteral("知識庫")},
        {QStringLiteral("doc:"), QStringLiteral("知識庫")},
        {QStringLiteral("handoff"), QStringLiteral("轉人工")},
        {QStringLiteral("noAnswer"), QStringLiteral("查無資料")},
        {QStringLiteral("forbidden"), QStringLiteral("禁止主題")},
        {QStringLiteral("complaintOffer"), QStringLiteral("客訴")},
        {QStringLiteral("declined"), QStringLiteral("婉拒轉人工")},
        {QStringLiteral("intent:greeting"), QStringLiteral("問候")},
        {QStringLiteral("follow"), QStringLiteral("歡迎訊息")},
        {QStringLiteral("shop"), QStringLiteral("店家資訊")},
        {QStringLiteral("myId"), QStringLiteral("查詢 ID")},
        {QStringLiteral("manual"), QStringLiteral("店家・Push")},
        {QStringLiteral("manualReply"), QStringLiteral("店家・免費回覆")},
        {QStringLiteral("quote"), QStringLiteral("詢價")},
        {QStringLiteral("booking"), QStringLiteral("預約")},
        {QStringLiteral("owner"), QStringLiteral("店家指令")},
        {QStringLiteral("Manual"), QStringLiteral("Manual")}, // exact and case-sensitive
        {QStringLiteral("FAQ:1"), QStringLiteral("FAQ:1")},
        {QStringLiteral("intent:other"), QStringLiteral("intent:other")},
        {QString(), QString()},
    };
    for (const auto &[code, label] : cases)
        EXPECT_EQ(sourceLabel(code), label) << code.toStdString();
    // The middle dot is the katakana one.
    EXPECT_TRUE(sourceLabel(QStringLiteral("manual")).contains(QChar(0x30FB)));
}

TEST(SourceLabelTest, IntentsRoutesAndTheProcessorsSummaryLineReadInChinese)
{
    // Intents need a table apart from the sources, because the same word can read differently:
    // "quote" is 報價 here but 詢價 as a source code.
    const QList<std::pair<QString, QString>> intents{
        {QStringLiteral("greeting"), QStringLiteral("問候或閒聊")}, {QStringLiteral("faq"), QStringLiteral("常見問題")},
        {QStringLiteral("inquiry"), QStringLiteral("詢問資訊")},   {QStringLiteral("quote"), QStringLiteral("報價")},
        {QStringLiteral("booking"), QStringLiteral("預約或訂購")}, {QStringLiteral("complaint"), QStringLiteral("客訴")},
        {QStringLiteral("other"), QStringLiteral("其他")},          {QStringLiteral("Other"), QStringLiteral("Other")},
    };
    for (const auto &[intent, label] : intents)
        EXPECT_EQ(OstrelApp::intentLabel(intent), label) << intent.toStdString();

    // "other" is a word of both tables: 其他 as an intent, 由其他服務回覆 as a route.
    const QList<std::pair<QString, QString>> routes{
        {QStringLiteral("reply"), QStringLiteral("Reply 回覆")},   {QStringLiteral("push"), QStringLiteral("Push 推播")},
        {QStringLiteral("failed"), QStringLiteral("送出失敗")},     {QStringLiteral("other"), QStringLiteral("由其他服務回覆")},
        {QStringLiteral("none"), QStringLiteral("沒有送出")},
    };
    for (const auto &[route, label] : routes)
        EXPECT_EQ(OstrelApp::deliveryLabel(route), label) << route.toStdString();

    // A summary line is an optional bracketed name, an outcome, a route, the seconds, an optional
    // 來源= code and free text. "[甲店] noAnswer none 1.3s 來源=noAnswer …" keeps the name, and the
    // other parts are translated and joined by middle dots. The outcome has wording of its own:
    // "faq" reads FAQ 直答, while the source "faq:1" reads FAQ.
    const struct
    {
        // Decides whether the message is parsed at all: the same faq line is translated under
        // "queue" and left alone under "line".
        QString category;
        QString message;
        QString shown;
    } lines[] = {
        {QStringLiteral("queue"), QStringLiteral("faq reply 0.1s 來源=faq:1 "), QStringLiteral("FAQ 直答・Reply 回覆・0.1 秒・來源：FAQ")},
        {QStringLiteral("queue"), QStringLiteral("handoff reply 0.2s 來源=handoff 命中轉人工關鍵字「專人」"),
         QStringLiteral("轉人工・Reply 回覆・0.2 秒・來源：轉人工・命中轉人工關鍵字「專人」")},
        {QStringLiteral("queue"), QStringLiteral("[甲店] noAnswer none 1.3s 來源=noAnswer 檢索沒有找到；不回覆"),
         QStringLiteral("[甲店] 查無資料・沒有送出・1.3 秒・來源：查無資料・檢索沒有找到；不回覆")},
        {QStringLiteral("queue"), QStringLiteral("handoff reply 0.2s 命中轉人工關鍵字「專人」"),
         QStringLiteral("轉人工・Reply 回覆・0.2 秒・命中轉人工關鍵字「專人」")},
        // Not a summary line, or not the processor's: as it was written.
        {QStringLiteral("queue"), QStringLiteral("佇列已滿"), QStringLiteral("佇列已滿")},
        {QStringLiteral("queue"), QStringLiteral("bogus reply 0.1s 來源=faq:1"), QStringLiteral("bogus reply 0.1s 來源=faq:1")},
        {QStringLiteral("line"), QStringLiteral("faq reply 0.1s 來源=faq:1"), QStringLiteral("faq reply 0.1s 來源=faq:1")},
    };
    // Translation is all or nothing. The unknown outcome "bogus" leaves its whole line as written,
    // although the route and source after it are known. An empty tail, as in the first line with
    // its trailing space, adds no separator.
    for (const auto &line : lines)
        EXPECT_EQ(OstrelApp::displayedLogMessage(line.category, line.message), line.shown) << line.message.toStdString();
}
