// The promise to the shop's customers, kept by the real program: every webhook
// that LINE got 200 for is answered exactly once, whether the program is killed
// in the middle of a burst or asked to quit, and started again.

#include "core/foundation/AppPaths.h"
#include "core/foundation/LineAccount.h"
#include "core/line/LineSignature.h"
#include "core/platform/KeychainStore.h"
#include "core/settings/GlobalSettings.h"
#include "core/util/Ids.h"
#include "core/util/Instant.h"
#include "core/util/Json.h"

#include "FreePort.h"
#include "LineStandIn.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

using namespace Ostrel;
using namespace TestSupport;

namespace {

constexpr int burst = 40;

class DurableIntakeTest : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        if (!KeychainStore::checkAvailable().hasValue())
            GTEST_SKIP() << "no Secret Service in this session";
        m_account = LineAccount{Ids::shortId(), QStringLiteral("測試店"), 0, Instant::fromReferenceSeconds(700000000)};
        QJsonArray accounts;
        accounts.append(m_account.toJson());
        writeFile(AppPaths::accountsFile(), QJsonDocument(accounts).toJson());

        GlobalSettings global;
        global.port = freePort();
        do {
            global.metricsPort = freePort();
        } while (global.metricsPort == global.port);
        global.cloudflaredPath = QDir(home()).filePath(QStringLiteral("no-such-cloudflared"));
        global.healthCheckIntervalSeconds = 3600;
        global.keepAwake = false;
        global.autoCheckUpdates = false; // the program never asks the real update service
        global.setupCompleted = true;
        global.modelServerURL = QStringLiteral("http://127.0.0.1:%1/v1").arg(freePort());
        writeFile(AppPaths::settingsFile(), Json::pretty(global.toJson()));
        m_port = global.port;

        const KeychainStore keychain(AppPaths::bundleIdentifier, m_account.keychainPrefix());
        ASSERT_TRUE(keychain.set(m_secret, KeychainStore::Key::ChannelSecret).hasValue());
        ASSERT_TRUE(keychain.set(QStringLiteral("test-token"), KeychainStore::Key::ChannelAccessToken).hasValue());

