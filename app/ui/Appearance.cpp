#include "app/ui/Appearance.h"

#include "app/ui/KitStyle.h"

#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStyleFactory>
#include <QWidget>

namespace OstrelApp {

namespace {

// Read answers a variant that holds the variant of the value (ReadOne, newer,
// answers the value's variant); unwrap as deep as it goes.
QVariant unwrapped(QVariant value)
{
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>();
         ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

QColor opaque(const DynamicColor &color, bool dark)
{
    QColor c = color.resolve(dark);
    c.setAlpha(255);
    return c;
}

} // namespace

Appearance &Appearance::shared()
{
    static Appearance *instance = new Appearance; // lives as long as the process
    return *instance;
}

Appearance::Appearance()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_paletteScheme = QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5 ? Scheme::Dark
                                                                                              : Scheme::Light;
}

Appearance::Scheme Appearance::desktopScheme() const
{
    return m_portal.value_or(m_paletteScheme);
}

Appearance::Scheme Appearance::scheme() const
{
    return m_forced.value_or(desktopScheme());
}

void Appearance::force(std::optional<Scheme> scheme)
{
    const Scheme before = this->scheme();
    m_forced = scheme;
    apply(before);
}

void Appearance::followDesktop(QDBusConnection bus, const QString &service)
{
    if (!bus.isConnected())
        return;
    bus.connect(service, portalPath, portalInterface, QStringLiteral("SettingChanged"), this,
                SLOT(handleSettingChanged(QDBusMessage)));
    auto message = QDBusMessage::createMethodCall(service, portalPath, portalInterface, QStringLiteral("Read"));
    message << appearanceNamespace << colorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // No portal, or no such setting: the palette keeps deciding.
        if (!reply.isError())
            takePortalValue(reply.argumentAt(0));
    });
}

void Appearance::handleSettingChanged(const QDBusMessage &message)
{
    // (namespace, key, value)
    const QVariantList arguments = message.arguments();
    if (arguments.size() == 3 && arguments.at(0).toString() == appearanceNamespace
        && arguments.at(1).toString() == colorSchemeKey)
        takePortalValue(arguments.at(2));
}

void Appearance::takePortalValue(const QVariant &value)
{
    bool ok = false;
    const uint scheme = unwrapped(value).toUInt(&ok);
    if (ok && scheme == 1)
        setPortalScheme(Scheme::Dark);
    else if (ok && scheme == 2)
        setPortalScheme(Scheme::Light);
    else
        setPortalScheme(std::nullopt);
}

void Appearance::setPortalScheme(std::optional<Scheme> scheme)
{
    const Scheme before = this->scheme();
    m_portal = scheme;
    apply(before);
}

void Appearance::installOnApplication()
{
    m_installed = true;
    QApplication::setStyle(new KitStyle);
    QApplication::setFont(KitFont::applicationFont());
    QApplication::setPalette(palette(scheme()));
}

QPalette Appearance::palette(Scheme scheme)
{
    const bool dark = scheme == Scheme::Dark;
    const QColor text = opaque(namedColor(NamedColor::PrimaryText), dark);
    QPalette p;
    p.setColor(QPalette::Window, Theme::page().resolve(dark));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Theme::field().resolve(dark));
    p.setColor(QPalette::AlternateBase, Theme::card().resolve(dark));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, Theme::card().resolve(dark));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, Theme::card().resolve(dark));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, namedColor(NamedColor::TertiaryText).resolve(dark));
    p.setColor(QPalette::Highlight, namedColor(NamedColor::Blue).resolve(dark));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, namedColor(NamedColor::Blue).resolve(dark));
    p.setColor(QPalette::Mid, opaque(Theme::border(), dark));
    p.setColor(QPalette::Light, Theme::card().resolve(dark));
    p.setColor(QPalette::Dark, opaque(namedColor(NamedColor::Gray), dark));
    const QColor disabled = namedColor(NamedColor::TertiaryText).resolve(dark);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

void Appearance::apply(Scheme before)
{
    if (scheme() == before)
        return;
    if (m_installed)
        QApplication::setPalette(palette(scheme()));
    Q_EMIT changed(isDark());
    // Views that paint with theme colours read them again.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        for (QWidget *widget : QApplication::allWidgets())
            widget->update();
    }
}

} // namespace OstrelApp
