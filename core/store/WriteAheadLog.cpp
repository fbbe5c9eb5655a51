#include "core/store/WriteAheadLog.h"

#include <QByteArray>

#include <sqlite3.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace Ostrel::WriteAheadLog {

int open(sqlite3 *db)
{
    const char *file = sqlite3_db_filename(db, "main");
    if (!file || !*file)
        return -1;
    const char *wal = sqlite3_filename_wal(file);
    if (!wal || !*wal)
        return -1;
    const int fd = ::open(wal, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    syncFolderOf(wal);
    return fd;
}

void syncFolderOf(const char *path)
{
    QByteArray folder(path);
    if (const qsizetype slash = folder.lastIndexOf('/'); slash > 0)
        folder.truncate(slash);
    else
        folder = ".";
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

int sync(int fd)
{
    int result;
    do
        result = ::fdatasync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace Ostrel::WriteAheadLog
