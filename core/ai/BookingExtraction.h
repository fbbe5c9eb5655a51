#pragma once

// Booking and quote field extraction: the schema built at run time from the
// account's fields, the instructions and prompt, and the reading of the model's
// structured answer. The settings decide the mode: `askDate` true is a booking
// (with a date, and a time when `askTime`), false a quote; the quote dialogue
// passes settings whose fields are the quote questions.

#include "core/ai/LanguageModel.h"
#include "core/booking/BookingExtracted.h"
#include "core/booking/BookingSettings.h"
#include "core/util/Expected.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace Ostrel {

namespace BookingExtraction {

inline constexpr double temperature = 0;
inline constexpr qint64 maximumResponseTokens = 200;

// The 14 answers that count as no value, in their comparison form.
QStringList emptyAnswerWords();

// Today as the instructions write it: "yyyy-MM-dd（星期一）" in zh_TW, local time.
QString formatToday(const QDateTime &now);

// The schema of the settings' mode and fields; fails when two fields would share
// one property key.
Expected<GenerationSchema, QString> schema(const BookingSettings &settings);
QString instructions(const BookingSettings &settings, const QString &today);
QString prompt(const QString &message);

// One string property of the content, trimmed; absent when it is missing, no
// string, or one of the empty-answer words once brackets and spaces are trimmed
// from its ends and it is lower-cased.
std::optional<QString> str(const QJsonObject &content, const QString &key);
BookingExtracted result(const QJsonObject &content, const BookingSettings &settings);

} // namespace BookingExtraction

} // namespace Ostrel
