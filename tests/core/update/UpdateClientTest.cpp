/*
 * Runs UpdateClient over real HTTPS against a server on this machine and checks what it returns,
 * what it requests and what it leaves on disk. A test fills the route table, builds a manifest
 * that fits the current package bytes, runs the client's coroutine to its end and compares the
 * result, mostly by its message. The request count shows whether an address was refused before or
 * after it was contacted. Downloads and temporary files go into folders of the test's own home, so
 * that leftovers can be listed. The server, the network manager and the temporary folder setting
 * are made anew for each test and undone after it.
 */
#include "core/update/UpdateClient.h"

#include "core/line/EphemeralNetwork.h"

#include "Coro.h"
#include "HttpStandIn.h"
#include "TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

// The printer has to sit in the namespace of QString, because GoogleTest finds PrintTo by
// argument-dependent lookup. Without it a failed comparison would not show the string as readable
// text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace Ostrel;
using TestSupport::HttpStandIn;
using Reply = HttpStandIn::Reply;

namespace {

// Only the status and body are set here; the other fields of the reply keep their defaults until a
// test changes them.
Reply answer(int status, QByteArray body = {})
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// With the length announced, the client can tell that bytes are missing. Without it, the closed
// connection is the only end mark. Passing the whole body size as the cut sends everything and
// tests just the missing length.
Reply cut(QByteArray body, qsizetype after, bool announceLength)
{
    Reply reply = answer(200, std::move(body));
    reply.cutAfter = after;
    reply.noLength = !announceLength;
    return reply;
}

// Hashes all the bytes in one call and gives 64 lower-case hex digits, the reference that the
// client's own digest is compared with.
QString digestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The update service over HTTPS on 127.0.0.1, the only allowed host here; paths
// are answered from a table the test fills.
class UpdateClientTest : public TestSupport::TempHome
{
protected:
    // The base class goes first because path() is used a few lines later. The network manager
    // comes last, once the server is known to speak TLS.
    void SetUp() override
    {
        TempHome::SetUp();
        HttpStandIn::trustLoopbackCertificate();
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. TearDown needs that difference to restore the earlier state.
        m_savedTmp = qgetenv("TMPDIR");
        QDir().mkpath(path(QStringLiteral("tmp")));
        // Qt takes its temporary folder from TMPDIR on Unix, so pointing it into the test home
        // lets expectNothingLeft look for partial downloads there. The folder is made first so
        // that it exists when a download starts.
        qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("tmp"))));
        // The table is read at each request, so a test can replace a route between two calls. A
        // path that is not in it gets a 404.
        m_server = std::make_unique<HttpStandIn>([this](const HttpStandIn::Received &request) {
            return m_routes.value(request.target, answer(404, "missing"));
        });
        // A failure here leaves SetUp early with m_network still null. TearDown runs all the same,
        // and deleting a null pointer does nothing.
        ASSERT_TRUE(m_server->useTls());
        m_network = EphemeralNetwork::create(nullptr);
        // 300003 bytes: large enough to be paused or cut partway, with half of it being 150001.
        m_package = QByteArray(300000, 'p') + "end";
    }

    void TearDown() override
    {
        // The manager was created without a parent, so the fixture has to delete it. The server
        // goes next, since its handler reads m_routes through this fixture.
        delete m_network;
        m_server.reset();
        // Setting the variable to an empty value is not the same as removing it, so an unset
        // TMPDIR is unset again.
        if (m_savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTmp);
        TempHome::TearDown();
    }

    // The client is handed the fixture's network manager, so it must be done before TearDown
    // deletes that manager.
    UpdateClient client() const
    {
        return UpdateClient(m_server->url(QStringLiteral("/tools/vorsk/version.json")),
                            m_server->url(QStringLiteral("/tools/vorsk/changelog.md")), hosts(), m_network);
    }

    // The stand-in's host with its port, the one allowed address.
    QSet<QString> hosts() const { return {QStringLiteral("127.0.0.1:") + QString::number(m_server->port())}; }

    // Takes the address as a parameter so that tests can start from refused or redirecting ones,
    // while the allowed hosts stay the same.
    Expected<UpdateManifest, UpdateError> fetchManifestFrom(const QUrl &url)
    {
        // The coroutine reads its captures through the lambda object. That temporary lives until
        // the end of this full expression, so the coroutine has to finish inside runCoro and must
        // not be stored for later.
        return *TestSupport::runCoro([this, url]() -> QCoro::Task<Expected<UpdateManifest, UpdateError>> {
            UpdateClient c(url, UpdateClient::changelogURLFor(url), hosts(), m_network);
            co_return co_await c.fetchManifest();
        }());
    }

    // Size and digest are worked out from m_package at the time of the call. A test that changes
    // the package must therefore ask for a new manifest, or the old one will no longer match.
    UpdateManifest manifest(const QString &target = QStringLiteral("/pkg/Vorsk-1.6.deb")) const
    {
        UpdateManifest m{QStringLiteral("1.6"), std::nullopt, m_server->url(target).toString(), digestOf(m_package)};
        m.size = m_package.size();
        return m;
    }

    // Waits for the whole download and returns its result. Capturing by reference is fine because
    // the coroutine ends before this function returns; a caller that needs to look at a transfer
    // midway has to start its own task.
    Expected<QString, UpdateError> download(const UpdateManifest &m, QList<double> *fractions = nullptr)
    {
        auto task = [&]() -> QCoro::Task<Expected<QString, UpdateError>> {
            UpdateClient c = client();
            // Progress is recorded only when the caller passed a list; otherwise the reports are
            // dropped.
            UpdateClient::Progress progress = [fractions](double f) {
                if (fractions)
                    fractions->append(f);
            };
            co_return co_await c.download(m, destination(), std::move(progress));
        };
        return *TestSupport::runCoro(task(), 20000);
    }

    QString destination() const { return path(QStringLiteral("Downloads")); }
    // Hidden and system files are listed too, so a partial file under a dotted name would be
    // noticed. A folder that does not exist gives an empty list, so the check also holds when the
    // download never created its destination. Names come back sorted.
    QStringList entries(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    // Neither the destination nor the temporary folder holds anything of a failed download.
    void expectNothingLeft() const
    {
        EXPECT_EQ(entries(destination()), QStringList());
        EXPECT_EQ(entries(path(QStringLiteral("tmp"))), QStringList());
    }

    // Keyed by the path as requested. Inserting the same path again replaces the earlier reply.
    QHash<QByteArray, Reply> m_routes;
    std::unique_ptr<HttpStandIn> m_server;
    QNetworkAccessManager *m_network = nullptr;
    QByteArray m_package;
    QByteArray m_savedTmp;
};

