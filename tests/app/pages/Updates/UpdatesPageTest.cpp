// The updates page against the update service over HTTPS on 127.0.0.1: the one
// check on the first opening, checking, up to date, failed with its retry,
// offered, downloading, failed download with its retry, and ready with the
// installation steps; the release notes; and on the overview, the banner while
// a version is offered and the what's-new card until it is dismissed.
#include "app/pages/Overview/OverviewPage.h"
#include "app/pages/Updates/ChangelogViews.h"
#include "app/pages/Updates/UpdateBanner.h"
#include "app/pages/Updates/UpdatesPage.h"

#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/Switch.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/update/Changelog.h"

#include "../../model/ModelFixture.h"

#include "HttpStandIn.h"

#include <QCryptographicHash>
#include <QTest>

using namespace Ostrel;
using namespace TestSupport;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using OstrelApp::ChangelogEntryView;
using OstrelApp::UpdatesPage;
using OstrelApp::UpdateStatus;
using OstrelApp::WhatsNewCard;
using Reply = HttpStandIn::Reply;

namespace {

// Each target doubles as the key under which its answer sits in routes, and the lookup compares it
// exactly with the request's target.
const QByteArray manifestPath = "/tools/vorsk/version.json";
const QByteArray changelogPath = "/tools/vorsk/changelog.md";
const QByteArray packagePath = "/pkg/Vorsk-1.6.deb";

// Holding and pausing stay at the Reply's defaults; a test that wants either copies a route's
// reply, sets the member and inserts the copy again.
Reply answer(int status, QByteArray body = {})
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// Several passes let events queued by one pass run in a later one. It doesn't wait for the
// network, so tests first wait for the state they expect and then settle to let the widgets
// follow.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Runs the real model and page against a local server whose answers come from routes. A test
// changes routes, starts the model, opens the page and then compares the widgets with the model's
// state. The model must start after SetUp, because its allowed host carries the server's port.
class UpdatesPageTest : public ModelFixture
{
protected:
    // The order matters: the server must exist before a URL can be made from it, the package
    // before offer() hashes it, and the settings must be written before a test starts its model.
    void SetUp() override
    {
        ModelFixture::SetUp();
        HttpStandIn::trustLoopbackCertificate();
        // The table is read anew at each request, so a test can change an answer while the model
        // runs. A target without a route gets a 404, which shows up as a failure rather than a
        // hang.
        server = std::make_unique<HttpStandIn>([this](const HttpStandIn::Received &request) {
            return routes.value(request.target, answer(404, "missing"));
        });
        // A fatal failure in SetUp keeps the test body from running, so no test carries on without
        // TLS.
        ASSERT_TRUE(server->useTls());
        package = QByteArray(3 * 1048576 + 5, 'v');
        // The two entries are built for the notes checks below: 1.6 is newer than the running 1.5,
        // and 1.5 has a summary line, one item with a category and one without.
        routes.insert(changelogPath, answer(200, "## 1.6 (2025-07-01)\n- 新增：線上的說明\n- 修正：修正錯字\n\n## 1.5 (2025-06-01)\n"
                                                 "穩定版。\n- 調整：介面\n- 其他的一行\n"));
        offer(QStringLiteral("1.6"));
        GlobalSettings g = quietGlobal();
        g.updateManifestURL = server->url(QString::fromLatin1(manifestPath)).toString();
        writeGlobal(g);
    }
    // The page was built on the model, so it goes before the base fixture is torn down. The server
    // goes last and can still answer while the base shuts down.
    void TearDown() override
    {
        page.reset();
        ModelFixture::TearDown();
        server.reset();
    }

