#pragma once

// Starts a benchmark's webhook server in a local event loop before any case runs.

#include "core/server/WebhookServer.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace BenchSupport {

// Waits up to 10 s for the server to listen; says on stderr why it did not.
inline bool startServer(Ostrel::WebhookServer &server)
{
    bool started = false;
    bool answered = false;
    QEventLoop loop;
    auto starting = [&]() -> QCoro::Task<void> {
        auto start = server.start();
        const auto result = co_await start;
        answered = true;
        started = result.hasValue();
        if (!started)
            std::fprintf(stderr, "server did not start: %s\n", qPrintable(result.error().message));
        loop.quit();
    };
    auto task = starting();
    if (!answered) {
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!answered)
        std::fputs("server did not start within 10 s\n", stderr);
    return started;
}

} // namespace BenchSupport
