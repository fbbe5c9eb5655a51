/*
 * Fixes the JSON form and the accepted ranges of the global settings record, without a file or a
 * store. The defaults are compared key by key, and a changed record must survive a round trip.
 * fromJson() is strict: one bad value makes it refuse the whole record. keepAwakeActive() is
 * tested apart from that and gets the current time as an argument, so its results don't depend on
 * the clock.
 */
#include "core/settings/GlobalSettings.h"

#include "core/util/Instant.h"

#include "core/settings/StrictDecodingChecks.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

TEST(GlobalSettings, DefaultsEncodeWithoutTheAbsentTimes)
{
    const QJsonObject json = GlobalSettings().toJson();
    const struct
    {
        const char *key;
        QJsonValue value;
    } expected[] = {
        {"autoCheckUpdates", true},
        {"charactersPerToken", 1},
        {"chatModel", QString()},
        {"cloudflaredPath", QString()},
        {"embeddingModel", QString()},
        {"healthCheckIntervalSeconds", 60},
        {"imageHostingURL", QString()},
        {"inferenceTimeoutSeconds", 15},
        {"keepAwake", true},
        {"keepDisplayAwake", false},
        {"lastSeenVersion", QString()},
        {"metricsPort", 8788},
        {"modelServerURL", QStringLiteral("http://127.0.0.1:8080/v1")},
        {"notifiedUpdateVersion", QString()},
        {"port", 8787},
        {"replyDeadlineSeconds", 25},
        {"selectedAccountId", QString()},
        {"setupCompleted", false},
        {"updateManifestURL", QStringLiteral("https://www.quarmel.com/tools/vorsk/version.json")},
    };
    // Together with the loop this makes the table complete: each listed key has its value, and the
    // equal count leaves no room for another key.
    EXPECT_EQ(json.size(), qsizetype(std::size(expected)));
    // A missing key gives an undefined value, which equals none of the expected ones.
    for (const auto &e : expected)
        EXPECT_EQ(json.value(QString::fromLatin1(e.key)), e.value) << e.key;
    // A time that isn't set is left out altogether, not written as null, and the decoder must
    // accept its absence.
    EXPECT_FALSE(json.contains(u"keepAwakeUntil"));
    EXPECT_FALSE(json.contains(u"installedAt"));
    EXPECT_EQ(GlobalSettings::fromJson(json), GlobalSettings());
}

// The end is exclusive: one second before it the setting is active, at that very moment it no
// longer is. keepAwake false wins over an end that is still ahead.
TEST(GlobalSettings, KeepAwakeActive)
{
    const QDateTime now = Instant::fromReferenceSeconds(790000000);
    const struct
    {
        const char *name;
        bool keepAwake;
        std::optional<QDateTime> until;
        bool active;
    } cases[] = {
        {"off without end", false, std::nullopt, false},
        {"off with a later end", false, now.addSecs(3600), false},
        {"on without end", true, std::nullopt, true},
        {"on, ends a second later", true, now.addSecs(1), true},
        {"on, ends now", true, now, false},
        {"on, ended", true, now.addSecs(-1), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GlobalSettings settings;
        settings.keepAwake = c.keepAwake;
        settings.keepAwakeUntil = c.until;
        EXPECT_EQ(settings.keepAwakeActive(now), c.active);
    }
}

TEST(GlobalSettings, RoundTripKeepsEveryNumberInRangeAndDecodesStrictly)
{
    GlobalSettings settings;
    // Several values sit on the edge of their range: ports 1 and 65535, a timeout of 0, and
    // 2147483 seconds, where the range test below refuses 2147484.
    settings.port = 1;
    settings.metricsPort = 65535;
    settings.replyDeadlineSeconds = 2.5;
    settings.inferenceTimeoutSeconds = 0;
    settings.healthCheckIntervalSeconds = 2147483;
    settings.charactersPerToken = 1.6;
    // An eighth of a second is exactly 125 milliseconds, so QDateTime can hold it and the
    // comparison after the round trip can be exact.
    settings.keepAwakeUntil = Instant::fromReferenceSeconds(790000000.125);
    settings.installedAt = Instant::fromReferenceSeconds(780000000);
    settings.modelServerURL = QStringLiteral("http://127.0.0.1:11434/v1");
    settings.chatModel = QStringLiteral("qwen2.5:7b");
    const QJsonObject json = settings.toJson();
    EXPECT_EQ(GlobalSettings::fromJson(json), settings);

    // The last argument names the two keys that may be absent. Both are set above, so they do
    // appear in this JSON.
    StrictDecodingChecks::expectStrictEverywhere(
        json, [](const QJsonObject &o) { return GlobalSettings::fromJson(o).has_value(); },
        {QStringLiteral("keepAwakeUntil"), QStringLiteral("installedAt")});

    // A port must be a whole JSON number: 8787.5 is not rounded and the text "8787" is not parsed.
    QJsonObject fractionalPort = json;
    fractionalPort.insert(QStringLiteral("port"), 8787.5);
    EXPECT_FALSE(GlobalSettings::fromJson(fractionalPort));
    QJsonObject textPort = json;
    textPort.insert(QStringLiteral("port"), QStringLiteral("8787"));
    EXPECT_FALSE(GlobalSettings::fromJson(textPort));
}

// The fuzzed values that once loaded: a port that the listener narrowed to
// another one, seconds and instants whose conversion overflowed. Each fails
// the strict reader, so the tolerant reading gives that field its default.
TEST(GlobalSettings, NumbersOutsideTheirRangeDoNotDecode)
{
    // Ports run from 1 to 65535. The seconds refuse anything negative as well as huge values,
    // while 0 is fine for inferenceTimeoutSeconds, as the round trip shows.
    const struct
    {
        const char *key;
        QJsonValue value;
    } cases[] = {
        {"port", 70000},
        {"port", 65536},
        {"port", 0},
        {"port", -1},
        {"metricsPort", 65536},
        {"metricsPort", 0},
        {"healthCheckIntervalSeconds", 1e300},
        {"healthCheckIntervalSeconds", -1},
        {"healthCheckIntervalSeconds", 2147484},
        {"replyDeadlineSeconds", 1e300},
        {"replyDeadlineSeconds", -0.5},
        {"inferenceTimeoutSeconds", 1e300},
        {"inferenceTimeoutSeconds", -3},
        {"charactersPerToken", 1e300},
        {"charactersPerToken", -1},
        {"keepAwakeUntil", 9223371500000000.0},
        {"keepAwakeUntil", 1e300},
        {"installedAt", 9223371500000000.0},
        {"installedAt", -1e300},
    };
    for (const auto &c : cases) {
        // Every row starts from new defaults, which decode on their own, so a refusal can only
        // come from the one value put in.
        QJsonObject json = GlobalSettings().toJson();
        json.insert(QString::fromLatin1(c.key), c.value);
        // The value is printed too, because several rows share a key.
        EXPECT_FALSE(GlobalSettings::fromJson(json)) << c.key << ' ' << c.value.toDouble();
    }
}

} // namespace
