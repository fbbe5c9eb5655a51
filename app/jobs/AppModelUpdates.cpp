// The update feature of the model: the daily check, the download of an offered
// version into the Downloads folder, and handing it to the user: to the
// system's installer (xdg-open) or selected in the file manager. The program
// never installs anything itself, and only a package whose size and SHA-256
// matched its version document is ever offered.

#include "app/model/AppModel.h"

#include "core/line/EphemeralNetwork.h"
#include "core/update/Changelog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString updateCategory = QStringLiteral("update");
constexpr qint64 autoCheckSeconds = 86400;
constexpr int changelogLimit = 10;
constexpr std::chrono::milliseconds quitAfterOpening{1500};

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

std::optional<QString> readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool openWithDesktop(const QString &path)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

} // namespace

QString AppModel::buildVersion()
{
    return QStringLiteral(VORSK_VERSION);
}

QString AppModel::appVersion() const
{
    return m_options.appVersion.value_or(buildVersion());
}

const QList<ChangelogEntry> &AppModel::changelogEntries()
{
    static const QList<ChangelogEntry> entries = [] {
        // The copy built into the program; without it (a build that lost its
        // resources) the one in the source tree this program was built from.
        QStringList candidates{QStringLiteral(":/CHANGELOG.md")};
        QDir folder(QStringLiteral(VORSK_APP_SOURCE_DIR));
        for (int level = 0; level < 4; ++level) {
            candidates.append(folder.filePath(QStringLiteral("CHANGELOG.md")));
            if (!folder.cdUp())
                break;
        }
        for (const QString &candidate : std::as_const(candidates)) {
            if (const std::optional<QString> text = readUtf8(candidate))
                return Changelog::parse(*text, changelogLimit);
        }
        return QList<ChangelogEntry>();
    }();
    return entries;
}

const QList<ChangelogEntry> &AppModel::displayedChangelog() const
{
    return m_remoteChangelog.isEmpty() ? changelogEntries() : m_remoteChangelog;
}

std::optional<ChangelogEntry> AppModel::whatsNewEntry() const
{
    const QString version = appVersion();
    if (!m_global.setupCompleted || m_global.lastSeenVersion == version)
        return std::nullopt;
    for (const ChangelogEntry &entry : changelogEntries()) {
        if (entry.version == version)
            return entry;
    }
    return std::nullopt;
}

void AppModel::dismissWhatsNew()
{
    const QString version = appVersion();
    applyGlobalField([version](GlobalSettings &g) { g.lastSeenVersion = version; });
}

void AppModel::setAutoCheckUpdates(bool on)
{
    applyGlobalField([on](GlobalSettings &g) { g.autoCheckUpdates = on; });
}

void AppModel::applyGlobalField(const std::function<void(GlobalSettings &)> &change)
{
    GlobalSettings edited = m_global;
    change(edited);
    assign(m_global, edited, Aspect::Global);
    GlobalSettings saved = m_savedGlobal;
    change(saved);
    assign(m_savedGlobal, saved, Aspect::Global);
    // A failure to write the file leaves both copies changed for this run.
    (void)writeGlobalField(change);
}

UpdateClient AppModel::updateClient()
{
    if (!m_updateNetwork)
        m_updateNetwork.reset(EphemeralNetwork::create(nullptr));
    const QUrl manifest(m_savedGlobal.updateManifestURL);
    return UpdateClient(manifest, UpdateClient::changelogURLFor(manifest),
                        m_options.updateHosts.value_or(UpdateClient::defaultAllowedHosts()), m_updateNetwork.get());
}

QCoro::Task<> AppModel::checkForUpdatesIfDue()
{
    if (m_snapshot || !m_global.autoCheckUpdates || !m_global.setupCompleted)
        co_return;
    const QDateTime now = m_jobClock->now();
    if (m_lastAutoUpdateCheck && m_lastAutoUpdateCheck->secsTo(now) < autoCheckSeconds)
        co_return;
    // Counted from the start: a check that fails waits its day all the same.
    m_lastAutoUpdateCheck = now;
    co_await checkForUpdates(false);
}

