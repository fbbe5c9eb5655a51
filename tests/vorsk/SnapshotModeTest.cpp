// Screenshot mode as the program runs it: the images it writes from the
// demonstration shop (names, sizes, content), the line it prints, that it leaves
// the user's files alone, and how it ends when its folder or an image cannot be
// written.

#include "TempHome.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

using namespace TestSupport;

namespace {

struct Expected
{
    QString name;
    QSize size;
};

// The page sweep: every page of the main window, in both appearances.
const QStringList pageNames{QStringLiteral("overview"),  QStringLiteral("chat"),      QStringLiteral("bookings"),
                            QStringLiteral("quotes"),    QStringLiteral("usage"),     QStringLiteral("knowledge"),
                            QStringLiteral("richMenu"),  QStringLiteral("broadcast"), QStringLiteral("shop"),
                            QStringLiteral("rules"),     QStringLiteral("line"),      QStringLiteral("forward"),
                            QStringLiteral("accounts"),  QStringLiteral("system"),    QStringLiteral("updates")};
const QSize pageSize(1180, 780);

// Every image whose views exist, in both appearances.
const QList<Expected> expectedImages = [] {
    QList<Expected> images{
        {QStringLiteral("light-system-support.png"), QSize(900, 540)},
        {QStringLiteral("light-kit.png"), QSize(900, 1100)},
        {QStringLiteral("light-kit-controls.png"), QSize(900, 1100)},
        {QStringLiteral("light-kit-frame.png"), QSize(900, 700)},
        {QStringLiteral("dark-system-support.png"), QSize(900, 540)},
        {QStringLiteral("dark-kit.png"), QSize(900, 1100)},
        {QStringLiteral("dark-kit-controls.png"), QSize(900, 1100)},
        {QStringLiteral("dark-kit-frame.png"), QSize(900, 700)},
        {QStringLiteral("light-menubar-glyph.png"), QSize(420, 104)},
        {QStringLiteral("dark-menubar-glyph.png"), QSize(420, 104)},
        {QStringLiteral("light-menubar-panel.png"), QSize(330, 804)},
        {QStringLiteral("dark-menubar-panel.png"), QSize(330, 804)},
        {QStringLiteral("light-account-menu.png"), QSize(290, 300)},
        {QStringLiteral("dark-account-menu.png"), QSize(290, 300)},
        // Light only: a newer version offered, and the greeting after an update.
        {QStringLiteral("light-updates-available.png"), QSize(1000, 900)},
        {QStringLiteral("light-whatsnew.png"), QSize(900, 260)},
        // The rich-menu designer: the tabbed menu in the light, the published one in the dark.
        {QStringLiteral("light-richmenu-editor.png"), QSize(1260, 820)},
        {QStringLiteral("dark-richmenu-editor.png"), QSize(1260, 820)},
        // Light only: the usage page for sharing and the insight cards in their pages' frames
        // (the demonstration has no broadcast that went out in part, so no statistics image).
        {QStringLiteral("social-usage.png"), QSize(1240, 1060)},
        {QStringLiteral("light-overview-account.png"), QSize(980, 330)},
        {QStringLiteral("light-overview-sends.png"), QSize(980, 300)},
        {QStringLiteral("light-broadcast-friends.png"), QSize(980, 760)},
    };
    for (const QString &appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
        for (const QString &page : pageNames)
            images.append({appearance + QStringLiteral("-page-") + page + QStringLiteral(".png"), pageSize});
        // The overview with its status card in every overall status, the accounts page,
        // the add-account sheet (also with a failure) and the keep-awake card.
        images.append({appearance + QStringLiteral("-overview.png"), QSize(1000, 1420)});
        images.append({appearance + QStringLiteral("-overview-new-account.png"), QSize(1000, 1300)});
        for (const char *status : {"not-configured", "stopped", "starting", "syncing", "running", "degraded", "error"})
            images.append({appearance + QStringLiteral("-hero-") + QLatin1String(status) + QStringLiteral(".png"),
                           QSize(940, 280)});
        images.append({appearance + QStringLiteral("-accounts.png"), QSize(1000, 1240)});
        images.append({appearance + QStringLiteral("-add-account.png"), QSize(680, 560)});
        images.append({appearance + QStringLiteral("-add-account-failed.png"), QSize(680, 560)});
        images.append({appearance + QStringLiteral("-keep-awake.png"), QSize(940, 720)});
        for (const QString &chat : {QStringLiteral("-chat-thread.png"), QStringLiteral("-chat-media.png"),
                                    QStringLiteral("-chat-handoffs.png")})
            images.append({appearance + chat, QSize(1100, 760)});
        // The settings pages as seeded, with long texts and with nothing filled in.
        const QList<std::pair<QString, QSize>> settings{
            {QStringLiteral("-shop.png"), QSize(1000, 1060)},       {QStringLiteral("-shop-long.png"), QSize(1000, 1220)},
            {QStringLiteral("-shop-empty.png"), QSize(1000, 1000)}, {QStringLiteral("-rules.png"), QSize(1000, 2700)},
            {QStringLiteral("-rules-long.png"), QSize(1000, 3700)}, {QStringLiteral("-rules-empty.png"), QSize(1000, 3000)},
            {QStringLiteral("-line.png"), QSize(1000, 2450)},       {QStringLiteral("-line-long.png"), QSize(1000, 2600)},
            {QStringLiteral("-line-empty.png"), QSize(1000, 2400)},
        };
        for (const auto &[suffix, size] : settings)
            images.append({appearance + suffix, size});
        // The bookings calendar, the quotes page's tabs, the booking and quote cards and their question sheet.
        const QList<std::pair<QString, QSize>> bookings{
            {QStringLiteral("-bookings-calendar.png"), QSize(1000, 1000)},
            {QStringLiteral("-rules-booking.png"), QSize(900, 1750)},
            {QStringLiteral("-booking-field-editor.png"), QSize(600, 520)},
            {QStringLiteral("-rules-quote.png"), QSize(900, 1500)},
            {QStringLiteral("-quote-field-editor.png"), QSize(600, 440)},
            {QStringLiteral("-quotes-incomplete.png"), QSize(1000, 620)},
            {QStringLiteral("-quotes-quoted.png"), QSize(1000, 520)},
        };
        for (const auto &[suffix, size] : bookings)
            images.append({appearance + suffix, size});
        // The knowledge page's sections (also with empty lists) and its editors.
        images.append({appearance + QStringLiteral("-knowledge-docs.png"), QSize(1080, 900)});
        images.append({appearance + QStringLiteral("-knowledge-gaps.png"), QSize(1080, 900)});
        images.append({appearance + QStringLiteral("-knowledge-test.png"), QSize(1080, 1100)});
        images.append({appearance + QStringLiteral("-knowledge-docs-empty.png"), QSize(1080, 700)});
        images.append({appearance + QStringLiteral("-knowledge-gaps-empty.png"), QSize(1080, 560)});
        images.append({appearance + QStringLiteral("-knowledge-faq-editor-failed.png"), QSize(640, 540)});
        images.append({appearance + QStringLiteral("-knowledge-document-editor.png"), QSize(760, 600)});
        // The system page's cards, the forwarding page and the whole system page.
        const QList<std::pair<QString, QSize>> system{
            {QStringLiteral("-keepawake.png"), QSize(900, 700)},      {QStringLiteral("-forward-full.png"), QSize(900, 2300)},
            {QStringLiteral("-system-reset.png"), QSize(900, 420)},   {QStringLiteral("-system-backup.png"), QSize(900, 520)},
            {QStringLiteral("-system-full.png"), QSize(1000, 3900)},
        };
        for (const auto &[suffix, size] : system)
            images.append({appearance + suffix, size});
        // The broadcast editor on its three demonstration broadcasts.
        for (const char *shot : {"content", "audience", "allfriends", "quota-allfriends", "attributes-quota", "quota", "send"})
            images.append({appearance + QStringLiteral("-broadcast-") + QLatin1String(shot) + QStringLiteral(".png"),
                           QSize(980, 760)});
        images.append({appearance + QStringLiteral("-broadcast-attributes.png"), QSize(980, 980)});
        // The usage page: four periods with a metric and a chosen bucket, and all accounts.
        for (const char *variant : {"today-received", "week-replyTypes", "month-push", "year-responseTime", "all-accounts"})
            images.append({appearance + QStringLiteral("-usage-") + QLatin1String(variant) + QStringLiteral(".png"),
                           QSize(900, 1500)});
        // The setup wizard at five of its steps.
        for (const char *step : {"precheck", "environment", "credentials", "console", "live-test"})
            images.append({appearance + QStringLiteral("-setup-") + QLatin1String(step) + QStringLiteral(".png"),
                           QSize(820, 600)});
    }
    return images;
}();

struct RunResult
{
    int status = -1;
    QString out;
    QString err;
};

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Everything under a folder, relative to it.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    return files;
}