    // Replaces both the manifest and the package route. Digest and size are computed from the
    // current package, so they match the bytes served; a test that wants a special answer on
    // either path must insert it after this call, and one that changes package must call this
    // again.
    void offer(const QString &version)
    {
        QJsonObject manifest{
            {QStringLiteral("version"), version},
            {QStringLiteral("url"), server->url(QString::fromLatin1(packagePath)).toString()},
            {QStringLiteral("sha256"), QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())},
            {QStringLiteral("size"), double(package.size())},
            {QStringLiteral("publishedAt"), QStringLiteral("2025-07-01T08:00:00Z")},
        };
        routes.insert(manifestPath, answer(200, Json::compact(manifest)));
        routes.insert(packagePath, answer(200, package));
    }

    // The running version is 1.5, so an offered 1.6 counts as new and an offered 1.5 as up to
    // date. The host entry includes the port, which is known only once the server is up.
    AppModel &startModel()
    {
        AppModelOptions options;
        options.appVersion = QStringLiteral("1.5");
        options.updateHosts = QSet<QString>{QStringLiteral("127.0.0.1:") + QString::number(server->port())};
        return start(options);
    }

    // The returned page belongs to the fixture and lives until the next open() or TearDown.
    UpdatesPage &open(AppModel &m)
    {
        page = std::make_unique<UpdatesPage>(m);
        page->resize(1000, 1400);
        page->show();
        settle();
        return *page;
    }

    // Counts from SetUp on, failed and held requests included.
    int requestsFor(const QByteArray &target) const
    {
        return int(std::count_if(server->received().begin(), server->received().end(),
                                 [&](const HttpStandIn::Received &r) { return r.target == target; }));
    }

    // Needs a page from open(); before that the pointer is null.
    QString subtitle() const { return page->versionCard()->subtitleLabel()->text(); }

    // Declared before the server, whose handler reads it: members are destroyed in reverse order,
    // so the table outlives the server even if TearDown did not reset it.
    QHash<QByteArray, Reply> routes;
    std::unique_ptr<HttpStandIn> server;
    QByteArray package;
    std::unique_ptr<UpdatesPage> page;
};

