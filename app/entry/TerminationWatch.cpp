#include "app/entry/TerminationWatch.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace OstrelApp {

namespace {

int s_pipe[2] = {-1, -1};

void onSignal(int signal)
{
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int saved = errno;
    (void)::write(s_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationWatch::TerminationWatch(std::function<void()> cleanUp, std::function<void()> requestQuit)
    : m_cleanUp(std::move(cleanUp)), m_requestQuit(std::move(requestQuit))
{
    if (::pipe2(s_pipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    m_thread = std::thread([this] { run(); });
}

TerminationWatch::~TerminationWatch()
{
    if (!m_thread.joinable())
        return;
    // The quit has run by now: a later end signal has nothing left to ask for,
    // and its default action would cut off what follows (the last log lines
    // written, the pool's pictures ended). It is ignored for the rest of the
    // process, whose remaining teardown is short. Then wake the thread with a
    // zero byte so it ends.
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    const unsigned char stop = 0;
    (void)::write(s_pipe[1], &stop, 1);
    m_thread.join();
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void TerminationWatch::run()
{
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(s_pipe[0], &byte, 1);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
    if (byte == 0)
        return; // the watch was destroyed
    if (m_cleanUp)
        m_cleanUp();
    if (m_requestQuit)
        m_requestQuit();
    // A normal shutdown that finishes in time destroys the watch, whose zero byte
    // ends this wait; otherwise the grace period bounds the shutdown.
    pollfd wake = {s_pipe[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMilliseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const int ready = ::poll(&wake, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 1 && ::read(s_pipe[0], &byte, 1) == 1 && byte == 0)
            return;
        if (ready == 0)
            break;
    }
    ::_exit(0);
}

} // namespace OstrelApp
