/*
 * Runs Qt's timers, posted calls, socket notifiers and nested loops on a real thread driven by the
 * epoll dispatcher. The test body stays on its own thread: it hands work to the dispatcher's
 * thread with a blocking call, then polls atomic counters that the handlers there raise. Timers
 * and notifiers belong to the thread they were made in, so they are created, switched and
 * destroyed through that same call. Short sleeps after a count is reached give an unwanted extra
 * event the time to show itself.
 */
#include "core/util/EpollEventDispatcher.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace std::chrono_literals;

namespace {

// A thread that runs its event loop on the dispatcher, with an object living
// there to run work on.
class DispatcherThread
{
public:
    DispatcherThread()
    {
        // Has to come before start(): a thread that already has a dispatcher does not accept
        // another. The thread takes ownership of the object.
        m_thread.setEventDispatcher(new EpollEventDispatcher);
        m_thread.start();
        m_context = std::make_unique<QObject>();
        // An object can only be pushed away by the thread it lives in, so the test's thread
        // creates it and then moves it.
        m_context->moveToThread(&m_thread);
    }
    ~DispatcherThread()
    {
        // The context object is destroyed on its own thread while the loop still runs, hence
        // before quit(). If a test has already stopped the thread, a blocking call would wait for
        // ever, so the reset after wait() frees the object here instead.
        if (m_thread.isRunning())
            run([this] { m_context.reset(); });
        m_thread.quit();
        m_thread.wait();
        m_context.reset();
    }
    DispatcherThread(const DispatcherThread &) = delete;
    DispatcherThread &operator=(const DispatcherThread &) = delete;

    // Runs `work` on the thread and waits for it.
    template<class Work>
    void run(Work work)
    {
        // Blocking until the work is done lets it capture the caller's locals by reference and
        // makes plain variables written there readable afterwards. Calling this from the
        // dispatcher's own thread would deadlock. The dispatcher object stands in as receiver once
        // the context object is gone.
        QMetaObject::invokeMethod(m_context ? m_context.get() : QAbstractEventDispatcher::instance(&m_thread),
                                  std::move(work), Qt::BlockingQueuedConnection);
    }
    QThread &thread() { return m_thread; }

private:
    QThread m_thread;
    std::unique_ptr<QObject> m_context;
};

// Polls about once a millisecond and gives up with false after the limit. The condition is
// evaluated on the calling thread, so what it reads from handlers must be atomic.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = 5s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Two connected sockets, non-blocking so that a handler's read loop ends when the data is used up
// instead of hanging the thread. An end that a test closes itself is set to -1, which keeps the
// destructor from closing a number that may by then belong to another descriptor.
struct Pair
{
    int fds[2] = {-1, -1};
    Pair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds); }
    ~Pair()
    {
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

} // namespace

