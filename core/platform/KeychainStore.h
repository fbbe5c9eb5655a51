#pragma once

// The secrets of one LINE account (channel secret, channel access token, image-host
// credential) in the user's keyring, reached through the Secret Service (gnome-keyring,
// KWallet, KeePassXC, ...). Secrets live only there: when no Secret Service answers,
// writing fails with an error that says so, and nothing is ever kept in a plain file.
//
// Each secret is one item of the default collection with the attributes
//   service = the store's service (AppPaths::bundleIdentifier)
//   account = the key's name, or "<prefix>.<key name>" for an account with a prefix
// and the label "Vorsk <item name>".
//
// The webhook path asks for the channel secret on every request and the API client
// for the token on every call, so what was read or written is kept in one
// process-wide cache (key "<service>/<item name>"). A secret found absent (or a
// keyring that could not be read) is remembered for a few seconds, and readers of
// one secret at the same time share one keyring call. A value another process
// writes after we cached it is seen at the next launch.
//
// Every keyring call of the process runs on one thread of its own, one after the
// other (libsecret's synchronous calls are not safe from several threads at once).
// get, set and deleteKey are synchronous for their caller, who waits for that
// thread, and may come from any thread; the webhook server's thread and the GUI
// thread should only read what is cached. They never spin a Qt event loop:
// libsecret runs each call on a private GLib context of its own. On a locked
// keyring the desktop may ask the user to unlock it, and the call waits for that
// answer. The GUI thread's flows use the ...Async forms instead and co_await
// them, so the window stays live while the keyring answers.

#include "core/util/EnumStrings.h"
#include "core/util/Expected.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace Ostrel {

class KeychainStore
{
public:
    // The three secrets, in the order of allKeys(); the string value is the item name.
    enum class Key { ChannelSecret, ChannelAccessToken, MediaCredential };

    // A refusal of the keyring. `status` is the Secret Service's error code (the
    // GLib error code of the failed call), `systemMessage` the keyring's own text.
    struct KeychainError
    {
        qint32 status = 0;
        QString systemMessage;
        // No Secret Service could be reached (no session bus, or nothing owns the
        // Secret Service name): the user has to start the desktop's keyring.
        bool serviceUnavailable = false;

        // "Keychain 錯誤 (<status>)：<text>".
        QString description() const;
        QString message() const { return description(); }

        static KeychainError unexpectedStatus(qint32 status, const QString &systemMessage);

        friend bool operator==(const KeychainError &, const KeychainError &) = default;
    };

    KeychainStore(QString service, QString prefix);

    QString service() const { return m_service; }
    QString prefix() const { return m_prefix; }

    // The item name of a key: the key's string value, behind "<prefix>." when the
    // prefix is not empty.
    QString itemName(Key key) const;

    // The secret, from the cache or else from the keyring (then cached). Absent when
    // there is no item, its data are not UTF-8 text, or the keyring cannot be read.
    std::optional<QString> get(Key key) const;

    // The secret as get() reads it, but telling "no item" (an empty inner answer)
    // from a keyring that could not be read or data that are not text (the
    // error). A value in the cache answers at once; an absent answer is always
    // asked of the keyring again. Blocking, like get(): for work off the GUI thread
    // that must not take a failure for a missing secret (a backup's credentials).
    Expected<std::optional<QString>, KeychainError> lookup(Key key) const;
    // What the process's cache knows of the secret, never waiting for the
    // keyring thread: the value; an empty inner answer when the secret was
    // found absent a few seconds ago or less; nothing when only the keyring can
    // tell (never read, or its absent answer has expired). Any thread; for the
    // webhook server's network thread, which must not wait.
    std::optional<std::optional<QString>> cached(Key key) const;

    // Stores the value in the key's item, replacing an existing item in place, then
    // caches it. On failure the keyring keeps what it held and so does the cache.
    Expected<void, KeychainError> set(const QString &value, Key key) const;

    // The same write queued on the keyring thread without waiting for it; its
    // outcome is only logged.
    void setLater(const QString &value, Key key) const;

    // Deletes the key's item (the keyring's answer is ignored) and its cache entry.
    void deleteKey(Key key) const;

    // get, set and deleteKey without waiting: the call is queued on the keyring
    // thread and the future finishes when it is done. A coroutine that awaits the
    // future (co_await) resumes on its own thread, through that thread's event
    // loop. A cached secret gives a future that has already finished.
    QFuture<std::optional<QString>> getAsync(Key key) const;
    QFuture<Expected<void, KeychainError>> setAsync(const QString &value, Key key) const;
    QFuture<void> deleteKeyAsync(Key key) const;

    // A non-empty channel secret and a non-empty channel access token.
    bool hasCredentials() const;

    // Moves this account's secrets from the older installation's service
    // (AppPaths::legacyBundleIdentifier) into this store's service; the number moved.
    int migrateFromLegacyService() const;

    // Deletes every item of the service and empties the whole cache, every service.
    static void deleteAll(const QString &service);
    // The same without waiting, like the ...Async forms above.
    static QFuture<void> deleteAllAsync(const QString &service);

    // Whether a Secret Service answers at all; the error to show the user when not.
    static Expected<void, KeychainError> checkAvailable();

    // The keys in their fixed order: secret, token, media credential.
    static std::array<Key, 3> allKeys();

    // From now on no call of this process reaches the keyring: what is written
    // lives in the process's cache alone and ends with it, what was never written
    // is absent, and the keyring counts as available. Screenshot mode calls it
    // before anything else, so a run on demonstration data can neither read nor
    // change the user's secrets, nor make the desktop ask to unlock the keyring.
    static void keepInProcessOnly();
    static bool isInProcessOnly();

    // Holds the keyring thread between two calls, the way a call that waits for
    // the desktop's unlock prompt holds it, until release() or destruction; the
    // calls queued meanwhile wait behind it. Lets a test show that a flow goes on
    // while its keyring call is pending.
    class Hold
    {
    public:
        // Returns once the thread is held, that is once every call queued before
        // it has been made.
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

        // Whether the thread is still held (a hold lets go by itself after a
        // minute, so that a caller that wrongly waits for its call does not hang
        // for ever).
        bool isHolding() const;
        // Whether a call has been queued behind the hold.
        bool callWaiting() const;
        void release();

    private:
        struct State;
        std::shared_ptr<State> m_state;
    };

private:
    // Read once it is this read's turn on the keyring thread: from the cache when
    // a call queued before it has filled it, else from the keyring (then cached).
    std::optional<QString> readOnKeyringThread(Key key) const;
    // Straight from the keyring, past the cache.
    std::optional<QString> readFromKeychain(Key key) const;
    // These run on the keyring thread only.
    std::optional<QString> readFromKeyring(Key key) const;
    Expected<std::optional<QString>, KeychainError> lookupInKeyring(Key key) const;
    Expected<void, KeychainError> writeToKeyring(const QString &value, Key key) const;
    void deleteFromKeyring(Key key) const;
    int migrateOnKeyringThread() const;
    static void deleteAllOnKeyringThread(const QString &service);
    static Expected<void, KeychainError> checkOnKeyringThread();
    QString cacheKey(Key key) const { return m_service + u'/' + itemName(key); }

    QString m_service;
    QString m_prefix;
};

template<>
struct EnumStrings<KeychainStore::Key>
{
    static constexpr std::array table{
        EnumString{KeychainStore::Key::ChannelSecret, u"channelSecret"},
        EnumString{KeychainStore::Key::ChannelAccessToken, u"channelAccessToken"},
        EnumString{KeychainStore::Key::MediaCredential, u"mediaCredential"},
    };
};

inline std::array<KeychainStore::Key, 3> KeychainStore::allKeys()
{
    return enumValues<Key>();
}

} // namespace Ostrel
