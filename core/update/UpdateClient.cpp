/*
 * Fetches the update documents into memory and a package onto disk, as coroutines that suspend
 * while the network or a worker thread is busy. The two document fetches share `get`, which
 * returns a capped body that is then parsed. `download` runs in a fixed order: transfer to a
 * temporary file, size check, digest check, then `place` into the caller's folder. In both
 * transfers the signal handlers and the waiting coroutine share a small state record, in which a
 * handler notes why it aborted so that the coroutine can report that reason. The client must stay
 * alive across these waits, because its members are read again afterwards.
 */
#include "core/update/UpdateClient.h"

#include "core/errors/ErrorText.h"

#include "core/update/Changelog.h"
#include "core/util/Json.h"
#include "core/util/ReplyDone.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Ostrel {

namespace {

const QString hostRefused = QStringLiteral("下載網址不是Vorsk的網域，已停止");
const QString documentRefused = QStringLiteral("版本資訊的網址不是Vorsk的網域，已停止");

// Disconnecting first drops the handlers and the shared state they captured. Deletion is left to
// the event loop because the coroutine may have been resumed from inside one of the reply's own
// signals, where deleting the reply directly would not be allowed.
struct LaterDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->deleteLater();
    }
};
using ReplyHandle = std::unique_ptr<QNetworkReply, LaterDeleter>;

// Deletes a file when the scope ends, whatever the outcome; a failure is ignored.
struct RemoveOnExit
{
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

// Nothing when no HTTP answer arrived at all, for instance after a failed connection, which
// callers report differently from a bad status.
std::optional<int> httpStatus(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

bool isSuccess(std::optional<int> status)
{
    return status && *status >= 200 && *status <= 299;
}

// A fresh name for each call keeps parallel downloads from sharing a temporary or partial file.
QString uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The checked file into the folder: first a copy under a hidden temporary name,
// then a rename over the final name, so the final name never holds a partial
// file. The failure's description, or nothing.
std::optional<QString> place(const QString &checked, const QString &partial, const QString &final)
{
    QFile source(checked);
    if (!source.copy(partial)) {
        const QString reason = source.errorString();
        QFile::remove(partial);
        return reason;
    }
    // `std::rename` replaces an existing file in one step, whereas `QFile::rename` refuses to when
    // the target exists; downloading the same version again depends on this.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(final).constData()) != 0) {
        // errno has to be read before the removal below, which may overwrite it.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partial);
        return reason;
    }
    return std::nullopt;
}

} // namespace

QUrl UpdateClient::defaultManifestURL()
{
    return QUrl(QStringLiteral("https://") + webHost + QStringLiteral("/tools/vorsk/version.json"));
}

QSet<QString> UpdateClient::defaultAllowedHosts()
{
    return {webHost, downloadHost};
}

QUrl UpdateClient::changelogURLFor(const QUrl &manifestURL)
{
    // Resolving a relative name replaces the last path segment, so ".../vorsk/version.json"
    // becomes ".../vorsk/changelog.md" on the same host.
    return manifestURL.resolved(QUrl(QStringLiteral("changelog.md")));
}

UpdateClient::UpdateClient(QUrl manifestURL, QUrl changelogURL, QSet<QString> allowedHosts, QNetworkAccessManager *session)
    : m_manifestURL(std::move(manifestURL)), m_changelogURL(std::move(changelogURL)),
      m_allowedHosts(std::move(allowedHosts)), m_session(session)
{
}

QString UpdateClient::fileName(const UpdateManifest &manifest)
{
    QString version = manifest.version;
    // A slash would make the version a path of its own: "1.2/3" gives "Vorsk-1.2-3.deb", which
    // stays directly inside the folder. A manifest without a recognised kind would get ".deb"
    // here, but `download` refuses such a manifest before asking for the name.
    version.replace(u'/', u'-');
    const bool appImage = manifest.packageKind() == UpdateManifest::PackageKind::AppImage;
    return QStringLiteral("Vorsk-") + version + (appImage ? QStringLiteral(".AppImage") : QStringLiteral(".deb"));
}

