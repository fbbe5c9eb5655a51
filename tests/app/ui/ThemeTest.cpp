// The theme's surface colours in both appearances, the named colours, and the
// appearance itself: forced, read from the desktop portal and followed when the
// portal announces a change.
#include "app/ui/Appearance.h"
#include "app/ui/KitStyle.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include "KitTestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

// Uses one level, from 0 to 1, for red, green and blue. The expected colours can thus be written
// as fractions, with black or white at low opacity for the lines.
QColor grey(double level, double opacity = 1)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(opacity));
}

} // namespace

TEST(ThemeTest, SurfaceColoursHaveTheirLightAndDarkValues)
{
    const struct
    {
        const char *name;
        // A reference, so that resolve() below is asked of the theme's own object. This relies on
        // the theme's functions returning objects that outlive the table.
        const DynamicColor &color;
        QColor light, dark;
    } cases[] = {
        {"line", Theme::line(), QColor(6, 199, 85), QColor(6, 199, 85)},
        {"page", Theme::page(), grey(0.962), grey(0.105)},
        {"card", Theme::card(), grey(1), grey(0.165)},
        {"field", Theme::field(), grey(0.955), grey(0.215)},
        {"border", Theme::border(), grey(0, 0.085), grey(1, 0.09)},
        {"separator", Theme::separator(), grey(0, 0.06), grey(1, 0.07)},
        {"bubbleCustomer", Theme::bubbleCustomer(), grey(1), grey(0.24)},
        {"chatBackground", Theme::chatBackground(), QColor::fromRgbF(0.925f, 0.94f, 0.955f), grey(0.13)},
    };
    for (const auto &c : cases) {
        // The last argument leaves room for rounding, since the fractions rarely hit a whole
        // channel value: 0.962 × 255 = 245.31.
        EXPECT_TRUE(KitTest::near(c.color.light(), c.light, 1)) << c.name << ' ' << KitTest::describe(c.color.light());
        EXPECT_TRUE(KitTest::near(c.color.dark(), c.dark, 1)) << c.name << ' ' << KitTest::describe(c.color.dark());
        // light() and dark() name fixed values, whereas resolve() follows the appearance and needs
        // a forced one. This guard ends with each turn of the loop, before light is forced for the
        // second loop.
        KitTest::ForcedAppearance dark(KitTest::Scheme::Dark);
        EXPECT_EQ(c.color.resolve(), c.color.dark()) << c.name;
    }
    KitTest::ForcedAppearance light(KitTest::Scheme::Light);
    for (const auto &c : cases)
        EXPECT_EQ(c.color.resolve(), c.color.light()) << c.name;
    // Built once and shared.
    EXPECT_EQ(&Theme::card(), &Theme::card());
}

TEST(ThemeTest, NamedColoursDifferBetweenAppearancesExceptNone)
{
    // Walks the enumeration by number, from 0 to TertiaryText. A colour added behind that one is
    // not covered until this bound moves.
    for (int i = 0; i <= int(NamedColor::TertiaryText); ++i) {
        const auto &color = namedColor(NamedColor(i));
        EXPECT_TRUE(color.light().isValid() && color.dark().isValid()) << i;
        EXPECT_NE(color.light(), color.dark()) << i;
    }
    // The text tones are dark on light surfaces and light on dark ones.
    EXPECT_LT(namedColor(NamedColor::PrimaryText).light().lightness(), 50);
    EXPECT_GT(namedColor(NamedColor::PrimaryText).dark().lightness(), 200);
}

TEST(ThemeTest, ForcingChangesTheResolvedColourAndTheApplicationPaletteAtOnce)
{
    auto &appearance = Appearance::shared();
    appearance.installOnApplication();
    // The spy starts after the installation, so only what the force() calls announce is counted.
    QSignalSpy spy(&appearance, &Appearance::changed);
    appearance.force(Appearance::Scheme::Dark);
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::page().dark());
    appearance.force(Appearance::Scheme::Light);
    EXPECT_FALSE(appearance.isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::page().light());
    // Two changes presuppose that light was showing on entry: forcing dark and then light each
    // alters what is shown. Had dark been showing, the first call would have announced nothing.
    ASSERT_EQ(spy.size(), 2);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
    // Forcing what is already shown announces nothing.
    appearance.force(Appearance::Scheme::Light);
    EXPECT_EQ(spy.size(), 2);
    // The appearance is shared by the whole process, so a scheme left forced would carry over into
    // the tests that follow.
    appearance.force(std::nullopt);
    // The kit's style, Fusion underneath.
    const auto *kit = qobject_cast<const KitStyle *>(QApplication::style());
    ASSERT_NE(kit, nullptr);
    // The style is a proxy, so the one it draws upon is asked for its name. Lower case is used
    // because Qt does not distinguish case in style names.
    EXPECT_EQ(kit->baseStyle()->name().toLower(), QStringLiteral("fusion"));
}

