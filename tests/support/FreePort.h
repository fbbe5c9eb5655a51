#pragma once

// A loopback TCP port that nothing listens on at the moment of asking, for a
// server the test starts later. It is drawn below the kernel's range of
// ephemeral ports, so that the client sockets and port-0 servers of tests running
// side by side, which the kernel numbers from that range, cannot take it in
// between.

#include <QtGlobal>

namespace TestSupport {

quint16 freePort();

} // namespace TestSupport
