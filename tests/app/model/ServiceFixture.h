#pragma once

// The whole service on real parts: the webhook server on a free loopback port, the
// tunnel supervisor running the stand-in cloudflared (whose one launch announces
// `tunnelHost`), a DNS-over-HTTPS stand-in, and LINE's stand-in answering the
// webhook endpoint calls and the bot's profile (named `botName`). Tests of the
// running service and of the setup wizard start their models from it.

#include "ModelFixture.h"

#include "core/foundation/EventLog.h"
#include "core/line/LineSignature.h"

#include "LineStandIn.h"
#include "LoopbackClient.h"
#include "TunnelTestSupport.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <memory>
#include <sstream>

namespace TestSupport {

class ServiceFixture : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        standIn = TunnelTest::StandInDir(path(QStringLiteral("standin")));
        QDir().mkpath(standIn.path());
        qputenv("CLOUDFLARED_STANDIN_DIR", QFile::encodeName(standIn.path()));
        standIn.plan({QStringLiteral("url host=") + tunnelHost});
        doh = std::make_unique<TunnelTest::DohStandIn>();
        port = TunnelTest::freePort();
        do {
            metricsPort = TunnelTest::freePort();
        } while (metricsPort == port);

        // LINE has no endpoint for the channels yet; its own test passes.
        line.on("GET", QStringLiteral("/v2/bot/channel/webhook/endpoint"),
                StandInAnswer::json(404, {{QStringLiteral("message"), QStringLiteral("Not found")}}));
        line.on("POST", QStringLiteral("/v2/bot/channel/webhook/test"),
                StandInAnswer::json(200, {{QStringLiteral("success"), true}, {QStringLiteral("statusCode"), 200}}));
        line.on("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, {{QStringLiteral("userId"), QStringLiteral("U00000000000000000000000000000bot")},
                                          {QStringLiteral("basicId"), QStringLiteral("@shop")},
                                          {QStringLiteral("displayName"), botName}}));
    }

    void TearDown() override
    {
        if (HasFailure()) {
            // What the model and its services logged, to read the failure by.
            std::ostringstream out;
            for (const Ostrel::LogEntry &entry : Ostrel::EventLog::shared().recentEntries().mid(0, 80))
                out << '[' << entry.category.toStdString() << "] " << entry.message.left(300).toStdString() << '\n';
            for (const auto &request : line.requests())
                out << "LINE " << request.method.toStdString() << ' ' << request.path.toStdString() << '\n';
            ADD_FAILURE() << "log and LINE requests:\n" << out.str();
        }
        if (port)
            TunnelTest::killStandIns(port);
        ModelFixture::TearDown();
    }

    // The model's options for LINE at `endpoints`, with the tunnel's and the
    // webhook registration's waits cut short.
    OstrelApp::AppModelOptions serviceOptions(Ostrel::LineEndpoints endpoints) const
    {
        OstrelApp::AppModelOptions o;
        o.accounts.lineEndpoints = std::move(endpoints);
        o.tunnel.timings.stopCheckInterval = std::chrono::milliseconds(10);
        o.tunnel.timings.hostnameWait = std::chrono::milliseconds(3000);
        o.tunnel.timings.hostnameLookInterval = std::chrono::milliseconds(50);
        o.tunnel.timings.metricsTimeout = std::chrono::milliseconds(300);
        o.tunnel.timings.dnsWait = std::chrono::milliseconds(3000);
        o.tunnel.timings.dnsQueryInterval = std::chrono::milliseconds(30);
        o.tunnel.timings.dnsQueryTimeout = std::chrono::milliseconds(300);
        o.tunnel.timings.stalePause = std::chrono::milliseconds(20);
        o.tunnel.timings.backoffScale = 0.01;
        o.tunnel.dnsEndpoint = doh->endpoint();
        o.timings.webhookTestPause = std::chrono::milliseconds(10);
        o.timings.webhookRetryUnit = std::chrono::milliseconds(30);
        return o;
    }

    // A webhook POSTed to `path` on the service's port as LINE sends it, signed
    // with `secret`: the answer's status, -1 without one.
    int postSigned(const QByteArray &path, const QByteArray &body, const QString &secret) const
    {
        LoopbackClient client;
        if (!client.connect(quint16(port)))
            return -1;
        client.send(LoopbackClient::request(
            "POST", path, body, {{"X-Line-Signature", Ostrel::LineSignature::compute(body, secret).toLatin1()}}));
        const auto answer = client.read();
        return answer ? answer->status : -1;
    }

    QString tunnelHost = QStringLiteral("quiet-river-1234.trycloudflare.com");
    QString botName = QStringLiteral("小店");
    LineStandIn line;
    TunnelTest::StandInDir standIn;
    std::unique_ptr<TunnelTest::DohStandIn> doh;
    qint64 port = 0;
    qint64 metricsPort = 0;
};

} // namespace TestSupport