TEST(EpollEventDispatcherTest, PostedCallsAndTimersRunOnTheThread)
{
    DispatcherThread t;
    // Makes sure the rest is not passing on Qt's default dispatcher.
    ASSERT_NE(dynamic_cast<EpollEventDispatcher *>(QAbstractEventDispatcher::instance(&t.thread())), nullptr);

    // Calls posted from many threads at once all run, each once.
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    // Four posters with 500 calls each make the 2000 awaited below; a lost wake-up or a lost call
    // leaves the count short, and the wait times out.
    for (int p = 0; p < 4; ++p) {
        posters.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                QMetaObject::invokeMethod(QAbstractEventDispatcher::instance(&t.thread()), [&] { ++ran; });
        });
    }
    for (auto &poster : posters)
        poster.join();
    ASSERT_TRUE(waitFor([&] { return ran.load() == 2000; })) << ran.load();

    std::atomic<int> repeats{0}, singles{0}, stopped{0};
    std::atomic<qint64> singleAfter{0};
    std::unique_ptr<QTimer> repeating, single, cancelled;
    QElapsedTimer started;
    t.run([&] {
        repeating = std::make_unique<QTimer>();
        repeating->setInterval(20);
        QObject::connect(repeating.get(), &QTimer::timeout, [&] { ++repeats; });
        repeating->start();
        single = std::make_unique<QTimer>();
        single->setSingleShot(true);
        QObject::connect(single.get(), &QTimer::timeout, [&] {
            ++singles;
            singleAfter = started.elapsed();
        });
        // The clock starts before the timer does, so the elapsed time read in the handler cannot
        // come out shorter than the timer's real wait.
        started.start();
        single->start(150);
        cancelled = std::make_unique<QTimer>();
        QObject::connect(cancelled.get(), &QTimer::timeout, [&] { ++stopped; });
        cancelled->start(100);
        // Moved later before it is due, and then stopped: it never fires.
        cancelled->start(120);
        // The second start() replaces the first deadline, so the time left counts from 120. The
        // lower bound is loose to leave room for a slow machine.
        EXPECT_GT(cancelled->remainingTime(), 60);
        EXPECT_LE(cancelled->remainingTime(), 120);
        cancelled->stop();
    });
    ASSERT_TRUE(waitFor([&] { return singles.load() == 1 && repeats.load() >= 10; }));
    // Longer than either the 150 ms single shot or the 120 ms cancelled timer, so a second firing
    // or a firing after stop() would be counted by now.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(singles.load(), 1);
    // QTimer is coarse by default, and Qt lets such a timer fire up to 5% early, 7 ms here. This
    // test asks for more: not before the full 150 ms.
    EXPECT_GE(singleAfter.load(), 150);
    EXPECT_EQ(stopped.load(), 0);
    int before = 0;
    // Stopping and reading the count in one call on the timer's thread leaves no gap in which
    // another timeout could slip in.
    t.run([&] {
        repeating->stop();
        before = repeats.load();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(repeats.load(), before);
    // A QTimer must not be stopped or destroyed from another thread, so they go here and not at
    // the end of the scope.
    t.run([&] {
        repeating.reset();
        single.reset();
        cancelled.reset();
    });
}

TEST(EpollEventDispatcherTest, SocketNotifiersTellWhatTheirSocketHas)
{
    DispatcherThread t;
    Pair pair;
    std::atomic<int> readable{0}, writable{0};
    std::unique_ptr<QSocketNotifier> reader, writer;
    t.run([&] {
        reader = std::make_unique<QSocketNotifier>(pair.fds[0], QSocketNotifier::Read);
        QObject::connect(reader.get(), &QSocketNotifier::activated, [&] {
            char buffer[16];
            // Reads until nothing is left, since bytes left behind would keep the socket readable
            // and activate the notifier again, spoiling the exact counts below.
            while (::read(pair.fds[0], buffer, sizeof buffer) > 0) {
            }
            ++readable;
        });
        // On the same descriptor, off until asked for.
        writer = std::make_unique<QSocketNotifier>(pair.fds[0], QSocketNotifier::Write);
        // An idle socket has room to write at once. Switching off in the same call that creates
        // the notifier keeps the loop from activating it in between.
        writer->setEnabled(false);
        QObject::connect(writer.get(), &QSocketNotifier::activated, [&] {
            ++writable;
            // Writing stays possible, so without this the handler would be called over and over
            // and the count would run past 1.
            writer->setEnabled(false);
        });
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(readable.load(), 0);
    EXPECT_EQ(writable.load(), 0);

    ASSERT_EQ(::write(pair.fds[1], "x", 1), 1);
    ASSERT_TRUE(waitFor([&] { return readable.load() == 1; }));
    t.run([&] { writer->setEnabled(true); });
    ASSERT_TRUE(waitFor([&] { return writable.load() == 1; }));
    EXPECT_EQ(readable.load(), 1); // writing is possible; nothing more to read

    // Switched off, the reader hears nothing; on again, it hears what came.
    t.run([&] { reader->setEnabled(false); });
    // The byte waits in the socket's buffer while the reader is off, so switching it on must
    // report data that arrived earlier, not just data still to come.
    ASSERT_EQ(::write(pair.fds[1], "y", 1), 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(readable.load(), 1);
    t.run([&] { reader->setEnabled(true); });
    ASSERT_TRUE(waitFor([&] { return readable.load() == 2; }));

    // The other end's close is told to the reader.
    std::atomic<bool> closed{false};
    t.run([&] {
        // The first handler has to go: at the end of the stream its read loop just stops, so it
        // would count activations without telling a close from data.
        QObject::disconnect(reader.get(), nullptr, nullptr, nullptr);
        QObject::connect(reader.get(), &QSocketNotifier::activated, [&] {
            char c;
            if (::read(pair.fds[0], &c, 1) == 0) {
                closed = true;
                // A closed peer leaves the socket readable for good, with read() returning 0 each
                // time, so the notifier is switched off to stop the repeats.
                reader->setEnabled(false);
            }
        });
    });
    ::close(std::exchange(pair.fds[1], -1));
    ASSERT_TRUE(waitFor([&] { return closed.load(); }));
    // The notifiers go before the pair closes their descriptor, and on the thread that owns them.
    t.run([&] {
        reader.reset();
        writer.reset();
    });
}

// A descriptor closed while its notifier was still on, and its number taken by
// a new socket: the new socket's notifier hears its own socket only.
TEST(EpollEventDispatcherTest, ANumberUsedAgainServesItsNewSocket)
{
    DispatcherThread t;
    auto first = std::make_unique<Pair>();
    std::unique_ptr<QSocketNotifier> stale, fresh;
    std::atomic<int> heard{0};
    t.run([&] { stale = std::make_unique<QSocketNotifier>(first->fds[0], QSocketNotifier::Read); });
    const int number = first->fds[0];
    ::close(std::exchange(first->fds[0], -1));
    Pair second; // takes the lowest free numbers, the closed one among them
    // Either end of the new pair may have received the old number; the assertion after this stops
    // the test if neither did, as it would then prove nothing.
    const int reused = second.fds[0] == number ? 0 : 1;
    ASSERT_EQ(second.fds[reused], number);
    t.run([&] {
        fresh = std::make_unique<QSocketNotifier>(second.fds[reused], QSocketNotifier::Read);
        QObject::connect(fresh.get(), &QSocketNotifier::activated, [&] {
            char buffer[16];
            while (::read(second.fds[reused], buffer, sizeof buffer) > 0) {
            }
            ++heard;
        });
        // Both notifiers carry the same number at this moment. Removing the old one must not take
        // away the registration that now serves the new socket, or the write below would go
        // unheard.
        stale.reset(); // after the new one: it takes nothing from it
    });
    // Written into the opposite end, 1 - reused, so that the byte arrives at the reused number.
    ASSERT_EQ(::write(second.fds[1 - reused], "z", 1), 1);
    ASSERT_TRUE(waitFor([&] { return heard.load() == 1; }));
    // Gives a second activation for the same byte time to appear.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(heard.load(), 1);
    t.run([&] { fresh.reset(); });
}

// An event loop inside a handler keeps serving the thread, and a quit from
// another thread ends a loop that has nothing to do.
TEST(EpollEventDispatcherTest, NestedLoopsAndAQuitFromOutside)
{
    DispatcherThread t;
    std::atomic<int> inner{0};
    std::atomic<bool> nestedEnded{false};
    QEventLoop *nested = nullptr;
    std::unique_ptr<QTimer> outer;
    t.run([&] {
        outer = std::make_unique<QTimer>();
        outer->setSingleShot(true);
        // The nested loop starts from a timer and not from the posted call itself; otherwise run()
        // would block the test until that loop had ended.
        QObject::connect(outer.get(), &QTimer::timeout, [&] {
            QEventLoop loop;
            nested = &loop;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                if (++inner == 3)
                    loop.quit();
            });
            tick.start(10);
            loop.exec();
            // Cleared before the atomic flag is set. The test reads this plain pointer only after
            // it has seen the flag, so the order makes the read free of a race.
            nested = nullptr;
            nestedEnded = true;
        });
        outer->start(0);
    });
    ASSERT_TRUE(waitFor([&] { return nestedEnded.load(); }));
    EXPECT_EQ(inner.load(), 3);
    EXPECT_EQ(nested, nullptr);
    // Must happen while the thread's loop still runs, because run() needs it.
    t.run([&] { outer.reset(); });

    QElapsedTimer quitting;
    quitting.start();
    // Nothing is due on the thread now, so it sleeps in its wait; quit() has to wake it. Ending
    // well within a second shows that it was woken and not left to some later event.
    t.thread().quit();
    ASSERT_TRUE(t.thread().wait(2000));
    EXPECT_LT(quitting.elapsed(), 1000);
}