TEST_F(UpdatesPageTest, ThePageWalksThroughEveryStateOfTheCheckAndTheDownload)
{
    AppModel &m = startModel();
    // The manifest is held: the first opening's check is under way.
    Reply held = routes.value(manifestPath);
    // Without the hold the answer could arrive before the expectations run, and the checking state
    // would be gone.
    held.hold = true;
    const Reply offered = routes.value(manifestPath);
    routes.insert(manifestPath, held);
    UpdatesPage &p = open(m);
    // One held request proves that the check has reached the server, not merely that the model has
    // begun.
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }, 10000));
    settle();
    EXPECT_EQ(m.updateStatus().kind, UpdateStatus::Kind::Checking);
    EXPECT_EQ(subtitle(), QStringLiteral("正在檢查…"));
    EXPECT_FALSE(p.checkButton()->isVisibleTo(&p));
    EXPECT_TRUE(p.checkSpinner()->isVisibleTo(&p));

    // It fails: the failure, with the check button to try again.
    server->releaseHeld(answer(503));
    ASSERT_TRUE(waitUntil([&] { return m.updateStatus().kind == UpdateStatus::Kind::Failed; }, 10000));
    settle();
    EXPECT_EQ(subtitle(), QStringLiteral("檢查失敗"));
    EXPECT_EQ(p.versionCard()->badge()->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    ASSERT_NE(p.failedCallout(), nullptr);
    EXPECT_TRUE(p.failedCallout()->text().startsWith(QStringLiteral("這次沒有查到："))) << p.failedCallout()->text().toStdString();
    EXPECT_TRUE(p.autoCheckSwitch()->isVisibleTo(&p));
    // The spaces on both sides pin down that the help names the bare host: with the port attached,
    // the text would not match.
    EXPECT_TRUE(p.hostHelp()->text().contains(QStringLiteral(" 127.0.0.1 ")));
    ASSERT_TRUE(p.checkButton()->isEnabled());

    // Another opening starts nothing.
    {
        // The earlier check failed, yet it still counts as the one check on opening; the count
        // stays at 1 and only the button asks again.
        UpdatesPage again(m);
        settle();
        EXPECT_EQ(requestsFor(manifestPath), 1);
    }

    // The route still holds its replies, since the release above answered only the waiting
    // request. The plain answer must be back before the click, or this check would hang as well.
    routes.insert(manifestPath, offered);
    QTest::mouseClick(p.checkButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m.updateStatus().kind == UpdateStatus::Kind::Available; }, 10000));
    settle();
    EXPECT_EQ(subtitle(), QStringLiteral("有新版本 1.6（2025-07-01 發佈）"));
    EXPECT_EQ(p.failedCallout(), nullptr);
    ASSERT_NE(p.availableSection(), nullptr);
    // The section's parts are looked up by type and object name, so renaming either in the page
    // makes these lookups return null.
    auto *download = p.availableSection()->findChild<OstrelApp::KitButton *>(QStringLiteral("downloadUpdate"));
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->text(), QStringLiteral("下載 1.6"));
    // The package is 3 × 1048576 + 5 = 3145733 bytes; the five extra bytes do not show.
    EXPECT_EQ(p.availableSection()->findChild<OstrelApp::TextLabel *>(QStringLiteral("downloadSize"))->text(),
              QStringLiteral("約 3 MB，存到「下載項目」"));

    // The package stops half way: the bar and its figure.
    Reply paused = routes.value(packagePath);
    // Half of 3145733 in whole bytes is 1572866, so the fraction stops just under 0.5. The route
    // must be in place before the click starts the download.
    paused.pauseAfter = package.size() / 2;
    routes.insert(packagePath, paused);
    QTest::mouseClick(download, Qt::LeftButton);
    // Wait for every byte sent before the pause, or the figure can move between
    // the page's update and the read below.
    const double sentHalf = double(*paused.pauseAfter) / double(package.size());
    ASSERT_TRUE(waitUntil([&] { return server->pausedCount() == 1 && m.updateDownload().fraction >= sentHalf; }, 10000));
    settle();
    auto *percent = p.availableSection()->findChild<OstrelApp::TextLabel *>(QStringLiteral("downloadPercent"));
    ASSERT_NE(percent, nullptr);
    // The expected text is built from the model's own fraction, which stands still while the
    // server is paused.
    EXPECT_EQ(percent->text(), UpdatesPage::progressText(m.updateDownload().fraction));
    server->resumePaused();
    ASSERT_TRUE(waitUntil([&] { return m.updateDownload().kind == OstrelApp::UpdateDownload::Kind::Ready; }, 15000));
    settle();
    auto *ready = p.availableSection()->findChild<OstrelApp::Callout *>(QStringLiteral("downloadReady"));
    ASSERT_NE(ready, nullptr);
    // The name comes from the path the model saved to, so the check holds whatever file name the
    // download was given.
    EXPECT_EQ(ready->text(), QStringLiteral("已下載到「下載項目」：") + QFileInfo(m.updateDownload().path).fileName());
    EXPECT_EQ(p.availableSection()->findChildren<QWidget *>(QStringLiteral("installStep")).size(), 3);
    EXPECT_NE(p.availableSection()->findChild<OstrelApp::KitButton *>(QStringLiteral("installUpdate")), nullptr);
    EXPECT_NE(p.availableSection()->findChild<OstrelApp::KitButton *>(QStringLiteral("revealUpdate")), nullptr);
}

