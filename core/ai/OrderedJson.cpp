/*
 * Builds JSON values held in one variant and writes them out as compact text. Objects are plain
 * vectors of key and value pairs, so their order is the order of insertion and a key lookup is a
 * linear scan. Text comes from one recursive walk in which nested values append to the same
 * buffer; the conversion to a Qt value is a second recursive walk. Inserting into or appending to
 * a value of another kind first turns it into an empty container, while the lookups answer such a
 * value with something empty instead of failing.
 */
#include "core/ai/OrderedJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <cstdio>

namespace Ostrel {

namespace {

// Escapes byte by byte after the conversion to UTF-8. This cannot split a character: all bytes of
// a multi-byte sequence are 0x80 or above, so they match no case and are copied through.
void writeString(QByteArray &out, const QString &text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test
        // below; the unsigned copy keeps them out of the escape branch.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        default:
            if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(byte));
                out.append(escaped);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void writeNumber(QByteArray &out, double value)
{
    // JSON has no infinities or NaN; Qt writes them as null as well.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // Whole numbers are written without exponent or fraction, so 1000000 cannot come out as 1e+06.
    // Below 2^53 in magnitude each integer is exact in a double and the cast to qint64 cannot
    // overflow.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        out.append(QByteArray::number(qint64(value)));
        return;
    }
    // The fewest digits that read back as the same double: 0.1 stays 0.1.
    out.append(QString::number(value, 'g', QLocale::FloatingPointShortest).toUtf8());
}

} // namespace

OrderedJson OrderedJson::object(std::initializer_list<Member> members)
{
    OrderedJson json;
    // Needed even without members: a default-constructed value is null and would be written as
    // null, not {}.
    json.m_value = Members{};
    // Going through insert() merges repeated keys: a=1, b=2, a=3 gives {"a":3,"b":2}.
    for (const auto &member : members)
        json.insert(member.first, member.second);
    return json;
}

OrderedJson OrderedJson::array(std::initializer_list<OrderedJson> elements)
{
    OrderedJson json;
    json.m_value = Elements(elements);
    return json;
}

OrderedJson OrderedJson::stringArray(const QStringList &strings)
{
    OrderedJson json = array();
    for (const auto &s : strings)
        json.append(s);
    return json;
}

OrderedJson &OrderedJson::insert(const QString &key, OrderedJson value)
{
    // Whatever a value of another kind held is discarded here; a null simply becomes an object.
    if (!isObject())
        m_value = Members{};
    auto &members = std::get<Members>(m_value);
    for (auto &member : members) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    members.emplace_back(key, std::move(value));
    return *this;
}

// The pointer leads into the member vector, so a later insert() of a new key may leave it
// dangling.
const OrderedJson *OrderedJson::find(QStringView key) const
{
    if (!isObject())
        return nullptr;
    for (const auto &member : std::get<Members>(m_value)) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

const OrderedJson::Members &OrderedJson::members() const
{
    // One shared empty list lets callers iterate by reference without checking the kind first.
    static const Members none;
    return isObject() ? std::get<Members>(m_value) : none;
}

QStringList OrderedJson::keys() const
{
    QStringList result;
    for (const auto &member : members())
        result.append(member.first);
    return result;
}

OrderedJson &OrderedJson::append(OrderedJson value)
{
    // As in insert(), a non-array loses its old content.
    if (!isArray())
        m_value = Elements{};
    std::get<Elements>(m_value).push_back(std::move(value));
    return *this;
}

const OrderedJson::Elements &OrderedJson::elements() const
{
    static const Elements none;
    return isArray() ? std::get<Elements>(m_value) : none;
}

QByteArray OrderedJson::toJson() const
{
    QByteArray out;
    write(out);
    return out;
}

void OrderedJson::write(QByteArray &out) const
{
    std::visit(
        [&out](const auto &v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                out.append("null");
            } else if constexpr (std::is_same_v<V, bool>) {
                out.append(v ? "true" : "false");
            } else if constexpr (std::is_same_v<V, double>) {
                writeNumber(out, v);
            } else if constexpr (std::is_same_v<V, QString>) {
                writeString(out, v);
            } else if constexpr (std::is_same_v<V, Elements>) {
                out.append('[');
                bool first = true;
                for (const auto &element : v) {
                    if (!first)
                        out.append(',');
                    first = false;
                    element.write(out);
                }
                out.append(']');
            } else {
                // Only Members is left for this branch; a new variant alternative would need its
                // own branch above it.
                out.append('{');
                bool first = true;
                for (const auto &member : v) {
                    if (!first)
                        out.append(',');
                    first = false;
                    // Keys need the same escaping as string values.
                    writeString(out, member.first);
                    out.append(':');
                    member.second.write(out);
                }
                out.append('}');
            }
        },
        m_value);
}

QJsonValue OrderedJson::toJsonValue() const
{
    return std::visit(
        [](const auto &v) -> QJsonValue {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return QJsonValue(QJsonValue::Null);
            } else if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, double> || std::is_same_v<V, QString>) {
                return QJsonValue(v);
            } else if constexpr (std::is_same_v<V, Elements>) {
                QJsonArray array;
                for (const auto &element : v)
                    array.append(element.toJsonValue());
                return array;
            } else {
                QJsonObject object;
                for (const auto &member : v)
                    object.insert(member.first, member.second.toJsonValue());
                return object;
            }
        },
        m_value);
}

} // namespace Ostrel
