/*
 * Gives tests direct access to Secret Service items and collections, by two separate routes. The
 * item functions use libsecret: each opens a service object with connect(), builds the lookup
 * attributes, makes one blocking call and releases what it took. The collection functions send
 * D-Bus messages through callService() on Qt's session bus connection. Error details are dropped
 * on both routes, so a failure shows as an empty list, an absent value or false.
 * setDefaultCollection() also decides where a later write() puts its item.
 */
#include "KeyringProbe.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusMetaType>
#include <QDBusVariant>

#include <libsecret/secret.h>

namespace TestSupport::KeyringProbe {

namespace {

// Built once on first use and kept until the process ends, so the pointer can be handed to any
// call. The flag makes searches go by service and account alone, which lets them find items stored
// under other schema names.
const SecretSchema *schema()
{
    static const SecretSchema *const s = [] {
        auto *built = new SecretSchema{};
        built->name = "org.freedesktop.Secret.Generic";
        built->flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        built->attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built->attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // A null name ends the attribute list.
        built->attributes[2] = {nullptr, SecretSchemaAttributeType(0)};
        return built;
    }();
    return s;
}

// The caller owns the returned table and must unref it. The two byte arrays keep the UTF-8 text
// alive while libsecret copies it, and the final nullptr ends the variable argument list.
GHashTable *attributes(const QString &service, const QString &account)
{
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    return secret_attributes_build(schema(), "service", s.constData(), "account", a.constData(), nullptr);
}

// A service object of the probe's own, never the process's shared one: that one
// belongs to the store's keyring thread, and libsecret's objects must not be
// used from two threads.
SecretService *connect()
{
    // Null on failure, which each caller checks first; otherwise the caller owns the reference.
    // The session is opened here because secrets are transferred through one.
    return secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
}

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// Blocks until the service answers. A failed call comes back as an error message, so callers test
// the reply's type.
QDBusMessage callService(const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(secretsService, secretsPath, interface, method);
    call.setArguments(arguments);
    // The keyring is another process: waiting for it here cannot deadlock.
    return QDBusConnection::sessionBus().call(call);
}

// The secret struct (oayays) of the Secret Service API.
struct PlainSecret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The order of the fields is the wire format: object path, two byte arrays, string. Reordering
// them changes the signature and the service would no longer recognise the argument.
QDBusArgument &operator<<(QDBusArgument &argument, const PlainSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

// Only sending is needed here, but qDBusRegisterMetaType() requires both operators.
const QDBusArgument &operator>>(const QDBusArgument &argument, PlainSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

} // namespace TestSupport::KeyringProbe

// The macro specialises a Qt template and so must stand at global scope, which is why the
// namespace is closed and reopened around it.
Q_DECLARE_METATYPE(TestSupport::KeyringProbe::PlainSecret)

namespace TestSupport::KeyringProbe {

QList<Item> items(const QString &service, const QString &account)
{
    QList<Item> result;
    SecretService *secrets = connect();
    if (!secrets)
        return result;
    GHashTable *attrs = attributes(service, account);
    GList *found = secret_service_search_sync(secrets, schema(), attrs, SECRET_SEARCH_ALL, nullptr, nullptr);
    for (GList *l = found; l; l = l->next) {
        auto *item = static_cast<SecretItem *>(l->data);
        gchar *label = secret_item_get_label(item);
        // The path belongs to the proxy and is not freed, whereas the label is a copy that is.
        result.append(Item{QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item))),
                           QString::fromUtf8(label), bool(secret_item_get_locked(item))});
        g_free(label);
    }
    g_list_free_full(found, g_object_unref);
    g_hash_table_unref(attrs);
    g_object_unref(secrets);
    return result;
}

std::optional<QByteArray> read(const QString &service, const QString &account)
{
    SecretService *secrets = connect();
    if (!secrets)
        return std::nullopt;
    GHashTable *attrs = attributes(service, account);
    SecretValue *value = secret_service_lookup_sync(secrets, schema(), attrs, nullptr, nullptr);
    std::optional<QByteArray> result;
    if (value) {
        gsize length = 0;
        const gchar *data = secret_value_get(value, &length);
        // Copies the bytes before the value is released. Using the length keeps embedded zero
        // bytes, and an empty secret still gives a present, empty array, unlike a missing item.
        result = QByteArray(data, qsizetype(length));
        secret_value_unref(value);
    }
    g_hash_table_unref(attrs);
    g_object_unref(secrets);
    return result;
}

bool write(const QString &service, const QString &account, const QByteArray &data, const QByteArray &schemaName)
{
    SecretService *secrets = connect();
    if (!secrets)
        return false;
    // A shallow copy in which only the name differs. It borrows schemaName's buffer, which is
    // enough because the store call finishes before this function returns.
    SecretSchema named = *schema();
    named.name = schemaName.constData();
    GHashTable *attrs = attributes(service, account);
    SecretValue *value = secret_value_new(data.constData(), data.size(), "text/plain");
    const QByteArray label = (QStringLiteral("probe ") + account).toUtf8();
    const bool stored = secret_service_store_sync(secrets, &named, attrs, SECRET_COLLECTION_DEFAULT,
                                                  label.constData(), value, nullptr, nullptr);
    secret_value_unref(value);
    g_hash_table_unref(attrs);
    g_object_unref(secrets);
    return stored;
}

void clear(const QString &service, const QString &account)
{
    SecretService *secrets = connect();
    if (!secrets)
        return;
    GHashTable *attrs = attributes(service, account);
    secret_service_clear_sync(secrets, schema(), attrs, nullptr, nullptr);
    g_hash_table_unref(attrs);
    g_object_unref(secrets);
}

bool setDefaultCollection(const QString &collectionPath)
{
    // "default" is the alias that SECRET_COLLECTION_DEFAULT in write() refers to, so later writes
    // follow this change.
    const QDBusMessage reply = callService(serviceInterface, QStringLiteral("SetAlias"),
                                           {QStringLiteral("default"), QVariant::fromValue(QDBusObjectPath(collectionPath))});
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool lock(const QString &collectionPath)
{
    const QDBusMessage reply = callService(serviceInterface, QStringLiteral("Lock"),
                                           {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collectionPath)})});
    // True means the service answered without a D-Bus error; the paths in the answer are not read.
    // The locked flag from items() shows the resulting state.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool unlockWithPassword(const QString &collectionPath, const QByteArray &password)
{
    // Must come before the secret is marshalled, as Qt otherwise has no operators for the type.
    // Registering again on later calls is harmless.
    qDBusRegisterMetaType<PlainSecret>();
    // A "plain" session carries the password unencrypted over this private bus;
    // it has to be opened on the connection that then uses it.
    const QDBusMessage opened = callService(serviceInterface, QStringLiteral("OpenSession"),
                                            {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    // OpenSession answers with two values, the algorithm's output and the session path; the path
    // at index 1 is the one needed.
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return false;
    const auto session = opened.arguments().at(1).value<QDBusObjectPath>();
    const PlainSecret secret{session, QByteArray(), password, QStringLiteral("text/plain")};
    const QDBusMessage reply = callService(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                           QStringLiteral("UnlockWithMasterPassword"),
                                           {QVariant::fromValue(QDBusObjectPath(collectionPath)), QVariant::fromValue(secret)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace TestSupport::KeyringProbe