TEST_F(UpdatesPageTest, AFailedDownloadOffersARetryAndUpToDateTellsWhen)
{
    AppModel &m = startModel();
    // Only the package fails; the manifest still offers 1.6, so the page reaches the offer before
    // the download breaks.
    routes.insert(packagePath, answer(500));
    UpdatesPage &p = open(m);
    ASSERT_TRUE(waitUntil([&] { return m.updateStatus().kind == UpdateStatus::Kind::Available; }, 10000));
    settle();
    QTest::mouseClick(p.availableSection()->findChild<OstrelApp::KitButton *>(QStringLiteral("downloadUpdate")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m.updateDownload().kind == OstrelApp::UpdateDownload::Kind::Failed; }, 15000));
    settle();
    auto *failed = p.availableSection()->findChild<OstrelApp::Callout *>(QStringLiteral("downloadFailed"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text(), m.updateDownload().message);
    auto *retry = p.availableSection()->findChild<OstrelApp::KitButton *>(QStringLiteral("retryDownload"));
    ASSERT_NE(retry, nullptr);
    // The good answer goes in before the retry is clicked, because the click starts the request.
    routes.insert(packagePath, answer(200, package));
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m.updateDownload().kind == OstrelApp::UpdateDownload::Kind::Ready; }, 15000));

    // Offering the running version itself turns the next check into up to date. That must also
    // clear the section, although a finished download of 1.6 is still around.
    offer(QStringLiteral("1.5"));
    settle();
    QTest::mouseClick(p.checkButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m.updateStatus().kind == UpdateStatus::Kind::UpToDate; }, 10000));
    settle();
    // The part between start and end tells when the check ran and varies, so only the two ends are
    // compared.
    EXPECT_TRUE(subtitle().startsWith(QStringLiteral("已經是最新版本・"))) << subtitle().toStdString();
    EXPECT_TRUE(subtitle().endsWith(QStringLiteral("檢查")));
    EXPECT_EQ(p.availableSection(), nullptr);

    // The fetched notes replace the shipped ones.
    const auto entries = p.notesCard()->findChildren<ChangelogEntryView *>();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->headingLabel()->text(), QStringLiteral("版本 1.6"));
    ASSERT_NE(entries[0]->notInstalledPill(), nullptr);
    EXPECT_EQ(entries[0]->currentPill(), nullptr);
    ASSERT_NE(entries[1]->currentPill(), nullptr);
    EXPECT_EQ(entries[1]->summaryLabel()->text(), QStringLiteral("穩定版。"));
    EXPECT_EQ(entries[1]->capsules().size(), 1) << "an item without a category has no capsule";
    EXPECT_FALSE(p.noNotes()->isVisibleTo(&p));
}

// Needs neither model nor server: the entries come from parsed text and the running version is
// passed in.
TEST(ChangelogViewsTest, EntriesAndTheCardShowWhatTheyShould)
{
    const auto entries = Changelog::parse(QStringLiteral("## 1.3 (2025-02-10)\n- 新增：一\n\n## 1.4.0\n- 修正：修正錯字\n\n## 雜記\n- 其他\n"), 10);
    ASSERT_EQ(entries.size(), 3);
    // "1.3" against a running 1.3.0: neither pill.
    ChangelogEntryView same(entries[0], QStringLiteral("1.3.0"));
    EXPECT_EQ(same.currentPill(), nullptr);
    EXPECT_EQ(same.notInstalledPill(), nullptr);
    ASSERT_NE(same.dateLabel(), nullptr);
    EXPECT_EQ(same.dateLabel()->text(), QStringLiteral("2025-02-10"));
    // A heading that is not a version is shown as it stands, without a date.
    ChangelogEntryView untitled(entries[2], QStringLiteral("1.3.0"));
    EXPECT_EQ(untitled.headingLabel()->text(), QStringLiteral("雜記"));
    EXPECT_EQ(untitled.dateLabel(), nullptr);
    EXPECT_EQ(WhatsNewCard::itemLine(entries[1].items[0]), QStringLiteral("・修正：修正錯字"));
    EXPECT_EQ(WhatsNewCard::itemLine(entries[2].items[0]), QStringLiteral("・其他"));
    EXPECT_EQ(UpdatesPage::sizeText(15728640), QStringLiteral("約 15 MB，存到「下載項目」"));
    // One byte short of 1048576 reads as 0, so sizes are cut down to whole megabytes, not rounded;
    // 15728640 above is exactly 15 × 1048576.
    EXPECT_EQ(UpdatesPage::sizeText(1048575), QStringLiteral("約 0 MB，存到「下載項目」"));
    // Percentages are cut down too, so 100% does not appear before the download is complete.
    EXPECT_EQ(UpdatesPage::progressText(0.999), QStringLiteral("下載中 99%"));
    EXPECT_EQ(UpdatesPage::progressText(1.0), QStringLiteral("下載中 100%"));
}

