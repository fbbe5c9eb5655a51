#include "PowerServices.h"

namespace TestSupport {

PowerServices::~PowerServices()
{
    stopScreenSaver();
    // Destroying the host deletes the object login points to, so the pointer is cleared straight
    // after.
    m_loginHost.reset();
    login = nullptr;
}

bool PowerServices::onOneBus()
{
    return qgetenv("DBUS_SYSTEM_BUS_ADDRESS") == qgetenv("DBUS_SESSION_BUS_ADDRESS");
}

bool PowerServices::serveLogin()
{
    login = new LoginManagerStandIn;
    m_loginHost = std::make_unique<BusHost>(QDBusConnection::SystemBus, QStringLiteral("org.freedesktop.login1"),
                                            QStringLiteral("/org/freedesktop/login1"), login);
    return m_loginHost->isRegistered();
}

bool PowerServices::serveScreenSaver()
{
    screenSaver = new ScreenSaverStandIn;
    m_screenSaverHost = std::make_unique<BusHost>(QDBusConnection::SessionBus,
                                                  QStringLiteral("org.freedesktop.ScreenSaver"),
                                                  QStringLiteral("/org/freedesktop/ScreenSaver"), screenSaver);
    return m_screenSaverHost->isRegistered();
}

void PowerServices::stopScreenSaver()
{
    // Resetting an empty pointer does nothing, so this may run twice, as when a test stops the
    // service before the destructor does.
    m_screenSaverHost.reset();
    screenSaver = nullptr;
}

} // namespace TestSupport
