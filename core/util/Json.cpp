/*
 * Turns JSON into bytes and back, and reads the fields of an object in two ways. Strict calls
 * fail() for a missing or mistyped field and returns a filler value, so many fields can be read in
 * a row, but the values count only if nothing failed; its opt methods also accept an absent field.
 * Lenient judges each field by itself and answers a bad one with nullopt or an empty container.
 * Both readers take integers through wholeNumber(), which keeps large ones exact.
 */
#include "core/util/Json.h"

#include <cmath>
#include <limits>

namespace Ostrel::Json {

QByteArray pretty(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray pretty(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QByteArray prettyEscapingSlashes(const QJsonArray &array)
{
    // Outside strings JSON has no "/", so every slash in the text is inside one.
    QByteArray bytes = pretty(array);
    // The text a/b becomes a\/b, which a JSON parser reads back as the same string.
    bytes.replace("/", "\\/");
    return bytes;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON of another kind, such as a top-level array, is refused as well; an empty object
    // {} is a result, not a failure.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QJsonArray> parseArray(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

// Gives the number only if it has no fraction: 3 passes, 2.5 gives nullopt.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps integers that fit a qint64 as such, and the variant shows it. Going through double
    // would lose digits above 2^53: 9007199254740993 would come back as 9007199254740992.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double d = value.toDouble();
    // The bounds lie a little inside the qint64 range (about 9.22e18), because converting a double
    // beyond that range is undefined.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18)
        return std::nullopt;
    return qint64(d);
}

QJsonArray stringArray(const QStringList &strings)
{
    QJsonArray array;
    for (const auto &s : strings)
        array.append(s);
    return array;
}

// ---- Strict ---------------------------------------------------------------

Strict::Strict(const QJsonValue &value)
{
    // A value that is not an object is a failure from the start, before any field is read.
    if (value.isObject())
        m_object = value.toObject();
    else
        m_ok = false;
}

// An explicit null counts as absent, just like a missing key.
bool Strict::isAbsent(QStringView key) const
{
    const QJsonValue v = m_object.value(key);
    return v.isUndefined() || v.isNull();
}

bool Strict::boolean(QStringView key)
{
    const QJsonValue v = m_object.value(key);
    if (!v.isBool()) {
        fail();
        return false;
    }
    return v.toBool();
}

int Strict::integer(QStringView key)
{
    const auto whole = wholeNumber(m_object.value(key));
    // Compared as 64 bits before the narrowing, so 3000000000 fails instead of wrapping round.
    if (!whole || *whole < std::numeric_limits<int>::min() || *whole > std::numeric_limits<int>::max()) {
        fail();
        return 0;
    }
    return int(*whole);
}

qint64 Strict::integer64(QStringView key)
{
    const auto whole = wholeNumber(m_object.value(key));
    if (!whole) {
        fail();
        return 0;
    }
    return *whole;
}

double Strict::number(QStringView key)
{
    const QJsonValue v = m_object.value(key);
    if (!v.isDouble()) {
        fail();
        return 0;
    }
    return v.toDouble();
}

// The filler 0 may itself lie outside the range. With 1 to 10, a missing key gives 0 from the
// plain overload, which fails the range check here too; the caller still receives 0.
int Strict::integer(QStringView key, int lowest, int highest)
{
    const int value = integer(key);
    if (value < lowest || value > highest) {
        fail();
        return 0;
    }
    return value;
}

qint64 Strict::integer64(QStringView key, qint64 lowest, qint64 highest)
{
    const qint64 value = integer64(key);
    if (value < lowest || value > highest) {
        fail();
        return 0;
    }
    return value;
}

double Strict::number(QStringView key, double lowest, double highest)
{
    const double value = number(key);
    // Written so that NaN fails too.
    if (!(value >= lowest && value <= highest)) {
        fail();
        return 0;
    }
    return value;
}

QString Strict::string(QStringView key)
{
    const QJsonValue v = m_object.value(key);
    if (!v.isString()) {
        fail();
        return {};
    }
    return v.toString();
}

QStringList Strict::strings(QStringView key)
{
    const QJsonValue v = m_object.value(key);
    if (!v.isArray()) {
        fail();
        return {};
    }
    QStringList result;
    for (const auto &element : v.toArray()) {
        // One element that is not a string discards the whole list, while an empty array passes as
        // an empty list.
        if (!element.isString()) {
            fail();
            return {};
        }
        result.append(element.toString());
    }
    return result;
}

QDateTime Strict::instant(QStringView key)
{
    const QJsonValue v = m_object.value(key);
    // The range is checked here because fromReferenceSeconds() would just return an invalid
    // QDateTime, and the failure would go unrecorded.
    if (!v.isDouble() || !Instant::isReadable(v.toDouble())) {
        fail();
        return {};
    }
    return Instant::fromReferenceSeconds(v.toDouble());
}

QJsonObject Strict::jsonObject(QStringView key)
{
    const QJsonValue v = m_object.value(key);
    if (!v.isObject()) {
        fail();
        return {};
    }
    return v.toObject();
}

QJsonArray Strict::jsonArray(QStringView key)
{
    const QJsonValue v = m_object.value(key);
    if (!v.isArray()) {
        fail();
        return {};
    }
    return v.toArray();
}

// Only an absent key gives nullopt. A key that is present with the wrong type goes through
// boolean(), which calls fail(), and the result then holds the filler false, so a filled optional
// alone does not prove a good field. The other opt methods work the same way.
std::optional<bool> Strict::optBoolean(QStringView key)
{
    return isAbsent(key) ? std::nullopt : std::optional<bool>(boolean(key));
}

std::optional<int> Strict::optInteger(QStringView key)
{
    return isAbsent(key) ? std::nullopt : std::optional<int>(integer(key));
}

std::optional<int> Strict::optInteger(QStringView key, int lowest, int highest)
{
    return isAbsent(key) ? std::nullopt : std::optional<int>(integer(key, lowest, highest));
}

std::optional<qint64> Strict::optInteger64(QStringView key)
{
    return isAbsent(key) ? std::nullopt : std::optional<qint64>(integer64(key));
}

std::optional<double> Strict::optNumber(QStringView key)
{
    return isAbsent(key) ? std::nullopt : std::optional<double>(number(key));
}

std::optional<QString> Strict::optString(QStringView key)
{
    return isAbsent(key) ? std::nullopt : std::optional<QString>(string(key));
}

std::optional<QDateTime> Strict::optInstant(QStringView key)
{
    return isAbsent(key) ? std::nullopt : std::optional<QDateTime>(instant(key));
}

// ---- Lenient --------------------------------------------------------------

Lenient::Lenient(const QJsonValue &value)
{
    // Anything but an object leaves m_object without fields, so later reads find nothing instead
    // of failing.
    if (value.isObject())
        m_object = value.toObject();
}

// Bytes that do not parse, or whose top level is not an object, are read as an empty object.
Lenient::Lenient(const QByteArray &bytes) : m_object(parseObject(bytes).value_or(QJsonObject{})) {}

std::optional<bool> Lenient::boolean(QStringView key) const
{
    const QJsonValue v = m_object.value(key);
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

std::optional<qint64> Lenient::integer(QStringView key) const
{
    const QJsonValue v = m_object.value(key);
    if (!v.isDouble())
        return std::nullopt;
    // Whole numbers first, to keep their exact digits; what is left is a fraction or out of range.
    if (auto whole = wholeNumber(v))
        return whole;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
        return std::nullopt;
    // The fraction is cut towards zero, where Strict would fail: 2.7 gives 2 and -2.7 gives -2.
    return qint64(d);
}

std::optional<double> Lenient::number(QStringView key) const
{
    const QJsonValue v = m_object.value(key);
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

std::optional<QString> Lenient::string(QStringView key) const
{
    const QJsonValue v = m_object.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// A missing key, a wrong type and an empty array all look the same to the caller.
QJsonArray Lenient::array(QStringView key) const
{
    return m_object.value(key).toArray();
}

// A missing or mistyped child comes back as an empty object, so nested reads can go on without a
// check at each level.
QJsonObject Lenient::child(QStringView key) const
{
    return m_object.value(key).toObject();
}

} // namespace Ostrel::Json
