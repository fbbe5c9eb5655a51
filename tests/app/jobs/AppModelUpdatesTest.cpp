#include "../model/ModelFixture.h"

#include "core/update/UpdateClient.h"

#include "HttpStandIn.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace Ostrel;
using namespace TestSupport;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using OstrelApp::UpdateDownload;
using OstrelApp::UpdateStatus;
using Reply = HttpStandIn::Reply;

namespace {

const QByteArray manifestPath = "/tools/vorsk/version.json";
const QByteArray changelogPath = "/tools/vorsk/changelog.md";

Reply answer(int status, QByteArray body = {})
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// A stand-in of the desktop's file manager: it records what it was asked to show.
class FileManagerStandIn final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

// The model with the update service over HTTPS on 127.0.0.1, running version
// 1.5 unless a test says otherwise. The service answers from a table of paths.
class AppModelUpdatesTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        HttpStandIn::trustLoopbackCertificate();
        m_server = std::make_unique<HttpStandIn>([this](const HttpStandIn::Received &request) {
            return m_routes.value(request.target, answer(404, "missing"));
        });
        ASSERT_TRUE(m_server->useTls());
        m_package = QByteArray(200000, 'v');
        m_routes.insert(changelogPath, answer(200, "## 1.6 (2025-07-01)\n- 新增：線上的說明\n"));
        offer(QStringLiteral("1.6"));
        GlobalSettings g = quietGlobal();
        g.autoCheckUpdates = true;
        g.setupCompleted = true;
        g.updateManifestURL = m_server->url(QString::fromLatin1(manifestPath)).toString();
        writeGlobal(g);
    }

    void TearDown() override
    {
        ModelFixture::TearDown();
        m_server.reset();
    }

    // The version document names `version`, whose package is m_package.
    void offer(const QString &version, std::optional<QString> digest = std::nullopt)
    {
        const QString package = QStringLiteral("/pkg/Vorsk-") + version + QStringLiteral(".deb");
        QJsonObject manifest{
            {QStringLiteral("version"), version},
            {QStringLiteral("url"), m_server->url(package).toString()},
            {QStringLiteral("sha256"),
             digest.value_or(QString::fromLatin1(QCryptographicHash::hash(m_package, QCryptographicHash::Sha256).toHex()))},
            {QStringLiteral("size"), double(m_package.size())},
        };
        m_routes.insert(manifestPath, answer(200, Json::compact(manifest)));
        m_routes.insert(package.toUtf8(), answer(200, m_package));
    }

    AppModelOptions options(const QString &version) const
    {
        AppModelOptions options;
        options.appVersion = version;
        options.updateHosts = QSet<QString>{QStringLiteral("127.0.0.1:") + QString::number(m_server->port())};
        return options;
    }
    AppModel &startModel(const QString &version = QStringLiteral("1.5")) { return start(options(version)); }
    AppModel &restartModel(const QString &version = QStringLiteral("1.5")) { return restart(options(version)); }

    int requestsFor(const QByteArray &target) const
    {
        return int(std::count_if(m_server->received().begin(), m_server->received().end(),
                                 [&](const HttpStandIn::Received &r) { return r.target == target; }));
    }

    QString downloads() const { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }

    // A stand-in of xdg-open on PATH that writes its arguments to a file.
    QString installXdgOpen()
    {
        const QString bin = path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString record = path(QStringLiteral("xdg-open.args"));
        const QString script = bin + QStringLiteral("/xdg-open");
        writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(record) + "'\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_savedPath);
        return record;
    }
    void restorePath()
    {
        if (!m_savedPath.isNull())
            qputenv("PATH", m_savedPath);
    }

    QHash<QByteArray, Reply> m_routes;
    std::unique_ptr<HttpStandIn> m_server;
    QByteArray m_package;
    QByteArray m_savedPath;
};

