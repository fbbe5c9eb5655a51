#pragma once

// One intake question of a booking or a quote. The answer is filed under `key`,
// and the language-model extraction names the field by `schemaName`; both derive
// from the identifier, so a saved question keeps its answers across runs.

#include "core/util/EnumStrings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace Ostrel {

struct BookingField
{
    // What sort of answer is expected; decides how an answer is normalised.
    enum class Kind { Text, Number, Phone, Choice, Date, Amount, LongText };

    QUuid id;
    QString name{};     // the answer's short label, also the placeholder "{name}"
    QString question{}; // the sentence that asks for it
    Kind kind = Kind::Text;
    bool required = false;
    QStringList options{}; // the choices of a `Choice` question

    // The identifier as upper-case UUID text (36 characters).
    QString key() const;
    // "f_" and the first eight characters of `key`, lower case.
    QString schemaName() const;

    static QString kindLabel(Kind kind);

    // All six keys are written and all six are required; "kind" must be one of the
    // seven string values.
    QJsonObject toJson() const;
    static std::optional<BookingField> fromJson(const QJsonValue &value);

    friend bool operator==(const BookingField &, const BookingField &) = default;
};

template<>
struct EnumStrings<BookingField::Kind>
{
    static constexpr std::array table{
        EnumString{BookingField::Kind::Text, u"text"},     EnumString{BookingField::Kind::Number, u"number"},
        EnumString{BookingField::Kind::Phone, u"phone"},   EnumString{BookingField::Kind::Choice, u"choice"},
        EnumString{BookingField::Kind::Date, u"date"},     EnumString{BookingField::Kind::Amount, u"amount"},
        EnumString{BookingField::Kind::LongText, u"longText"},
    };
};

} // namespace Ostrel
