#pragma once

// JSON reading and writing shared by the stores, the LINE client and the records.
//
// Records decode strictly with JsonStrict: every required field must be present
// with its JSON type; an optional field may be missing or null; unknown keys are
// ignored; one violation anywhere fails the whole record (the reader keeps a
// sticky failure flag so decoders read straight through and check ok() once).
// Answers that are read leniently (statistics, listings) use JsonLenient, where a
// missing or mistyped value gives an absent value or the caller's fallback.
//
// Records follow one shape:
//   static std::optional<T> fromJson(const QJsonValue &);   // strict
//   QJsonObject toJson() const;                              // absent fields left out

#include "core/util/EnumStrings.h"
#include "core/util/Instant.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel::Json {

// ---- serialization ------------------------------------------------------

// Pretty-printed, keys in ascending order (QJsonObject keeps them sorted), slashes
// written as they are.
QByteArray pretty(const QJsonObject &object);
QByteArray pretty(const QJsonArray &array);
// The same with every "/" written as "\/" (the form of "accounts.json").
QByteArray prettyEscapingSlashes(const QJsonArray &array);
// Compact: request bodies and the merge step of tolerant decoding.
QByteArray compact(const QJsonObject &object);
QByteArray compact(const QJsonArray &array);

// Parses bytes whose top level must be an object; absent otherwise.
std::optional<QJsonObject> parseObject(const QByteArray &bytes);
std::optional<QJsonArray> parseArray(const QByteArray &bytes);

// ---- values ---------------------------------------------------------------

inline QJsonValue instantValue(const QDateTime &instant)
{
    return Instant::toReferenceSeconds(instant);
}

// A JSON number that holds a whole number within the range of qint64.
std::optional<qint64> wholeNumber(const QJsonValue &value);

template<class T>
void insertOptional(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, QJsonValue(*value));
}
inline void insertOptional(QJsonObject &object, const QString &key, const std::optional<QDateTime> &value)
{
    if (value)
        object.insert(key, instantValue(*value));
}

QJsonArray stringArray(const QStringList &strings);

template<class T>
QJsonArray recordArray(const QList<T> &records)
{
    QJsonArray array;
    for (const auto &record : records)
        array.append(record.toJson());
    return array;
}

// ---- strict reading -----------------------------------------------------

class Strict
{
public:
    explicit Strict(const QJsonValue &value);

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    const QJsonObject &object() const { return m_object; }

    // Required values: a missing, null or mistyped value fails the reader and
    // returns a value-initialised result.
    bool boolean(QStringView key);
    int integer(QStringView key);
    qint64 integer64(QStringView key);
    double number(QStringView key);
    // The same for a number that must lie within [lowest, highest]: a value
    // outside it (or a number that is not finite) fails the reader like a value
    // of the wrong type, so the reading code never holds a value it cannot use.
    int integer(QStringView key, int lowest, int highest);
    qint64 integer64(QStringView key, qint64 lowest, qint64 highest);
    double number(QStringView key, double lowest, double highest);
    QString string(QStringView key);
    QStringList strings(QStringView key);
    // A number of reference seconds within the span of Instant::isReadable.
    QDateTime instant(QStringView key);
    QJsonObject jsonObject(QStringView key);
    QJsonArray jsonArray(QStringView key);

    template<class E>
    E enumeration(QStringView key)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isString()) {
            if (auto parsed = enumFromString<E>(v.toString()))
                return *parsed;
        }
        fail();
        return E{};
    }

    // Nested record through T::fromJson.
    template<class T>
    T record(QStringView key)
    {
        if (auto parsed = T::fromJson(m_object.value(key)))
            return std::move(*parsed);
        fail();
        return T{};
    }

    template<class T>
    QList<T> records(QStringView key)
    {
        QList<T> result;
        const QJsonValue v = m_object.value(key);
        if (!v.isArray()) {
            fail();
            return result;
        }
        const QJsonArray array = v.toArray();
        result.reserve(array.size());
        for (const auto &element : array) {
            auto parsed = T::fromJson(element);
            if (!parsed) {
                fail();
                return {};
            }
            result.append(std::move(*parsed));
        }
        return result;
    }

    template<class E>
    QList<E> enumerations(QStringView key)
    {
        QList<E> result;
        const QJsonValue v = m_object.value(key);
        if (!v.isArray()) {
            fail();
            return result;
        }
        for (const auto &element : v.toArray()) {
            std::optional<E> parsed = element.isString() ? enumFromString<E>(element.toString()) : std::nullopt;
            if (!parsed) {
                fail();
                return {};
            }
            result.append(*parsed);
        }
        return result;
    }

    // A map from strings to values decoded by `decode` (returning std::optional).
    template<class T, class Decode>
    QMap<QString, T> map(QStringView key, Decode decode)
    {
        QMap<QString, T> result;
        const QJsonValue v = m_object.value(key);
        if (!v.isObject()) {
            fail();
            return result;
        }
        const QJsonObject object = v.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            std::optional<T> parsed = decode(it.value());
            if (!parsed) {
                fail();
                return {};
            }
            result.insert(it.key(), std::move(*parsed));
        }
        return result;
    }

    // Optional values: missing or null give absent; a present value of the wrong
    // type fails the reader.
    std::optional<bool> optBoolean(QStringView key);
    std::optional<int> optInteger(QStringView key);
    std::optional<int> optInteger(QStringView key, int lowest, int highest);
    std::optional<qint64> optInteger64(QStringView key);
    std::optional<double> optNumber(QStringView key);
    std::optional<QString> optString(QStringView key);
    std::optional<QDateTime> optInstant(QStringView key);

    template<class E>
    std::optional<E> optEnumeration(QStringView key)
    {
        if (isAbsent(key))
            return std::nullopt;
        return enumeration<E>(key);
    }

    template<class T>
    std::optional<T> optRecord(QStringView key)
    {
        if (isAbsent(key))
            return std::nullopt;
        return record<T>(key);
    }

    bool isAbsent(QStringView key) const;

private:
    QJsonObject m_object;
    bool m_ok = true;
};

// ---- lenient reading ----------------------------------------------------

class Lenient
{
public:
    // A value that is not an object reads as an empty object.
    explicit Lenient(const QJsonValue &value);
    explicit Lenient(const QByteArray &bytes);

    const QJsonObject &object() const { return m_object; }

    std::optional<bool> boolean(QStringView key) const;
    std::optional<qint64> integer(QStringView key) const; // a JSON number, taken as a whole number
    std::optional<double> number(QStringView key) const;
    std::optional<QString> string(QStringView key) const;
    QJsonArray array(QStringView key) const; // empty when missing or not an array
    QJsonObject child(QStringView key) const; // empty when missing or not an object

private:
    QJsonObject m_object;
};

} // namespace Ostrel::Json