TEST_F(AppModelUpdatesTest, TheAutomaticCheckRunsOncePerDayAndOnlyWhenAllowed)
{
    // Not before setup is completed, and not while switched off.
    GlobalSettings g = storedGlobal();
    g.setupCompleted = false;
    writeGlobal(g);
    AppModel *m = &startModel();
    EXPECT_TRUE(runCoro(m->checkForUpdatesIfDue()));
    g.setupCompleted = true;
    g.autoCheckUpdates = false;
    writeGlobal(g);
    m = &restartModel();
    EXPECT_TRUE(runCoro(m->checkForUpdatesIfDue()));
    EXPECT_EQ(m_server->count(), 0);

    // Switched on through the model: stored, and the next pass checks.
    m->setAutoCheckUpdates(true);
    EXPECT_TRUE(m->global().autoCheckUpdates);
    EXPECT_TRUE(m->savedGlobal().autoCheckUpdates);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return storedGlobal().autoCheckUpdates; }));
    m_routes.insert(manifestPath, answer(503));
    EXPECT_TRUE(runCoro(m->checkForUpdatesIfDue()));
    EXPECT_EQ(requestsFor(manifestPath), 1);

    // A failed check waits its day all the same.
    offer(QStringLiteral("1.6"));
    clock().advance(86399);
    EXPECT_TRUE(runCoro(m->checkForUpdatesIfDue()));
    EXPECT_EQ(requestsFor(manifestPath), 1);
    EXPECT_EQ(m->updateStatus(), UpdateStatus::idle());
    clock().advance(1);
    EXPECT_TRUE(runCoro(m->checkForUpdatesIfDue()));
    EXPECT_EQ(requestsFor(manifestPath), 2);
    EXPECT_EQ(m->updateStatus().kind, UpdateStatus::Kind::Available);

    // A new launch checks on the job loop's first pass.
    m = &restartModel();
    clock().release();
    EXPECT_TRUE(waitUntil([&] { return requestsFor(manifestPath) == 3 && m->updateStatus().kind == UpdateStatus::Kind::Available; }, 10000));

    // Never in screenshot mode.
    AppModelOptions snapshot;
    snapshot.snapshotMode = true;
    snapshot.jobClock = std::make_shared<ManualJobClock>();
    snapshot.watchNetwork = false;
    AppModel shots(snapshot);
    GlobalSettings on = shots.global();
    on.setupCompleted = true;
    on.updateManifestURL = storedGlobal().updateManifestURL;
    shots.setGlobal(on);
    EXPECT_TRUE(runCoro(shots.checkForUpdatesIfDue()));
    EXPECT_EQ(requestsFor(manifestPath), 3);
}

TEST_F(AppModelUpdatesTest, ANewVersionIsAnnouncedOnceByTheAutomaticCheck)
{
    AppModel &m = startModel();
    EXPECT_EQ(m.updateStatus(), UpdateStatus::idle());
    const auto before = logSnapshot();
    EXPECT_TRUE(runCoro(m.checkForUpdates(false)));
    ASSERT_EQ(m.updateStatus().kind, UpdateStatus::Kind::Available);
    EXPECT_EQ(m.updateStatus().manifest->version, QStringLiteral("1.6"));
    EXPECT_TRUE(m.updateCheckedAt());
    EXPECT_EQ(messagesSince(before, QStringLiteral("update")), QStringList{QStringLiteral("有新版本 1.6（目前 1.5）")});
    // Without a notification service on the test's bus, the notice goes to the log.
    EXPECT_TRUE(waitUntil([&] { return !messagesSince(before, QStringLiteral("notify")).isEmpty(); }));
    EXPECT_EQ(messagesSince(before, QStringLiteral("notify")),
              QStringList{QStringLiteral("Vorsk有新版本 1.6：打開Vorsk的「檢查更新」頁就能下載。更新後設定、知識庫與對話都會保留。")});
    EXPECT_TRUE(waitUntil([&] { return storedGlobal().notifiedUpdateVersion == QStringLiteral("1.6"); }));
    EXPECT_EQ(m.savedGlobal().notifiedUpdateVersion, QStringLiteral("1.6"));
    EXPECT_FALSE(m.isSettingsDirty());

    // Found again, automatically or by the user: no second notice.
    const auto again = logSnapshot();
    EXPECT_TRUE(runCoro(m.checkForUpdates(false)));
    EXPECT_TRUE(runCoro(m.checkForUpdates(true)));

    // A check by the user never announces, nor records the version.
    offer(QStringLiteral("1.7"));
    EXPECT_TRUE(runCoro(m.checkForUpdates(true)));
    EXPECT_EQ(m.updateStatus().manifest->version, QStringLiteral("1.7"));
    EXPECT_EQ(storedGlobal().notifiedUpdateVersion, QStringLiteral("1.6"));
    // Notices are logged in turn: once this one is there, none came before it.
    Notifier::shared().notify(QStringLiteral("marker"), QStringLiteral("end"), QStringLiteral("marker"));
    EXPECT_TRUE(waitUntil([&] { return !messagesSince(again, QStringLiteral("notify")).isEmpty(); }));
    EXPECT_EQ(messagesSince(again, QStringLiteral("notify")), QStringList{QStringLiteral("marker：end")});

    offer(QStringLiteral("1.5.0"));
    const auto upToDate = logSnapshot();
    EXPECT_TRUE(runCoro(m.checkForUpdates(false)));
    EXPECT_EQ(m.updateStatus(), UpdateStatus::upToDate());
    EXPECT_EQ(messagesSince(upToDate, QStringLiteral("update")), QStringList{QStringLiteral("已經是最新版本（1.5，線上 1.5.0）")});
}

