#pragma once

// The backup archive of the support folder and its restore, without any user
// interface (the views hand in paths). Blocking: callers run these off the GUI
// thread.
//
// Archive: a zip whose one top folder "Vorsk" holds every entry of the support
// folder except "logs", "cloudflared-home" and "cloudflared.pid", plus, when
// asked for, "credentials.json" (account identifier to its channel secret and
// access token). Databases are copied through SQLite (VACUUM INTO), never as a
// live file with its -wal and -shm; the staging copy lives in a 0700 temporary
// folder removed on every path; the archive is written 0600.
//
// Restore: the archive is unpacked into a staging folder beside the support
// folder, refusing entries with absolute paths, "..", links or device files and
// capping the entry count and total size; any extraction error fails it; every
// database must pass PRAGMA integrity_check. Only then is the support folder
// set aside and the staged data renamed into its place (a failed second rename
// moves the first back), so a failed restore leaves the data as it was.

#include "core/util/Expected.h"

#include <QMap>
#include <QString>

#include <optional>

namespace Ostrel::SupportBackup {

struct Credentials
{
    QString channelSecret;
    QString channelAccessToken;
    friend bool operator==(const Credentials &, const Credentials &) = default;
};
using CredentialMap = QMap<QString, Credentials>; // by account identifier

inline const QString topFolder = QStringLiteral("Vorsk");
inline const QString legacyTopFolder = QStringLiteral("Ostrel");
inline const QString credentialsFile = QStringLiteral("credentials.json");

struct Limits
{
    qint64 maxEntries = 100000;
    qint64 maxTotalBytes = 16LL * 1024 * 1024 * 1024;
};

// Writes the archive of `supportDirectory` to `archivePath` (replacing a file
// there only once the new archive is complete). Nothing on success, else the
// failure text.
std::optional<QString> writeArchive(const QString &supportDirectory, const QString &archivePath,
                                    const std::optional<CredentialMap> &credentials);

// An archive unpacked and checked, ready to take the support folder's place.
struct Staged
{
    QString unpackDirectory; // beside the support folder; remove with discard()
    QString dataRoot;        // inside unpackDirectory
    std::optional<CredentialMap> credentials; // read from the archive and removed from dataRoot
};

Expected<Staged, QString> stage(const QString &archivePath, const QString &supportDirectory,
                                const Limits &limits = Limits());

// Moves the support folder to `setAsideDirectory` and the staged data into its
// place. On failure the support folder is as it was.
std::optional<QString> swapIn(const Staged &staged, const QString &supportDirectory,
                              const QString &setAsideDirectory);

// Removes the unpack folder with whatever is left in it.
void discard(const Staged &staged);

} // namespace Ostrel::SupportBackup