// One run of the program in a throw-away home of its own (and, when given, with
// its own system temporary folder), started at once; `finish` waits for it.
class ProgramRun
{
public:
    ProgramRun(const QString &home, const QStringList &arguments, const QString &temporaryFolder = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        if (!temporaryFolder.isEmpty())
            environment.insert(QStringLiteral("TMPDIR"), temporaryFolder);
        // Whatever platform the test has, the run draws offscreen by itself.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_program.setProcessEnvironment(environment);
        m_program.start(QStringLiteral(VORSK_BINARY), arguments);
    }

    const RunResult &finish()
    {
        if (!m_finished) {
            m_finished = true;
            EXPECT_TRUE(m_program.waitForFinished(240000)) << "the run did not end";
            m_result.status = m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
            m_result.out = QString::fromLocal8Bit(m_program.readAllStandardOutput());
            m_result.err = QString::fromLocal8Bit(m_program.readAllStandardError());
        }
        return m_result;
    }

private:
    QProcess m_program;
    RunResult m_result;
    bool m_finished = false;
};

// The runs that draw every image take most of a minute each, so the cases that
// look at the same run share it: the suite starts each of them once, all at the
// same time when the suite starts, each in a home of its own, and a
// case waits for the one it reads.
struct SharedRuns
{
    QTemporaryDir root;