// Fetches one document whole. The address is taken by value because the coroutine's frame must own
// it across the suspension. The body is gathered in the `readyRead` handler, and what is still
// buffered when the reply finishes is read afterwards under the same cap.
QCoro::Task<Expected<QByteArray, UpdateError>> UpdateClient::get(QUrl url, qint64 maxBytes)
{
    if (!UpdateManifest::isAllowed(url, m_allowedHosts))
        co_return unexpected(UpdateError{documentRefused});
    if (!m_session)
        co_return unexpected(UpdateError{QStringLiteral("連不到更新伺服器：程式正在結束")});
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Under this policy Qt follows a redirect only after `redirectAllowed` is emitted, which gives
    // the handler below its chance to refuse the next address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(int(requestTimeout.count()));

    struct Reading
    {
        QByteArray body;
        bool refusedRedirect = false;
        bool tooLarge = false;
    };
    // Shared ownership keeps the record valid for the handlers and the coroutine, whichever lets
    // go last.
    auto reading = std::make_shared<Reading>();
    QNetworkReply *sent = m_session->get(request);
    const QSet<QString> hosts = m_allowedHosts;
    // Each hop of a redirect is checked before it is taken.
    QObject::connect(sent, &QNetworkReply::redirected, sent, [sent, reading, hosts](const QUrl &next) {
        if (UpdateManifest::isAllowed(next, hosts)) {
            Q_EMIT sent->redirectAllowed();
            return;
        }
        // The flag is set before the abort because aborting finishes the reply, which may resume
        // the coroutine that looks at the flag.
        reading->refusedRedirect = true;
        sent->abort();
    });
    // An announced length past the cap ends the request before its body comes.
    QObject::connect(sent, &QNetworkReply::metaDataChanged, sent, [sent, reading, maxBytes] {
        const QVariant length = sent->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) {
            reading->tooLarge = true;
            sent->abort();
        }
    });
    QObject::connect(sent, &QIODevice::readyRead, sent, [sent, reading, maxBytes] {
        if (reading->tooLarge)
            return;
        // Asks for one byte more than the cap leaves, so that an overrun shows without holding
        // much of it. With a cap of 65536 and 65000 bytes held, at most 537 are read; getting all
        // of them makes 65537 and ends the request. This also covers answers that announce no
        // length.
        reading->body += sent->read(maxBytes + 1 - reading->body.size());
        if (reading->body.size() > maxBytes) {
            reading->tooLarge = true;
            reading->body.clear();
            sent->abort();
        }
    });

    // The reply can be destroyed together with its network manager during the wait. The guarded
    // pointer then reads null, and `sent` must not be touched or handed to a `ReplyHandle`.
    const QPointer<QNetworkReply> watched(sent);
    ReplyDone done{sent};
    co_await done;
    if (!watched)
        co_return unexpected(UpdateError{QStringLiteral("連不到更新伺服器：連線已中斷")});
    const ReplyHandle reply(sent);

    // The handlers' own reasons come first, since an aborted reply also carries a network error
    // that would hide them. The status is judged before the remaining errors for a similar reason:
    // Qt reports a 404 as a reply error too, and the user should see the HTTP number.
    if (reading->refusedRedirect || !UpdateManifest::isAllowed(reply->url(), m_allowedHosts))
        co_return unexpected(UpdateError{documentRefused});
    if (reading->tooLarge)
        co_return unexpected(UpdateError{QStringLiteral("更新伺服器的回應太大，已停止")});
    const std::optional<int> status = httpStatus(*reply);
    if (!status && reply->error() != QNetworkReply::NoError)
        co_return unexpected(UpdateError{QStringLiteral("連不到更新伺服器：") + ErrorText::network(reply->error()),
                                         reply->errorString()});
    if (!isSuccess(status))
        co_return unexpected(UpdateError{QStringLiteral("更新伺服器回應異常（HTTP ") + QString::number(status.value_or(0))
                                         + QStringLiteral("）")});
    // A body cut off after a good status.
    if (reply->error() != QNetworkReply::NoError)
        co_return unexpected(UpdateError{QStringLiteral("連不到更新伺服器：") + ErrorText::network(reply->error()),
                                         reply->errorString()});
    // An aborted reply is closed and has nothing to read, hence the check. If the body is already
    // exactly at the cap, one more byte is still asked for, so an overrun is noticed here as well.
    if (reply->isOpen())
        reading->body += reply->read(maxBytes + 1 - reading->body.size());
    if (reading->body.size() > maxBytes)
        co_return unexpected(UpdateError{QStringLiteral("更新伺服器的回應太大，已停止")});
    co_return std::move(reading->body);
}

QCoro::Task<Expected<UpdateManifest, UpdateError>> UpdateClient::fetchManifest()
{
    Expected<QByteArray, UpdateError> body = co_await get(m_manifestURL, maxManifestBytes);
    if (!body)
        co_return unexpected(body.error());
    const std::optional<QJsonObject> object = Json::parseObject(*body);
    std::optional<UpdateManifest> manifest;
    // Text that is no JSON object and an object that breaks the manifest's rules end in the same
    // message.
    if (object)
        manifest = UpdateManifest::fromJson(*object);
    if (!manifest)
        co_return unexpected(UpdateError{QStringLiteral("版本資訊的格式不正確")});
    co_return std::move(*manifest);
}

