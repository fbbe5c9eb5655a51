#pragma once

// Ends the application on SIGTERM or SIGINT within a bounded time, even when the
// GUI thread is busy. The signal handler only writes to a pipe; a thread of its
// own then runs the clean-up (stopping the tunnel named in the PID file), asks the
// application to quit, and exits the process with status 0 8 s later at most:
// the quit stops the service first, and only a shutdown that hangs is cut off.
// Once the watch is destroyed, end signals are ignored: the program is ending.

#include <functional>
#include <thread>

namespace OstrelApp {

class TerminationWatch final
{
public:
    static constexpr int graceMilliseconds = 8000;

    // Installs the handlers. `cleanUp` runs on the watch thread; `requestQuit`
    // is expected to post the quit to the GUI thread (it must not block).
    TerminationWatch(std::function<void()> cleanUp, std::function<void()> requestQuit);
    ~TerminationWatch();

    TerminationWatch(const TerminationWatch &) = delete;
    TerminationWatch &operator=(const TerminationWatch &) = delete;

private:
    void run();

    std::function<void()> m_cleanUp;
    std::function<void()> m_requestQuit;
    std::thread m_thread;
};

} // namespace OstrelApp
