#pragma once

// The lock-guarded list of accounts, persisted as "accounts.json" (pretty-printed,
// sorted keys, escaped slashes). Every change is applied in memory first, then the
// whole file is replaced atomically; a failed save leaves the change in memory.
// The changes ending in "InMemory" leave the file to a `save` the caller runs
// where a disk may wait (the GUI thread never writes it): each save writes the
// list as it is when its turn comes, one save at a time, so the last one to run
// leaves the file as the list is.

#include "core/foundation/LineAccount.h"
#include "core/util/Expected.h"

#include <QList>
#include <QMutex>

namespace Ostrel {

class AccountRegistry final
{
    Q_DISABLE_COPY_MOVE(AccountRegistry)

public:
    static inline const QString legacyAccountName = QStringLiteral("我的官方帳號");
    static constexpr int colorCount = 64;

    // Loads the file. A file that exists but cannot be read or decoded is kept
    // beside it under a timestamped name, and the list is rebuilt from the account
    // folders that exist, so a damaged file never wipes the accounts; a missing file
    // beside account folders is rebuilt the same way. When the damaged file cannot
    // be set aside, every later change is refused, so its bytes are never lost.
    explicit AccountRegistry(QString path);

    QList<LineAccount> accounts() const;
    std::optional<LineAccount> account(const QString &id) const;

    Expected<LineAccount> add(const QString &name);
    // Replaces the account with the same identifier; an unknown identifier changes
    // and saves nothing.
    Result update(const LineAccount &account);
    // Removes every account with the identifier and saves, also when none matched.
    Result remove(const QString &id);

    // The same changes without the file's write; refused where the saving
    // ones would be.
    Expected<LineAccount> addInMemory(const QString &name);
    Result updateInMemory(const LineAccount &account);
    Result removeInMemory(const QString &id);
    // Writes the list as it is now (any thread).
    Result save();

    // On an empty registry: creates the account "default" and moves an older
    // single-account installation's database (and copies its settings) into its
    // folder. True when any data was moved or copied.
    Expected<bool> migrateLegacyIfNeeded(const QString &supportDirectory);

    QString path() const { return m_path; }

    // While set, every change is refused and nothing is written: the file now
    // belongs to data that took this folder's place (a restore).
    void refuseWrites(bool refused);

private:
    Result persist(); // caller holds m_lock
    Result write(const QList<LineAccount> &list); // caller holds m_writeLock
    Result refusal() const; // caller holds m_lock
    void recoverFromDamagedFile();
    void rebuildFromFolders();

    QString m_path;
    mutable QMutex m_lock;
    // Held for a write of the file, taken before m_lock: the list's readers
    // never wait for a disk.
    QMutex m_writeLock;
    QList<LineAccount> m_list;
    bool m_writesRefused = false; // the damaged file could not be set aside
    bool m_retired = false;       // refuseWrites
};

} // namespace Ostrel
