#pragma once

// Whether the interface is drawn light or dark. It follows the desktop: the
// freedesktop portal's "org.freedesktop.appearance" "color-scheme" setting, read
// once and then followed through its SettingChanged signal; where the portal has
// no preference (or is absent) the lightness of the desktop palette's window
// colour decides. Tests and the screenshot run force either appearance.
//
// Once installed on the application it also sets the Fusion style, the palette
// built from the theme and the application font, and sets them again on every
// change, so that every widget repaints in the other appearance at once.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPalette>

#include <optional>

namespace OstrelApp {

class Appearance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Appearance)

public:
    enum class Scheme { Light, Dark };

    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
    static inline const QString colorSchemeKey = QStringLiteral("color-scheme");

    // The one of the process, created on first use on the GUI thread.
    static Appearance &shared();

    bool isDark() const { return scheme() == Scheme::Dark; }
    Scheme scheme() const;
    // What the desktop asks for, forced or not.
    Scheme desktopScheme() const;

    // A forced appearance wins over the desktop's; none follows the desktop again.
    void force(std::optional<Scheme> scheme);
    std::optional<Scheme> forced() const { return m_forced; }

    // Reads the portal's colour scheme on `bus` without blocking and follows its
    // changes. Without a bus, or while the portal has not answered, the palette
    // decides.
    void followDesktop(QDBusConnection bus = QDBusConnection::sessionBus(), const QString &service = portalService);

    // Fusion, the theme's palette and the application font, now and after every
    // change of the appearance.
    void installOnApplication();
    // The palette of the given appearance, built from the theme.
    static QPalette palette(Scheme scheme);

Q_SIGNALS:
    void changed(bool dark);

public Q_SLOTS:
    // The portal's SettingChanged signal (public: QtDBus calls only public slots).
    void handleSettingChanged(const QDBusMessage &message);

private:
    Appearance();
    // The portal's value: 1 dark, 2 light, 0 (or anything else) no preference.
    void takePortalValue(const QVariant &value);
    void setPortalScheme(std::optional<Scheme> scheme);
    void apply(Scheme before);

    std::optional<Scheme> m_forced;
    std::optional<Scheme> m_portal;
    // The desktop palette's verdict, taken before our own palette replaced it.
    Scheme m_paletteScheme = Scheme::Light;
    bool m_installed = false;
};

} // namespace OstrelApp
