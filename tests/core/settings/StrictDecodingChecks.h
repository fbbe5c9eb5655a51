#pragma once

// A check shared by the settings record tests: every value of an encoded record,
// at any depth and inside any list, is required and typed. Removing it, nulling it
// or giving it a value of another JSON type must fail the decoding of the whole
// outermost record, except at the paths named optional (which may be missing or
// null). Unknown keys at any level must not.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace StrictDecodingChecks {

// One step into a JSON tree: an object key or an array index.
using Path = QVariantList;

inline QString describe(const Path &path)
{
    QString text;
    for (const QVariant &step : path) {
        if (step.typeId() == QMetaType::Int)
            text += u'[' + QString::number(step.toInt()) + u']';
        else
            text += (text.isEmpty() ? QString() : QStringLiteral(".")) + step.toString();
    }
    return text;
}

// The path with array indices written as "[]", for matching optional paths.
inline QString pattern(const Path &path)
{
    QString text;
    for (const QVariant &step : path) {
        if (step.typeId() == QMetaType::Int)
            text += QStringLiteral("[]");
        else
            text += (text.isEmpty() ? QString() : QStringLiteral(".")) + step.toString();
    }
    return text;
}

// The tree with the value at `path` replaced, or removed when `replacement` is absent.
inline QJsonValue replaced(const QJsonValue &node, const Path &path, qsizetype depth,
                           const std::optional<QJsonValue> &replacement)
{
    const bool last = depth + 1 == path.size();
    if (path[depth].typeId() == QMetaType::Int) {
        QJsonArray array = node.toArray();
        const int index = path[depth].toInt();
        array[index] = last ? *replacement : replaced(array[index], path, depth + 1, replacement);
        return array;
    }
    QJsonObject object = node.toObject();
    const QString key = path[depth].toString();
    if (last && !replacement)
        object.remove(key);
    else
        object[key] = last ? *replacement : replaced(object[key], path, depth + 1, replacement);
    return object;
}

inline QJsonValue wrongType(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("true");
    case QJsonValue::Double:
        return QString::number(value.toDouble());
    case QJsonValue::String:
        return 1;
    case QJsonValue::Array:
        return QJsonObject{};
    case QJsonValue::Object:
        return QJsonArray{};
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

inline void collect(const QJsonValue &node, Path &path, QList<Path> &paths)
{
    if (node.isObject()) {
        const QJsonObject object = node.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            path.append(it.key());
            paths.append(path);
            collect(it.value(), path, paths);
            path.removeLast();
        }
    } else if (node.isArray()) {
        const QJsonArray array = node.toArray();
        for (int i = 0; i < array.size(); ++i) {
            path.append(i);
            paths.append(path);
            collect(array[i], path, paths);
            path.removeLast();
        }
    }
}

// `decodes` tells whether the document decodes as the record. `optionalPaths`
// are patterns such as "booking.remindDayBeforeHour" or "items[].postbackData";
// `mapPaths` are objects that are maps: their entries may be missing but not
// null, and a key of no record is an entry like any other.
// Returns the number of paths checked, so a caller can see the walk reached deep.
inline int expectStrictEverywhere(const QJsonObject &valid, const std::function<bool(const QJsonObject &)> &decodes,
                                  const QSet<QString> &optionalPaths = {}, const QSet<QString> &mapPaths = {})
{
    EXPECT_TRUE(decodes(valid)) << "the valid document itself must decode";
    QList<Path> paths;
    Path start;
    collect(valid, start, paths);
    for (const Path &path : paths) {
        const QString where = describe(path);
        const bool isIndex = path.last().typeId() == QMetaType::Int;
        const bool optional = optionalPaths.contains(pattern(path));
        const QJsonValue original = [&] {
            QJsonValue node = valid;
            for (const QVariant &step : path)
                node = step.typeId() == QMetaType::Int ? node.toArray()[step.toInt()] : node.toObject()[step.toString()];
            return node;
        }();

        if (!isIndex) {
            const Path parent = path.mid(0, path.size() - 1);
            const bool removable = optional || (!parent.isEmpty() && mapPaths.contains(pattern(parent)));
            EXPECT_EQ(decodes(replaced(valid, path, 0, std::nullopt).toObject()), removable)
                << "missing " << qPrintable(where);
            EXPECT_EQ(decodes(replaced(valid, path, 0, QJsonValue(QJsonValue::Null)).toObject()), optional)
                << "null " << qPrintable(where);
        }
        EXPECT_FALSE(decodes(replaced(valid, path, 0, wrongType(original)).toObject()))
            << "mistyped " << qPrintable(where);
        if (original.isObject() && !mapPaths.contains(pattern(path))) {
            QJsonObject withUnknown = original.toObject();
            withUnknown.insert(QStringLiteral("unknownKeyOfNoRecord"), QStringLiteral("x"));
            EXPECT_TRUE(decodes(replaced(valid, path, 0, withUnknown).toObject()))
                << "unknown key inside " << qPrintable(where);
        }
    }
    return int(paths.size());
}

} // namespace StrictDecodingChecks