QCoro::Task<> AppModel::checkForUpdates(bool userInitiated)
{
    if (m_updateStatus.kind == UpdateStatus::Kind::Checking)
        co_return;
    QPointer<AppModel> self(this);
    const UpdateStatus previous = m_updateStatus;
    assign(m_updateStatus, UpdateStatus::checking(), Aspect::Updates);

    UpdateClient client = updateClient();
    Expected<UpdateManifest, UpdateError> fetched = co_await client.fetchManifest();
    if (!self)
        co_return;
    if (!fetched) {
        const QString reason = fetched.error().message;
        if (userInitiated)
            assign(m_updateStatus, UpdateStatus::failed(reason), Aspect::Updates);
        else
            assign(m_updateStatus, previous, Aspect::Updates);
        m_log.debug(updateCategory, QStringLiteral("檢查更新失敗：") + fetched.error().logText());
        co_return;
    }
    const UpdateManifest manifest = std::move(*fetched);
    assign(m_updateCheckedAt, std::optional<QDateTime>(m_jobClock->now()), Aspect::Updates);

    Expected<QList<ChangelogEntry>, UpdateError> notes = co_await client.fetchChangelog(changelogLimit);
    if (!self)
        co_return;
    if (notes && !notes->isEmpty())
        assign(m_remoteChangelog, std::move(*notes), Aspect::Updates);

    const QString running = appVersion();
    if (!manifest.isNewer(running)) {
        assign(m_updateStatus, UpdateStatus::upToDate(), Aspect::Updates);
        m_log.info(updateCategory, QStringLiteral("已經是最新版本（") + running + QStringLiteral("，線上 ") + manifest.version
                                       + QStringLiteral("）"));
        co_return;
    }
    // A download of an earlier offer no longer applies; one of this version stays.
    const bool sameOffer = previous.kind == UpdateStatus::Kind::Available && previous.manifest
                           && previous.manifest->version == manifest.version;
    if (!sameOffer) {
        ++m_downloadGeneration;
        assign(m_updateDownload, UpdateDownload::none(), Aspect::Updates);
    }
    assign(m_updateStatus, UpdateStatus::available(manifest), Aspect::Updates);
    m_log.info(updateCategory, QStringLiteral("有新版本 ") + manifest.version + QStringLiteral("（目前 ") + running
                                   + QStringLiteral("）"));
    if (!userInitiated && m_global.notifiedUpdateVersion != manifest.version) {
        const QString version = manifest.version;
        applyGlobalField([version](GlobalSettings &g) { g.notifiedUpdateVersion = version; });
        notify(QStringLiteral("Vorsk有新版本 ") + version,
               QStringLiteral("打開Vorsk的「檢查更新」頁就能下載。更新後設定、知識庫與對話都會保留。"));
    }
}

QCoro::Task<> AppModel::downloadUpdate()
{
    if (m_updateStatus.kind != UpdateStatus::Kind::Available || !m_updateStatus.manifest
        || m_updateDownload.kind == UpdateDownload::Kind::Downloading)
        co_return;
    QPointer<AppModel> self(this);
    // A later offer (or a later download) makes this one's outcome stale.
    const quint64 generation = ++m_downloadGeneration;
    assign(m_updateDownload, UpdateDownload::downloading(0), Aspect::Updates);

    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    UpdateManifest manifest = *m_updateStatus.manifest;
    const QString version = manifest.version;
    UpdateClient client = updateClient();
    UpdateClient::Progress progress = [self, generation](double fraction) {
        if (self && self->m_downloadGeneration == generation
            && self->m_updateDownload.kind == UpdateDownload::Kind::Downloading)
            self->assign(self->m_updateDownload, UpdateDownload::downloading(fraction), Aspect::Updates);
    };
    Expected<QString, UpdateError> saved = co_await client.download(std::move(manifest), folder, std::move(progress));
    if (!self || m_downloadGeneration != generation)
        co_return;
    if (!saved) {
        assign(m_updateDownload, UpdateDownload::failed(saved.error().message), Aspect::Updates);
        m_log.warning(updateCategory, QStringLiteral("下載更新失敗：") + saved.error().logText());
        co_return;
    }
    assign(m_updateDownload, UpdateDownload::ready(*saved), Aspect::Updates);
    m_log.info(updateCategory, QStringLiteral("新版 ") + version + QStringLiteral(" 已下載到 ") + *saved);
}

void AppModel::revealDownloadedUpdate()
{
    if (m_updateDownload.kind != UpdateDownload::Kind::Ready)
        return;
    const QString path = m_updateDownload.path;
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerService,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asynchronous: the file manager may live on this very connection's thread.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        if (!done->isError())
            return;
        // Without a file manager on the bus, the folder opens instead.
        m_log.debug(updateCategory, QStringLiteral("檔案管理員沒有回應：") + done->error().message());
        if (!openWithDesktop(QFileInfo(path).absolutePath()))
            m_log.warning(updateCategory, QStringLiteral("無法打開下載資料夾：") + QFileInfo(path).absolutePath());
    });
}

void AppModel::openDownloadedUpdateAndQuit()
{
    if (m_updateDownload.kind != UpdateDownload::Kind::Ready)
        return;
    if (!openWithDesktop(m_updateDownload.path)) {
        // Quitting now would leave the user with neither the program nor the installer.
        m_log.warning(updateCategory, QStringLiteral("無法用系統的安裝程式打開更新檔：") + m_updateDownload.path);
        return;
    }
    QTimer::singleShot(quitAfterOpening, this, [this] { Q_EMIT quitRequested(); });
}

} // namespace OstrelApp
