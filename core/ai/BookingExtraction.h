#pragma once

// Booking and quote field extraction: the schema built at run time from the
// account's fields, the instructions and prompt, and the reading of the model's
// structured answer. The settings are taken as a plain value of the few fields
// the extraction reads (ask for a date, for a time, and the field list), so this
// does not depend on the booking settings records.

#include "core/ai/BookingExtracted.h"
#include "core/ai/LanguageModel.h"
#include "core/util/Expected.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace Ostrel {

enum class ExtractionFieldKind { Text, Number, Phone, Choice, Date, Amount, LongText };

struct ExtractionField
{
    QUuid id;
    QString name;
    ExtractionFieldKind kind = ExtractionFieldKind::Text;
    QStringList options; // the choices of a Choice field

    // The identifier's standard text form: upper-case hexadecimal with hyphens.
    QString idText() const;
    // "f_" and the first 8 characters of idText(), lower-cased.
    QString propertyKey() const;
};

struct ExtractionSettings
{
    bool askDate = false; // true: booking mode (date property); false: quote mode
    bool askTime = false; // booking mode only: adds the time property
    QList<ExtractionField> fields;
};

namespace BookingExtraction {

inline constexpr double temperature = 0;
inline constexpr qint64 maximumResponseTokens = 200;

// The 14 answers that count as no value, in their comparison form.
QStringList emptyAnswerWords();

// Today as the instructions write it: "yyyy-MM-dd（星期一）" in zh_TW, local time.
QString formatToday(const QDateTime &now);

// The schema of the settings' mode and fields; fails when two fields would share
// one property key.
Expected<GenerationSchema, QString> schema(const ExtractionSettings &settings);
QString instructions(const ExtractionSettings &settings, const QString &today);
QString prompt(const QString &message);

// One string property of the content, trimmed; absent when it is missing, no
// string, or one of the empty-answer words once brackets and spaces are trimmed
// from its ends and it is lower-cased.
std::optional<QString> str(const QJsonObject &content, const QString &key);
BookingExtracted result(const QJsonObject &content, const ExtractionSettings &settings);

} // namespace BookingExtraction

} // namespace Ostrel
