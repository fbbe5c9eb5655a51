#pragma once

// logind (on the system bus) and the screen saver (on the session bus) under
// their real names, each served from a thread of its own, for the tests of what
// keep-awake asks of the desktop. Such tests run through private-bus.sh --system,
// where one private bus of the test is both buses. A fixture takes this as a
// base and serves what it needs in its SetUp; what is served goes with it.

#include "BusHost.h"
#include "LoginManagerStandIn.h"
#include "ScreenSaverStandIn.h"

#include <memory>

namespace TestSupport {

class PowerServices
{
public:
    PowerServices() = default;
    ~PowerServices();
    PowerServices(const PowerServices &) = delete;
    PowerServices &operator=(const PowerServices &) = delete;

    // Whether the system bus of this run is its session bus (private-bus.sh --system).
    static bool onOneBus();

    // Each is false when the service's name could not be taken.
    bool serveLogin();
    bool serveScreenSaver();
    void stopScreenSaver();

    // The stand-ins while they are served, else null.
    LoginManagerStandIn *login = nullptr;
    ScreenSaverStandIn *screenSaver = nullptr;

private:
    std::unique_ptr<BusHost> m_loginHost;
    std::unique_ptr<BusHost> m_screenSaverHost;
};

} // namespace TestSupport
