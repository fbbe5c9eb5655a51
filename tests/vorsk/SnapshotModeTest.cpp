// Screenshot mode as the program runs it: the images it writes from the
// demonstration shop (names, sizes, content), the line it prints, that it leaves
// the user's files alone, and how it ends when its folder or an image cannot be
// written.

#include "TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>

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
        {QStringLiteral("light-system-support.png"), QSize(900, 380)},
        {QStringLiteral("light-kit.png"), QSize(900, 1100)},
        {QStringLiteral("light-kit-controls.png"), QSize(900, 1100)},
        {QStringLiteral("light-kit-frame.png"), QSize(900, 700)},
        {QStringLiteral("dark-system-support.png"), QSize(900, 380)},
        {QStringLiteral("dark-kit.png"), QSize(900, 1100)},
        {QStringLiteral("dark-kit-controls.png"), QSize(900, 1100)},
        {QStringLiteral("dark-kit-frame.png"), QSize(900, 700)},
        {QStringLiteral("light-menubar-glyph.png"), QSize(420, 104)},
        {QStringLiteral("dark-menubar-glyph.png"), QSize(420, 104)},
        {QStringLiteral("light-menubar-panel.png"), QSize(330, 804)},
        {QStringLiteral("dark-menubar-panel.png"), QSize(330, 804)},
        {QStringLiteral("light-account-menu.png"), QSize(290, 300)},
        {QStringLiteral("dark-account-menu.png"), QSize(290, 300)},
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
    }
    return images;
}();

struct RunResult
{
    int status = -1;
    QString out;
    QString err;
};

class SnapshotModeTest : public TempHome
{
protected:
    RunResult run(const QStringList &arguments, const QString &temporaryFolder = {})
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!temporaryFolder.isEmpty())
            environment.insert(QStringLiteral("TMPDIR"), temporaryFolder);
        // Whatever platform the test has, the run draws offscreen by itself.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VORSK_BINARY), arguments);
        EXPECT_TRUE(program.waitForFinished(120000)) << "the run did not end";
        RunResult result;
        result.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        result.out = QString::fromLocal8Bit(program.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(program.readAllStandardError());
        return result;
    }

    // Everything under the home, the throw-away home of this test.
    QStringList filesInHome() const
    {
        QStringList files;
        QDirIterator it(home(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(home()).relativeFilePath(it.next()));
        return files;
    }
};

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
    const QString folder = path(QStringLiteral("shots/nested"));
    const QStringList before = filesInHome();
    const RunResult result = run({QStringLiteral("--snapshot=") + folder});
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
    QStringList after = filesInHome();
    for (const QString &name : names)
        after.removeAll(QStringLiteral("shots/nested/") + name);
    EXPECT_EQ(after, before);
}

TEST_F(SnapshotModeTest, ARunIntoTheSameFolderReplacesItsImages)
{
    const QString folder = path(QStringLiteral("again"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString first = QDir(folder).filePath(expectedImages.first().name);
    writeFile(first, QByteArray("not an image"));
    const RunResult result = run({QStringLiteral("--snapshot=") + folder});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_FALSE(QImage(first).isNull());
}

TEST_F(SnapshotModeTest, AFolderThatCannotBeMadeIsReportedWithEveryImageAndEndsWithStatusOne)
{
    // A plain file where a parent folder should be.
    writeFile(path(QStringLiteral("occupied")), QByteArray("x"));
    const QString folder = path(QStringLiteral("occupied/shots"));
    const RunResult result = run({QStringLiteral("--snapshot=") + folder});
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
    const QString folder = path(QStringLiteral("partly"));
    // A folder in the place of the first image.
    const QString blocked = QDir(folder).filePath(expectedImages.first().name);
    ASSERT_TRUE(QDir().mkpath(blocked));
    const RunResult result = run({QStringLiteral("--snapshot=") + folder});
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
    const QString temporary = path(QStringLiteral("system-temp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    const RunResult result = run({QStringLiteral("--snapshot")}, temporary);
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("snapshots saved to ") + temporary + u'\n');
    for (const Expected &e : expectedImages)
        EXPECT_TRUE(QFile::exists(QDir(temporary).filePath(e.name))) << e.name.toStdString();
    // The run's own throw-away folder inside it is gone again.
    QStringList left = QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList()) << left.join(u' ').toStdString();
}

TEST_F(SnapshotModeTest, TheEditorDemonstrationIsNotAvailableYetAndSaysSo)
{
    const QString folder = path(QStringLiteral("editor"));
    const RunResult result =
        run({QStringLiteral("--snapshot=") + folder, QStringLiteral("--richmenu-only"), QStringLiteral("--editor-demo")});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.contains(QStringLiteral("--editor-demo"))) << result.err.toStdString();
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