    // Into a folder that does not exist yet, two levels deep.
    QString newHome;
    QString newFolder;
    QStringList newHomeBefore;
    std::unique_ptr<ProgramRun> intoNewFolder;

    // Without a folder: into the system temporary folder, where an earlier run
    // left a file under the name of the first image.
    QString temporaryFolder;
    QString staleImage;
    std::unique_ptr<ProgramRun> intoTemporaryFolder;

    // A plain file where a parent of the folder should be.
    QString unmakeableFolder;
    std::unique_ptr<ProgramRun> intoUnmakeableFolder;

    // A folder in the place of the first image.
    QString partlyFolder;
    QString blockedImage;
    std::unique_ptr<ProgramRun> withABlockedImage;

    QString home(const QString &name) const
    {
        const QString home = root.filePath(name);
        for (const char *folder : {".local/share", ".config", ".cache"})
            QDir(home).mkpath(QString::fromLatin1(folder));
        return home;
    }

    SharedRuns()
    {
        newHome = home(QStringLiteral("new"));
        newFolder = QDir(newHome).filePath(QStringLiteral("shots/nested"));
        newHomeBefore = filesUnder(newHome);
        intoNewFolder = std::make_unique<ProgramRun>(newHome, QStringList{QStringLiteral("--snapshot=") + newFolder});

        const QString temporaryHome = home(QStringLiteral("temporary"));
        temporaryFolder = QDir(temporaryHome).filePath(QStringLiteral("system-temp"));
        QDir().mkpath(temporaryFolder);
        staleImage = QDir(temporaryFolder).filePath(expectedImages.first().name);
        writeBytes(staleImage, QByteArray("not an image"));
        intoTemporaryFolder =
            std::make_unique<ProgramRun>(temporaryHome, QStringList{QStringLiteral("--snapshot")}, temporaryFolder);

        const QString occupiedHome = home(QStringLiteral("occupied"));
        writeBytes(QDir(occupiedHome).filePath(QStringLiteral("occupied")), QByteArray("x"));
        unmakeableFolder = QDir(occupiedHome).filePath(QStringLiteral("occupied/shots"));
        intoUnmakeableFolder =
            std::make_unique<ProgramRun>(occupiedHome, QStringList{QStringLiteral("--snapshot=") + unmakeableFolder});

        const QString partlyHome = home(QStringLiteral("partly"));
        partlyFolder = QDir(partlyHome).filePath(QStringLiteral("partly"));
        blockedImage = QDir(partlyFolder).filePath(expectedImages.first().name);
        QDir().mkpath(blockedImage);
        withABlockedImage =
            std::make_unique<ProgramRun>(partlyHome, QStringList{QStringLiteral("--snapshot=") + partlyFolder});
    }
};

