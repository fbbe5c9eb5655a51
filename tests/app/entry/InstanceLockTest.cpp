/*
 * Checks the instance lock between two real processes: a helper program takes it in the test's
 * temporary folder, prints a line once it has it, and this process then tries for the same lock.
 * Closing the helper's input ends it normally, while killing it leaves the lock file behind.
 */
#include "app/entry/InstanceLock.h"

#include "TempHome.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using OstrelApp::InstanceLock;
using TestSupport::TempHome;

namespace {

class InstanceLockTest : public TempHome
{
protected:
    // Starts a process that holds the lock in the temporary folder, and waits
    // until it holds it.
    void startHolder(QProcess &holder)
    {
        holder.start(QStringLiteral(INSTANCE_LOCK_HOLDER), {home()});
        ASSERT_TRUE(holder.waitForStarted());
        // One readyRead can bring half a line, so the loop asks for a whole one. A holder that
        // exits early ends the loop too, and the comparison below then fails.
        while (!holder.canReadLine() && holder.state() == QProcess::Running)
            holder.waitForReadyRead(60000);
        ASSERT_EQ(holder.readLine(), QByteArray("held\n"));
    }
};

TEST_F(InstanceLockTest, ARunningHolderKeepsTheLockAndIsNamed)
{
    QProcess holder;
    startHolder(holder);

    InstanceLock second(home());
    EXPECT_FALSE(second.tryLock());
    EXPECT_TRUE(second.refusal().contains(QString::number(holder.processId()))) << second.refusal().toStdString();

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_TRUE(second.tryLock()) << "the lock is free once the first instance has ended";
}

TEST_F(InstanceLockTest, ALockLeftByAKilledInstanceIsTakenOver)
{
    QProcess holder;
    startHolder(holder);
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    ASSERT_TRUE(QFile::exists(path(InstanceLock::fileName))) << "a killed process leaves its lock file behind";

    InstanceLock next(home());
    EXPECT_TRUE(next.tryLock());
}

} // namespace