// Turns either outcome into one string, so that a test can compare messages directly. An
// unexpected success shows up as the marker text, and error() is read only when there is an error.
template<class T>
QString failure(const Expected<T, UpdateError> &result)
{
    return result ? QStringLiteral("<success>") : result.error().message;
}

TEST_F(UpdateClientTest, FetchesTheVersionDocumentWithAPlainRequest)
{
    // The digest has the right form but belongs to no package, and the download address lacks the
    // allowed port. The fetch still succeeds: the address is judged when a download starts, not
    // when the document is read.
    m_routes.insert("/tools/vorsk/version.json",
                    answer(200, R"({"version":"1.6","url":"https://127.0.0.1/a.deb","sha256":")" + digestOf("x").toUtf8()
                                   + R"(","publishedAt":"2025-06-01T08:00:00Z"})"));
    const auto fetched = *TestSupport::runCoro([this]() -> QCoro::Task<Expected<UpdateManifest, UpdateError>> {
        UpdateClient c = client();
        co_return co_await c.fetchManifest();
    }());
    ASSERT_TRUE(fetched) << failure(fetched).toStdString();
    EXPECT_EQ(fetched->version, QStringLiteral("1.6"));
    EXPECT_EQ(fetched->publishedDay(), QStringLiteral("2025-06-01"));
    // This has to be an ASSERT, since first() below needs at least one entry. Exactly one also
    // shows that no extra request was made.
    ASSERT_EQ(m_server->count(), 1);
    const HttpStandIn::Received &request = m_server->received().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/tools/vorsk/version.json");
    EXPECT_FALSE(request.headers.contains("cookie"));
    EXPECT_FALSE(request.headers.contains("authorization"));
}

