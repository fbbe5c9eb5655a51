#pragma once

// A file layer over the system's for a connection that commits often and
// small: SQLite writes each frame of its write-ahead log with two writes of
// its own (the frame's header and its page), some forty system calls for a
// commit of twenty pages, while the kernel's cost is mostly per call. Through
// this layer the frames a commit writes one after another are gathered in
// memory and written with one call when its last frame (the one that marks the
// commit) is complete: before SQLite publishes the commit to other
// connections, and with any failure of that write reported as the commit's
// own. Whatever else touches the log first (a read, a sync, a truncation, its
// size, a write elsewhere in it, closing it) writes what is gathered before
// it, so the file never differs from what SQLite wrote when it looks. Every
// other file passes straight through to the system's layer.

namespace Ostrel::LogWriteBatching {

// The layer's name for sqlite3_open_v2 (registered on first use, never as the
// default); null when it cannot be (no system layer to put it over).
const char *fileLayer();

} // namespace Ostrel::LogWriteBatching
