#pragma once

// The route table between the webhook server, which looks accounts up on its own
// threads, and the accounts' processors, which the GUI thread registers. For every
// account whose service runs it holds the account's keychain store (not the
// secret: the secret is asked for on every request, so a saved or removed secret
// applies to the next request without touching the table), the function that
// hands a decoded body to the account's processor, and the forwarding hook; and
// the account that the path "webhook" without an account serves.
//
// Every read and write of the table holds one lock, and nothing slow happens
// under it: a look-up copies the entry, and the target it gives reads the secret
// later: from the keychain cache at once when the cache knows it, else on the
// server's worker thread, because a keyring read can wait for the keyring and
// the look-up runs on the server's network thread.

#include "app/model/PendingSecret.h"

#include "core/platform/KeychainStore.h"
#include "core/server/ForwardReceipt.h"
#include "core/server/WebhookTarget.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace OstrelApp {

class WebhookRoutes final
{
    Q_DISABLE_COPY_MOVE(WebhookRoutes)

public:
    // Every request gets a forward receipt of its own, which the forwarding hook
    // marks and the processor reads with the body's events: so the processor
    // knows whether another of the shop's services received this very webhook.
    using Handler = std::function<QCoro::Task<void>(Ostrel::LineWebhookBody body,
                                                    std::shared_ptr<const Ostrel::ForwardReceipt> forward)>;
    using ForwardHook = std::function<void(const QByteArray &body, const std::optional<QString> &signature,
                                           std::shared_ptr<Ostrel::ForwardReceipt> receipt)>;

    // Writes the body to the account's journal and returns once it is on disk;
    // false when it was not taken.
    using Intake = std::function<bool(const Ostrel::LineWebhookBody &body,
                                      std::shared_ptr<const Ostrel::ForwardReceipt> forward)>;
    // The same without holding up the caller: `done(true)` once the body is on
    // disk, `done(false)` when it was not taken; exactly once, on any thread.
    using AsyncIntake = std::function<void(const Ostrel::LineWebhookBody &body,
                                           std::shared_ptr<const Ostrel::ForwardReceipt> forward,
                                           Ostrel::WebhookTarget::IntakeDone done)>;

    struct Entry
    {
        Ostrel::KeychainStore keychain;
        // Queues the body at the account's processor and returns once it is queued.
        Handler handle;
        ForwardHook forward; // empty when the account forwards nowhere
        // When set, used instead of `handle`: the server answers LINE only after it.
        Intake intake{};
        // When set, the server may use it instead of `intake`.
        AsyncIntake intakeThen{};
    };

    WebhookRoutes() = default;

    // The target of a request: the given account, or the default account when the
    // path named none. None for an unknown account; a named account without an
    // entry gets none even when a default exists. Any thread.
    std::optional<Ostrel::WebhookTarget> target(const std::optional<QString> &accountId) const;

    void setEntry(const QString &accountId, Entry entry);
    void remove(const QString &accountId);
    // Empties the table; the default account stays.
    void clear();
    void setDefaultId(std::optional<QString> accountId);

    std::optional<QString> defaultId() const;
    bool contains(const QString &accountId) const;
    qsizetype size() const;

    // The account's channel secret waiting for LINE's word, made on first use.
    // It outlives the account's entry (a stop and a start of the service keep
    // it); the targets of the account's requests try it after the stored one.
    std::shared_ptr<PendingSecret> pendingSecret(const QString &accountId);
    // Silences every pending secret's listener (before their receiver goes).
    void endPendingListeners();

private:
    mutable QMutex m_lock;
    QHash<QString, Entry> m_table;
    QHash<QString, std::shared_ptr<PendingSecret>> m_pending;
    std::optional<QString> m_defaultId;
};

} // namespace OstrelApp