        // LINE takes a reply token once and a push retry key once, as it does;
        // each reply takes a while. Every customer is new, and each one's
        // welcome waits for their profile first, which takes longer than the
        // burst: the customers are handled side by side, so it is this wait
        // that leaves the last accepted ones unanswered when the program ends.
        m_line.setRememberReplyTokens(true);
        m_line.setRememberRetryKeys(true);
        m_line.on("POST", QStringLiteral("/v2/bot/message/reply"), StandInAnswer::json(200, {}).after(150));
        m_line.on("POST", QStringLiteral("/v2/bot/message/push"), StandInAnswer::json(200, {}).after(150));
        m_line.on("GET", QStringLiteral("/v2/bot/profile/*"),
                  StandInAnswer::json(404, {{QStringLiteral("message"), QStringLiteral("Not found")}}).after(2000));
    }

    void TearDown() override
    {
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            m_program->waitForFinished(5000);
        }
        const KeychainStore keychain(AppPaths::bundleIdentifier, m_account.keychainPrefix());
        for (const auto key : KeychainStore::allKeys())
            keychain.deleteKey(key);
        TempHome::TearDown();
    }

    void startProgram()
    {
        m_program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("VORSK_LINE_API_URL"), m_line.apiUrl().toString());
        environment.insert(QStringLiteral("VORSK_LINE_DATA_URL"), m_line.dataUrl().toString());
        m_program->setProcessEnvironment(environment);
        m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program->setStandardOutputFile(QProcess::nullDevice());
        m_program->start(QStringLiteral(VORSK_BINARY), {});
        ASSERT_TRUE(m_program->waitForStarted(10000));
        // Up once the webhook route answers (an empty body is refused, unsigned).
        QElapsedTimer clock;
        clock.start();
        while (post(QByteArray()) != 401) {
            ASSERT_LT(clock.elapsed(), 30000) << "the program's webhook server never came up";
            ASSERT_EQ(m_program->state(), QProcess::Running);
            QThread::msleep(100);
        }
    }

    // The body of one follow event of its own customer; its welcome is the answer.
    static QByteArray followBody(int n)
    {
        const QString user = QStringLiteral("U%1").arg(n, 32, 16, QLatin1Char('0'));
        const QJsonObject event{
            {QStringLiteral("type"), QStringLiteral("follow")},
            {QStringLiteral("mode"), QStringLiteral("active")},
            {QStringLiteral("timestamp"), QDateTime::currentMSecsSinceEpoch()},
            {QStringLiteral("webhookEventId"), QStringLiteral("01HEVENT%1").arg(n, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("replyToken"), QStringLiteral("token-%1").arg(n)},
            {QStringLiteral("source"), QJsonObject{{QStringLiteral("type"), QStringLiteral("user")},
                                                   {QStringLiteral("userId"), user}}},
            {QStringLiteral("deliveryContext"), QJsonObject{{QStringLiteral("isRedelivery"), false}}},
        };
        const QJsonObject body{{QStringLiteral("destination"), QStringLiteral("Ubot")},
                               {QStringLiteral("events"), QJsonArray{event}}};
        return QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    static QString userOf(int n) { return QStringLiteral("U%1").arg(n, 32, 16, QLatin1Char('0')); }

    // Posts a signed webhook and returns the status, or 0 when no answer came.
    int post(const QByteArray &body)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (!socket.waitForConnected(2000))
            return 0;
        QByteArray request = "POST /webhook/" + m_account.id.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/json\r\nConnection: close\r\n";
        if (!body.isEmpty())
            request += "X-Line-Signature: " + LineSignature::compute(body, m_secret).toLatin1() + "\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        socket.write(request);
        QByteArray answer;
        while (!answer.contains("\r\n") && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        // "HTTP/1.1 200 OK"
        if (!answer.startsWith("HTTP/1.1 "))
            return 0;
        return answer.mid(9, 3).toInt();
    }

    // Customers who got an answer LINE took, each with how many.
    QHash<QString, int> answered() const
    {
        QHash<QString, int> count;
        QSet<QString> tokens;
        QSet<QByteArray> keys;
        for (const StandInRequest &request : m_line.requests()) {
            if (request.path == u"/v2/bot/message/reply") {
                const QString token = request.json().value(QStringLiteral("replyToken")).toString();
                if (tokens.contains(token))
                    continue; // refused: the token was used already
                tokens.insert(token);
                count[QStringLiteral("U%1").arg(token.section(u'-', 1).toInt(), 32, 16, QLatin1Char('0'))] += 1;
            } else if (request.path == u"/v2/bot/message/push") {
                const QByteArray key = request.header("X-Line-Retry-Key").toUpper();
                if (!key.isEmpty() && keys.contains(key))
                    continue; // refused: LINE took this push already
                keys.insert(key);
                count[request.json().value(QStringLiteral("to")).toString()] += 1;
            }
        }
        return count;
    }

    // Sends the burst, ending the program after the `cutAfter`-th accepted one;
    // returns the customers whose webhook got 200.
    QList<int> burstAndEnd(int cutAfter, bool kill)
    {
        QList<int> accepted;
        for (int n = 1; n <= burst; ++n) {
            const int status = post(followBody(n));
            if (status == 200)
                accepted.append(n);
            if (accepted.size() == cutAfter) {
                if (kill)
                    m_program->kill();
                else
                    m_program->terminate();
                break;
            }
        }
        EXPECT_TRUE(m_program->waitForFinished(15000));
        return accepted;
    }

    void expectEachAnsweredOnce(const QList<int> &accepted)
    {
        QElapsedTimer clock;
        clock.start();
        const auto allAnswered = [&] {
            const auto count = answered();
            for (int n : accepted) {
                if (!count.contains(userOf(n)))
                    return false;
            }
            return true;
        };
        while (!allAnswered() && clock.elapsed() < 60000) {
            QCoreApplication::processEvents();
            QThread::msleep(100);
        }
        // A little longer, so an answer sent twice would show.
        QThread::msleep(1500);
        const auto count = answered();
        for (int n : accepted)
            EXPECT_EQ(count.value(userOf(n)), 1) << "customer " << n;
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            EXPECT_LE(it.value(), 1) << it.key().toStdString() << " answered more than once";
    }

    LineAccount m_account;
    const QString m_secret = QStringLiteral("durable-secret");
    quint16 m_port = 0;
    LineStandIn m_line;
    std::unique_ptr<QProcess> m_program;
};

TEST_F(DurableIntakeTest, KilledMidBurstThenStartedAgainAnswersEveryAcceptedWebhookOnce)
{
    startProgram();
    const QList<int> accepted = burstAndEnd(burst / 2, true);
    ASSERT_EQ(accepted.size(), burst / 2);
    ASSERT_LT(answered().size(), accepted.size()) << "the kill came after everything was answered";
    startProgram();
    expectEachAnsweredOnce(accepted);
}

TEST_F(DurableIntakeTest, AQuitMidBurstThenAStartAnswersEveryAcceptedWebhookOnce)
{
    startProgram();
    const QList<int> accepted = burstAndEnd(burst / 2, false);
    ASSERT_EQ(accepted.size(), burst / 2);
    EXPECT_EQ(m_program->exitStatus(), QProcess::NormalExit);
    startProgram();
    expectEachAnsweredOnce(accepted);
}

} // namespace
