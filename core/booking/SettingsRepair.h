#pragma once

// Repair of the booking and quote members of a stored settings document before it
// is decoded. The account's settings are decoded strictly and fall back to the
// defaults as a whole when a stored value does not fit; a single question of an
// unknown kind, or one mistyped value among the booking or quote settings, would
// then cost the shop every other setting. Here each bad piece falls back on its
// own instead: a value of the wrong type is removed (the tolerant reading then
// supplies its default), a list keeps its readable elements, a question of an
// unknown kind becomes a free-text question, and a question that cannot be read
// at all (no identifier, name or question text) is dropped. A document that is
// already readable comes back unchanged.

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace Ostrel::SettingsRepair {

// One stored question; absent when it cannot be kept.
std::optional<QJsonObject> field(const QJsonValue &stored);
QJsonObject bookingSettings(const QJsonObject &stored);
QJsonObject quoteSettings(const QJsonObject &stored);
// The whole account settings document with its "booking" and "quote" repaired
// (either removed when it is not an object at all).
QJsonObject appSettings(const QJsonObject &stored);

} // namespace Ostrel::SettingsRepair
