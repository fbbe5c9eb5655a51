#pragma once

// One customer's quote request: the answers to the shop's quote questions,
// collected in conversation and then quoted and followed up by the staff. The
// account database stores it from the dialogue's first message on; it has no
// JSON form of its own (its answers are stored as Booking::entriesJson text).

#include "core/booking/Booking.h"
#include "core/util/EnumStrings.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Ostrel {

struct QuoteRequest
{
    enum class Status {
        Incomplete, // still open, or left or cancelled before it was sent
        Pending,    // sent by the customer, waiting for the staff's quote
        Quoted,
        Won,
        Lost,
    };

    std::optional<qint64> id{}; // the database row; absent until first stored
    QString userId{};
    QList<Booking::Entry> entries{}; // in question order
    Status status = Status::Incomplete;
    QString staffNote{};
    QString origin{}; // the message that opened the request
    bool cancelledByCustomer = false;
    QDateTime createdAt{};
    QDateTime updatedAt{};

    static QString statusLabel(Status status);

    // "name：value" pairs joined by "／" (one line).
    QString summary() const;
    // "name：value" pairs, one per line.
    QString content() const;
    // Why an incomplete request stopped, for the staff: the customer said stop,
    // is still answering (silent for less than 1800 s) or has gone quiet. Absent
    // for every other status.
    std::optional<QString> incompleteReason(const QDateTime &now) const;

    friend bool operator==(const QuoteRequest &, const QuoteRequest &) = default;
};

template<>
struct EnumStrings<QuoteRequest::Status>
{
    static constexpr std::array table{
        EnumString{QuoteRequest::Status::Incomplete, u"incomplete"},
        EnumString{QuoteRequest::Status::Pending, u"pending"},
        EnumString{QuoteRequest::Status::Quoted, u"quoted"},
        EnumString{QuoteRequest::Status::Won, u"won"},
        EnumString{QuoteRequest::Status::Lost, u"lost"},
    };
};

} // namespace Ostrel