QCoro::Task<Expected<QList<ChangelogEntry>, UpdateError>> UpdateClient::fetchChangelog(qsizetype limit)
{
    Expected<QByteArray, UpdateError> body = co_await get(m_changelogURL, maxChangelogBytes);
    if (!body)
        co_return unexpected(body.error());
    // fromUtf8 puts U+FFFD in place of every invalid sequence.
    co_return Changelog::parse(QString::fromUtf8(*body), limit);
}

// Refusals that need no network come first, so a bad address or package kind creates no file. The
// parameters are taken by value because they are used after the suspensions.
QCoro::Task<Expected<QString, UpdateError>> UpdateClient::download(UpdateManifest manifest, QString folder, Progress progress)
{
    const std::optional<QUrl> address = manifest.downloadURL(m_allowedHosts);
    if (!address)
        co_return unexpected(UpdateError{hostRefused});
    if (!manifest.packageKind())
        co_return unexpected(UpdateError{QStringLiteral("更新檔不是 .deb 或 AppImage 套件，已停止")});
    if (!m_session)
        co_return unexpected(UpdateError{QStringLiteral("下載失敗：程式正在結束")});

    // The transfer goes straight into a private temporary file, which goes
    // whatever the outcome.
    const QString tempPath = QDir(QDir::tempPath()).filePath(QStringLiteral("vorsk-update-") + uuidText() + QStringLiteral(".part"));
    // Declared before `temp`, so on leaving the scope this coroutine's hold on the file object is
    // released before the path is removed.
    const RemoveOnExit removeTemp{tempPath};
    auto temp = std::make_shared<QFile>(tempPath);
    // `NewOnly` makes the open fail if the name already exists instead of writing into that file,
    // and the permissions keep it to the current user.
    if (!temp->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        co_return unexpected(UpdateError{QStringLiteral("無法儲存下載的檔案，請確認磁碟空間足夠後再試一次"), temp->errorString()});

    QNetworkRequest request(*address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(int(downloadIdleTimeout.count()));

    struct Transfer
    {
        bool refusedRedirect = false;
        bool tooLarge = false;
        qint64 received = 0;
        std::optional<QString> writeError;
    };
    // Never more than the document's size, or the ceiling without one.
    const qint64 limit = manifest.size.value_or(maxPackageBytes);
    auto transfer = std::make_shared<Transfer>();
    QNetworkReply *sent = m_session->get(request);
    const QSet<QString> hosts = m_allowedHosts;
    // Each hop of a redirect is checked before it is taken.
    QObject::connect(sent, &QNetworkReply::redirected, sent, [sent, transfer, hosts](const QUrl &next) {
        if (UpdateManifest::isAllowed(next, hosts)) {
            Q_EMIT sent->redirectAllowed();
            return;
        }
        transfer->refusedRedirect = true;
        sent->abort();
    });
    // Progress is counted here rather than taken from downloadProgress, which Qt
    // holds back to one report per 100 ms and so may leave out the last part
    // before a pause.
    QObject::connect(sent, &QNetworkReply::metaDataChanged, sent, [sent, transfer, limit] {
        const QVariant length = sent->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            transfer->tooLarge = true;
            sent->abort();
        }
    });
    QObject::connect(sent, &QIODevice::readyRead, sent, [sent, temp, transfer, progress, limit] {
        if (transfer->writeError || transfer->tooLarge)
            return;
        // One byte past the limit is enough to detect an overrun. With a limit of 1000 and 900
        // received, up to 101 bytes are read; 101 would make 1001, so the transfer stops before
        // that part is written. `received` counts written bytes only and stays within the limit
        // here, so the amount asked for is at least 1.
        const QByteArray bytes = sent->read(limit + 1 - transfer->received);
        if (transfer->received + bytes.size() > limit) {
            transfer->tooLarge = true;
            sent->abort();
            return;
        }
        if (temp->write(bytes) != bytes.size()) {
            transfer->writeError = temp->errorString();
            sent->abort();
            return;
        }
        transfer->received += bytes.size();
        // Without an announced length this is 0 and no progress is reported. The minimum below
        // keeps the fraction at 1 if more arrives than was announced.
        const qint64 total = sent->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (progress && total > 0 && !bytes.isEmpty())
            progress(double(std::min(transfer->received, total)) / double(total));
    });

    const QPointer<QNetworkReply> watched(sent);
    ReplyDone done{sent};
    co_await done;
    if (!watched)
        co_return unexpected(UpdateError{QStringLiteral("下載失敗：連線已中斷")});
    const ReplyHandle reply(sent);

    // Takes what was still buffered when the reply finished. The flush brings out write errors,
    // such as a full disk, that buffering would otherwise hold back past this check.
    if (!transfer->writeError && !transfer->tooLarge && reply->isOpen()) {
        const QByteArray rest = reply->read(limit + 1 - transfer->received);
        if (transfer->received + rest.size() > limit)
            transfer->tooLarge = true;
        if (temp->write(rest) != rest.size() || !temp->flush())
            transfer->writeError = temp->errorString();
        transfer->received += rest.size();
        const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (progress && total > 0 && !rest.isEmpty())
            progress(double(std::min(transfer->received, total)) / double(total));
    }
    // The size and digest checks open the file by its path, so the written data must have left
    // this object's buffer first.
    temp->close();

    const std::optional<int> status = httpStatus(*reply);
    // As in `get`, the reasons noted by the handlers are reported ahead of the cancellation error
    // that their abort leaves on the reply, and the HTTP status ahead of the general network
    // error.
    if (transfer->refusedRedirect || !UpdateManifest::isAllowed(reply->url(), m_allowedHosts))
        co_return unexpected(UpdateError{hostRefused});
    if (transfer->tooLarge)
        co_return unexpected(UpdateError{
            manifest.size ? QStringLiteral("下載的檔案比版本資訊寫的大（超過 ") + QString::number(*manifest.size)
                                + QStringLiteral(" 位元組），已停止")
                          : QStringLiteral("下載的檔案超過 1 GB，已停止")});
    if (transfer->writeError)
        co_return unexpected(UpdateError{QStringLiteral("無法儲存下載的檔案，請確認磁碟空間足夠後再試一次"), *transfer->writeError});
    if (status && !isSuccess(status))
        co_return unexpected(UpdateError{QStringLiteral("下載失敗（HTTP ") + QString::number(*status) + QStringLiteral("）")});
    if (reply->error() != QNetworkReply::NoError)
        co_return unexpected(UpdateError{QStringLiteral("下載失敗：") + ErrorText::network(reply->error()), reply->errorString()});
    if (!status)
        co_return unexpected(UpdateError{QStringLiteral("下載失敗（HTTP 0）")});

    // Nothing is offered before both checks pass.
    const qint64 actual = QFileInfo(tempPath).size();
    // The limit has already stopped anything larger, so this catches short files: 900 bytes
    // against a stated 1000 gets its own message before any hashing. Without a stated size the
    // digest alone decides.
    if (manifest.size && *manifest.size != actual)
        co_return unexpected(UpdateError{QStringLiteral("下載的檔案大小不對（") + QString::number(actual) + QStringLiteral("，應該是 ")
                                         + QString::number(*manifest.size) + QStringLiteral("），請再試一次")});
    // Hashing a large file blocks, so it runs on a worker thread while the coroutine waits. The
    // temporary file stays in place because `removeTemp` lives in the suspended frame.
    QFuture<std::optional<QString>> hashing = QtConcurrent::run(&UpdateClient::sha256, tempPath);
    const std::optional<QString> digest = co_await hashing;
    // `sha256` returns lower-case digits while the document may use either case, so its text is
    // lowered before comparing.
    if (!digest || *digest != manifest.sha256.toLower())
        co_return unexpected(UpdateError{QStringLiteral("下載的檔案驗證不通過，可能下載不完整，請再試一次")});

    if (!QDir().mkpath(folder))
        co_return unexpected(UpdateError{QStringLiteral("無法建立資料夾「") + folder + QStringLiteral("」")});
    const QDir destination(folder);
    const QString finalPath = destination.filePath(fileName(manifest));
    // The partial file lies in the destination folder because a rename cannot cross file systems,
    // and the temporary directory may be on another one.
    const QString partialPath = destination.filePath(QStringLiteral(".vorsk-update-") + uuidText() + QStringLiteral(".part"));
    QFuture<std::optional<QString>> placing = QtConcurrent::run(&place, tempPath, partialPath, finalPath);
    const std::optional<QString> placeError = co_await placing;
    if (placeError)
        co_return unexpected(UpdateError{QStringLiteral("無法存到「下載」資料夾，請確認資料夾可以寫入、磁碟空間足夠"), *placeError});
    co_return finalPath;
}

// Uses no client state, so `download` can run it on a worker thread. A file of 2.5 MiB goes in as
// chunks of 1, 1 and 0.5 MiB, and the next, empty read ends the loop; an empty file yields the
// digest of no data.
std::optional<QString> UpdateClient::sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray chunk = file.read(digestChunk);
        // A failed read ends the reading: the digest then covers only what was read.
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace Ostrel
