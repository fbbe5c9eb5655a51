#pragma once

// Runs a coroutine to completion in a local event loop, with a watchdog so a
// hung await fails the test instead of hanging the run. GoogleTest's ASSERT_*
// return from the function, so inside coroutine bodies use EXPECT_* only.

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace TestSupport {

template<class T>
std::optional<T> runCoro(QCoro::Task<T> task, int timeoutMs = 10000)
{
    QEventLoop loop;
    std::optional<T> result;
    bool done = false;
    auto waiter = [&]() -> QCoro::Task<> {
        result = co_await task;
        done = true;
        loop.quit();
    };
    auto running = waiter();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
        loop.exec();
    }
    EXPECT_TRUE(done) << "coroutine did not finish within " << timeoutMs << " ms";
    return result;
}

inline bool runCoro(QCoro::Task<void> task, int timeoutMs = 10000)
{
    QEventLoop loop;
    bool done = false;
    auto waiter = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
        loop.quit();
    };
    auto running = waiter();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
        loop.exec();
    }
    EXPECT_TRUE(done) << "coroutine did not finish within " << timeoutMs << " ms";
    return done;
}

// Spins the event loop until the predicate holds or the time runs out.
template<class Predicate>
bool waitUntil(Predicate predicate, int timeoutMs = 5000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!predicate())
        loop.exec();
    return predicate();
}

// Spins the event loop until what count() returns has stayed the same for
// quietMs (a peer that has had no new request for that long), or the time runs
// out.
template<class Count>
bool waitUntilSteady(Count count, int quietMs = 1000, int timeoutMs = 30000)
{
    auto seen = count();
    QElapsedTimer steady;
    steady.start();
    return waitUntil([&] {
        const auto now = count();
        if (now != seen) {
            seen = now;
            steady.restart();
        }
        return steady.elapsed() >= quietMs;
    }, timeoutMs);
}

} // namespace TestSupport
