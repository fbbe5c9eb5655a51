#pragma once

// A JSON value that keeps the order of its object keys. QJsonObject sorts its keys,
// but a model server that turns a JSON schema into a grammar generates the
// properties in the order the schema lists them, and the order decides what the
// model writes first (the intent before the confidence). Schemas and request
// bodies are therefore built with this type and written out by it.

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>
#include <variant>
#include <vector>

namespace Ostrel {

class OrderedJson
{
public:
    using Member = std::pair<QString, OrderedJson>;
    using Members = std::vector<Member>;
    using Elements = std::vector<OrderedJson>;

    OrderedJson() = default; // null
    OrderedJson(std::nullptr_t) {}
    OrderedJson(bool value) : m_value(value) {}
    OrderedJson(int value) : m_value(double(value)) {}
    OrderedJson(qint64 value) : m_value(double(value)) {}
    OrderedJson(double value) : m_value(value) {}
    OrderedJson(const QString &value) : m_value(value) {}
    OrderedJson(const char16_t *value) : m_value(QString::fromUtf16(value)) {}

    static OrderedJson object(std::initializer_list<Member> members = {});
    static OrderedJson array(std::initializer_list<OrderedJson> elements = {});
    static OrderedJson stringArray(const QStringList &strings);

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isObject() const { return std::holds_alternative<Members>(m_value); }
    bool isArray() const { return std::holds_alternative<Elements>(m_value); }

    // Objects: appends the member, or replaces the value of an existing key in place.
    OrderedJson &insert(const QString &key, OrderedJson value);
    // The value of a key, or nullptr (also when this is no object).
    const OrderedJson *find(QStringView key) const;
    const Members &members() const;
    QStringList keys() const;

    // Arrays.
    OrderedJson &append(OrderedJson value);
    const Elements &elements() const;

    // Compact JSON text, keys in insertion order, non-ASCII written as UTF-8.
    QByteArray toJson() const;
    // The same value as a Qt JSON value (object keys then sorted).
    QJsonValue toJsonValue() const;

private:
    void write(QByteArray &out) const;

    std::variant<std::monostate, bool, double, QString, Elements, Members> m_value;
};

} // namespace Ostrel
