#pragma once

// The client of the image-hosting service that gives the shop's pictures (the
// images of content-deck cards, for example) the public HTTPS addresses LINE
// needs. Every request is a POST to one endpoint with the operation in the query
// ("a=upload"), authenticated after registration by the image space's credential.
//
// The endpoint is the global setting "imageHostingURL"; there is no built-in
// default, and without a usable endpoint every operation reports the image space
// as unavailable without sending anything. The credential travels only in the
// "Authorization" header, never in the address, a body or a message, and only to
// an HTTPS endpoint (or one on this machine, for tests and local services).

#include "core/util/Expected.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class QNetworkAccessManager;

namespace Ostrel {

struct MediaError
{
    QString code{};    // the service's code, "http_<status>", "network", "bad_response" or "unavailable"
    QString message{}; // user-facing

    QString errorDescription() const { return message; }

    friend bool operator==(const MediaError &, const MediaError &) = default;
};

class MediaClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaClient)

public:
    struct Registered
    {
        QString storeId;
        QString credential;
        qint64 quotaBytes = 0;
        friend bool operator==(const Registered &, const Registered &) = default;
    };

    struct Uploaded
    {
        QString url;
        QString key;
        qint64 bytes = 0;
        qint64 width = 0;
        qint64 height = 0;
        friend bool operator==(const Uploaded &, const Uploaded &) = default;
    };

    struct Usage
    {
        qint64 usedBytes = 0;
        qint64 quotaBytes = 0;
        qint64 count = 0;
        QString status;
        friend bool operator==(const Usage &, const Usage &) = default;
    };

    struct Item
    {
        QString url;
        QString key;
        qint64 bytes = 0;
        friend bool operator==(const Item &, const Item &) = default;
    };

    static constexpr int requestTimeoutSeconds = 20;
    static constexpr int uploadTimeoutSeconds = 60;

    // `endpoint` is the configured address of the service (may be empty).
    explicit MediaClient(const QString &endpoint, QObject *parent = nullptr);
    ~MediaClient() override;

    // False without a usable endpoint: the image space is unavailable.
    bool isAvailable() const { return !m_unavailable.has_value(); }
    const QUrl &endpoint() const { return m_endpoint; }

    // "register" and "delete" at the service.
    QCoro::Task<Expected<Registered, MediaError>> registerStore(QString storeName, QString lineBasicId);
    QCoro::Task<Expected<Uploaded, MediaError>> upload(QByteArray data, std::optional<QByteArray> contentType, QString credential);
    QCoro::Task<Expected<Usage, MediaError>> usage(QString credential);
    QCoro::Task<Expected<QList<Item>, MediaError>> list(QString credential);
    QCoro::Task<Expected<void, MediaError>> deleteItem(QString key, QString credential);

    // "Vorsk/" and the application's version ("dev" when it has none).
    static QByteArray userAgent();

private:
    struct Call
    {
        QString action;
        std::optional<QJsonObject> json{};
        std::optional<QByteArray> body{};
        std::optional<QByteArray> contentType{};
        std::optional<QString> bearer{};
        int timeoutSeconds = requestTimeoutSeconds;
    };

    // Callers pass a named, moved Call (see LineClient::send).
    QCoro::Task<Expected<QJsonObject, MediaError>> call(Call call);

    QUrl m_endpoint;
    std::optional<MediaError> m_unavailable;
    QNetworkAccessManager *m_network;
};

} // namespace Ostrel
