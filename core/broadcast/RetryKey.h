#pragma once

// The retry keys ("X-Line-Retry-Key") under which broadcast requests go to LINE,
// and how long LINE recognises one.
//
// LINE answers 409 for a request whose key it accepted before, which is how a
// send cut off during a request learns what LINE did with it. LINE keeps a key
// for 24 hours after the first request under it; after that the same key is a
// new key to LINE, and a request it had taken would go out a second time. So a
// key carries the time it was made (a version 7 UUID: the first 48 bits are the
// milliseconds since 1970), made just before its first request, and a request
// under an old key is sent again only while LINE still recognises it.

#include <QDateTime>
#include <QUuid>

#include <chrono>
#include <optional>

namespace Ostrel::RetryKey {

// How long LINE recognises a key after the first request under it.
inline constexpr std::chrono::hours lifetime{24};
// Kept off the end of the lifetime: this machine's clock and LINE's disagree,
// and a key's time is taken before its request leaves.
inline constexpr std::chrono::hours margin{1};

// The key a stored text names: only the canonical 36-character form counts;
// null otherwise.
QUuid fromText(const QString &text);
QString text(const QUuid &key);

// A new random key stamped with `now`.
QUuid make(const QDateTime &now);
// When a key from make() was made; absent for a key of any other form (a key
// stored before keys carried their time).
std::optional<QDateTime> madeAt(const QUuid &key);
// Whether LINE still recognises a request made under `key` at `now`: made at
// most lifetime − margin ago and not after now + margin. A key whose time is
// unknown is not.
bool recognised(const QUuid &key, const QDateTime &now);

} // namespace Ostrel::RetryKey
