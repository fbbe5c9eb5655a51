#pragma once

// The outcome of LINE's webhook test. Decoded strictly: "success" is required.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel {

struct LineWebhookTestResult
{
    bool success = false;
    std::optional<QString> timestamp{}; // held as text, never parsed
    std::optional<qint64> statusCode{};
    std::optional<QString> reason{};
    std::optional<QString> detail{};

    QJsonObject toJson() const;
    static std::optional<LineWebhookTestResult> fromJson(const QJsonValue &value);

    friend bool operator==(const LineWebhookTestResult &, const LineWebhookTestResult &) = default;
};

} // namespace Ostrel