// The desktop portal's Settings interface, served on the test's session bus
// under a name of its own.
class PortalStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Unsigned because the portal's setting has the D-Bus type u; an int would travel as a
    // different type. 0 stands for no preference, 1 for dark and 2 for light.
    uint scheme = 0;
    bool known = true;

public Q_SLOTS:
    // Exported as a D-Bus method under this very name. The trailing message parameter is no part
    // of the D-Bus signature: Qt fills in the call being served, which is what the error reply is
    // built from.
    QDBusVariant Read(const QString &nameSpace, const QString &key, const QDBusMessage &message)
    {
        if (!known || nameSpace != Appearance::appearanceNamespace || key != Appearance::colorSchemeKey) {
            QDBusConnection::sessionBus().send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting")));
            return {};
        }
        // Read wraps the value's variant in another one.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
    }
};

class AppearancePortalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        // The process id keeps test runs that share a session bus from claiming the same name.
        m_service = QStringLiteral("org.vorsk.test.Portal%1").arg(QCoreApplication::applicationPid());
        // A connection of its own makes the portal a separate peer, so reads and signals really
        // cross the bus to the one the appearance listens on.
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal-standin")));
        ASSERT_TRUE(m_bus->registerService(m_service));
        ASSERT_TRUE(m_bus->registerObject(Appearance::portalPath, &m_portal, QDBusConnection::ExportAllSlots));
        // A forced scheme would hide whatever the desktop says, so each test starts without one.
        Appearance::shared().force(std::nullopt);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, and then no connection was made.
        if (m_bus) {
            m_bus->unregisterObject(Appearance::portalPath);
            m_bus->unregisterService(m_service);
            // Frees the connection's name for the next fixture. The link itself closes once m_bus,
            // which still refers to it, is destroyed.
            QDBusConnection::disconnectFromBus(QStringLiteral("portal-standin"));
        }
    }
    void announce(uint scheme)
    {
        auto signal = QDBusMessage::createSignal(Appearance::portalPath, Appearance::portalInterface,
                                                 QStringLiteral("SettingChanged"));
        // The signal carries the value in a single variant, whereas Read nests two, so the
        // receiver has to unwrap the two differently.
        signal << Appearance::appearanceNamespace << Appearance::colorSchemeKey
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
        ASSERT_TRUE(m_bus->send(signal));
    }

    QString m_service;
    std::unique_ptr<QDBusConnection> m_bus;
    PortalStandIn m_portal;
};

TEST_F(AppearancePortalTest, ReadsThePortalThenFollowsItsChanges)
{
    auto &appearance = Appearance::shared();
    // Set before followDesktop, because the first scheme comes from reading the portal and not
    // from a signal.
    m_portal.scheme = 1; // dark
    QSignalSpy spy(&appearance, &Appearance::changed);
    const bool wasDark = appearance.isDark();
    appearance.followDesktop(QDBusConnection::sessionBus(), m_service);
    // A change is announced only if the appearance differs from before. Were it dark already, the
    // wait would run out its ten seconds and fail.
    if (!wasDark) {
        ASSERT_TRUE(spy.wait(10000));
    }
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(appearance.desktopScheme(), Appearance::Scheme::Dark);

    announce(2); // light
    // Bus signals arrive through the event loop, so the condition is polled while events are
    // processed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !appearance.isDark(); }, 10000));

    // A forced appearance wins over the desktop's, and gives way again.
    appearance.force(Appearance::Scheme::Dark);
    announce(2);
    announce(1);
    // With dark forced, isDark() cannot show that a signal came in, so desktopScheme() is watched.
    // It was light before, so dark here means the second announcement has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.desktopScheme() == Appearance::Scheme::Dark; }, 10000));
    EXPECT_TRUE(appearance.isDark());
    announce(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.desktopScheme() == Appearance::Scheme::Light; }, 10000));
    EXPECT_TRUE(appearance.isDark());
    // The desktop's last scheme was recorded while dark was forced, so light returns at once,
    // without another read or signal.
    appearance.force(std::nullopt);
    EXPECT_FALSE(appearance.isDark());

    // No preference: the palette decides (light under the offscreen platform).
    announce(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() >= 2 && !appearance.isDark(); }, 10000));
    // Light was showing before the 0 above. Going to dark first makes the next 0 a visible change,
    // which shows that no preference really falls back to the palette.
    announce(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.isDark(); }, 10000));
    announce(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !appearance.isDark(); }, 10000));
    EXPECT_EQ(appearance.desktopScheme(), Appearance::Scheme::Light);
}

#include "ThemeTest.moc"
