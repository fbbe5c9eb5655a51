#pragma once

// What the broadcast views write about a broadcast, worked out from the engine's
// records and its quota check alone: status labels, the list's summary line, the
// editor's planned count, confirmation and summary rows, the default and the
// checked schedule time. No widget and no account state: each takes what it
// needs, so every text can be checked against a table of cases.

#include "app/ui/DynamicColor.h"
#include "core/broadcast/Broadcast.h"
#include "core/broadcast/BroadcastChecks.h"
#include "core/broadcast/BroadcastRecipient.h"
#include "core/broadcast/CustomerSummary.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

#include <optional>
#include <utility>

namespace OstrelApp::BroadcastText {

using Row = std::pair<QString, QString>;

QString statusLabel(Ostrel::BroadcastStatus status);
DynamicColor statusColor(Ostrel::BroadcastStatus status);
DynamicColor recipientColor(Ostrel::BroadcastRecipient::Status status);

// The abbreviated date with the shortened time, in the kit's one formatter.
QString dateTime(const QDateTime &at);

// The list row's summary: audience, deck, status parts, joined with "・".
QString detail(const Ostrel::Broadcast &b, const QList<Ostrel::ContentDeck> &decks);

// The split's send count; else the cap; else need when enough; else 0.
qint64 plannedCount(const Ostrel::BroadcastCheck &check);
// What is free for broadcasts under the check's budget; absent: no limit (or
// no budget).
std::optional<qint64> available(const Ostrel::BroadcastCheck &check);
// Whether the broadcast's overage counts: asked for, and the plan allows it.
bool overageApplies(const Ostrel::Broadcast &b, const Ostrel::BroadcastCheck &check);

// 10:00 of the day of `from` in `zone`, or of the next day when that is not
// later than `from`.
QDateTime nextMorning(const QDateTime &from, const QTimeZone &zone);

// A local date and time of the desktop's zone made an instant: refused when it
// is not later than `now`, and when the zone skips it (a daylight-saving gap).
struct ScheduleTime
{
    std::optional<QDateTime> at;
    QString error; // set when `at` is absent
};
ScheduleTime scheduleInstant(QDate date, QTime time, const QTimeZone &zone, const QDateTime &now);
inline const QString pastTimeText = QStringLiteral("排程時間要晚於現在");

bool isQuietHour(const QDateTime &at, const QTimeZone &zone);

// The confirmation dialog's message before a send or a schedule.
QString confirmMessage(const Ostrel::Broadcast &b, const Ostrel::BroadcastCheck &check, bool sendLater,
                       const QDateTime &scheduleAt, const QDateTime &now, const QTimeZone &zone);
// The send step's summary rows (label, value).
QList<Row> summaryRows(const Ostrel::Broadcast &b, const Ostrel::BroadcastCheck &check);
// The send button's label.
QString sendButtonText(const Ostrel::Broadcast &b, const Ostrel::BroadcastCheck &check, bool sendLater);

// The account's customer tags, most used first (ties in first-seen order),
// without the do-not-disturb tag.
QStringList tagChoices(const QList<Ostrel::CustomerSummary> &customers);
// The display name, or "顧客 …" and the last six characters of the user ID.
QString customerName(const QString &displayName, const QString &userId);

// The resume confirmation's message.
QString resumeMessage(const Ostrel::Broadcast &b);

} // namespace OstrelApp::BroadcastText
