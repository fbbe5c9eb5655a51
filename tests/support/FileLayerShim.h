#pragma once

// A shim of SQLite's file layer for tests that hold, fail or count the writes
// of a connection (and of the connections SQLite opens by default meanwhile).

#include <sqlite3.h>

namespace TestSupport {

// A file of a shim of the system's file layer: the system's file behind it and
// the flags it was opened with.
struct ShimFile
{
    sqlite3_file base;
    sqlite3_file *real;
    int flags;
};

inline sqlite3_file *realFile(sqlite3_file *file)
{
    return reinterpret_cast<ShimFile *>(file)->real;
}

// A shim of the system's file layer, registered as `name` for as long as it
// lives (and as the default meanwhile, when `asDefault`): every call passes
// through to the system's, but writes go through `Write`, which may hold or
// fail them.
template<int (*Write)(ShimFile &, const void *, int, sqlite3_int64)>
class FileLayerShim
{
public:
    FileLayerShim(const char *name, bool asDefault) : m_asDefault(asDefault)
    {
        m_system = sqlite3_vfs_find(nullptr);
        m_vfs = *m_system;
        m_vfs.zName = name;
        m_vfs.szOsFile = int(sizeof(ShimFile)) + m_system->szOsFile;
        m_vfs.pAppData = m_system;
        m_vfs.pNext = nullptr;
        m_vfs.xOpen = &FileLayerShim::open;
        sqlite3_vfs_register(&m_vfs, asDefault ? 1 : 0);
    }
    ~FileLayerShim()
    {
        if (m_asDefault)
            sqlite3_vfs_register(m_system, 1);
        sqlite3_vfs_unregister(&m_vfs);
    }
    FileLayerShim(const FileLayerShim &) = delete;
    FileLayerShim &operator=(const FileLayerShim &) = delete;

    const char *name() const { return m_vfs.zName; }

private:
    static sqlite3_file *real(sqlite3_file *file) { return realFile(file); }

    static int open(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *shim = reinterpret_cast<ShimFile *>(file);
        shim->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + sizeof(ShimFile));
        shim->flags = flags;
        auto *system = static_cast<sqlite3_vfs *>(vfs->pAppData);
        const int code = system->xOpen(system, name, shim->real, flags, outFlags);
        shim->base.pMethods = shim->real->pMethods ? &s_methods : nullptr;
        return code;
    }

    static constexpr sqlite3_io_methods s_methods = {
        3,
        [](sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); },
        [](sqlite3_file *f, void *d, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), d, n, o); },
        [](sqlite3_file *f, const void *d, int n, sqlite3_int64 o) {
            return Write(*reinterpret_cast<ShimFile *>(f), d, n, o);
        },
        [](sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
        [](sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
        [](sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); },
        [](sqlite3_file *f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
        [](sqlite3_file *f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
        [](sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
        [](sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
        [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); },
        [](sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
        [](sqlite3_file *f, int region, int size, int extend, void volatile **out) {
            return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
        },
        [](sqlite3_file *f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); },
        [](sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); },
        [](sqlite3_file *f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); },
        [](sqlite3_file *f, sqlite3_int64 o, int n, void **out) { return real(f)->pMethods->xFetch(real(f), o, n, out); },
        [](sqlite3_file *f, sqlite3_int64 o, void *p) { return real(f)->pMethods->xUnfetch(real(f), o, p); },
    };

    const bool m_asDefault;
    sqlite3_vfs *m_system = nullptr;
    sqlite3_vfs m_vfs{};
};

} // namespace TestSupport
