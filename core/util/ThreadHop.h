#pragma once

// Calls into a service that lives on another thread from a coroutine: the
// coroutine moves to the service's thread, starts and awaits the call there, and
// moves back to its own thread before it goes on. A serialized service confined
// to its thread (the language-model engine, a receiver on the GUI thread) is thus
// only ever touched on that thread, and the caller's state only on the caller's.
// When both live on the same thread nothing moves.

#include "core/util/Abandon.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroThread>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <type_traits>
#include <utility>

namespace Ostrel::ThreadHop {

// The awaited value of the task that `Call` returns.
template<class Call>
using CallResult = typename std::invoke_result_t<Call &>::value_type;

namespace Detail {

// Whether a coroutine may still go back to its home thread. A home thread that
// has ended (or whose object is gone) belonged to a service that was shut down
// while the call ran elsewhere; everything the coroutine would touch there is
// gone with it, so the coroutine is abandoned instead of resumed on a thread
// that will never run it, or on the wrong one.
inline bool homeAlive(const QPointer<QThread> &home)
{
    return home && home->isRunning() && !home->isFinished();
}

} // namespace Detail

// `call` starts the task (it is invoked on the target's thread) and must stay
// valid until the returned task has finished; `home` is the caller's thread.
template<class Call>
QCoro::Task<CallResult<Call>> call(QThread *home, QThread *target, Call call)
{
    if (target == nullptr || target == home) {
        co_return co_await call();
    }
    const QPointer<QThread> homeGuard(home);
    co_await QCoro::moveToThread(target);
    if constexpr (std::is_void_v<CallResult<Call>>) {
        co_await call();
        if (!Detail::homeAlive(homeGuard))
            co_await Abandon{};
        co_await QCoro::moveToThread(home);
    } else {
        auto result = co_await call();
        if (!Detail::homeAlive(homeGuard))
            co_await Abandon{};
        co_await QCoro::moveToThread(home);
        co_return result;
    }
}

} // namespace Ostrel::ThreadHop
