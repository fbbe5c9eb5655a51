#pragma once

// Tolerant loading of settings files. Records decode strictly; when a stored file
// does not (it was written when the record had fewer fields, say), it is laid over
// the encoded defaults and decoded again, so missing fields at any depth take their
// defaults and every stored value that fits stays. A value of the wrong type is
// carried into the merge unchanged and fails the second decode: the caller then
// takes the defaults of the whole record.

#include "core/util/Json.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace Ostrel::TolerantJson {

// The merge of two objects: keys of the overlay win, except that two objects under
// one key are merged recursively. Arrays are never merged element by element.
// Keys only the overlay has are kept, so a stored optional value survives a repair.
QJsonObject deepMerge(const QJsonObject &base, const QJsonObject &overlay);

// The record decoded strictly, else repaired over `defaults`, else absent.
template<class T>
std::optional<T> decode(const QByteArray &bytes, const T &defaults)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    if (auto strict = T::fromJson(document.object()))
        return strict;
    const QJsonObject merged = deepMerge(defaults.toJson(), document.object());
    return T::fromJson(merged);
}

} // namespace Ostrel::TolerantJson
