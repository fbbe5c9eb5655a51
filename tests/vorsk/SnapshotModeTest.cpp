// Screenshot mode as the program runs it: the images it writes from the
// demonstration shop (names, sizes, content), the line it prints, that it leaves
// the user's files alone, and how it ends when its folder or an image cannot be
// written.

#include "TempHome.h"

#include "core/richmenu/RichMenuLayouts.h"
#include "core/richmenu/RichMenuTemplates.h"
#include "core/richmenu/RichMenuTheme.h"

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

#include <unistd.h>

#include <memory>

using namespace TestSupport;

namespace {

struct Expected
{
    QString name;
    QSize size;
};

// A rich-menu image's pixels: 2500 by 1686 (large) or 843 (compact) at the scale.
QSize menuPixels(Ostrel::RichMenuSize size, double scale)
{
    const double height = size == Ostrel::RichMenuSize::Large ? 1686 : 843;
    return {int(2500 * scale), int(height * scale)};
}

// Every template tab, theme and layout of the built-in catalogue.
const QList<Expected> richMenuImages = [] {
    QList<Expected> images;
    for (const auto &entry : Ostrel::RichMenuTemplates::all()) {
        const Ostrel::RichMenuDesign design = entry.make();
        for (int i = 0; i < design.tabs.size(); ++i)
            images.append({QStringLiteral("richmenu-template-") + entry.id + QStringLiteral("-tab") + QString::number(i)
                               + QStringLiteral(".png"),
                           menuPixels(design.size, 0.4)});
    }
    const Ostrel::RichMenuSize first = Ostrel::RichMenuTemplates::all().first().make().size;
    for (const Ostrel::RichMenuTheme &theme : Ostrel::RichMenuTheme::all())
        images.append({QStringLiteral("richmenu-theme-") + theme.id + QStringLiteral(".png"), menuPixels(first, 0.3)});
    for (const Ostrel::RichMenuLayout &layout : Ostrel::RichMenuLayouts::all())
        images.append({QStringLiteral("richmenu-layout-") + layout.id + QStringLiteral(".png"),
                       menuPixels(layout.size, 0.3)});
    return images;
}();

// The page sweep: every page of the main window, in both appearances.
const QStringList pageNames{QStringLiteral("overview"),  QStringLiteral("chat"),      QStringLiteral("bookings"),
                            QStringLiteral("quotes"),    QStringLiteral("usage"),     QStringLiteral("knowledge"),
                            QStringLiteral("richMenu"),  QStringLiteral("broadcast"), QStringLiteral("shop"),
                            QStringLiteral("rules"),     QStringLiteral("line"),      QStringLiteral("forward"),
                            QStringLiteral("accounts"),  QStringLiteral("system"),    QStringLiteral("updates")};

// The named images of each appearance pass, with their sizes.
const QList<std::pair<QString, QSize>> namedImages{
    {QStringLiteral("-accounts-full.png"), QSize(900, 1300)},
    {QStringLiteral("-add-account.png"), QSize(680, 560)},
    {QStringLiteral("-account-menu.png"), QSize(290, 250)},
    {QStringLiteral("-keepawake.png"), QSize(900, 700)},
    {QStringLiteral("-bookings-calendar.png"), QSize(1000, 1000)},
    {QStringLiteral("-forward-full.png"), QSize(900, 2300)},
    {QStringLiteral("-system-support.png"), QSize(900, 380)},
    {QStringLiteral("-system-reset.png"), QSize(900, 420)},
    {QStringLiteral("-system-backup.png"), QSize(900, 520)},
    {QStringLiteral("-knowledge-gaps.png"), QSize(1100, 760)},
    {QStringLiteral("-rules-booking.png"), QSize(900, 1750)},
    {QStringLiteral("-booking-field-editor.png"), QSize(600, 520)},
    {QStringLiteral("-rules-quote.png"), QSize(900, 1680)},
    {QStringLiteral("-quote-field-editor.png"), QSize(600, 440)},
    {QStringLiteral("-quotes-incomplete.png"), QSize(1000, 620)},
    {QStringLiteral("-quotes-quoted.png"), QSize(1000, 520)},
    {QStringLiteral("-line-notifications.png"), QSize(900, 1000)},
    {QStringLiteral("-knowledge-docs.png"), QSize(1100, 760)},
    {QStringLiteral("-sidebar.png"), QSize(230, 620)},
    {QStringLiteral("-menubar.png"), QSize(340, 700)},
};

// The showcase sequence, written once after both passes.
const QList<Expected> showcaseImages{
    {QStringLiteral("social-overview.png"), QSize(1240, 860)},
    {QStringLiteral("social-chat.png"), QSize(1240, 860)},
    {QStringLiteral("light-chat-handoff.png"), QSize(1240, 860)},
    {QStringLiteral("light-chat-quote.png"), QSize(1240, 860)},
    {QStringLiteral("social-bookings.png"), QSize(1240, 1000)},
    {QStringLiteral("social-quotes.png"), QSize(1240, 760)},
    {QStringLiteral("light-overview-account.png"), QSize(980, 330)},
    {QStringLiteral("light-overview-sends.png"), QSize(980, 300)},
    {QStringLiteral("light-broadcast-friends.png"), QSize(980, 760)},
    {QStringLiteral("light-broadcast-stats.png"), QSize(440, 400)},
    {QStringLiteral("light-chat-media.png"), QSize(1240, 960)},
    {QStringLiteral("light-chat-media-bubbles.png"), QSize(760, 560)},
    {QStringLiteral("light-chat-push.png"), QSize(1240, 860)},
    {QStringLiteral("social-usage.png"), QSize(1240, 1060)},
    {QStringLiteral("social-gaps.png"), QSize(1240, 720)},
    {QStringLiteral("social-overview-dark.png"), QSize(1240, 860)},
    {QStringLiteral("light-richmenu-list.png"), QSize(1000, 900)},
    {QStringLiteral("light-richmenu-decks.png"), QSize(1000, 760)},
    {QStringLiteral("light-richmenu-media.png"), QSize(1000, 760)},
    {QStringLiteral("light-richmenu-editor.png"), QSize(1260, 820)},
    {QStringLiteral("dark-richmenu-editor.png"), QSize(1260, 820)},
    {QStringLiteral("light-richmenu-preview.png"), QSize(460, 880)},
    {QStringLiteral("light-richmenu-templates.png"), QSize(860, 640)},
    {QStringLiteral("light-deck-editor.png"), QSize(1040, 760)},
    {QStringLiteral("light-rules-full.png"), QSize(900, 1500)},
    {QStringLiteral("light-rules-complaint-offer.png"), QSize(900, 1500)},
    {QStringLiteral("light-broadcast-content.png"), QSize(980, 760)},
    {QStringLiteral("light-broadcast-audience.png"), QSize(980, 760)},
    {QStringLiteral("light-broadcast-allfriends.png"), QSize(980, 760)},
    {QStringLiteral("light-broadcast-quota-allfriends.png"), QSize(980, 760)},
    {QStringLiteral("light-broadcast-attributes.png"), QSize(980, 980)},
    {QStringLiteral("light-broadcast-attributes-quota.png"), QSize(980, 760)},
    {QStringLiteral("light-broadcast-quota.png"), QSize(980, 760)},
    {QStringLiteral("light-broadcast-send.png"), QSize(980, 760)},
    {QStringLiteral("light-broadcast-recipients.png"), QSize(560, 620)},
    {QStringLiteral("light-updates-available.png"), QSize(1000, 900)},
    {QStringLiteral("light-whatsnew.png"), QSize(900, 260)},
};

// The project's own sheets, in both appearances, under "extra-".
const QList<std::pair<QString, QSize>> extraImages{
    {QStringLiteral("-kit.png"), QSize(900, 1100)},
    {QStringLiteral("-kit-controls.png"), QSize(900, 1100)},
    {QStringLiteral("-kit-frame.png"), QSize(900, 700)},
    {QStringLiteral("-overview-full.png"), QSize(1000, 1420)},
    {QStringLiteral("-hero-not-configured.png"), QSize(940, 280)},
    {QStringLiteral("-hero-stopped.png"), QSize(940, 280)},
    {QStringLiteral("-hero-starting.png"), QSize(940, 280)},
    {QStringLiteral("-hero-syncing.png"), QSize(940, 280)},
    {QStringLiteral("-hero-running.png"), QSize(940, 280)},
    {QStringLiteral("-hero-degraded.png"), QSize(940, 280)},
    {QStringLiteral("-hero-error.png"), QSize(940, 280)},
    {QStringLiteral("-add-account-failed.png"), QSize(680, 560)},
    {QStringLiteral("-shop.png"), QSize(1000, 1060)},
    {QStringLiteral("-shop-long.png"), QSize(1000, 1220)},
    {QStringLiteral("-shop-empty.png"), QSize(1000, 1000)},
    {QStringLiteral("-rules.png"), QSize(1000, 6000)},
    {QStringLiteral("-rules-long.png"), QSize(1000, 6150)},
    {QStringLiteral("-rules-empty.png"), QSize(1000, 5870)},
    {QStringLiteral("-line.png"), QSize(1000, 2450)},
    {QStringLiteral("-line-long.png"), QSize(1000, 2600)},
    {QStringLiteral("-line-empty.png"), QSize(1000, 2400)},
    {QStringLiteral("-knowledge-test.png"), QSize(1080, 1100)},
    {QStringLiteral("-knowledge-docs-empty.png"), QSize(1080, 700)},
    {QStringLiteral("-knowledge-gaps-empty.png"), QSize(1080, 560)},
    {QStringLiteral("-knowledge-faq-editor-failed.png"), QSize(640, 540)},
    {QStringLiteral("-knowledge-document-editor.png"), QSize(760, 600)},
    {QStringLiteral("-system-full.png"), QSize(1000, 3900)},
    {QStringLiteral("-setup-credentials-refused.png"), QSize(820, 600)},
    {QStringLiteral("-setup-console-verified.png"), QSize(820, 600)},
};

// Every image of a full run.
const QList<Expected> expectedImages = [] {
    QList<Expected> images = richMenuImages;
    for (const QString &appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
        for (const QString &page : pageNames)
            images.append({appearance + u'-' + page + QStringLiteral(".png"), QSize(1100, 760)});
        for (const char *variant : {"today-received", "week-replyTypes", "month-push", "year-responseTime", "all-accounts"})
            images.append({appearance + QStringLiteral("-usage-") + QLatin1String(variant) + QStringLiteral(".png"),
                           QSize(900, 1500)});
        for (const auto &[suffix, size] : namedImages)
            images.append({appearance + suffix, size});
        images.append({appearance + QStringLiteral("-menubar-glyph.png"), QSize(420, 104)});
        for (const auto &[suffix, size] : extraImages)
            images.append({QStringLiteral("extra-") + appearance + suffix, size});
    }
    // The setup wizard, in the light pass only.
    for (const int step : {0, 1, 2, 4, 6})
        images.append({QStringLiteral("wizard-step") + QString::number(step) + QStringLiteral(".png"), QSize(820, 600)});
    images += showcaseImages;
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

QStringList sortedNames(const QList<Expected> &images)
{
    QStringList names;
    for (const Expected &e : images)
        names.append(e.name);
    names.sort();
    return names;
}

// More than a handful of colours: something was drawn beyond a flat fill.
int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Exactly these files in the folder, each a PNG of its size with something drawn.
void expectImages(const QString &folder, const QList<Expected> &images)
{
    QStringList written = QDir(folder).entryList(QDir::Files);
    written.sort();
    EXPECT_EQ(written, sortedNames(images));
    for (const Expected &e : images) {
        const QImage image(QDir(folder).filePath(e.name));
        ASSERT_FALSE(image.isNull()) << e.name.toStdString();
        EXPECT_EQ(image.size(), e.size) << e.name.toStdString();
        EXPECT_GT(distinctColours(image), 8) << e.name.toStdString() << " is blank";
    }
}

// A run draws the whole catalogue in a few minutes, slower under a sanitizer or
// on a busy machine; a hang is caught here long before the test's own limit.
constexpr int runLimitMs = 25 * 60 * 1000;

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
            EXPECT_TRUE(m_program.waitForFinished(runLimitMs)) << "the run did not end";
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

// Only one run draws the whole catalogue: it takes minutes. The cases that
// look at a run share it; the suite starts every run at once when it starts,
// each in a home of its own, and a case waits for the one it reads. The runs
// that look at the folder's handling stop after the rich menus.
struct SharedRuns
{
    QTemporaryDir root;

    // The whole catalogue without a folder: into the system temporary folder,
    // where an earlier run left a file under the name of a page image.
    QString fullHome;
    QString temporaryFolder;
    QString staleImage;
    QStringList fullHomeBefore;
    std::unique_ptr<ProgramRun> fullRun;

    // The rich menus into a folder that does not exist yet, two levels deep.
    QString newFolder;
    std::unique_ptr<ProgramRun> intoNewFolder;

    // A plain file where a parent of the folder should be.
    QString unmakeableFolder;
    std::unique_ptr<ProgramRun> intoUnmakeableFolder;

    // A folder in the place of the first rich-menu image.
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
        fullHome = home(QStringLiteral("full"));
        temporaryFolder = QDir(fullHome).filePath(QStringLiteral("system-temp"));
        QDir().mkpath(temporaryFolder);
        staleImage = QDir(temporaryFolder).filePath(QStringLiteral("light-overview.png"));
        writeBytes(staleImage, QByteArray("not an image"));
        fullHomeBefore = filesUnder(fullHome);
        fullRun = std::make_unique<ProgramRun>(fullHome, QStringList{QStringLiteral("--snapshot")}, temporaryFolder);

        const QString newHome = home(QStringLiteral("new"));
        newFolder = QDir(newHome).filePath(QStringLiteral("shots/nested"));
        intoNewFolder = std::make_unique<ProgramRun>(
            newHome, QStringList{QStringLiteral("--snapshot=") + newFolder, QStringLiteral("--richmenu-only")});

        const QString occupiedHome = home(QStringLiteral("occupied"));
        writeBytes(QDir(occupiedHome).filePath(QStringLiteral("occupied")), QByteArray("x"));
        unmakeableFolder = QDir(occupiedHome).filePath(QStringLiteral("occupied/shots"));
        intoUnmakeableFolder =
            std::make_unique<ProgramRun>(occupiedHome, QStringList{QStringLiteral("--snapshot=") + unmakeableFolder});

        const QString partlyHome = home(QStringLiteral("partly"));
        partlyFolder = QDir(partlyHome).filePath(QStringLiteral("partly"));
        blockedImage = QDir(partlyFolder).filePath(richMenuImages.first().name);
        QDir().mkpath(blockedImage);
        withABlockedImage = std::make_unique<ProgramRun>(
            partlyHome, QStringList{QStringLiteral("--snapshot=") + partlyFolder, QStringLiteral("--richmenu-only")});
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
        for (ProgramRun *run : {s_runs->fullRun.get(), s_runs->intoNewFolder.get(), s_runs->intoUnmakeableFolder.get(),
                                s_runs->withABlockedImage.get()})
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

TEST_F(SnapshotModeTest, WritesEveryImageFromTheDemonstrationShop)
{
    const QString folder = runs().temporaryFolder;
    const RunResult &result = runs().fullRun->finish();
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("snapshots saved to ") + folder + u'\n');
    EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();

    expectImages(folder, expectedImages);
    // The dark pass is darker than the light one.
    for (const Expected &e : expectedImages) {
        if (!e.name.startsWith(QStringLiteral("dark-")) && !e.name.startsWith(QStringLiteral("extra-dark-")))
            continue;
        const QImage dark(QDir(folder).filePath(e.name));
        const QImage light(QDir(folder).filePath(QString(e.name).replace(QStringLiteral("dark-"), QStringLiteral("light-"))));
        if (light.isNull())
            continue;
        EXPECT_LT(dark.pixelColor(2, 2).lightness(), light.pixelColor(2, 2).lightness()) << e.name.toStdString();
    }
    EXPECT_LT(QImage(QDir(folder).filePath(QStringLiteral("social-overview-dark.png"))).pixelColor(2, 2).lightness(),
              QImage(QDir(folder).filePath(QStringLiteral("social-overview.png"))).pixelColor(2, 2).lightness());
}

TEST_F(SnapshotModeTest, ARunIntoTheSameFolderReplacesItsImages)
{
    // The run into the system temporary folder found a file of an earlier run
    // under the name of the light overview.
    const RunResult &result = runs().fullRun->finish();
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(QImage(runs().staleImage).size(), QSize(1100, 760));
}

TEST_F(SnapshotModeTest, WithoutAFolderTheImagesGoIntoTheSystemTemporaryFolderAndNothingElseIsWritten)
{
    const QString temporary = runs().temporaryFolder;
    const RunResult &result = runs().fullRun->finish();
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    // The run's own throw-away folder inside it is gone again.
    QStringList left = QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList()) << left.join(u' ').toStdString();
    // The user's data, settings and keyring were never opened: the home holds
    // nothing but the images.
    QStringList after = filesUnder(runs().fullHome);
    for (const Expected &e : expectedImages)
        after.removeAll(QStringLiteral("system-temp/") + e.name);
    after.sort();
    QStringList before = runs().fullHomeBefore;
    before.removeAll(QStringLiteral("system-temp/light-overview.png"));
    before.sort();
    EXPECT_EQ(after, before);
}

TEST_F(SnapshotModeTest, RichMenuOnlyWritesTheRichMenusIntoAFolderItMakesAndEnds)
{
    const QString folder = runs().newFolder;
    const RunResult &result = runs().intoNewFolder->finish();
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("richmenu snapshots saved\n"));
    // One image per template tab, theme and layout, and nothing else.
    EXPECT_GE(richMenuImages.size(), 22 + 6);
    expectImages(folder, richMenuImages);
}

TEST_F(SnapshotModeTest, AFolderThatCannotBeMadeIsReportedOnceAndEndsTheRunWithStatusOne)
{
    const QString folder = runs().unmakeableFolder;
    const RunResult &result = runs().intoUnmakeableFolder->finish();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    const QStringList lines = result.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << result.err.toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("資料夾")) && lines.first().contains(folder))
        << result.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(SnapshotModeTest, AFolderThatCannotBeWrittenIsReportedOnceAndEndsTheRunWithStatusOne)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into any folder";
    const QString folder = path(QStringLiteral("read-only"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    const RunResult result = run({QStringLiteral("--snapshot=") + folder});
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    const QStringList lines = result.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << result.err.toStdString();
    EXPECT_TRUE(lines.first().contains(folder)) << result.err.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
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
    for (const Expected &e : richMenuImages.mid(1))
        EXPECT_EQ(QImage(QDir(folder).filePath(e.name)).size(), e.size) << e.name.toStdString();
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

} // namespace
