#include "core/ai/SchemaCheck.h"

#include <QJsonArray>

#include <cmath>

namespace Ostrel::SchemaCheck {

namespace {

constexpr int maxDepth = 32; // a "$ref" cycle must not recurse forever

bool hasType(const QJsonValue &value, const QString &type)
{
    if (type == u"object")
        return value.isObject();
    if (type == u"array")
        return value.isArray();
    if (type == u"string")
        return value.isString();
    if (type == u"boolean")
        return value.isBool();
    if (type == u"number")
        return value.isDouble();
    if (type == u"integer")
        return value.isDouble() && std::trunc(value.toDouble()) == value.toDouble();
    if (type == u"null")
        return value.isNull();
    return true; // a type we do not know constrains nothing
}

std::optional<QString> check(const QJsonValue &value, QJsonObject schema, const QJsonObject &root,
                             const QString &where, int depth)
{
    if (depth > maxDepth)
        return QStringLiteral("%1：結構定義過深").arg(where);
    for (int hops = 0; schema.contains(u"$ref"); ++hops) {
        const QString ref = schema.value(u"$ref").toString();
        const QString prefix = QStringLiteral("#/$defs/");
        if (!ref.startsWith(prefix) || hops > maxDepth)
            return QStringLiteral("%1：無法解析的參照 %2").arg(where, ref);
        const QJsonValue target = root.value(u"$defs").toObject().value(ref.mid(prefix.size()));
        if (!target.isObject())
            return QStringLiteral("%1：找不到參照 %2").arg(where, ref);
        schema = target.toObject();
    }

    const QJsonValue typeValue = schema.value(u"type");
    if (typeValue.isString()) {
        if (!hasType(value, typeValue.toString()))
            return QStringLiteral("%1：應為 %2").arg(where, typeValue.toString());
    } else if (typeValue.isArray()) {
        bool any = false;
        for (const auto &t : typeValue.toArray())
            any = any || hasType(value, t.toString());
        if (!any)
            return QStringLiteral("%1：型別不符").arg(where);
    }

    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonObject properties = schema.value(u"properties").toObject();
        for (const auto &required : schema.value(u"required").toArray()) {
            if (!object.contains(required.toString()))
                return QStringLiteral("%1：缺少 %2").arg(where, required.toString());
        }
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            if (!object.contains(it.key()))
                continue;
            if (auto problem = check(object.value(it.key()), it.value().toObject(), root,
                                     where + u'.' + it.key(), depth + 1))
                return problem;
        }
    }

    if (value.isArray() && schema.value(u"items").isObject()) {
        const QJsonArray array = value.toArray();
        const QJsonObject items = schema.value(u"items").toObject();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (auto problem = check(array.at(i), items, root, QStringLiteral("%1[%2]").arg(where).arg(i), depth + 1))
                return problem;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> violation(const QJsonValue &value, const QJsonObject &schema)
{
    return check(value, schema, schema, QStringLiteral("$"), 0);
}

} // namespace Ostrel::SchemaCheck
