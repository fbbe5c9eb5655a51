#include "core/tunnel/StaleTunnelProcesses.h"

#include "core/foundation/AppPaths.h"
#include "core/tunnel/ProcessTable.h"

#include "Coro.h"
#include "TunnelTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

using namespace Ostrel;
using namespace TunnelTest;

namespace {

class StaleTunnelProcessesTest : public TunnelFixture
{
protected:
    void TearDown() override
    {
        for (auto &process : spawned) {
            process->kill();
            process->waitForFinished();
        }
        spawned.clear();
        TunnelFixture::TearDown();
    }

    // Starts `program` with the tool's launch line for the fixture's ports, playing
    // the scenario; returns its process identifier once it has written its record.
    qint64 spawn(const QString &program, const QString &scenario)
    {
        const int launch = standIn.launches() + 1;
        QStringList plan;
        for (int i = 1; i < launch; ++i)
            plan.append(QStringLiteral("silent"));
        plan.append(scenario);
        standIn.plan(plan);
        auto process = std::make_unique<QProcess>();
        process->start(program, {QStringLiteral("tunnel"), QStringLiteral("--no-autoupdate"), QStringLiteral("--url"),
                                 QStringLiteral("http://127.0.0.1:%1").arg(localPort), QStringLiteral("--metrics"),
                                 QStringLiteral("127.0.0.1:%1").arg(metricsPort)});
        EXPECT_TRUE(process->waitForStarted());
        const qint64 pid = process->processId();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return standIn.pid(launch) == pid; }));
        spawned.push_back(std::move(process));
        return pid;
    }

    // A copy of the stand-in under a name that is not the tool's.
    QString otherProgram()
    {
        const QString copy = path(QStringLiteral("otherprog"));
        if (!QFile::exists(copy)) {
            EXPECT_TRUE(QFile::copy(standInPath(), copy));
            QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        return copy;
    }

    void writePidFile(const QByteArray &text) { writeFile(AppPaths::cloudflaredPidFile(), text); }

    QStringList sweepLog() const { return loggedContaining(QStringLiteral("已終止殘留的 cloudflared pid")); }

    bool sweep() { return StaleTunnelProcesses::signalLeftovers(ProcessTable::system(), localPort, metricsPort, *log); }

    std::vector<std::unique_ptr<QProcess>> spawned;
};

TEST_F(StaleTunnelProcessesTest, NothingLeftMeansNoSignalNoPauseNoLog)
{
    EXPECT_FALSE(sweep()) << "no candidate: the caller must not pause";
    EXPECT_TRUE(sweepLog().isEmpty());
    EXPECT_FALSE(pidFileExists());
}

TEST_F(StaleTunnelProcessesTest, LeftoverFoundThreeWaysIsSignalledOnce)
{
    const qint64 pid = spawn(standInPath(), QStringLiteral("ignoreterm"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ProcessTable::system().listenersOnPort(metricsPort).contains(pid); }));
    writePidFile(QByteArray::number(pid));

    EXPECT_TRUE(sweep());
    EXPECT_EQ(sweepLog(), QStringList{QStringLiteral("已終止殘留的 cloudflared pid ") + QString::number(pid)});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return standIn.terms(1) >= 1; }));
}

TEST_F(StaleTunnelProcessesTest, OtherProgramsAndThisProcessAreSpared)
{
    // Another program holds the metrics port and is named in the PID file.
    const qint64 other = spawn(otherProgram(), QStringLiteral("metrics"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ProcessTable::system().listenersOnPort(metricsPort).contains(other); }));
    writePidFile(QByteArray::number(other));
    EXPECT_TRUE(sweep());
    EXPECT_TRUE(sweepLog().isEmpty());
    EXPECT_TRUE(isAlive(other));
    EXPECT_EQ(standIn.terms(1), 0);

    // This process listens on the local port's launch line probe's port and is named
    // by the PID file: never signalled (the test would end here if it were).
    QTcpServer own;
    const qint64 ownMetrics = freePort();
    ASSERT_TRUE(own.listen(QHostAddress::LocalHost, quint16(ownMetrics)));
    writePidFile(" " + QByteArray::number(QCoreApplication::applicationPid()) + "\n");
    EXPECT_FALSE(StaleTunnelProcesses::signalLeftovers(ProcessTable::system(), localPort + 1, ownMetrics, *log))
        << "this process is removed from the candidates";
    EXPECT_TRUE(sweepLog().isEmpty());
}

TEST_F(StaleTunnelProcessesTest, ReadsThePidFile)
{
    struct Case
    {
        QByteArray text;
        std::optional<qint32> pid;
    };
    const Case cases[] = {
        {"4242", 4242}, {"  4242 \n", 4242}, {"4242\r\n", 4242}, {"abc", std::nullopt}, {"", std::nullopt}, {"\xff\xfe", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        writePidFile(c.text);
        EXPECT_EQ(StaleTunnelProcesses::readPidFile(), c.pid);
    }
    StaleTunnelProcesses::removePidFile();
    EXPECT_EQ(StaleTunnelProcesses::readPidFile(), std::nullopt);
    StaleTunnelProcesses::writePidFile(77);
    EXPECT_EQ(pidFileText(), QStringLiteral("77"));
}

TEST_F(StaleTunnelProcessesTest, TerminationCleanUpEndsOnlyTheTool)
{
    // The tool named in the file is ended and the file removed.
    const qint64 tool = spawn(standInPath(), QStringLiteral("metrics"));
    writePidFile(QByteArray::number(tool) + "\n");
    TunnelManager::terminateFromPIDFile();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !isAlive(tool); }));
    EXPECT_FALSE(pidFileExists());

    // Another program is spared; the file is removed all the same.
    const qint64 other = spawn(otherProgram(), QStringLiteral("silent"));
    writePidFile(QByteArray::number(other));
    TunnelManager::terminateFromPIDFile();
    EXPECT_FALSE(pidFileExists());
    EXPECT_TRUE(isAlive(other));
    EXPECT_EQ(standIn.terms(2), 0);

    // A file without a number is left in place.
    writePidFile("not a number");
    TunnelManager::terminateFromPIDFile();
    EXPECT_EQ(pidFileText(), QStringLiteral("not a number"));

    // A process that no longer exists: nothing to signal, the file goes.
    writePidFile(QByteArray::number(tool));
    TunnelManager::terminateFromPIDFile();
    EXPECT_FALSE(pidFileExists());
}

} // namespace