TEST_F(UpdateClientTest, VersionDocumentFailuresSayWhatWentWrong)
{
    struct Case
    {
        const char *name;
        Reply reply;
        const char *message;
    };
    // Well-formed JSON that lacks only the digest. It serves again further down as the body that
    // is cut off.
    const QByteArray noDigest = R"({"version":"1.6","url":"https://127.0.0.1/a.deb"})";
    const Case cases[] = {
        {"404", answer(404, "no"), "更新伺服器回應異常（HTTP 404）"},
        {"500", answer(500, "no"), "更新伺服器回應異常（HTTP 500）"},
        {"not JSON", answer(200, "<html>"), "版本資訊的格式不正確"},
        {"no digest", answer(200, noDigest), "版本資訊的格式不正確"},
        {"empty version", answer(200, R"({"version":"","url":"https://a/b.deb","sha256":")" + digestOf("x").toUtf8() + "\"}"),
         "版本資訊的格式不正確"},
    };
    for (const Case &c : cases) {
        // Replaces the reply of the previous case, so the same address gives a different answer on
        // each pass.
        m_routes.insert("/tools/vorsk/version.json", c.reply);
        const auto fetched = *TestSupport::runCoro([this]() -> QCoro::Task<Expected<UpdateManifest, UpdateError>> {
            UpdateClient c = client();
            co_return co_await c.fetchManifest();
        }());
        EXPECT_EQ(failure(fetched), QString::fromUtf8(c.message)) << c.name;
    }

    // Nobody listening, and a body cut off after a good status.
    const QList<std::pair<QUrl, Reply>> unreachable{
        {QUrl(QStringLiteral("https://127.0.0.1:1/version.json")), answer(200)},
        {m_server->url(QStringLiteral("/tools/vorsk/version.json")), cut(noDigest, 10, true)},
    };
    // The first address fails on connecting. The second promises the full length but ends after 10
    // bytes, so it must count as a transfer error and not as a badly formed document.
    for (const auto &[url, reply] : unreachable) {
        m_routes.insert("/tools/vorsk/version.json", reply);
        const auto fetched = *TestSupport::runCoro([this, url = url]() -> QCoro::Task<Expected<UpdateManifest, UpdateError>> {
            // Port 1 is added to the allowed hosts so that the client really tries to connect;
            // otherwise the address would be refused and the wrong message tested. The release
            // notes address is not used here, so the same one is passed twice.
            UpdateClient c(url, url, hosts() + QSet<QString>{QStringLiteral("127.0.0.1:1")}, m_network);
            co_return co_await c.fetchManifest();
        }());
        // Only the beginning is compared, because the rest is the detail of the particular network
        // error.
        EXPECT_TRUE(failure(fetched).startsWith(QStringLiteral("連不到更新伺服器："))) << failure(fetched).toStdString();
    }
}

TEST_F(UpdateClientTest, ReleaseNotesAreRepairedAndCut)
{
    QByteArray notes;
    // Twelve sections, newest first, from 1.12 down to 1.1. Each item holds the bytes ff and fe,
    // which cannot occur in valid UTF-8.
    for (int i = 12; i >= 1; --i)
        notes += "## 1." + QByteArray::number(i) + "\n- \xe6\x96\xb0\xe5\xa2\x9e\xef\xbc\x9a\xff\xfe ok\n";
    m_routes.insert("/tools/vorsk/changelog.md", answer(200, notes));
    const auto fetched = *TestSupport::runCoro([this]() -> QCoro::Task<Expected<QList<ChangelogEntry>, UpdateError>> {
        UpdateClient c = client();
        // Asking for 10 of the 12 sections keeps 1.12 to 1.3 and drops the last two.
        co_return co_await c.fetchChangelog(10);
    }());
    ASSERT_TRUE(fetched) << failure(fetched).toStdString();
    ASSERT_EQ(fetched->size(), 10);
    EXPECT_EQ(fetched->first().version, QStringLiteral("1.12"));
    EXPECT_EQ(fetched->first().items.value(0).category, ChangelogEntry::Category::Added);
    // Each invalid byte becomes one replacement character, and the text around it survives. The
    // category prefix is no longer part of the text.
    EXPECT_EQ(fetched->first().items.value(0).text, QStringLiteral("\ufffd\ufffd ok"));
}

TEST_F(UpdateClientTest, AVerifiedDownloadAppearsUnderItsFinalName)
{
    m_routes.insert("/pkg/Vorsk-1.6.deb", answer(200, m_package));
    UpdateManifest m = manifest();
    // The document may write the digest in capitals, while computed digests are lower case, so the
    // comparison must ignore case.
    m.sha256 = m.sha256.toUpper();
    QList<double> fractions;
    const auto saved = download(m, &fractions);
    ASSERT_TRUE(saved) << failure(saved).toStdString();
    EXPECT_EQ(*saved, QDir(destination()).filePath(QStringLiteral("Vorsk-1.6.deb")));
    EXPECT_EQ(readFile(*saved), m_package);
    // Only the final name may remain: no partial file beside it and none in the temporary folder.
    EXPECT_EQ(entries(destination()), QStringList{QStringLiteral("Vorsk-1.6.deb")});
    EXPECT_EQ(entries(path(QStringLiteral("tmp"))), QStringList());
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);

    // The same version again replaces the first copy; an AppImage keeps its kind.
    m_package = QByteArray(1000, 'q');
    // The new package is 1000 bytes long. The manifest() call below picks up its size and digest,
    // so the second download verifies and takes the place of the first file.
    m_routes.insert("/pkg/Vorsk-1.6.deb", answer(200, m_package));
    const auto again = download(manifest());
    ASSERT_TRUE(again) << failure(again).toStdString();
    EXPECT_EQ(readFile(*again), m_package);
    m_routes.insert("/pkg/Vorsk-1.6-x86_64.AppImage", answer(200, m_package));
    UpdateManifest slashed = manifest(QStringLiteral("/pkg/Vorsk-1.6-x86_64.AppImage"));
    // The saved name is built from the version, not from the address. Each slash turns into a
    // dash, so 1.6/../7 becomes 1.6-..-7, a single file name that stays inside the destination.
    slashed.version = QStringLiteral("1.6/../7");
    // Without a size the digest alone decides, and the download must still succeed.
    slashed.size.reset();
    const auto appImage = download(slashed);
    ASSERT_TRUE(appImage) << failure(appImage).toStdString();
    // The list is sorted by name, and a dash comes before a dot, hence the AppImage first.
    EXPECT_EQ(entries(destination()), (QStringList{QStringLiteral("Vorsk-1.6-..-7.AppImage"), QStringLiteral("Vorsk-1.6.deb")}));
}

