#pragma once

// A channel secret typed anew while another one is stored and in force. It is
// not stored until LINE confirms it: the webhook server accepts requests that
// it verifies besides those of the stored secret, and marks it verified at the
// first one (LINE signs with the channel's real secret, so that request is
// LINE's word). Then the model stores it in place of the old one. Shared by the
// route table (the server's threads) and the model (the GUI thread); every
// member takes the one lock, and nothing slow happens under it.

#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

namespace OstrelApp {

class PendingSecret final
{
    Q_DISABLE_COPY_MOVE(PendingSecret)

public:
    PendingSecret() = default;

    // A new candidate (not yet verified), or none.
    void set(std::optional<QString> secret)
    {
        QMutexLocker locker(&m_lock);
        m_value = std::move(secret);
        m_verified = false;
    }
    // Forgets the candidate if it is still `secret`.
    void clearIf(const QString &secret)
    {
        QMutexLocker locker(&m_lock);
        if (m_value == secret) {
            m_value.reset();
            m_verified = false;
        }
    }
    std::optional<QString> value() const
    {
        QMutexLocker locker(&m_lock);
        return m_value;
    }
    // Whether a request that LINE signed verified with `secret` (the candidate still).
    bool verified(const QString &secret) const
    {
        QMutexLocker locker(&m_lock);
        return m_value == secret && m_verified;
    }

    // The server's word: a request verified with the candidate. The listener
    // runs on the server's thread, under the lock, and must only post.
    void markVerified()
    {
        QMutexLocker locker(&m_lock);
        if (!m_value)
            return;
        m_verified = true;
        if (m_onVerified)
            m_onVerified();
    }
    // Set (and cleared, before its receiver goes) by the model.
    void setOnVerified(std::function<void()> listener)
    {
        QMutexLocker locker(&m_lock);
        m_onVerified = std::move(listener);
    }

private:
    mutable QMutex m_lock;
    std::optional<QString> m_value;
    bool m_verified = false;
    std::function<void()> m_onVerified;
};

} // namespace OstrelApp
