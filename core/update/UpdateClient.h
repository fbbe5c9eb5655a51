#pragma once

// The client of the update service: it fetches the version document and the
// release notes, and downloads the package the document names. It sends nothing
// of its own (plain GETs, no cookies, no cache) and installs nothing: a download
// is handed back only once its size and SHA-256 digest match the document, and
// only then does it appear, under its final name, in the caller's folder.
//
// Every address the version document, the release notes and the package come
// from, the first one and each one a redirect leads to, must be https on one of
// the allowed hosts (UpdateManifest::isAllowed); the request stops at the first
// that is not. The documents are read up to a cap each, the package up to the
// size its document gives (or maxPackageBytes without one): the transfer stops
// as soon as more arrives. The download is written to a temporary file as it arrives
// (never held in memory whole), checked there, then copied into the destination
// under a hidden temporary name and renamed, so an interrupted transfer, a
// failed check or a failed copy never leaves a partial package where an
// installer could pick it up.
//
// A client is built for one operation and lives on the thread of its network
// manager; the manager belongs to the caller and may go first, which fails the
// operation in flight.

#include "core/update/ChangelogEntry.h"
#include "core/update/UpdateError.h"
#include "core/update/UpdateManifest.h"
#include "core/util/Expected.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace Ostrel {

class UpdateClient
{
public:
    // The update service: its web host serves the version document and the
    // release notes side by side, its download host the packages.
    static inline const QString webHost = QStringLiteral("www.quarmel.com");
    static inline const QString downloadHost = QStringLiteral("download.quarmel.com");
    static QUrl defaultManifestURL();
    static QSet<QString> defaultAllowedHosts();
    // The release notes next to a version document ("changelog.md").
    static QUrl changelogURLFor(const QUrl &manifestURL);

    static constexpr std::chrono::milliseconds requestTimeout{15000};
    // The longest wait for further data of a download, not a limit on the whole.
    static constexpr std::chrono::milliseconds downloadIdleTimeout{60000};
    static constexpr qint64 digestChunk = 1048576;
    // The most that is read of the version document and of the release notes;
    // an answer past it is refused before more of it is held.
    static constexpr qint64 maxManifestBytes = 64 * 1024;
    static constexpr qint64 maxChangelogBytes = 1024 * 1024;
    // The most a package may have when its document gives no size.
    static constexpr qint64 maxPackageBytes = 1024LL * 1024 * 1024;

    UpdateClient(QUrl manifestURL, QUrl changelogURL, QSet<QString> allowedHosts, QNetworkAccessManager *session);

    const QUrl &manifestURL() const { return m_manifestURL; }
    const QUrl &changelogURL() const { return m_changelogURL; }
    const QSet<QString> &allowedHosts() const { return m_allowedHosts; }

    QCoro::Task<Expected<UpdateManifest, UpdateError>> fetchManifest();
    // At most `limit` releases; invalid UTF-8 is repaired, never refused.
    QCoro::Task<Expected<QList<ChangelogEntry>, UpdateError>> fetchChangelog(qsizetype limit);

    // Hears the completed fraction (0 to 1) of the transfer, on the client's
    // thread, possibly many times.
    using Progress = std::function<void(double)>;
    // Downloads the package into `folder` (made when missing) as "Vorsk-" +
    // version + ".deb" or ".AppImage", replacing an earlier download of the same
    // version; the saved file's path.
    QCoro::Task<Expected<QString, UpdateError>> download(UpdateManifest manifest, QString folder, Progress progress);

    // The file's SHA-256 digest in lower-case hexadecimal, read in chunks of at
    // most digestChunk bytes; nothing when the file cannot be opened. Blocking.
    static std::optional<QString> sha256(const QString &path);

    // The final name of a package of `manifest`.
    static QString fileName(const UpdateManifest &manifest);

private:
    QCoro::Task<Expected<QByteArray, UpdateError>> get(QUrl url, qint64 maxBytes);

    QUrl m_manifestURL;
    QUrl m_changelogURL;
    QSet<QString> m_allowedHosts;
    QPointer<QNetworkAccessManager> m_session;
};

} // namespace Ostrel