TEST_F(UpdateClientTest, AddressesOutsideTheServiceAreNeverRequested)
{
    const QString port = QString::number(m_server->port());
    // The first three each differ from the allowed address in one part: scheme, host name or port.
    // Although localhost normally means this same machine, it is refused because the name is what
    // gets compared.
    const QStringList urls{
        QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/pkg/Vorsk-1.6.deb"),
        QStringLiteral("https://localhost:") + port + QStringLiteral("/pkg/Vorsk-1.6.deb"),
        QStringLiteral("https://127.0.0.1:") + QString::number(m_server->port() + 1) + QStringLiteral("/pkg/Vorsk-1.6.deb"),
        QStringLiteral("not an address"),
    };
    for (const QString &url : urls) {
        UpdateManifest m = manifest();
        m.url = url;
        EXPECT_EQ(failure(download(m)), QStringLiteral("下載網址不是Vorsk的網域，已停止")) << url.toStdString();
    }
    // The address is allowed here, so only the file ending can cause the refusal.
    UpdateManifest zip = manifest(QStringLiteral("/pkg/Vorsk-1.6.zip"));
    EXPECT_EQ(failure(download(zip)), QStringLiteral("更新檔不是 .deb 或 AppImage 套件，已停止"));
    // The server saw nothing from any of the five attempts, so the checks run before the first
    // request.
    EXPECT_EQ(m_server->count(), 0);
    expectNothingLeft();
}

