#include "app/ui/SourceLabel.h"

#include <QHash>

namespace OstrelApp {

QString sourceLabel(const QString &source)
{
    if (source.startsWith(u"faq:"))
        return QStringLiteral("FAQ");
    if (source.startsWith(u"docqa:"))
        return QStringLiteral("文件問答");
    if (source.startsWith(u"doc:"))
        return QStringLiteral("知識庫");
    static const QHash<QString, QString> exact{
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
    };
    return exact.value(source, source);
}

} // namespace OstrelApp
