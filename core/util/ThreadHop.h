#pragma once

// Calls into a service that lives on another thread from a coroutine: the
// coroutine moves to the service's thread, starts and awaits the call there, and
// moves back to its own thread before it goes on. A serialized service confined
// to its thread (the language-model engine, a receiver on the GUI thread) is thus
// only ever touched on that thread, and the caller's state only on the caller's.
// When both live on the same thread nothing moves.

#include <QCoro/QCoroTask>
#include <QCoro/QCoroThread>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <type_traits>
#include <utility>

namespace Ostrel::ThreadHop {

// The awaited value of the task that `Call` returns.
template<class Call>
using CallResult = typename std::invoke_result_t<Call &>::value_type;

// `call` starts the task (it is invoked on the target's thread) and must stay
// valid until the returned task has finished; `home` is the caller's thread.
template<class Call>
QCoro::Task<CallResult<Call>> call(QThread *home, QThread *target, Call call)
{
    if (target == nullptr || target == home) {
        co_return co_await call();
    }
    co_await QCoro::moveToThread(target);
    if constexpr (std::is_void_v<CallResult<Call>>) {
        co_await call();
        co_await QCoro::moveToThread(home);
    } else {
        auto result = co_await call();
        co_await QCoro::moveToThread(home);
        co_return result;
    }
}

} // namespace Ostrel::ThreadHop
