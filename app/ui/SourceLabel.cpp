/*
 * Puts the raw codes of message sources, intents and delivery routes into words for display, and
 * passes a code it does not know through unchanged. displayedLogMessage combines the source and
 * route words with the outcome labels to rewrite the summary lines of the queue. A line it cannot
 * read is returned as it came, so no log text is lost.
 */
#include "app/ui/SourceLabel.h"

#include "app/ui/OutcomeDisplay.h"
#include "core/util/EnumStrings.h"

#include <QHash>
#include <QRegularExpression>

namespace OstrelApp {

QString sourceLabel(const QString &source)
{
    // For the prefixed sources only the family is shown: "faq:12" becomes "FAQ". The colon keeps
    // "doc:" from matching "docqa:", so the order of these tests does not matter.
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
    // The second argument is the fallback, so a new source shows its raw code until it gets an
    // entry.
    return exact.value(source, source);
}

QString intentLabel(const QString &intent)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("greeting"), QStringLiteral("問候或閒聊")},
        {QStringLiteral("faq"), QStringLiteral("常見問題")},
        {QStringLiteral("inquiry"), QStringLiteral("詢問資訊")},
        {QStringLiteral("quote"), QStringLiteral("報價")},
        {QStringLiteral("booking"), QStringLiteral("預約或訂購")},
        {QStringLiteral("complaint"), QStringLiteral("客訴")},
        {QStringLiteral("other"), QStringLiteral("其他")},
    };
    return labels.value(intent, intent);
}

QString deliveryLabel(const QString &route)
{
    // "other" means here that another service replied, unlike the "other" of intentLabel, so the
    // two tables cannot be merged.
    static const QHash<QString, QString> labels{
        {QStringLiteral("reply"), QStringLiteral("Reply 回覆")},
        {QStringLiteral("push"), QStringLiteral("Push 推播")},
        {QStringLiteral("failed"), QStringLiteral("送出失敗")},
        {QStringLiteral("other"), QStringLiteral("由其他服務回覆")},
        {QStringLiteral("none"), QStringLiteral("沒有送出")},
    };
    return labels.value(route, route);
}

// If "faq" is the string of Kind::Faq, "[a] faq reply 0.8s 來源=faq:3 ok" becomes "[a] FAQ 直答・Reply
// 回覆・0.8 秒・來源：FAQ・ok" as long as no translation replaces the label.
QString displayedLogMessage(const QString &category, const QString &message)
{
    if (category != u"queue")
        return message;
    // "[tag] " kind route "0.1s" ("來源=" source) " " notes
    static const QRegularExpression summary(
        QStringLiteral("^((?:\\[[^\\]]*\\] ?)?)(\\w+) (\\w+) (\\d+(?:\\.\\d+)?)s(?: 來源=(\\S*))? ?(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    // The dot also matches line breaks, so notes of several lines stay whole.
    const QRegularExpressionMatch match = summary.match(message);
    if (!match.hasMatch())
        return message;
    // Ordinary text can fit the pattern by chance; a second word that names no kind leaves the
    // message as it was.
    const auto kind = Ostrel::enumFromString<Ostrel::ProcessingOutcome::Kind>(match.captured(2));
    if (!kind)
        return message;
    QStringList parts{outcomeDisplay(*kind).label, deliveryLabel(match.captured(3)), match.captured(4) + QStringLiteral(" 秒")};
    // Empty both when the source part is absent and when nothing follows its equals sign; either
    // way the part is left out.
    const QString source = match.captured(5);
    if (!source.isEmpty())
        parts << QStringLiteral("來源：") + sourceLabel(source);
    const QString notes = match.captured(6).trimmed();
    if (!notes.isEmpty())
        parts << notes;
    // The tag keeps the space it was captured with, so it goes in front without a separator;
    // without a tag it is empty.
    return match.captured(1) + parts.join(QStringLiteral("・"));
}

} // namespace OstrelApp
