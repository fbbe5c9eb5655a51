#pragma once

// What a LINE channel secret looks like, and the words for a secret that is not
// the channel's. LINE's secret is 32 hexadecimal characters; the ten-digit
// Channel ID shown beside it in the console is the usual wrong paste, and a
// secret stored unchecked would make every webhook fail its signature.

#include <QString>

namespace OstrelApp::ChannelSecret {

constexpr int length = 32;

// 32 characters 0-9, a-f or A-F, nothing else (trimmed beforehand).
bool hasValidForm(const QString &secret);

// Refused before anything is stored.
inline const QString malformedText = QStringLiteral(
    "Channel secret 格式不對：應是 32 個英數字（0–9、a–f）。請到 LINE Developers Console 的 Basic settings 分頁複製"
    "「Channel secret」，不是 Channel ID。原本的憑證沒有變更。");

// LINE's signed test request did not verify with the stored secret.
inline const QString rejectedText = QStringLiteral(
    "Channel secret 不正確：LINE 的測試請求簽章對不上。請到 LINE Developers Console 的 Basic settings 分頁重新複製"
    "「Channel secret」貼上。");

// A new secret typed beside a working one, while LINE's signed test request
// verified with the working one: the new one is not the channel's.
inline const QString replacedByWrongText = QStringLiteral(
    "Channel secret 不正確：LINE 的測試請求是用原本儲存的 Channel secret 簽章的，新貼上的不是這個頻道的，"
    "已繼續使用原本的。");

} // namespace OstrelApp::ChannelSecret
