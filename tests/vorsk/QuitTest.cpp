// The real program ends when asked to: SIGTERM on an idle program with no
// account (where the first-run wizard is open over the window, as on a new
// user's first start) runs the orderly quit to its end and logs it, instead of
// being cut off by the termination watch's grace period.

#include "core/foundation/AppPaths.h"
#include "core/settings/GlobalSettings.h"
#include "core/util/Json.h"

#include "FreePort.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

using namespace Ostrel;
using namespace TestSupport;

namespace {

class QuitTest : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        // Nothing to reach: no model server, no tunnel tool, no update service.
        GlobalSettings global;
        global.port = freePort();
        do {
            global.metricsPort = freePort();
        } while (global.metricsPort == global.port);
        global.cloudflaredPath = QDir(home()).filePath(QStringLiteral("no-such-cloudflared"));
        global.keepAwake = false;
        global.autoCheckUpdates = false;
        global.setupCompleted = false; // a first start: the wizard comes up
        global.modelServerURL = QStringLiteral("http://127.0.0.1:%1/v1").arg(freePort());
        writeFile(AppPaths::settingsFile(), Json::pretty(global.toJson()));
    }

    void TearDown() override
    {
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            m_program->waitForFinished(5000);
        }
        TempHome::TearDown();
    }

    // Everything the program's event log wrote so far (its day files).
    QString logText() const
    {
        QString text;
        const QDir logs(AppPaths::logsDirectory());
        for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name))
            text += QString::fromUtf8(readFile(logs.filePath(name)));
        return text;
    }

    bool waitForLog(const QString &needle, int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (!logText().contains(needle)) {
            if (clock.elapsed() > milliseconds || m_program->state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    void startProgram()
    {
        m_program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_program->setProcessEnvironment(environment);
        m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program->setStandardOutputFile(QProcess::nullDevice());
        m_program->start(QStringLiteral(VORSK_BINARY), {});
        ASSERT_TRUE(m_program->waitForStarted(10000));
        // Up once the model has started (its first log line) and had a moment
        // to load the (absent) credentials, which brings the wizard up.
        ASSERT_TRUE(waitForLog(QStringLiteral("啟動"), 30000)) << "the program never logged its start";
        QThread::msleep(500);
        ASSERT_EQ(m_program->state(), QProcess::Running);
    }

    std::unique_ptr<QProcess> m_program;
};

TEST_F(QuitTest, SigtermOnAnIdleProgramEndsThroughTheOrderlyQuitAndLogsIt)
{
    startProgram();
    m_program->terminate();
    ASSERT_TRUE(m_program->waitForFinished(30000));
    EXPECT_EQ(m_program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program->exitCode(), 0);
    const QString log = logText();
    // Both lines are the orderly quit's own: the termination watch's exit
    // would have cut the process off before the second.
    EXPECT_TRUE(log.contains(QStringLiteral("結束Vorsk：收到結束訊號"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("服務已停止，結束Vorsk"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("服務未在時限內停止"))) << log.toStdString();
}

TEST_F(QuitTest, ASecondSigtermWhileQuittingChangesNothing)
{
    startProgram();
    m_program->terminate();
    m_program->terminate();
    ASSERT_TRUE(m_program->waitForFinished(30000));
    EXPECT_EQ(m_program->exitCode(), 0);
    EXPECT_EQ(logText().count(QStringLiteral("結束Vorsk：")), 1);
}

} // namespace
