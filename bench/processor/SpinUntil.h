#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace BenchSupport {

// Spins the event loop until `done` holds or the time runs out; polls every
// millisecond so the figures carry as little waiting as possible.
template<class Predicate>
bool spinUntil(Predicate done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

} // namespace BenchSupport