class SnapshotModeTest : public TempHome
{
protected:
    // Made before any case's home exists: each case's TMPDIR goes with the
    // case, and the shared runs outlive every case.
    static void SetUpTestSuite() { s_runs = new SharedRuns; }

    static void TearDownTestSuite()
    {
        if (!s_runs)
            return;
        // Every run ends before its folders go.
        for (ProgramRun *run : {s_runs->intoNewFolder.get(), s_runs->intoTemporaryFolder.get(),
                         s_runs->intoUnmakeableFolder.get(), s_runs->withABlockedImage.get()})
            run->finish();
        delete s_runs;
        s_runs = nullptr;
    }

    // Started with the suite, all at the same time.
    static SharedRuns &runs() { return *s_runs; }

    // A run of its own, in this case's home.
    RunResult run(const QStringList &arguments) { return ProgramRun(home(), arguments).finish(); }

private:
    static SharedRuns *s_runs;
};

SharedRuns *SnapshotModeTest::s_runs = nullptr;

// More than a handful of colours: something was drawn beyond a flat fill.
int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

TEST_F(SnapshotModeTest, WritesEveryImageFromTheDemonstrationShop)
{
    const QString folder = runs().newFolder;
    const RunResult &result = runs().intoNewFolder->finish();
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("snapshots saved to ") + folder + u'\n');

    QStringList names;
    for (const Expected &e : expectedImages)
        names.append(e.name);
    QStringList written = QDir(folder).entryList(QDir::Files);
    written.sort();
    names.sort();
    EXPECT_EQ(written, names);
    for (const Expected &e : expectedImages) {
        const QImage image(QDir(folder).filePath(e.name));
        ASSERT_FALSE(image.isNull()) << e.name.toStdString();
        EXPECT_EQ(image.size(), e.size) << e.name.toStdString();
        EXPECT_GT(distinctColours(image), 8) << e.name.toStdString() << " is blank";
        // The dark pass is darker than the light one.
        const QImage other(QDir(folder).filePath(QString(e.name).replace(QStringLiteral("dark-"), QStringLiteral("light-"))));
        if (e.name.startsWith(QStringLiteral("dark-"))) {
            EXPECT_LT(image.pixelColor(2, 2).lightness(), other.pixelColor(2, 2).lightness()) << e.name.toStdString();
        }
    }

    // The user's data, settings and keyring were never opened: the home holds
    // nothing but the images.
    QStringList after = filesUnder(runs().newHome);
    for (const QString &name : names)
        after.removeAll(QStringLiteral("shots/nested/") + name);
    EXPECT_EQ(after, runs().newHomeBefore);
}

TEST_F(SnapshotModeTest, ARunIntoTheSameFolderReplacesItsImages)
{
    // The run into the system temporary folder found a file of an earlier run
    // under the first image's name.
    const RunResult &result = runs().intoTemporaryFolder->finish();
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_FALSE(QImage(runs().staleImage).isNull());
}

