#include "app/model/WebhookRoutes.h"

namespace OstrelApp {

using namespace Ostrel;

std::optional<WebhookTarget> WebhookRoutes::target(const std::optional<QString> &accountId) const
{
    std::optional<Entry> entry;
    std::shared_ptr<PendingSecret> pending;
    {
        QMutexLocker locker(&m_lock);
        const std::optional<QString> key = accountId ? accountId : m_defaultId;
        if (!key)
            return std::nullopt;
        const auto it = m_table.constFind(*key);
        if (it == m_table.constEnd())
            return std::nullopt;
        entry = *it;
        pending = m_pending.value(*key);
    }
    // Read by the server once the body is in, off its network thread.
    WebhookTarget target;
    target.secret = [keychain = entry->keychain] { return keychain.get(KeychainStore::Key::ChannelSecret); };
    // What the cache knows, on any thread, without a turn on the keyring thread.
    target.cachedSecret = [keychain = entry->keychain] { return keychain.cached(KeychainStore::Key::ChannelSecret); };
    if (pending) {
        target.pendingSecret = [pending] { return pending->value(); };
        target.pendingVerified = [pending] { pending->markVerified(); };
    }
    // Only a forwarded body has a receipt; the processor then knows it was not forwarded.
    std::shared_ptr<ForwardReceipt> receipt;
    if (entry->forward) {
        receipt = std::make_shared<ForwardReceipt>();
        target.forward = [forward = std::move(entry->forward), receipt](const QByteArray &body,
                                                                      const std::optional<QString> &signature) {
            forward(body, signature, receipt);
        };
    }
    if (entry->intake) {
        target.intake = [intake = std::move(entry->intake), receipt](const LineWebhookBody &body) {
            return intake(body, receipt);
        };
    }
    if (entry->intakeThen) {
        target.intakeThen = [intakeThen = std::move(entry->intakeThen), receipt](const LineWebhookBody &body,
                                                                                 WebhookTarget::IntakeDone done) {
            intakeThen(body, receipt, std::move(done));
        };
    }
    if (entry->handle) {
        target.handle = [handle = std::move(entry->handle), receipt](LineWebhookBody body) {
            return handle(std::move(body), receipt);
        };
    }
    return target;
}

void WebhookRoutes::setEntry(const QString &accountId, Entry entry)
{
    QMutexLocker locker(&m_lock);
    m_table.insert(accountId, std::move(entry));
}

void WebhookRoutes::remove(const QString &accountId)
{
    QMutexLocker locker(&m_lock);
    m_table.remove(accountId);
}

void WebhookRoutes::clear()
{
    QMutexLocker locker(&m_lock);
    m_table.clear();
}

void WebhookRoutes::setDefaultId(std::optional<QString> accountId)
{
    QMutexLocker locker(&m_lock);
    m_defaultId = std::move(accountId);
}

std::optional<QString> WebhookRoutes::defaultId() const
{
    QMutexLocker locker(&m_lock);
    return m_defaultId;
}

bool WebhookRoutes::contains(const QString &accountId) const
{
    QMutexLocker locker(&m_lock);
    return m_table.contains(accountId);
}

qsizetype WebhookRoutes::size() const
{
    QMutexLocker locker(&m_lock);
    return m_table.size();
}

std::shared_ptr<PendingSecret> WebhookRoutes::pendingSecret(const QString &accountId)
{
    QMutexLocker locker(&m_lock);
    std::shared_ptr<PendingSecret> &pending = m_pending[accountId];
    if (!pending)
        pending = std::make_shared<PendingSecret>();
    return pending;
}

void WebhookRoutes::endPendingListeners()
{
    QMutexLocker locker(&m_lock);
    for (const std::shared_ptr<PendingSecret> &pending : std::as_const(m_pending))
        pending->setOnVerified({});
}

} // namespace OstrelApp
