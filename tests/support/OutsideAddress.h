#pragma once

// An address of this computer that is not a loopback address, for a stand-in
// that the system must reach as if it were another machine: forwarding refuses
// every name of this computer it knows (localhost, 127/8, ::1), since a request
// there would come straight back. Absent when the computer has no such address.

#include <QHostAddress>

#include <optional>

namespace TestSupport {

std::optional<QHostAddress> outsideAddress();

} // namespace TestSupport
