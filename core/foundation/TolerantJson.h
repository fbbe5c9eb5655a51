#pragma once

// Tolerant loading of settings files. Records decode strictly; when a stored file
// does not (it was written when the record had fewer fields, say), it is laid over
// the encoded defaults and decoded again, so missing fields at any depth take their
// defaults and every stored value that fits stays. When even that fails, the stored
// values are laid over the defaults one by one and each is kept only when the
// record still decodes with it: a value of the wrong type takes its default, a list
// element that does not decode is dropped, and everything else stays. One bad entry
// never costs the shop the rest of its settings.

#include "core/util/Json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace Ostrel::TolerantJson {

// The merge of two objects: keys of the overlay win, except that two objects under
// one key are merged recursively. Arrays are never merged element by element.
// Keys only the overlay has are kept, so a stored optional value survives a repair.
QJsonObject deepMerge(const QJsonObject &base, const QJsonObject &overlay);

// The stored object laid over `defaults` value by value, keeping each stored value
// only while `decodes` accepts the result; `defaults` must be accepted. Appends to
// `lost` the place of every stored value that was left out ("booking.fields[1]").
QJsonObject layOverPieceByPiece(const QJsonObject &defaults, const QJsonObject &stored,
                                const std::function<bool(const QJsonObject &)> &decodes, QStringList *lost);

// The record decoded strictly, else repaired over `defaults`; absent only when the
// bytes are not a JSON object. `lost`, when given, receives the place of every
// stored value the repair could not keep.
template<class T>
std::optional<T> decode(const QByteArray &bytes, const T &defaults, QStringList *lost = nullptr)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    if (auto strict = T::fromJson(document.object()))
        return strict;
    const QJsonObject base = defaults.toJson();
    if (auto merged = T::fromJson(deepMerge(base, document.object())))
        return merged;
    if (!T::fromJson(base))
        return std::nullopt;
    const QJsonObject repaired = layOverPieceByPiece(
        base, document.object(), [](const QJsonObject &candidate) { return T::fromJson(candidate).has_value(); },
        lost);
    return T::fromJson(repaired);
}

} // namespace Ostrel::TolerantJson
