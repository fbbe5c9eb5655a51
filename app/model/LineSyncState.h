#pragma once

// Where an account's webhook registration at LINE stands, as the pages show it.

#include <QString>
#include <QUrl>

namespace OstrelApp {

class LineSyncState final
{
public:
    enum class Kind {
        Synced,        // the address is registered at LINE
        Failed,        // the last registration attempt failed
        NotConfigured, // the channel secret or access token is missing
        Idle,          // credentials present, waiting for a public address
        Syncing,       // a registration is under way
    };

    // Not configured.
    LineSyncState() = default;

    static LineSyncState synced(QUrl url, bool webhookActive);
    static LineSyncState failed(QString message);
    // Failed because LINE's own signed test request did not verify with the
    // stored channel secret: the secret is not this channel's.
    static LineSyncState secretRejected(QString message);
    static LineSyncState notConfigured() { return LineSyncState(Kind::NotConfigured); }
    static LineSyncState idle() { return LineSyncState(Kind::Idle); }
    static LineSyncState syncing() { return LineSyncState(Kind::Syncing); }

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // The registered address (synced only).
    const QUrl &url() const { return m_url; }
    // Whether the registration found LINE's "Use webhook" switch on (synced only).
    bool webhookActive() const { return m_webhookActive; }
    // The failure text (failed only).
    const QString &message() const { return m_message; }
    // LINE's test request was refused for its signature (failed only).
    bool isSecretRejected() const { return m_secretRejected; }

    QString label() const;

    // Same case and equal payloads.
    friend bool operator==(const LineSyncState &, const LineSyncState &) = default;

private:
    explicit LineSyncState(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::NotConfigured;
    QUrl m_url;
    bool m_webhookActive = false;
    bool m_secretRejected = false;
    QString m_message;
};

} // namespace OstrelApp
