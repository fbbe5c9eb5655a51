// The set-up promises a fresh Debian 12 everything it and the build call: every
// program the scripts and this very build tree run must come from a package of
// scripts/setup's list, checked against the machine's package database in an
// environment as bare as a new user's shell.

#include "TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

using namespace TestSupport;

namespace {

struct ScriptRun
{
    int exitCode = -1;
    QString output;
};

class SetupPackagesTest : public TempHome
{
protected:
    // Runs a script of the source tree with nothing of this process's
    // environment but a plain PATH and the throw-away home.
    ScriptRun run(const QString &script, const QStringList &arguments, const QStringList &extra = {})
    {
        QProcess process;
        QProcessEnvironment bare;
        bare.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"));
        bare.insert(QStringLiteral("HOME"), home());
        bare.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        for (const QString &pair : extra)
            bare.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        process.setProcessEnvironment(bare);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(QStringLiteral(VORSK_SOURCE_DIR));
        process.start(QDir(QStringLiteral(VORSK_SOURCE_DIR)).filePath(script), arguments);
        ScriptRun result;
        if (!process.waitForFinished(90000)) {
            process.kill();
            process.waitForFinished();
            result.output = QStringLiteral("timed out");
            return result;
        }
        result.output = QString::fromUtf8(process.readAll());
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }

    QStringList listedPackages()
    {
        const ScriptRun listed = run(QStringLiteral("scripts/setup"), {QStringLiteral("--list-packages")});
        EXPECT_EQ(listed.exitCode, 0) << listed.output.toStdString();
        return listed.output.split(u'\n', Qt::SkipEmptyParts);
    }
};

TEST_F(SetupPackagesTest, EveryProgramOfTheSetUpAndTheBuildComesFromAListedPackage)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg")).isEmpty())
        GTEST_SKIP() << "no Debian package database on this machine";
    const QStringList packages = listedPackages();
    // What a fresh Debian 12 lacks and the set-up calls: the icon set's
    // installer and the C compiler of the HTTP parser's sources.
    for (const char *needed : {"npm", "gcc", "g++", "cmake", "ninja-build"})
        EXPECT_TRUE(packages.contains(QLatin1String(needed))) << needed;

    const ScriptRun check = run(QStringLiteral(".ci/check-packages"), {QStringLiteral(VORSK_BUILD_DIR)});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    EXPECT_TRUE(check.output.contains(QStringLiteral("come from scripts/setup's packages"))) << check.output.toStdString();
}

TEST_F(SetupPackagesTest, AListWithoutAProgramsPackageFailsTheCheckNamingIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg")).isEmpty())
        GTEST_SKIP() << "no Debian package database on this machine";
    const QStringList packages = listedPackages();
    // Each dropped package leaves a program of the set-up or the build without
    // its source, whatever this machine happens to have installed.
    const struct
    {
        const char *dropped;
        const char *program;
    } cases[] = {{"npm", "npm"}, {"ninja-build", "ninja"}, {"gnome-keyring", "gnome-keyring-daemon"}};
    for (const auto &c : cases) {
        QStringList reduced = packages;
        reduced.removeAll(QLatin1String(c.dropped));
        ASSERT_LT(reduced.size(), packages.size()) << c.dropped;
        const QString list = path(QStringLiteral("packages-without-%1").arg(QLatin1String(c.dropped)));
        writeFile(list, reduced.join(u'\n').toUtf8() + '\n');
        const ScriptRun check = run(QStringLiteral(".ci/check-packages"), {QStringLiteral(VORSK_BUILD_DIR)},
                              {QStringLiteral("VORSK_PACKAGE_LIST=") + list});
        EXPECT_EQ(check.exitCode, 1) << c.dropped << ": " << check.output.toStdString();
        EXPECT_TRUE(check.output.contains(QLatin1String(c.program) + QStringLiteral(" ("))) << check.output.toStdString();
    }
}

} // namespace
