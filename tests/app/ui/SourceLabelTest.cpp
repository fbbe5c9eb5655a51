// The labels of reply source codes: the prefixes first, then the exact codes,
// and any other code shown as it is.
#include "app/ui/SourceLabel.h"

#include <QList>

#include <gtest/gtest.h>

using OstrelApp::sourceLabel;

TEST(SourceLabelTest, PrefixesThenExactCodesElseTheCodeItself)
{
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
