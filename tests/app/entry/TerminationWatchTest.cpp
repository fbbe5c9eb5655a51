#include "TempHome.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class TerminationWatchTest : public TestSupport::TempHome, public ::testing::WithParamInterface<int>
{
protected:
    void startProbe(QProcess &probe, const QString &mode)
    {
        probe.start(QStringLiteral(TERMINATION_PROBE), {path(QStringLiteral("marker")), mode});
        ASSERT_TRUE(probe.waitForStarted());
        // A loaded machine (a sanitizer build among many links) can take long
        // to start a program; what is tested starts once it is ready.
        ASSERT_TRUE(probe.waitForReadyRead(60000));
        ASSERT_EQ(probe.readLine().trimmed(), QByteArray("ready"));
    }
};

TEST_P(TerminationWatchTest, BusyGuiThreadStillEndsAfterCleanUp)
{
    QProcess probe;
    ASSERT_NO_FATAL_FAILURE(startProbe(probe, QStringLiteral("busy")));
    ::kill(pid_t(probe.processId()), GetParam());
    ASSERT_TRUE(probe.waitForFinished(10000)) << "the watch must end a busy process";
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(readFile(path(QStringLiteral("marker"))), QByteArray("cleaned"));
}

TEST_P(TerminationWatchTest, IdleApplicationQuitsNormally)
{
    QProcess probe;
    ASSERT_NO_FATAL_FAILURE(startProbe(probe, QString()));
    ::kill(pid_t(probe.processId()), GetParam());
    ASSERT_TRUE(probe.waitForFinished(10000));
    EXPECT_EQ(probe.exitCode(), 7) << "the quit request ended the event loop before the grace period";
    EXPECT_EQ(readFile(path(QStringLiteral("marker"))), QByteArray("cleaned"));
}

// A second signal that comes once the quit has run and the watch is gone (a
// desktop that asks twice, late) must not cut off what the program still does
// before it ends: it ends on its own, with its own status.
TEST_P(TerminationWatchTest, ASignalAfterTheWatchIsGoneDoesNotCutTheEndShort)
{
    QProcess probe;
    ASSERT_NO_FATAL_FAILURE(startProbe(probe, QStringLiteral("linger")));
    ::kill(pid_t(probe.processId()), GetParam());
    ASSERT_TRUE(probe.waitForReadyRead(10000));
    ASSERT_EQ(probe.readLine().trimmed(), QByteArray("after"));
    ::kill(pid_t(probe.processId()), GetParam());
    ASSERT_TRUE(probe.waitForFinished(10000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 7);
}

INSTANTIATE_TEST_SUITE_P(Entry, TerminationWatchTest, ::testing::Values(SIGTERM, SIGINT));

} // namespace