TEST_F(UpdateClientTest, EveryRedirectMustStayOnTheService)
{
    m_routes.insert("/pkg/Vorsk-1.6.deb", answer(200, m_package));
    const QString port = QString::number(m_server->port());
    const auto redirect = [](const QString &to) {
        Reply reply = answer(302);
        reply.headers = {{"Location", to.toUtf8()}};
        return reply;
    };
    // The target is a bare path, which is resolved against the current address and so stays on the
    // same scheme, host and port.
    m_routes.insert("/hop/Vorsk-1.6.deb", redirect(QStringLiteral("/pkg/Vorsk-1.6.deb")));
    const auto followed = download(manifest(QStringLiteral("/hop/Vorsk-1.6.deb")));
    ASSERT_TRUE(followed) << failure(followed).toStdString();
    EXPECT_EQ(readFile(*followed), m_package);
    // Removed so that expectNothingLeft at the end sees only what the refused downloads may have
    // left.
    QFile::remove(*followed);

    // The followed redirect has already been counted, so the three refused ones are measured from
    // here.
    const int before = m_server->count();
    m_routes.insert("/to-http/Vorsk-1.6.deb", redirect(QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/pkg/Vorsk-1.6.deb")));
    m_routes.insert("/to-other/Vorsk-1.6.deb", redirect(QStringLiteral("https://localhost:") + port + QStringLiteral("/pkg/Vorsk-1.6.deb")));
    // This hop would lead back to the service by way of /hop. Checking only the final address
    // would let it through; each hop has to be checked.
    m_routes.insert("/via-http/Vorsk-1.6.deb", redirect(QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/hop/Vorsk-1.6.deb")));
    for (const QString &start : {QStringLiteral("/to-http/Vorsk-1.6.deb"), QStringLiteral("/to-other/Vorsk-1.6.deb"), QStringLiteral("/via-http/Vorsk-1.6.deb")})
        EXPECT_EQ(failure(download(manifest(start))), QStringLiteral("下載網址不是Vorsk的網域，已停止")) << start.toStdString();
    // Only the three first requests were made: no refused hop was followed.
    EXPECT_EQ(m_server->count() - before, 3);
    expectNothingLeft();
}

TEST_F(UpdateClientTest, NothingIsOfferedUnlessSizeAndDigestMatch)
{
    // Each row gives a reply, a change to an otherwise matching manifest, and the exact message
    // expected.
    struct Case
    {
        const char *name;
        Reply reply;
        std::function<void(UpdateManifest &)> change;
        QString message;
    };
    // The first placeholder is the size received and the second the size expected. In the first
    // case below these are 300003 and 300013.
    const QString badSize = QStringLiteral("下載的檔案大小不對（%1，應該是 %2），請再試一次");
    const QString badDigest = QStringLiteral("下載的檔案驗證不通過，可能下載不完整，請再試一次");
    const qsizetype n = m_package.size();
    // A size of 0 is a real limit and does not mean unknown. The limit of 1000 is tested without
    // an announced length, so it has to be noticed from the bytes that arrive. The short body has
    // its size removed from the manifest, which leaves the digest as the only check that can catch
    // 150001 bytes out of 300003.
    const Case cases[] = {
        {"size", answer(200, m_package), [](UpdateManifest &m) { m.size = m.size.value_or(0) + 10; }, badSize.arg(n).arg(n + 10)},
        {"size smaller than the answer", answer(200, m_package), [](UpdateManifest &m) { m.size = 0; },
         QStringLiteral("下載的檔案比版本資訊寫的大（超過 0 位元組），已停止")},
        {"size smaller than a body without length", cut(m_package, n, false), [](UpdateManifest &m) { m.size = 1000; },
         QStringLiteral("下載的檔案比版本資訊寫的大（超過 1000 位元組），已停止")},
        {"digest", answer(200, m_package), [](UpdateManifest &m) { m.sha256 = digestOf("other"); }, badDigest},
        // A close-delimited body cut short looks complete to the transfer.
        {"short without length", cut(m_package, n / 2, false),
         [](UpdateManifest &m) { m.size.reset(); }, badDigest},
        {"status", answer(404, "gone"), [](UpdateManifest &) {}, QStringLiteral("下載失敗（HTTP 404）")},
    };
    for (const Case &c : cases) {
        m_routes.insert("/pkg/Vorsk-1.6.deb", c.reply);
        UpdateManifest m = manifest();
        // The change is applied to a fresh manifest, so no case inherits the one before it.
        c.change(m);
        EXPECT_EQ(failure(download(m)), c.message) << c.name;
        expectNothingLeft();
    }
}

TEST_F(UpdateClientTest, AnInterruptedTransferLeavesNoFile)
{
    // The full length is announced but only half is sent, so the transfer itself reports an error
    // before size or digest matter.
    m_routes.insert("/pkg/Vorsk-1.6.deb", cut(m_package, m_package.size() / 2, true));
    const QString message = failure(download(manifest()));
    EXPECT_TRUE(message.startsWith(QStringLiteral("下載失敗："))) << message.toStdString();
    expectNothingLeft();

    // Into a folder that cannot be made.
    m_routes.insert("/pkg/Vorsk-1.6.deb", answer(200, m_package));
    // A plain file now stands where the folder should be, so creating the folder must fail.
    writeFile(destination(), "a file");
    EXPECT_TRUE(failure(download(manifest())).startsWith(QStringLiteral("無法建立資料夾")));
    // Only the temporary folder is checked, because the destination is a file that the test itself
    // wrote.
    EXPECT_EQ(entries(path(QStringLiteral("tmp"))), QStringList());
}

TEST_F(UpdateClientTest, ASlowTransferReportsProgressAndShowsNothingUntilChecked)
{
    Reply slow = answer(200, m_package);
    // The server holds back the second half until resumePaused, which gives a steady moment to
    // look at the disk.
    slow.pauseAfter = m_package.size() / 2;
    m_routes.insert("/pkg/Vorsk-1.6.deb", slow);
    QList<double> fractions;
    // Empty means that the download is still running; a failure would fill it with an error.
    std::optional<Expected<QString, UpdateError>> outcome;
    // The lambda and everything it captures by reference must outlive the coroutine, so all of
    // them are named locals of the test.
    auto run = [&]() -> QCoro::Task<> {
        UpdateClient c = client();
        UpdateClient::Progress progress = [&fractions](double f) { fractions.append(f); };
        outcome = co_await c.download(manifest(), destination(), std::move(progress));
    };
    // A QCoro task starts at once and runs to its first wait. Control then comes back here while
    // the transfer goes on in the event loop.
    auto running = run();
    // About 0.5 of the package has been sent at the pause. Waiting for more than 0.4 leaves room
    // for bytes not yet reported.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !fractions.isEmpty() && fractions.last() > 0.4; }, 10000))
        << fractions.size() << " " << (fractions.isEmpty() ? -1 : fractions.last()) << " paused " << m_server->pausedCount()
        << " requests " << m_server->count();
    EXPECT_LT(fractions.last(), 1.0);
    EXPECT_FALSE(outcome);
    // Half the package has arrived, yet the destination must stay empty, hidden files included,
    // until size and digest have been checked.
    EXPECT_EQ(entries(destination()), QStringList());
    EXPECT_EQ(m_server->pausedCount(), 1);

    m_server->resumePaused();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome.has_value(); }, 10000));
    ASSERT_TRUE(*outcome) << failure(*outcome).toStdString();
    // The first star opens the optional, the second the successful result with the saved path.
    EXPECT_EQ(readFile(**outcome), m_package);
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
}

// The version document and the release notes come only over https from the
// allowed hosts, at every hop, and are read up to their caps.
TEST_F(UpdateClientTest, DocumentsComeOnlyFromTheServiceAndWithinTheirCaps)
{
    const QString port = QString::number(m_server->port());
    const QByteArray document = R"({"version":"1.6","url":"https://127.0.0.1/a.deb","sha256":")" + digestOf("x").toUtf8() + "\"}";
    const auto redirect = [](const QString &to) {
        Reply reply = answer(302);
        reply.headers = {{"Location", to.toUtf8()}};
        return reply;
    };
    // The redirect targets point at a valid document, so a client that followed a refused hop
    // would succeed and fail the test.
    m_routes.insert("/tools/vorsk/version.json", answer(200, document));
    m_routes.insert("/to-http/version.json", redirect(QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/tools/vorsk/version.json")));
    m_routes.insert("/to-other/version.json", redirect(QStringLiteral("https://localhost:") + port + QStringLiteral("/tools/vorsk/version.json")));
    m_routes.insert("/hop/version.json", redirect(QStringLiteral("/tools/vorsk/version.json")));
    const QString refused = QStringLiteral("版本資訊的網址不是Vorsk的網域，已停止");

    // Refused before any request: plain http, another host, another port.
    for (const QString &url : QStringList{QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/tools/vorsk/version.json"),
                               QStringLiteral("https://localhost:") + port + QStringLiteral("/tools/vorsk/version.json"),
                               QStringLiteral("https://127.0.0.1:") + QString::number(m_server->port() == 1 ? 2 : 1)
                                   + QStringLiteral("/tools/vorsk/version.json")})
        EXPECT_EQ(failure(fetchManifestFrom(QUrl(url))), refused) << url.toStdString();
    // None of the three addresses reached the server. The last one uses port 1, or 2 if the server
    // itself has port 1, so it can never equal the allowed one.
    EXPECT_EQ(m_server->count(), 0);

    // A hop that leaves the service is not followed.
    for (const char *start : {"/to-http/version.json", "/to-other/version.json"}) {
        const int before = m_server->count();
        EXPECT_EQ(failure(fetchManifestFrom(m_server->url(QString::fromLatin1(start)))), refused) << start;
        // The one request is for the starting address; its redirect target is not contacted.
        EXPECT_EQ(m_server->count() - before, 1) << start;
    }
    const auto followed = fetchManifestFrom(m_server->url(QStringLiteral("/hop/version.json")));
    EXPECT_TRUE(followed) << failure(followed).toStdString();

    // Past the cap, with or without an announced length.
    const QString tooLarge = QStringLiteral("更新伺服器的回應太大，已停止");
    QByteArray padded = document;
    // Inserted before the closing brace, so the document stays valid JSON and its size is the only
    // reason to refuse it. The padding alone is as long as the cap, so the total is certainly
    // above it.
    padded.insert(padded.size() - 1, ",\"pad\":\"" + QByteArray(UpdateClient::maxManifestBytes, 'x') + '"');
    m_routes.insert("/tools/vorsk/version.json", answer(200, padded));
    EXPECT_EQ(failure(fetchManifestFrom(m_server->url(QStringLiteral("/tools/vorsk/version.json")))), tooLarge);
    // Nothing is cut off here, only the length is not announced, so the cap has to be applied to
    // the bytes as they come.
    m_routes.insert("/tools/vorsk/version.json", cut(padded, padded.size(), false));
    EXPECT_EQ(failure(fetchManifestFrom(m_server->url(QStringLiteral("/tools/vorsk/version.json")))), tooLarge);
    // Within the cap, the same document reads.
    QByteArray within = document;
    // The key, quotes and comma add 9 bytes and 16 are taken off, so the whole document ends 7
    // bytes below the cap.
    within.insert(within.size() - 1, ",\"pad\":\"" + QByteArray(UpdateClient::maxManifestBytes - document.size() - 16, 'x') + '"');
    m_routes.insert("/tools/vorsk/version.json", answer(200, within));
    EXPECT_TRUE(fetchManifestFrom(m_server->url(QStringLiteral("/tools/vorsk/version.json"))));

    // Release notes of a few MiB: refused, not held.
    QByteArray notes;
    // Each pass adds 1010 bytes, so the loop stops at most that far above the cap.
    while (notes.size() <= UpdateClient::maxChangelogBytes)
        notes += "## 1.0\n- " + QByteArray(1000, 'n') + '\n';
    m_routes.insert("/tools/vorsk/changelog.md", cut(notes, notes.size(), false));
    const auto fetched = *TestSupport::runCoro([this]() -> QCoro::Task<Expected<QList<ChangelogEntry>, UpdateError>> {
        UpdateClient c = client();
        co_return co_await c.fetchChangelog(10);
    }());
    EXPECT_EQ(failure(fetched), tooLarge);
}

// A transfer stops as soon as more than the document's size has come, and at a
// ceiling without a size; it never waits for the rest.
TEST_F(UpdateClientTest, ADownloadStopsOnceMoreThanItsSizeHasCome)
{
    // The stand-in sends the first 200,000 bytes and would send the rest only
    // when resumed: a client that waited for the whole body would time out.
    Reply paused = cut(m_package, m_package.size(), false);
    paused.pauseAfter = 200000;
    m_routes.insert("/pkg/Vorsk-1.6.deb", paused);
    UpdateManifest m = manifest();
    // The 200,000 bytes sent before the pause are already far above this limit, so the client can
    // refuse without the rest.
    m.size = 1000;
    EXPECT_EQ(failure(download(m)), QStringLiteral("下載的檔案比版本資訊寫的大（超過 1000 位元組），已停止"));
    expectNothingLeft();
    m_server->resumePaused();
}

TEST_F(UpdateClientTest, DigestOfAFile)
{
    writeFile(path(QStringLiteral("f")), "test");
    // The expected value is written out, so this check does not lean on digestOf. A file that
    // cannot be read gives no digest at all.
    EXPECT_EQ(UpdateClient::sha256(path(QStringLiteral("f"))),
              QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"));
    EXPECT_EQ(UpdateClient::sha256(path(QStringLiteral("missing"))), std::nullopt);
    // Two full chunks and 5 more bytes make the reader join several reads and handle a short last
    // one. The result must equal the digest taken in one call.
    const QByteArray large(UpdateClient::digestChunk * 2 + 5, 'z');
    writeFile(path(QStringLiteral("large")), large);
    EXPECT_EQ(UpdateClient::sha256(path(QStringLiteral("large"))), digestOf(large));
}

} // namespace
