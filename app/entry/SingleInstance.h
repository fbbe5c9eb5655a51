#pragma once

// One instance per user. The first launch owns the session-bus name
// "com.quarmel.vorsk" and serves Show(page); a later launch calls Show on it and
// exits. Without a session bus every launch runs on its own.

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace OstrelApp {

class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quarmel.vorsk")

public:
    static inline const QString serviceName = QStringLiteral("com.quarmel.vorsk");
    static inline const QString objectPath = QStringLiteral("/com/quarmel/vorsk");

    enum class Role {
        Primary,   // this process owns the name and serves Show
        Secondary, // another instance owns it; the request was handed over
        Alone,     // no session bus: run without single-instance service
    };

    explicit SingleInstance(QDBusConnection connection, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Tries to own the name; when another instance has it, asks that instance to
    // show its window (on `page`, when given) and reports Secondary.
    Role claim(const QString &page);

public Q_SLOTS:
    // Called over D-Bus by another launch (or by anything else on the session).
    Q_SCRIPTABLE void Show(const QString &page);

Q_SIGNALS:
    // A request to show the main window; an empty page keeps the current one.
    void showRequested(const QString &page);

private:
    QDBusConnection m_connection;
    bool m_registered = false;
};

} // namespace OstrelApp
