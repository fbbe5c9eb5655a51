#pragma once

// How SQLite is set up for this process, once, before its first use.

namespace Ostrel::SqliteLibrary {

// Called before anything of SQLite's is used (an open, a file layer's
// registration); the first call sets SQLite up, later ones do nothing.
//
// SQLite counts the memory it holds by default, under one lock for the whole
// process taken at every allocation and release: the account's processor,
// the journal's writer, its marks and the checkpoints would all wait on it.
// Nothing here reads those counts. Where SQLite was already set going by
// someone else (a test's own file layer), it stays as it is.
void prepare();

} // namespace Ostrel::SqliteLibrary
