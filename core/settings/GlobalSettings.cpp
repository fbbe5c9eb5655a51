#include "core/settings/GlobalSettings.h"

#include "core/util/Json.h"

namespace Ostrel {

bool GlobalSettings::keepAwakeActive(const QDateTime &now) const
{
    return keepAwake && (!keepAwakeUntil || *keepAwakeUntil > now);
}

QJsonObject GlobalSettings::toJson() const
{
    QJsonObject object{
        {QStringLiteral("port"), port},
        {QStringLiteral("metricsPort"), metricsPort},
        {QStringLiteral("replyDeadlineSeconds"), replyDeadlineSeconds},
        {QStringLiteral("inferenceTimeoutSeconds"), inferenceTimeoutSeconds},
        {QStringLiteral("healthCheckIntervalSeconds"), healthCheckIntervalSeconds},
        {QStringLiteral("cloudflaredPath"), cloudflaredPath},
        {QStringLiteral("setupCompleted"), setupCompleted},
        {QStringLiteral("charactersPerToken"), charactersPerToken},
        {QStringLiteral("keepAwake"), keepAwake},
        {QStringLiteral("keepDisplayAwake"), keepDisplayAwake},
        {QStringLiteral("selectedAccountId"), selectedAccountId},
        {QStringLiteral("lastSeenVersion"), lastSeenVersion},
        {QStringLiteral("autoCheckUpdates"), autoCheckUpdates},
        {QStringLiteral("notifiedUpdateVersion"), notifiedUpdateVersion},
        {QStringLiteral("modelServerURL"), modelServerURL},
        {QStringLiteral("chatModel"), chatModel},
        {QStringLiteral("embeddingModel"), embeddingModel},
        {QStringLiteral("imageHostingURL"), imageHostingURL},
    };
    Json::insertOptional(object, QStringLiteral("keepAwakeUntil"), keepAwakeUntil);
    Json::insertOptional(object, QStringLiteral("installedAt"), installedAt);
    return object;
}

std::optional<GlobalSettings> GlobalSettings::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    GlobalSettings settings;
    settings.port = r.integer(u"port");
    settings.metricsPort = r.integer(u"metricsPort");
    settings.replyDeadlineSeconds = r.number(u"replyDeadlineSeconds");
    settings.inferenceTimeoutSeconds = r.number(u"inferenceTimeoutSeconds");
    settings.healthCheckIntervalSeconds = r.number(u"healthCheckIntervalSeconds");
    settings.cloudflaredPath = r.string(u"cloudflaredPath");
    settings.setupCompleted = r.boolean(u"setupCompleted");
    settings.charactersPerToken = r.number(u"charactersPerToken");
    settings.keepAwake = r.boolean(u"keepAwake");
    settings.keepAwakeUntil = r.optInstant(u"keepAwakeUntil");
    settings.keepDisplayAwake = r.boolean(u"keepDisplayAwake");
    settings.selectedAccountId = r.string(u"selectedAccountId");
    settings.installedAt = r.optInstant(u"installedAt");
    settings.lastSeenVersion = r.string(u"lastSeenVersion");
    settings.autoCheckUpdates = r.boolean(u"autoCheckUpdates");
    settings.notifiedUpdateVersion = r.string(u"notifiedUpdateVersion");
    settings.modelServerURL = r.string(u"modelServerURL");
    settings.chatModel = r.string(u"chatModel");
    settings.embeddingModel = r.string(u"embeddingModel");
    settings.imageHostingURL = r.string(u"imageHostingURL");
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel
