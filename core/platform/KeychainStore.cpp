#include "core/platform/KeychainStore.h"

#include "core/foundation/AppPaths.h"
#include "core/foundation/EventLog.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QStringDecoder>

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace Ostrel {

namespace {

// Items are generic passwords matched by their attributes alone, so items that
// another Secret Service client wrote with the same service and account (an older
// installation, `secret-tool`) are found too.
const SecretSchema *schema()
{
    static const SecretSchema *const s = [] {
        auto *built = new SecretSchema{};
        built->name = "org.freedesktop.Secret.Generic";
        built->flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        built->attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built->attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built->attributes[2] = {nullptr, SecretSchemaAttributeType(0)};
        return built;
    }();
    return s;
}

// Every libsecret call of the process runs on this one thread, one after the
// other: libsecret's synchronous calls are not safe when made from several
// threads at once, and the GUI and the webhook server must never make them.
//
// The thread runs a GLib main loop over a context of its own, which is its
// thread-default context from the start. libsecret's service object is created
// here, so the keyring's D-Bus signals (another client adding or removing an
// item) are dispatched here too, between two calls; over the global default
// context they would be dispatched on the GUI thread (Qt's event loop iterates
// it), inside libsecret's objects while this thread uses them.
class KeyringThread
{
public:
    static KeyringThread &instance()
    {
        // Never destroyed: stores may still be used by threads that outlive main().
        static KeyringThread *const thread = new KeyringThread;
        return *thread;
    }

    // Runs `work` on the keyring thread and returns its result; the caller waits.
    template<class Work>
    auto run(Work work) -> decltype(work())
    {
        using Result = decltype(work());
        if (isCurrent())
            return work();
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::future<Result> result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }

    bool isCurrent() const { return std::this_thread::get_id() == m_id; }

    // Queues `work` on the keyring thread without waiting for it. Work runs in
    // the order it was queued (sources of one priority are dispatched in the
    // order they were attached).
    void post(std::function<void()> work)
    {
        m_queued.fetch_add(1);
        GSource *source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                KeyringThread::instance().m_queued.fetch_sub(1);
                (*static_cast<std::function<void()> *>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
        g_source_attach(source, m_context);
        g_source_unref(source);
    }

    // Work queued and not begun yet.
    int queued() const { return m_queued.load(); }

private:
    KeyringThread() : m_context(g_main_context_new())
    {
        std::thread worker([this] { loop(); });
        m_id = worker.get_id();
        worker.detach();
    }

    void loop()
    {
        g_main_context_push_thread_default(m_context);
        GMainLoop *const mainLoop = g_main_loop_new(m_context, FALSE);
        g_main_loop_run(mainLoop); // never quits
    }

    GMainContext *const m_context;
    std::thread::id m_id;
    std::atomic_int m_queued{0};
};

// Queues `work` on the keyring thread; the future carries its result.
template<class Work>
auto queued(Work work) -> QFuture<decltype(work())>
{
    using Result = decltype(work());
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    KeyringThread::instance().post([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            work();
        } else {
            promise->addResult(work());
        }
        promise->finish();
    });
    return future;
}

// How long an absent secret is remembered: a webhook for an account without a
// channel secret (or with a keyring that does not answer) costs one keyring call
// per window, not one per request.
constexpr int absentRememberedMs = 5000;

struct Cache
{
    QMutex lock;
    QHash<QString, QString> values;
    // Secrets found absent, until when that answer is used.
    QHash<QString, QDeadlineTimer> absent;
    // Reads under way, so that requests for one secret share one keyring call.
    QHash<QString, std::shared_future<std::optional<QString>>> reading;
    // Counts writes and deletes: a read that began before one does not cache.
    quint64 changes = 0;
};

Cache &cache()
{
    // Never destroyed: stores may still be used by threads that outlive main().
    static Cache *const instance = new Cache;
    return *instance;
}

// Set once by keepInProcessOnly(), never cleared.
std::atomic_bool s_inProcessOnly{false};

// Set after the first failed keyring call is logged, so an absent keyring is
// reported once instead of on every webhook; cleared by the next call that works.
std::atomic_bool s_failureLogged{false};

struct GErrorFree
{
    void operator()(GError *e) const { g_error_free(e); }
};
struct ServiceUnref
{
    void operator()(SecretService *s) const { g_object_unref(s); }
};
struct ValueUnref
{
    void operator()(SecretValue *v) const { secret_value_unref(v); }
};
struct TableUnref
{
    void operator()(GHashTable *t) const { g_hash_table_unref(t); }
};
struct ItemListFree
{
    void operator()(GList *l) const { g_list_free_full(l, g_object_unref); }
};
struct StringFree
{
    void operator()(gchar *s) const { g_free(s); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ServiceUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;
using StringPtr = std::unique_ptr<gchar, StringFree>;

bool isUnreachable(const GError *error)
{
    if (error->domain == G_IO_ERROR)
        return error->code != G_IO_ERROR_CANCELLED && error->code != G_IO_ERROR_DBUS_ERROR;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            return true;
        default:
            return false;
        }
    }
    return false;
}

KeychainStore::KeychainError toKeychainError(const GError *error)
{
    KeychainStore::KeychainError result;
    result.status = error->code;
    result.systemMessage = QString::fromUtf8(error->message);
    result.serviceUnavailable = isUnreachable(error);
    if (result.serviceUnavailable) {
        // The next call asks for a fresh connection, so a keyring that is started
        // later is found without restarting the application.
        secret_service_disconnect();
    }
    return result;
}

void noteFailure(const KeychainStore::KeychainError &error)
{
    if (!s_failureLogged.exchange(true))
        EventLog::shared().warning(QStringLiteral("keychain"), QStringLiteral("無法使用鑰匙圈：") + error.description());
}

void noteSuccess()
{
    s_failureLogged.store(false);
}

Expected<ServicePtr, KeychainStore::KeychainError> connectService()
{
    GError *raw = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    ErrorPtr error(raw);
    if (!service) {
        if (error)
            return unexpected(toKeychainError(error.get()));
        return unexpected(KeychainStore::KeychainError{0, QString(), true});
    }
    return service;
}

TablePtr attributes(const QString &service, const QString *account)
{
    const QByteArray s = service.toUtf8();
    if (!account)
        return TablePtr(secret_attributes_build(schema(), "service", s.constData(), nullptr));
    const QByteArray a = account->toUtf8();
    return TablePtr(secret_attributes_build(schema(), "service", s.constData(), "account", a.constData(), nullptr));
}

// Writes the value into an item that already carries the attributes, wherever it
// is: the secret is replaced in place, so a refused write leaves the old secret.
// Further items with the same attributes are removed afterwards. Returns false
// when there was no item to replace.
Expected<bool, KeychainStore::KeychainError> replaceExisting(SecretService *service, GHashTable *attrs,
                                                              SecretValue *value, const QByteArray &label)
{
    GError *raw = nullptr;
    ItemListPtr items(secret_service_search_sync(service, schema(), attrs,
                                                 SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                                 nullptr, &raw));
    ErrorPtr error(raw);
    if (error)
        return unexpected(toKeychainError(error.get()));
    if (!items)
        return false;

    auto *first = static_cast<SecretItem *>(items.get()->data);
    if (!secret_item_set_secret_sync(first, value, nullptr, &raw)) {
        error.reset(raw);
        if (error)
            return unexpected(toKeychainError(error.get()));
        return unexpected(KeychainStore::KeychainError{0, QString(), false});
    }
    // The secret is written; a label that cannot be updated is only cosmetic.
    // The label comes back as a copy of our own.
    const StringPtr current(secret_item_get_label(first));
    if (!current || label != current.get()) {
        raw = nullptr;
        secret_item_set_label_sync(first, label.constData(), nullptr, &raw);
        if (raw)
            g_error_free(raw);
    }
    for (GList *rest = items.get()->next; rest; rest = rest->next) {
        raw = nullptr;
        secret_item_delete_sync(static_cast<SecretItem *>(rest->data), nullptr, &raw);
        if (raw)
            g_error_free(raw);
    }
    return true;
}

// Deletes every unlocked item that carries the attributes (what
// secret_service_clear_sync removes); the keyring's answers are ignored. One
// item after the other rather than secret_service_clear_sync,
// whose task is completed more than once when nothing or several items match
// (GLib's "ever_returned" assertions).
void deleteMatching(SecretService *service, GHashTable *attrs)
{
    GError *raw = nullptr;
    ItemListPtr items(secret_service_search_sync(service, schema(), attrs, SECRET_SEARCH_ALL, nullptr, &raw));
    if (raw)
        g_error_free(raw);
    for (GList *item = items.get(); item; item = item->next) {
        if (secret_item_get_locked(static_cast<SecretItem *>(item->data)))
            continue;
        raw = nullptr;
        secret_item_delete_sync(static_cast<SecretItem *>(item->data), nullptr, &raw);
        if (raw)
            g_error_free(raw);
    }
}

const QString &unavailableText()
{
    static const QString text = QStringLiteral(
        "系統的鑰匙圈服務（Secret Service）沒有執行或無法連線，憑證無法存取。"
        "請確認桌面環境的鑰匙圈（例如 GNOME 鑰匙圈或 KWallet）已啟動並解鎖後再試。");
    return text;
}

} // namespace

QString KeychainStore::KeychainError::description() const
{
    QString text = systemMessage;
    if (serviceUnavailable)
        text = systemMessage.isEmpty() ? unavailableText() : unavailableText() + u'（' + systemMessage + u'）';
    return QStringLiteral("Keychain 錯誤 (") + QString::number(status) + QStringLiteral(")：") + text;
}

KeychainStore::KeychainError KeychainStore::KeychainError::unexpectedStatus(qint32 status, const QString &systemMessage)
{
    return KeychainError{status, systemMessage, false};
}

KeychainStore::KeychainStore(QString service, QString prefix) : m_service(std::move(service)), m_prefix(std::move(prefix))
{
}

QString KeychainStore::itemName(Key key) const
{
    const QString name = enumToString(key);
    return m_prefix.isEmpty() ? name : m_prefix + u'.' + name;
}

std::optional<QString> KeychainStore::get(Key key) const
{
    const QString cacheKey = this->cacheKey(key);
    std::shared_future<std::optional<QString>> reading;
    std::shared_ptr<std::promise<std::optional<QString>>> mine;
    quint64 changes = 0;
    {
        QMutexLocker locker(&cache().lock);
        const auto found = cache().values.constFind(cacheKey);
        if (found != cache().values.constEnd())
            return *found;
        const auto absent = cache().absent.constFind(cacheKey);
        if (absent != cache().absent.constEnd()) {
            if (!absent->hasExpired())
                return std::nullopt;
            cache().absent.erase(absent);
        }
        const auto under = cache().reading.constFind(cacheKey);
        if (under != cache().reading.constEnd()) {
            reading = *under;
        } else {
            mine = std::make_shared<std::promise<std::optional<QString>>>();
            reading = mine->get_future().share();
            cache().reading.insert(cacheKey, reading);
            changes = cache().changes;
        }
    }
    if (!mine)
        return reading.get();

    auto readAndCache = [store = *this, key, cacheKey, mine, changes] {
        const std::optional<QString> value = store.readFromKeyring(key);
        {
            QMutexLocker locker(&cache().lock);
            cache().reading.remove(cacheKey);
            // A write or a delete while the read was under way has the last word.
            if (cache().changes == changes) {
                if (value)
                    cache().values.insert(cacheKey, *value);
                else
                    cache().absent.insert(cacheKey, QDeadlineTimer(absentRememberedMs));
            }
        }
        mine->set_value(value);
    };
    if (KeyringThread::instance().isCurrent())
        readAndCache();
    else
        KeyringThread::instance().post(std::move(readAndCache));
    return reading.get();
}

std::optional<std::optional<QString>> KeychainStore::cached(Key key) const
{
    const QString cacheKey = this->cacheKey(key);
    QMutexLocker locker(&cache().lock);
    const auto found = cache().values.constFind(cacheKey);
    if (found != cache().values.constEnd())
        return std::optional<std::optional<QString>>(std::in_place, *found);
    const auto absent = cache().absent.constFind(cacheKey);
    if (absent != cache().absent.constEnd() && !absent->hasExpired())
        return std::optional<std::optional<QString>>(std::in_place); // known to be absent
    return std::nullopt;
}

std::optional<QString> KeychainStore::readOnKeyringThread(Key key) const
{
    const QString cacheKey = this->cacheKey(key);
    quint64 changes = 0;
    {
        QMutexLocker locker(&cache().lock);
        const auto found = cache().values.constFind(cacheKey);
        if (found != cache().values.constEnd())
            return *found;
        const auto absent = cache().absent.constFind(cacheKey);
        if (absent != cache().absent.constEnd() && !absent->hasExpired())
            return std::nullopt;
        changes = cache().changes;
    }
    const std::optional<QString> value = readFromKeyring(key);
    QMutexLocker locker(&cache().lock);
    if (cache().changes == changes) {
        if (value)
            cache().values.insert(cacheKey, *value);
        else
            cache().absent.insert(cacheKey, QDeadlineTimer(absentRememberedMs));
    }
    return value;
}

QFuture<std::optional<QString>> KeychainStore::getAsync(Key key) const
{
    {
        QMutexLocker locker(&cache().lock);
        const auto found = cache().values.constFind(cacheKey(key));
        if (found != cache().values.constEnd())
            return QtFuture::makeReadyFuture(std::optional<QString>(*found));
        const auto absent = cache().absent.constFind(cacheKey(key));
        if (absent != cache().absent.constEnd() && !absent->hasExpired())
            return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    return queued([store = *this, key] { return store.readOnKeyringThread(key); });
}

QFuture<Expected<void, KeychainStore::KeychainError>> KeychainStore::setAsync(const QString &value, Key key) const
{
    return queued([store = *this, value, key] { return store.writeToKeyring(value, key); });
}

QFuture<void> KeychainStore::deleteKeyAsync(Key key) const
{
    return queued([store = *this, key] { store.deleteFromKeyring(key); });
}

std::optional<QString> KeychainStore::readFromKeychain(Key key) const
{
    return KeyringThread::instance().run([this, key] { return readFromKeyring(key); });
}

std::optional<QString> KeychainStore::readFromKeyring(Key key) const
{
    Expected<std::optional<QString>, KeychainError> found = lookupInKeyring(key);
    if (!found)
        return std::nullopt;
    return *found;
}

Expected<std::optional<QString>, KeychainStore::KeychainError> KeychainStore::lookupInKeyring(Key key) const
{
    // A value written in this process is found in the cache before any read.
    if (s_inProcessOnly.load())
        return std::optional<QString>();
    auto service = connectService();
    if (!service) {
        noteFailure(service.error());
        return unexpected(service.error());
    }
    const QString account = itemName(key);
    const TablePtr attrs = attributes(m_service, &account);
    GError *raw = nullptr;
    const ValuePtr value(secret_service_lookup_sync(service->get(), schema(), attrs.get(), nullptr, &raw));
    const ErrorPtr error(raw);
    if (error) {
        const KeychainError failure = toKeychainError(error.get());
        noteFailure(failure);
        return unexpected(failure);
    }
    noteSuccess();
    if (!value)
        return std::optional<QString>();
    gsize length = 0;
    const gchar *data = secret_value_get(value.get(), &length);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(data, qsizetype(length)));
    if (decoder.hasError())
        return unexpected(KeychainError::unexpectedStatus(0, QStringLiteral("鑰匙圈裡的資料不是文字")));
    return std::optional<QString>(std::move(text));
}

Expected<std::optional<QString>, KeychainStore::KeychainError> KeychainStore::lookup(Key key) const
{
    {
        QMutexLocker locker(&cache().lock);
        const auto found = cache().values.constFind(cacheKey(key));
        if (found != cache().values.constEnd())
            return std::optional<QString>(*found);
    }
    return KeyringThread::instance().run([this, key] { return lookupInKeyring(key); });
}

Expected<void, KeychainStore::KeychainError> KeychainStore::set(const QString &value, Key key) const
{
    return KeyringThread::instance().run([this, &value, key] { return writeToKeyring(value, key); });
}

void KeychainStore::setLater(const QString &value, Key key) const
{
    KeyringThread::instance().post([store = *this, value, key] { (void)store.writeToKeyring(value, key); });
}

Expected<void, KeychainStore::KeychainError> KeychainStore::writeToKeyring(const QString &value, Key key) const
{
    if (s_inProcessOnly.load()) {
        QMutexLocker locker(&cache().lock);
        ++cache().changes;
        cache().absent.remove(cacheKey(key));
        cache().values.insert(cacheKey(key), value);
        return {};
    }
    auto service = connectService();
    if (!service) {
        noteFailure(service.error());
        return unexpected(service.error());
    }
    const QByteArray bytes = value.toUtf8();
    const QString account = itemName(key);
    const QByteArray label = (QStringLiteral("Vorsk ") + account).toUtf8();
    const TablePtr attrs = attributes(m_service, &account);
    const ValuePtr secret(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));

    auto replaced = replaceExisting(service->get(), attrs.get(), secret.get(), label);
    if (!replaced) {
        noteFailure(replaced.error());
        return unexpected(replaced.error());
    }
    if (!*replaced) {
        GError *raw = nullptr;
        const bool stored = secret_service_store_sync(service->get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                      label.constData(), secret.get(), nullptr, &raw);
        const ErrorPtr error(raw);
        if (!stored) {
            const KeychainError failure = error ? toKeychainError(error.get()) : KeychainError{0, QString(), false};
            noteFailure(failure);
            return unexpected(failure);
        }
    }
    noteSuccess();
    QMutexLocker locker(&cache().lock);
    ++cache().changes;
    cache().absent.remove(cacheKey(key));
    cache().values.insert(cacheKey(key), value);
    return {};
}

void KeychainStore::deleteKey(Key key) const
{
    KeyringThread::instance().run([this, key] { deleteFromKeyring(key); });
}

void KeychainStore::deleteFromKeyring(Key key) const
{
    if (s_inProcessOnly.load()) {
        // Only the cache below holds anything.
    } else if (auto service = connectService()) {
        const QString account = itemName(key);
        const TablePtr attrs = attributes(m_service, &account);
        deleteMatching(service->get(), attrs.get());
    }
    QMutexLocker locker(&cache().lock);
    ++cache().changes;
    cache().absent.remove(cacheKey(key));
    cache().values.remove(cacheKey(key));
}

bool KeychainStore::hasCredentials() const
{
    const auto secret = get(Key::ChannelSecret);
    if (!secret || secret->isEmpty())
        return false;
    const auto token = get(Key::ChannelAccessToken);
    return token && !token->isEmpty();
}

int KeychainStore::migrateFromLegacyService() const
{
    return KeyringThread::instance().run([this] { return migrateOnKeyringThread(); });
}

int KeychainStore::migrateOnKeyringThread() const
{
    if (s_inProcessOnly.load())
        return 0;
    const KeychainStore legacy(AppPaths::legacyBundleIdentifier, m_prefix);
    int moved = 0;
    for (const Key key : allKeys()) {
        if (readFromKeychain(key))
            continue;
        const auto old = legacy.readFromKeychain(key);
        if (!old || old->isEmpty())
            continue;
        if (!set(*old, key))
            continue;
        legacy.deleteKey(key);
        ++moved;
    }
    return moved;
}

void KeychainStore::deleteAll(const QString &service)
{
    KeyringThread::instance().run([&service] { deleteAllOnKeyringThread(service); });
}

QFuture<void> KeychainStore::deleteAllAsync(const QString &service)
{
    return queued([service] { deleteAllOnKeyringThread(service); });
}

void KeychainStore::deleteAllOnKeyringThread(const QString &service)
{
    if (s_inProcessOnly.load()) {
        // Only the cache below holds anything.
    } else if (auto connected = connectService()) {
        const TablePtr attrs = attributes(service, nullptr);
        deleteMatching(connected->get(), attrs.get());
    }
    QMutexLocker locker(&cache().lock);
    ++cache().changes;
    cache().values.clear();
    cache().absent.clear();
}

Expected<void, KeychainStore::KeychainError> KeychainStore::checkAvailable()
{
    return KeyringThread::instance().run([] { return checkOnKeyringThread(); });
}

Expected<void, KeychainStore::KeychainError> KeychainStore::checkOnKeyringThread()
{
    if (s_inProcessOnly.load())
        return {};
    auto service = connectService();
    if (!service)
        return unexpected(service.error());
    // A connection made earlier may be cached by libsecret; ask the service
    // itself. Not by loading its collections: loaded collections stay on the
    // shared service object and reload their items whenever any client changes
    // the keyring, which libsecret gets wrong when changes come quickly (its
    // tasks complete twice).
    // A search that finds nothing is a round trip that leaves nothing behind.
    const TablePtr attrs = attributes(QStringLiteral("availability-check"), nullptr);
    GError *raw = nullptr;
    const ItemListPtr found(secret_service_search_sync(service->get(), schema(), attrs.get(), SECRET_SEARCH_NONE,
                                                       nullptr, &raw));
    const ErrorPtr error(raw);
    if (error)
        return unexpected(toKeychainError(error.get()));
    return {};
}

struct KeychainStore::Hold::State
{
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
};

KeychainStore::Hold::Hold() : m_state(std::make_shared<State>())
{
    KeyringThread::instance().post([state = m_state] {
        std::unique_lock locker(state->lock);
        state->holding = true;
        state->changed.notify_all();
        state->changed.wait_for(locker, std::chrono::minutes(1), [&] { return state->released; });
        state->holding = false;
    });
    std::unique_lock locker(m_state->lock);
    m_state->changed.wait(locker, [&] { return m_state->holding; });
}

KeychainStore::Hold::~Hold()
{
    release();
}

bool KeychainStore::Hold::isHolding() const
{
    std::lock_guard locker(m_state->lock);
    return m_state->holding;
}

bool KeychainStore::Hold::callWaiting() const
{
    return isHolding() && KeyringThread::instance().queued() > 0;
}

void KeychainStore::Hold::release()
{
    std::lock_guard locker(m_state->lock);
    m_state->released = true;
    m_state->changed.notify_all();
}

void KeychainStore::keepInProcessOnly()
{
    s_inProcessOnly.store(true);
}

bool KeychainStore::isInProcessOnly()
{
    return s_inProcessOnly.load();
}

} // namespace Ostrel
