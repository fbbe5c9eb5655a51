#pragma once

// Looks at the keyring past the store and its cache, the way another program
// would: items are read, written and counted by their attributes directly.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace TestSupport::KeyringProbe {

struct Item
{
    QString objectPath; // under the path of the collection holding it
    QString label;
    bool locked = false;
};

// Every item with these attributes, locked ones included; nothing is unlocked.
QList<Item> items(const QString &service, const QString &account);
// The data of the first matching item; absent when none or unreadable.
std::optional<QByteArray> read(const QString &service, const QString &account);
// Stores bytes under the attributes in the default collection, replacing an item
// written with the same schema name; another schema name gives a second item.
bool write(const QString &service, const QString &account, const QByteArray &data,
           const QByteArray &schemaName = "org.freedesktop.Secret.Generic");
// Deletes every matching item.
void clear(const QString &service, const QString &account);

// The gnome-keyring collections the failure tests move items between.
inline const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
inline const QString sessionCollection = QStringLiteral("/org/freedesktop/secrets/collection/session");

bool setDefaultCollection(const QString &collectionPath);
bool lock(const QString &collectionPath);
// Unlocks a gnome-keyring collection with its password (no prompt involved).
bool unlockWithPassword(const QString &collectionPath, const QByteArray &password);

} // namespace TestSupport::KeyringProbe
