#pragma once

// What the model read from one customer message of a booking or quote dialogue.

#include <QMap>
#include <QString>

#include <optional>

namespace Ostrel {

struct BookingExtracted
{
    std::optional<QString> date; // as the model wrote it (asked for yyyy-MM-dd)
    std::optional<QString> time; // as the model wrote it (asked for HH:mm)
    // Field identifier in its standard upper-case text form → the extracted text;
    // fields without a value have no entry.
    QMap<QString, QString> values;
    bool wantsCancel = false;

    friend bool operator==(const BookingExtracted &, const BookingExtracted &) = default;
};

} // namespace Ostrel
