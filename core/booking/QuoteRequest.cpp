/*
 * Puts a stored quote request into words for the staff: its status label, its answers on one line
 * or several, and why an incomplete one stopped.
 */
#include "core/booking/QuoteRequest.h"

#include "core/booking/QuoteFlow.h"

#include <QStringList>

namespace Ostrel {

namespace {

QStringList pairs(const QList<Booking::Entry> &entries)
{
    QStringList lines;
    lines.reserve(entries.size());
    for (const Booking::Entry &entry : entries)
        lines.append(entry.name + u'：' + entry.value);
    return lines;
}

} // namespace

QString QuoteRequest::statusLabel(Status status)
{
    switch (status) {
    case Status::Incomplete:
        return QStringLiteral("未完成");
    case Status::Pending:
        return QStringLiteral("待報價");
    case Status::Quoted:
        return QStringLiteral("已報價");
    case Status::Won:
        return QStringLiteral("已成交");
    case Status::Lost:
        return QStringLiteral("未成交");
    }
    return {};
}

QString QuoteRequest::summary() const
{
    return pairs(entries).join(u'／');
}

QString QuoteRequest::content() const
{
    return pairs(entries).join(u'\n');
}

std::optional<QString> QuoteRequest::incompleteReason(const QDateTime &now) const
{
    if (status != Status::Incomplete)
        return std::nullopt;
    // Tested before the elapsed time, so a customer who cancelled a minute ago is not shown as
    // still answering.
    if (cancelledByCustomer)
        return QStringLiteral("顧客說先不用了");
    // The difference is in milliseconds, hence the factor: 1,799,999 ms still counts as answering,
    // 1,800,000 ms as gone quiet. An updatedAt later than now gives a negative difference and
    // counts as answering.
    if (updatedAt.msecsTo(now) < QuoteFlow::sessionTimeoutSeconds * 1000)
        return QStringLiteral("填寫中");
    return QStringLiteral("沒有再回覆");
}

} // namespace Ostrel