TEST_F(UpdatesPageTest, TheOverviewShowsTheBannerAndTheWhatsNewCard)
{
    // Must come before first(), which requires a non-empty list.
    if (AppModel::changelogEntries().isEmpty())
        GTEST_SKIP() << "no release notes shipped";
    const ChangelogEntry shipped = AppModel::changelogEntries().first();
    AppModelOptions options;
    // Running as the newest shipped entry's version lets the what's-new card find its entry. An
    // entry without a version falls back to 1.5, and the second skip below covers the case where
    // nothing matches.
    options.appVersion = shipped.version.value_or(QStringLiteral("1.5"));
    options.updateHosts = QSet<QString>{QStringLiteral("127.0.0.1:") + QString::number(server->port())};
    offer(QStringLiteral("99.0"));
    // Starts from the stored settings to keep the manifest URL that SetUp wrote; both this and the
    // offer must be done before the model starts.
    GlobalSettings g = storedGlobal();
    g.setupCompleted = true;
    writeGlobal(g);
    AppModel &m = start(options);
    OstrelApp::OverviewPage overview(m);
    overview.resize(1000, 1400);
    overview.show();
    settle();
    EXPECT_EQ(overview.updateBanner(), nullptr) << "nothing offered before a check";
    if (!m.whatsNewEntry())
        GTEST_SKIP() << "the shipped notes have no entry of the running version";
    ASSERT_NE(overview.whatsNewCard(), nullptr);
    // The card lists at most five items: an entry with eight gives 5 labels, one with three gives
    // 3.
    EXPECT_EQ(overview.whatsNewCard()->itemLabels().size(), std::min<qsizetype>(5, m.whatsNewEntry()->items.size()));

    ASSERT_TRUE(runCoro(m.checkForUpdates(true)));
    settle();
    ASSERT_NE(overview.updateBanner(), nullptr);
    EXPECT_EQ(overview.updateBanner()->titleLabel()->text(), QStringLiteral("Vorsk有新版本 99.0"));
    EXPECT_EQ(overview.updateBanner()->detailLabel()->text(),
              QStringLiteral("目前是 ") + m.appVersion() + QStringLiteral("。更新後設定、知識庫與對話都會保留。"));
    QTest::mouseClick(overview.updateBanner()->openButton(), Qt::LeftButton);
    EXPECT_EQ(m.selectedPage(), OstrelApp::Page::Updates);

    // Going back first matters: the page is already Updates from the banner's click, so the next
    // check would otherwise pass without the button doing anything.
    m.setSelectedPage(OstrelApp::Page::Overview);
    QTest::mouseClick(overview.whatsNewCard()->allNotesButton(), Qt::LeftButton);
    EXPECT_EQ(m.selectedPage(), OstrelApp::Page::Updates);
    settle();
    ASSERT_NE(overview.whatsNewCard(), nullptr) << "the card stays";
    // The card is fetched from the overview again at each use, since it can be replaced or removed
    // as the model changes.
    QTest::mouseClick(overview.whatsNewCard()->dismissButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(overview.whatsNewCard(), nullptr);
    EXPECT_FALSE(m.whatsNewEntry().has_value());
    // Dismissing the notes clears only the what's-new entry; the offered version keeps its banner.
    EXPECT_NE(overview.updateBanner(), nullptr);
}

} // namespace
