#pragma once

// The process's table of file descriptors, grown once at start-up.
//
// Linux grows the table as descriptors are opened (64, 128, 256, ... entries)
// and, once the process has more than one thread, each growth waits for an RCU
// grace period: every thread that opens a socket, an eventfd or a file in that
// moment stalls for 10 to 30 ms. The first burst of customers (webhook
// connections, connections to LINE, their TLS handshakes) is exactly when the
// table fills, so the answers of that burst would carry the stall. Grown while
// the process has a single thread, the table costs no grace period, and it
// never shrinks.

namespace Ostrel::DescriptorTable {

// What the application reserves: Debian's soft limit on open files, which the
// application never raises, so a table of this size is all it can use.
constexpr int startingSize = 1024;

// Grows the table to hold at least `size` descriptors, or as many as the soft
// limit on open files (RLIMIT_NOFILE) allows if that is fewer; leaves no
// descriptor open. Call it first in main(), before any thread starts. Returns
// how many descriptors the table was grown to hold (0 if it could not be).
int reserve(int size = startingSize);

} // namespace Ostrel::DescriptorTable
