#include "core/store/LogWriteBatching.h"

#include "core/store/SqliteLibrary.h"

#include <sqlite3.h>

#include <cstring>
#include <new>
#include <vector>

namespace Ostrel::LogWriteBatching {

namespace {

// A frame's header: its page number, and the database's size in pages after
// the commit for the frame that ends one (zero for every other frame).
constexpr int frameHeaderSize = 24;
// A larger gather (a transaction of many pages) is written in parts: the
// system's layer writes at most 128 KiB less a byte with one call (it masks a
// larger size down to that, and fails the rest as a full disk).
constexpr std::size_t gatherLimit = 0x1ffff;

sqlite3_vfs *g_system = nullptr; // the system's layer, beneath this one
sqlite3_vfs g_layer{};

// A log opened through the layer; the system's file lies right after it in the
// memory SQLite gives the file.
struct LogFile
{
    sqlite3_file base;
    sqlite3_file *real;
    std::vector<char> gathered;
    sqlite3_int64 gatheredAt = 0;
    // The last frame header gathered was that of a frame that ends a commit:
    // what follows it up to the next frame's header (its page, which a sync
    // point may split in two) is written at once, each part as it comes.
    bool inCommitFrame = false;
};

LogFile *logOf(sqlite3_file *file)
{
    return reinterpret_cast<LogFile *>(file);
}

sqlite3_file *realOf(sqlite3_file *file)
{
    return logOf(file)->real;
}

int writeGathered(LogFile &log)
{
    if (log.gathered.empty())
        return SQLITE_OK;
    const int code = log.real->pMethods->xWrite(log.real, log.gathered.data(), int(log.gathered.size()), log.gatheredAt);
    // Written or failed, it is no longer held here: a failure fails the write
    // SQLite made last, and SQLite gives up the transaction then.
    log.gathered.clear();
    return code;
}

int logWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    LogFile &log = *logOf(file);
    const bool follows = log.gathered.empty() || offset == log.gatheredAt + sqlite3_int64(log.gathered.size());
    if (!follows || log.gathered.size() + std::size_t(amount) > gatherLimit) {
        if (const int code = writeGathered(log); code != SQLITE_OK)
            return code;
        if (!follows) // a frame rewritten in place: as SQLite wrote it
            return log.real->pMethods->xWrite(log.real, data, amount, offset);
    }
    if (log.gathered.empty())
        log.gatheredAt = offset;
    const auto *bytes = static_cast<const char *>(data);
    log.gathered.insert(log.gathered.end(), bytes, bytes + amount);
    if (amount == frameHeaderSize) {
        unsigned char size[4];
        std::memcpy(size, bytes + 4, sizeof size);
        log.inCommitFrame = (size[0] | size[1] | size[2] | size[3]) != 0;
        return SQLITE_OK;
    }
    return log.inCommitFrame ? writeGathered(log) : SQLITE_OK;
}

int logClose(sqlite3_file *file)
{
    LogFile &log = *logOf(file);
    const int written = writeGathered(log);
    const int closed = log.real->pMethods->xClose(log.real);
    log.~LogFile();
    return written != SQLITE_OK ? written : closed;
}

int logRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    if (const int code = writeGathered(*logOf(file)); code != SQLITE_OK)
        return code;
    return realOf(file)->pMethods->xRead(realOf(file), data, amount, offset);
}

int logTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    if (const int code = writeGathered(*logOf(file)); code != SQLITE_OK)
        return code;
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}

int logSync(sqlite3_file *file, int flags)
{
    if (const int code = writeGathered(*logOf(file)); code != SQLITE_OK)
        return code;
    return realOf(file)->pMethods->xSync(realOf(file), flags);
}

int logFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    if (const int code = writeGathered(*logOf(file)); code != SQLITE_OK)
        return code;
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}

int logFileControl(sqlite3_file *file, int op, void *arg)
{
    if (const int code = writeGathered(*logOf(file)); code != SQLITE_OK)
        return code;
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}

const sqlite3_io_methods g_logMethods = {
    3,
    &logClose,
    &logRead,
    &logWrite,
    &logTruncate,
    &logSync,
    &logFileSize,
    [](sqlite3_file *f, int lock) { return realOf(f)->pMethods->xLock(realOf(f), lock); },
    [](sqlite3_file *f, int lock) { return realOf(f)->pMethods->xUnlock(realOf(f), lock); },
    [](sqlite3_file *f, int *out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); },
    &logFileControl,
    [](sqlite3_file *f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); },
    [](sqlite3_file *f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); },
    [](sqlite3_file *f, int region, int size, int extend, void volatile **out) {
        return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
    },
    [](sqlite3_file *f, int offset, int n, int flags) { return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags); },
    [](sqlite3_file *f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); },
    [](sqlite3_file *f, int remove) { return realOf(f)->pMethods->xShmUnmap(realOf(f), remove); },
    [](sqlite3_file *f, sqlite3_int64 o, int n, void **out) { return realOf(f)->pMethods->xFetch(realOf(f), o, n, out); },
    [](sqlite3_file *f, sqlite3_int64 o, void *p) { return realOf(f)->pMethods->xUnfetch(realOf(f), o, p); },
};

constexpr int logFileSpace = int((sizeof(LogFile) + 15) / 16 * 16);

int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    if (!(flags & SQLITE_OPEN_WAL)) {
        // Not a log: the system's file itself, in the same memory.
        return g_system->xOpen(g_system, name, file, flags, outFlags);
    }
    auto *log = new (file) LogFile;
    log->base.pMethods = nullptr;
    log->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + logFileSpace);
    const int code = g_system->xOpen(g_system, name, log->real, flags, outFlags);
    if (log->real->pMethods) {
        log->base.pMethods = &g_logMethods;
    } else {
        // SQLite calls no method of a file whose open left it none.
        log->~LogFile();
        file->pMethods = nullptr;
    }
    return code;
}

const char *registerLayer()
{
    // Over the system's own layer by name: a layer registered as the default
    // for a while (a test's) must not end up beneath this one.
    SqliteLibrary::prepare();
    g_system = sqlite3_vfs_find("unix");
    if (!g_system)
        return nullptr;
    g_layer = *g_system;
    g_layer.zName = "vorsk-log-batching";
    g_layer.szOsFile = logFileSpace + g_system->szOsFile;
    g_layer.pNext = nullptr;
    g_layer.xOpen = &open;
    if (sqlite3_vfs_register(&g_layer, 0) != SQLITE_OK)
        return nullptr;
    return g_layer.zName;
}

} // namespace

const char *fileLayer()
{
    static const char *const name = registerLayer();
    return name;
}

} // namespace Ostrel::LogWriteBatching