TEST_F(SnapshotModeTest, AFolderThatCannotBeMadeIsReportedWithEveryImageAndEndsWithStatusOne)
{
    const QString folder = runs().unmakeableFolder;
    const RunResult &result = runs().intoUnmakeableFolder->finish();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    const QStringList lines = result.err.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
        return line.contains(QStringLiteral("資料夾")) && line.contains(folder);
    })) << result.err.toStdString();
    for (const Expected &e : expectedImages) {
        EXPECT_TRUE(result.err.contains(QDir(folder).filePath(e.name))) << e.name.toStdString();
    }
}

TEST_F(SnapshotModeTest, AnImageThatCannotBeWrittenIsReportedAndTheOthersAreStillWritten)
{
    const QString folder = runs().partlyFolder;
    const QString blocked = runs().blockedImage;
    const RunResult &result = runs().withABlockedImage->finish();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    const QStringList lines = result.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << result.err.toStdString();
    EXPECT_TRUE(lines.first().contains(blocked)) << result.err.toStdString();
    for (const Expected &e : expectedImages.mid(1))
        EXPECT_FALSE(QImage(QDir(folder).filePath(e.name)).isNull()) << e.name.toStdString();
}

TEST_F(SnapshotModeTest, WithoutAFolderTheImagesGoIntoTheSystemTemporaryFolder)
{
    const QString temporary = runs().temporaryFolder;
    const RunResult &result = runs().intoTemporaryFolder->finish();
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("snapshots saved to ") + temporary + u'\n');
    for (const Expected &e : expectedImages)
        EXPECT_TRUE(QFile::exists(QDir(temporary).filePath(e.name))) << e.name.toStdString();
    // The run's own throw-away folder inside it is gone again.
    QStringList left = QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList()) << left.join(u' ').toStdString();
}

TEST_F(SnapshotModeTest, TheEditorDemonstrationStaysOpenAndWritesNoImage)
{
    // A window for a person: the run lasts until it is closed. Here it is drawn
    // offscreen and ended by the test; with "--richmenu-only" as well, the
    // demonstration still wins.
    const QString folder = path(QStringLiteral("editor"));
    const QString temporary = path(QStringLiteral("editor-tmp"));
    QDir().mkpath(temporary);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), path(QStringLiteral("editor-home")));
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VORSK_BINARY), {QStringLiteral("--snapshot=") + folder, QStringLiteral("--richmenu-only"),
                                                 QStringLiteral("--editor-demo")});
    ASSERT_TRUE(program.waitForStarted());
    // The demonstration's picture goes into the run's own throw-away folder; on
    // a busy machine the window may take a while to come up, so the test waits
    // for the picture (while the program runs) rather than for a fixed time.
    const auto picture = [&] {
        for (const QString &file : filesUnder(temporary)) {
            if (file.endsWith(QStringLiteral("richmenu/demo-custom.jpg")))
                return true;
        }
        return false;
    };
    QDeadlineTimer deadline(120000);
    while (!picture() && program.state() != QProcess::NotRunning && !deadline.hasExpired())
        program.waitForFinished(100);
    EXPECT_TRUE(picture()) << filesUnder(temporary).join(u' ').toStdString();
    // Once it is up, it stays up until it is closed.
    EXPECT_FALSE(program.waitForFinished(3000)) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    program.kill();
    program.waitForFinished();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
}

TEST_F(SnapshotModeTest, RichMenuOnlyEndsAfterTheRichMenuImages)
{
    const QString folder = path(QStringLiteral("menus"));
    const RunResult result = run({QStringLiteral("--snapshot=") + folder, QStringLiteral("--richmenu-only")});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("richmenu snapshots saved\n"));
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        EXPECT_TRUE(name.startsWith(QStringLiteral("richmenu-"))) << name.toStdString();
}

} // namespace
