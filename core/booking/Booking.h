#pragma once

// One booking made in conversation, with the customer's answers in the order of
// the account's booking questions. The account database keeps it in table
// columns (the answers as the text of entriesJson); the owner alerts, reminders,
// calendar entries and pages show it through the display texts below.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace Ostrel {

struct Booking
{
    // One answer: the question's name at the time of booking and the answer as
    // stored, after normalisation. Also the answer type of quote requests.
    struct Entry
    {
        QString name{};
        QString value{};

        // Exactly "name" and "value"; both are required when reading.
        QJsonObject toJson() const;
        static std::optional<Entry> fromJson(const QJsonValue &value);

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // The stored statuses: new and awaiting the shop, accepted, cancelled, done.
    static constexpr const char16_t *statusPending = u"pending";
    static constexpr const char16_t *statusConfirmed = u"confirmed";
    static constexpr const char16_t *statusCancelled = u"cancelled";
    static constexpr const char16_t *statusDone = u"done";
    // The customer's answers to a reminder.
    static constexpr const char16_t *attendanceConfirmed = u"confirmed";
    static constexpr const char16_t *attendanceReschedule = u"reschedule";
    // The reminder kinds, as listed in remindersSent.
    static constexpr const char16_t *reminderDayBefore = u"dayBefore";
    static constexpr const char16_t *reminderHoursBefore = u"hoursBefore";

    std::optional<qint64> id{}; // the database row; absent until stored
    QString userId{};
    QString date{}; // "yyyy-MM-dd"
    QString time{}; // "HH:mm"; empty when the shop does not ask for a time
    QList<Entry> entries{};
    QString staffNote{};
    QString status{};
    QDateTime createdAt{};
    // Empty (no answer), "confirmed" or "reschedule".
    QString attendance{};
    // The reminder kinds already sent, joined by ",".
    QString remindersSent{};

    // The value of the first entry named exactly `name`.
    std::optional<QString> value(const QString &name) const;
    // The first entry whose name contains "姓名" or "稱呼", else the first entry.
    std::optional<QString> displayName() const;
    // "name：value" pairs joined by "／".
    QString summary() const;
    // The values joined by "・".
    QString shortSummary() const;
    // The start in the given zone (the system's by default); absent when the
    // date, or the date and time, are not in their stored form.
    std::optional<QDateTime> startDate(const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    // "10/12（一）14:30", or "10/12（一）" without a time; the raw date and time
    // joined by a blank when they cannot be read.
    QString displayDate(const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    QString statusLabel() const;
    std::optional<QString> attendanceLabel() const;

    // The entries as compact JSON, the stored form in the database.
    QString entriesJson() const;
    // The reverse; anything but such an array gives an empty list.
    static QList<Entry> entriesFromJson(const QString &json);

    friend bool operator==(const Booking &, const Booking &) = default;
};

} // namespace Ostrel
