#pragma once

// A database's write-ahead log, synced through a descriptor of our own: a
// commit made with synchronous=NORMAL is in the log in the system's file cache,
// and one sync of the log later puts it, with every commit before it, on disk.
// Shared by the account database (its deferred syncs) and the webhook journal
// (its syncs that run beside the next commits).

struct sqlite3;

namespace Ostrel::WriteAheadLog {

// The write-ahead log of the connection's main database, open for syncing, or
// -1 (in memory, or it cannot be opened: then the caller lets every commit wait
// for the disk itself). The log exists from the first read on and keeps its
// file (SQLite resets or truncates it in place) while the connection is open; a
// sync of any descriptor of the file puts what SQLite wrote through its own on
// disk. Also syncs the log's entry in its folder, as SQLite does when it waits
// for the disk the first time.
int open(sqlite3 *db);

// Syncs the log's data: 0, or the errno of the failure. The kernel tells a
// failed write-back to every descriptor of the file that was open when it
// happened, so an error that SQLite's own sync (a checkpoint's) saw first is
// still told here.
int sync(int fd);

// Syncs the folder holding `path`, so that a file made there has its entry on
// disk before anything written into it is vouched for.
void syncFolderOf(const char *path);

} // namespace Ostrel::WriteAheadLog