TEST_F(AppModelUpdatesTest, FailedChecksShowOnlyWhenTheUserAsked)
{
    AppModel &m = startModel();
    offer(QStringLiteral("1.5"));
    EXPECT_TRUE(runCoro(m.checkForUpdates(false)));
    ASSERT_EQ(m.updateStatus(), UpdateStatus::upToDate());
    const std::optional<QDateTime> checkedAt = m.updateCheckedAt();
    const QList<ChangelogEntry> fetched = m.remoteChangelog();
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(m.displayedChangelog(), fetched);

    m_routes.insert(manifestPath, answer(404));
    const auto before = logSnapshot();
    clock().advance(60);
    EXPECT_TRUE(runCoro(m.checkForUpdates(false)));
    EXPECT_EQ(m.updateStatus(), UpdateStatus::upToDate());
    EXPECT_TRUE(runCoro(m.checkForUpdates(true)));
    EXPECT_EQ(m.updateStatus(), UpdateStatus::failed(QStringLiteral("更新伺服器回應異常（HTTP 404）")));
    EXPECT_EQ(messagesSince(before, QStringLiteral("update")),
              QStringList(2, QStringLiteral("檢查更新失敗：更新伺服器回應異常（HTTP 404）")));
    EXPECT_EQ(m.updateCheckedAt(), checkedAt);
    EXPECT_EQ(m.remoteChangelog(), fetched);

    // The release notes failing changes nothing but themselves.
    offer(QStringLiteral("1.6"));
    m_routes.insert(changelogPath, answer(500));
    EXPECT_TRUE(runCoro(m.checkForUpdates(true)));
    EXPECT_EQ(m.updateStatus().kind, UpdateStatus::Kind::Available);
    EXPECT_NE(m.updateCheckedAt(), checkedAt);
    EXPECT_EQ(m.remoteChangelog(), fetched);
}

TEST_F(AppModelUpdatesTest, OneCheckAtATime)
{
    AppModel &m = startModel();
    Reply held;
    held.hold = true;
    m_routes.insert(manifestPath, held);
    auto automatic = m.checkForUpdates(false);
    ASSERT_TRUE(waitUntil([&] { return m_server->heldCount() == 1; }));
    EXPECT_EQ(m.updateStatus(), UpdateStatus::checking());
    EXPECT_TRUE(runCoro(m.checkForUpdates(true)));
    EXPECT_EQ(m_server->count(), 1);
    EXPECT_TRUE(runCoro(m.downloadUpdate()));
    EXPECT_EQ(m.updateDownload(), UpdateDownload::none());

    offer(QStringLiteral("1.6"));
    m_server->releaseHeld(m_routes.value(manifestPath));
    EXPECT_TRUE(runCoro(std::move(automatic)));
    EXPECT_EQ(m.updateStatus().kind, UpdateStatus::Kind::Available);
}

