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
        {QStringLiteral("updateManifestURL"), updateManifestURL},
        {QStringLiteral("modelServerURL"), modelServerURL},
        {QStringLiteral("chatModel"), chatModel},
        {QStringLiteral("embeddingModel"), embeddingModel},
        {QStringLiteral("imageHostingURL"), imageHostingURL},
    };
    Json::insertOptional(object, QStringLiteral("keepAwakeUntil"), keepAwakeUntil);
    Json::insertOptional(object, QStringLiteral("installedAt"), installedAt);
    return object;
}

namespace {

// The longest wait a timer takes is INT_MAX milliseconds; a time limit or an
// interval beyond it cannot be waited for, and 1e300 has no conversion at all.
constexpr double longestWaitSeconds = 2147483.0;
// A token of the model is a few characters; the ratio multiplies the token
// budgets into character counts, which must stay well inside an int.
constexpr double mostCharactersPerToken = 100.0;

} // namespace

std::optional<GlobalSettings> GlobalSettings::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    GlobalSettings settings;
    // Checked here, where the numbers come in: a port outside 1–65535 would be
    // narrowed to another port on its way to the listener.
    settings.port = r.integer(u"port", 1, 65535);
    settings.metricsPort = r.integer(u"metricsPort", 1, 65535);
    settings.replyDeadlineSeconds = r.number(u"replyDeadlineSeconds", 0, longestWaitSeconds);
    settings.inferenceTimeoutSeconds = r.number(u"inferenceTimeoutSeconds", 0, longestWaitSeconds);
    settings.healthCheckIntervalSeconds = r.number(u"healthCheckIntervalSeconds", 0, longestWaitSeconds);
    settings.cloudflaredPath = r.string(u"cloudflaredPath");
    settings.setupCompleted = r.boolean(u"setupCompleted");
    settings.charactersPerToken = r.number(u"charactersPerToken", 0, mostCharactersPerToken);
    settings.keepAwake = r.boolean(u"keepAwake");
    settings.keepAwakeUntil = r.optInstant(u"keepAwakeUntil");
    settings.keepDisplayAwake = r.boolean(u"keepDisplayAwake");
    settings.selectedAccountId = r.string(u"selectedAccountId");
    settings.installedAt = r.optInstant(u"installedAt");
    settings.lastSeenVersion = r.string(u"lastSeenVersion");
    settings.autoCheckUpdates = r.boolean(u"autoCheckUpdates");
    settings.notifiedUpdateVersion = r.string(u"notifiedUpdateVersion");
    settings.updateManifestURL = r.string(u"updateManifestURL");
    settings.modelServerURL = r.string(u"modelServerURL");
    settings.chatModel = r.string(u"chatModel");
    settings.embeddingModel = r.string(u"embeddingModel");
    settings.imageHostingURL = r.string(u"imageHostingURL");
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel
