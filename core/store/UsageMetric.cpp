/*
 * Maps each usage metric to its display text, its unit and the counter kinds behind it; whether a
 * metric is stacked follows from its series, so adding a kind there can change that too.
 */
#include "core/store/UsageMetric.h"

namespace Ostrel {

QString label(UsageMetric metric)
{
    switch (metric) {
    case UsageMetric::Received:
        return QStringLiteral("收到訊息");
    case UsageMetric::Replied:
        return QStringLiteral("已回覆");
    case UsageMetric::ReplyTypes:
        return QStringLiteral("回覆類型");
    case UsageMetric::Handoff:
        return QStringLiteral("轉人工");
    case UsageMetric::Push:
        return QStringLiteral("推播用量");
    case UsageMetric::ResponseTime:
        return QStringLiteral("平均回應時間");
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new metric is not handled.
    return {};
}

QString unit(UsageMetric metric)
{
    return metric == UsageMetric::ResponseTime ? QStringLiteral("秒") : QStringLiteral("則");
}

QList<std::pair<QString, QString>> series(UsageMetric metric)
{
    // fromUtf16 is given no length, so both texts must end in a null character, as the literals
    // do.
    const auto pair = [](const char16_t *kind, const char16_t *name) {
        return std::pair<QString, QString>(QString::fromUtf16(kind), QString::fromUtf16(name));
    };
    switch (metric) {
    case UsageMetric::Received:
        return {pair(u"received", u"收到訊息")};
    case UsageMetric::Replied:
        return {pair(u"replied", u"已回覆")};
    case UsageMetric::ReplyTypes:
        // The handoff kind is also the whole series of Handoff, so the same counter feeds both
        // metrics.
        return {pair(u"faq", u"FAQ 直答"), pair(u"generated", u"AI 生成"), pair(u"greeting", u"問候"),
                pair(u"handoff", u"轉人工"), pair(u"noAnswer", u"查無資料")};
    case UsageMetric::Handoff:
        return {pair(u"handoff", u"轉人工")};
    case UsageMetric::Push:
        return {pair(u"pushAuto", u"自動回覆備援"), pair(u"pushManual", u"店家手動回覆"),
                pair(u"pushNotify", u"轉人工通知"), pair(u"pushBroadcast", u"群發")};
    case UsageMetric::ResponseTime:
        return {pair(u"elapsedMs", u"平均回應時間")};
    }
    return {};
}

bool isStacked(UsageMetric metric)
{
    // True for ReplyTypes with five kinds and Push with four; a single kind or an empty list gives
    // false.
    return series(metric).size() > 1;
}

} // namespace Ostrel