TEST_F(AppModelUpdatesTest, TheOfferedVersionDownloadsIntoDownloads)
{
    AppModel &m = startModel();
    // Nothing to download yet.
    EXPECT_TRUE(runCoro(m.downloadUpdate()));
    EXPECT_EQ(m.updateDownload(), UpdateDownload::none());

    EXPECT_TRUE(runCoro(m.checkForUpdates(true)));
    Reply slow = m_routes.value("/pkg/Vorsk-1.6.deb");
    slow.pauseAfter = m_package.size() / 2;
    m_routes.insert("/pkg/Vorsk-1.6.deb", slow);
    const auto before = logSnapshot();
    auto downloading = m.downloadUpdate();
    ASSERT_TRUE(waitUntil([&] { return m.updateDownload().fraction > 0.4; }, 10000));
    EXPECT_EQ(m.updateDownload().kind, UpdateDownload::Kind::Downloading);
    EXPECT_LT(m.updateDownload().fraction, 1.0);
    EXPECT_EQ(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // A second download does not start while one runs.
    EXPECT_TRUE(runCoro(m.downloadUpdate()));
    EXPECT_EQ(requestsFor("/pkg/Vorsk-1.6.deb"), 1);

    m_server->resumePaused();
    EXPECT_TRUE(runCoro(std::move(downloading)));
    const QString saved = QDir(downloads()).filePath(QStringLiteral("Vorsk-1.6.deb"));
    EXPECT_EQ(m.updateDownload(), UpdateDownload::ready(saved));
    EXPECT_EQ(readFile(saved), m_package);
    EXPECT_EQ(messagesSince(before, QStringLiteral("update")),
              QStringList{QStringLiteral("新版 1.6 已下載到 ") + saved});

    // The same offer found again keeps the download; a newer one drops it.
    EXPECT_TRUE(runCoro(m.checkForUpdates(false)));
    EXPECT_EQ(m.updateDownload(), UpdateDownload::ready(saved));
    offer(QStringLiteral("1.7"));
    EXPECT_TRUE(runCoro(m.checkForUpdates(false)));
    EXPECT_EQ(m.updateDownload(), UpdateDownload::none());
}

TEST_F(AppModelUpdatesTest, AFailedDownloadCanStartOverAndAStaleOneIsDropped)
{
    AppModel &m = startModel();
    offer(QStringLiteral("1.6"), QString(64, u'0'));
    EXPECT_TRUE(runCoro(m.checkForUpdates(true)));
    EXPECT_TRUE(runCoro(m.downloadUpdate()));
    EXPECT_EQ(m.updateDownload(), UpdateDownload::failed(QStringLiteral("下載的檔案驗證不通過，可能下載不完整，請再試一次")));
    EXPECT_EQ(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList());

    offer(QStringLiteral("1.6"));
    EXPECT_TRUE(runCoro(m.checkForUpdates(true)));
    // The download of 1.6 is under way when 1.7 is offered: its end changes nothing.
    Reply slow = m_routes.value("/pkg/Vorsk-1.6.deb");
    slow.pauseAfter = 10;
    m_routes.insert("/pkg/Vorsk-1.6.deb", slow);
    auto stale = m.downloadUpdate();
    ASSERT_TRUE(waitUntil([&] { return m_server->pausedCount() == 1; }));
    offer(QStringLiteral("1.7"));
    EXPECT_TRUE(runCoro(m.checkForUpdates(true)));
    EXPECT_EQ(m.updateDownload(), UpdateDownload::none());
    m_server->resumePaused();
    EXPECT_TRUE(runCoro(std::move(stale)));
    EXPECT_EQ(m.updateDownload(), UpdateDownload::none());

    EXPECT_TRUE(runCoro(m.downloadUpdate()));
    EXPECT_EQ(m.updateDownload(), UpdateDownload::ready(QDir(downloads()).filePath(QStringLiteral("Vorsk-1.7.deb"))));
}

TEST_F(AppModelUpdatesTest, TheDownloadGoesToTheInstallerAndTheProgramQuits)
{
    const QString record = installXdgOpen();
    AppModel &m = startModel();
    QSignalSpy quit(&m, &AppModel::quitRequested);
    // Without a download, nothing opens and nothing quits.
    m.openDownloadedUpdateAndQuit();
    m.revealDownloadedUpdate();

    EXPECT_TRUE(runCoro(m.checkForUpdates(true)));
    EXPECT_TRUE(runCoro(m.downloadUpdate()));
    ASSERT_EQ(m.updateDownload().kind, UpdateDownload::Kind::Ready);
    EXPECT_FALSE(QFileInfo::exists(record));
    EXPECT_TRUE(quit.isEmpty());
    // No file manager answers on the test's bus: the folder opens instead.
    const QByteArray folder = QFileInfo(m.updateDownload().path).absolutePath().toUtf8();
    m.revealDownloadedUpdate();
    EXPECT_TRUE(waitUntil([&] { return readFile(record) == folder + '\n'; }));
    EXPECT_TRUE(quit.isEmpty());

    m.openDownloadedUpdateAndQuit();
    EXPECT_TRUE(quit.wait(5000));
    EXPECT_EQ(quit.size(), 1);
    EXPECT_EQ(readFile(record), folder + '\n' + m.updateDownload().path.toUtf8() + '\n');
    restorePath();
}

TEST_F(AppModelUpdatesTest, WithoutTheInstallerTheProgramStays)
{
    // A PATH without xdg-open.
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(path(QStringLiteral("empty-bin"))));
    AppModel &m = startModel();
    QSignalSpy quit(&m, &AppModel::quitRequested);
    EXPECT_TRUE(runCoro(m.checkForUpdates(true)));
    EXPECT_TRUE(runCoro(m.downloadUpdate()));
    ASSERT_EQ(m.updateDownload().kind, UpdateDownload::Kind::Ready);
    const auto before = logSnapshot();
    m.openDownloadedUpdateAndQuit();
    EXPECT_FALSE(quit.wait(2500));
    EXPECT_EQ(messagesSince(before, QStringLiteral("update")),
              QStringList{QStringLiteral("無法用系統的安裝程式打開更新檔：") + m.updateDownload().path});
    qputenv("PATH", saved);
}

