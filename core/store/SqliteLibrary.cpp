#include "core/store/SqliteLibrary.h"

#include <sqlite3.h>

#include <mutex>

namespace Ostrel::SqliteLibrary {

void prepare()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Refused (SQLITE_MISUSE) once SQLite is initialized: nothing lost then.
        (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        (void)sqlite3_initialize();
    });
}

} // namespace Ostrel::SqliteLibrary
