#pragma once

// The backup archive of the support folder and its restore, without any user
// interface (the views hand in paths). Blocking: callers run these off the GUI
// thread.
//
// Archive: a zip whose one top folder "Vorsk" holds every entry of the support
// folder except "logs", "cloudflared-home", "cloudflared.pid", "vorsk.lock" and
// each account's webhook journal ("intake.sqlite" and its bodies' files: events that were waiting at
// backup time must never be answered days later by a restore), plus, when asked
// for, "credentials.json" (account identifier to its channel secret and access
// token). The entries are streamed into the archive as they are read; only a
// database is first copied through SQLite (VACUUM INTO, never as a live file
// with its -wal and -shm) into a 0700 temporary folder removed on every path.
// The archive keeps within the restore's limits: what would pass them is left
// out (the settings and databases go first) and named in the report. The
// archive is written 0600.
//
// Restore: the archive is unpacked into a staging folder beside the support
// folder, refusing entries with absolute paths, "..", links or device files,
// capping the entry count and the unpacked size (at most the limit, and at most
// a multiple of the archive's or the present data's size, whichever is more),
// and checking free space before and during the unpacking; any extraction error
// fails it. What a backup never writes is dropped (the entries above and the
// databases' -wal, -shm and -journal files); every database, known by its name
// or its header, must be one and pass PRAGMA integrity_check; the credentials
// are kept only for accounts of the archive's account list; the settings that
// choose a program or an address this program trusts (the tunnel tool's path,
// the update document's address) keep their present values. Only then is the
// support folder set aside and the staged data renamed into its place (a failed
// second rename moves the first back), so a failed restore leaves the data as
// it was.

#include "core/util/Expected.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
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
// Each account's webhook journal, never backed up nor restored.
inline const QString journalFile = QStringLiteral("intake.sqlite");

// The global settings' keys that the restore never takes from an archive.
inline const QStringList presentOnlySettings{QStringLiteral("cloudflaredPath"), QStringLiteral("updateManifestURL")};

struct Limits
{
    qint64 maxEntries = 100000;
    qint64 maxTotalBytes = 16LL * 1024 * 1024 * 1024;
    // The unpacked size may be at most this multiple of the archive's size, or
    // of the present support folder's, or this floor, whichever is most (and
    // never over maxTotalBytes): real data (settings, compacted databases,
    // pictures) packs a few times smaller, a zip bomb a thousand times.
    qint64 maxExpansion = 50;
    qint64 presentMultiple = 4;
    qint64 expansionFloor = 64LL * 1024 * 1024;
    // Free space that must stay on the disk of the support folder while staging.
    qint64 freeSpaceMargin = 256LL * 1024 * 1024;
    // How many unpacked bytes pass between two looks at the free space.
    qint64 freeSpaceCheckEvery = 64LL * 1024 * 1024;
    // The free bytes of the disk that holds the path; none: the system's answer.
    std::function<qint64(const QString &)> freeBytes{};
};

// What a backup carried and what it left out to keep within the limits.
struct WriteReport
{
    qint64 entries = 0;
    qint64 bytes = 0;
    QStringList leftOut; // paths inside the support folder
};

// For tests: called with the temporary folder once it is made.
using StagingSeen = std::function<void(const QString &)>;

// Writes the archive of `supportDirectory` to `archivePath` (replacing a file
// there only once the new archive is complete). Nothing on success, else the
// failure text; `report`, when given, is filled in on success.
std::optional<QString> writeArchive(const QString &supportDirectory, const QString &archivePath,
                                    const std::optional<CredentialMap> &credentials, WriteReport *report = nullptr,
                                    const Limits &limits = Limits(), const StagingSeen &stagingSeen = {});

// An archive unpacked and checked, ready to take the support folder's place.
struct Staged
{
    QString unpackDirectory; // beside the support folder; remove with discard()
    QString dataRoot;        // inside unpackDirectory
    // Read from the archive and removed from dataRoot; only accounts of the
    // archive's "accounts.json" (or "default" when it has none).
    std::optional<CredentialMap> credentials;
    QStringList droppedCredentials; // identifiers of credentials left out
    QStringList keptSettings;       // keys of presentOnlySettings that differed and kept the present value
};

Expected<Staged, QString> stage(const QString &archivePath, const QString &supportDirectory,
                                const Limits &limits = Limits());

struct SwapFailure
{
    // What the user reads: Chinese throughout.
    QString message;
    // The system's own text for each failed rename, for the event log only.
    QString detail;
    // The rollback failed too: the support folder is missing and the present data
    // sits in the set-aside folder.
    bool supportMissing = false;

    // The message with the system's text after it, for the event log.
    QString logText() const;
};

// For tests: runs between setting the support folder aside and moving the staged
// data into its place.
using BetweenRenames = std::function<void()>;

// Moves the support folder to `setAsideDirectory` and the staged data into its
// place. On failure the support folder is as it was, unless the failure says it
// is missing.
std::optional<SwapFailure> swapIn(const Staged &staged, const QString &supportDirectory,
                                  const QString &setAsideDirectory, const BetweenRenames &betweenRenames = {});

// Removes the unpack folder with whatever is left in it.
void discard(const Staged &staged);

} // namespace Ostrel::SupportBackup