TEST_F(AppModelUpdatesTest, TheFileManagerShowsTheDownload)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs the session bus that scripts/test provides";
    QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("filemanager-standin"));
    FileManagerStandIn fileManager;
    ASSERT_TRUE(host.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                    QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(host.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    AppModel &m = startModel();
    EXPECT_TRUE(runCoro(m.checkForUpdates(true)));
    EXPECT_TRUE(runCoro(m.downloadUpdate()));
    ASSERT_EQ(m.updateDownload().kind, UpdateDownload::Kind::Ready);
    m.revealDownloadedUpdate();
    EXPECT_TRUE(waitUntil([&] { return !fileManager.shown.isEmpty(); }));
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(m.updateDownload().path).toString()});

    host.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    host.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("filemanager-standin"));
}

TEST_F(AppModelUpdatesTest, TheShippedNotesCoverTheBuildAndShowOnceAfterAnUpdate)
{
    EXPECT_EQ(AppModel::buildVersion(), QStringLiteral(VORSK_VERSION));
    ASSERT_FALSE(AppModel::changelogEntries().isEmpty());
    EXPECT_EQ(AppModel::changelogEntries().first().version, AppModel::buildVersion());

    AppModel *m = &startModel(AppModel::buildVersion());
    ASSERT_TRUE(m->whatsNewEntry());
    EXPECT_EQ(*m->whatsNewEntry(), AppModel::changelogEntries().first());
    EXPECT_EQ(m->displayedChangelog(), AppModel::changelogEntries());
    m->dismissWhatsNew();
    EXPECT_EQ(m->whatsNewEntry(), std::nullopt);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return storedGlobal().lastSeenVersion == AppModel::buildVersion(); }));
    EXPECT_FALSE(m->isSettingsDirty());

    // Only the exact text matches: 0.1 is not 0.1.0.
    const QString shortened = AppModel::buildVersion().section(u'.', 0, 1);
    m = &restartModel(shortened);
    EXPECT_EQ(m->whatsNewEntry(), std::nullopt);

    // Not before setup is completed.
    GlobalSettings g = storedGlobal();
    g.setupCompleted = false;
    g.lastSeenVersion.clear();
    writeGlobal(g);
    m = &restartModel(AppModel::buildVersion());
    EXPECT_EQ(m->whatsNewEntry(), std::nullopt);
}

} // namespace

#include "AppModelUpdatesTest.moc"
