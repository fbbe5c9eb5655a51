// Runs the real application binary with the options that must only print.
#include "TempHome.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using TestSupport::TempHome;

namespace {

class CommandLineTest : public TempHome
{
protected:
    // Runs the application with `argument` in a home of its own; a launch that
    // starts the whole application instead of printing is ended and reported.
    QByteArray run(const QString &argument)
    {
        QProcess vorsk;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The system environment is kept as the base, and only the places where the application
        // could store data are redirected.
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        // The child is not pointed at the session bus of whoever runs the tests.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        vorsk.setProcessEnvironment(environment);
        vorsk.start(QStringLiteral(VORSK_BINARY), {argument});
        EXPECT_TRUE(vorsk.waitForStarted());
        // Waits up to 60 s. After a kill, the second wait collects the process before its QProcess
        // is destroyed, and the exit status check below fails as well.
        if (!vorsk.waitForFinished(60000)) {
            vorsk.kill();
            vorsk.waitForFinished();
            ADD_FAILURE() << "vorsk " << argument.toStdString() << " did not exit";
        }
        EXPECT_EQ(vorsk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(vorsk.exitCode(), 0);
        return vorsk.readAllStandardOutput();
    }

    // Full paths of what lies directly in the data and configuration folders; a folder that does
    // not exist contributes nothing.
    QStringList createdEntries() const
    {
        QStringList entries;
        for (const QString &root : {dataHome(), configHome()}) {
            for (const QString &entry : QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                entries.append(root + u'/' + entry);
        }
        return entries;
    }
};

TEST_F(CommandLineTest, HelpAndVersionPrintAndCreateNothing)
{
    const QByteArray help = run(QStringLiteral("--help"));
    // Only the option names are looked for, so the help's wording may change freely; the short
    // form must match it byte for byte.
    EXPECT_TRUE(help.contains("--open-window")) << help.constData();
    EXPECT_TRUE(help.contains("--version"));
    EXPECT_EQ(run(QStringLiteral("-h")), help);

    const QByteArray version = run(QStringLiteral("--version"));
    // The whole output is compared, so a stray line on standard output fails the test too.
    EXPECT_EQ(version, QByteArray("Vorsk " VORSK_VERSION "\n"));
    EXPECT_EQ(run(QStringLiteral("-v")), version);

    // Checked after all four runs, so anything one of them left behind is found.
    EXPECT_EQ(createdEntries(), QStringList()) << "no folder, account or database";
}

} // namespace
