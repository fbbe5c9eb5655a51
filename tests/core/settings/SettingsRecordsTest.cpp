// The small records of the account settings: digest, alerts, image space and the
// broadcast reserve.

#include "core/settings/AlertSettings.h"
#include "core/settings/BroadcastSettings.h"
#include "core/settings/DigestSettings.h"
#include "core/settings/MediaSettings.h"
#include "core/util/Instant.h"

#include "core/settings/StrictDecodingChecks.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// Reduces fromJson to the yes-or-no predicate expectStrictEverywhere takes; the decoded record is
// dropped and only whether the optional holds one counts.
template<class T>
bool decodes(const QJsonObject &object)
{
    return T::fromJson(object).has_value();
}

// Keys are read as Latin-1, so they must stay plain ASCII here. A key given twice would keep its
// last value, because insert replaces.
QJsonObject object(std::initializer_list<std::pair<const char *, QJsonValue>> members)
{
    QJsonObject result;
    for (const auto &[key, value] : members)
        result.insert(QString::fromLatin1(key), value);
    return result;
}

TEST(SettingsRecords, DefaultsEncodeAsStored)
{
    // QJsonObject equality ignores the order of the members but needs the same keys on both sides,
    // so a key added to or dropped from toJson fails here as well.
    EXPECT_EQ(DigestSettings().toJson(),
              object({{"enabled", false}, {"hour", 21}, {"minute", 0}, {"lastSentDay", QString()}}));
    EXPECT_EQ(AlertSettings().toJson(), object({{"enabled", true},
                                                {"tunnelDown", true},
                                                {"modelUnavailable", true},
                                                {"webhookFailed", true},
                                                {"quota", true},
                                                {"quotaWarnPercent", 80},
                                                {"cooldownMinutes", 60}}));
    EXPECT_EQ(MediaSettings().toJson(),
              object({{"storeId", QString()}, {"quotaBytes", 0}, {"usedBytes", 0}, {"imageCount", 0}}))
        << "no checkedAt key while it is absent";
    EXPECT_FALSE(MediaSettings().isPaired());
    EXPECT_EQ(BroadcastSettings().toJson(), object({{"reservePercent", 10}, {"reserveMinimum", 20}}));
}

TEST(SettingsRecords, StrictDecodingAndRoundTrip)
{
    DigestSettings digest;
    // Set away from its empty default, so that a decoder which skipped the field would give an
    // unequal record.
    digest.lastSentDay = QStringLiteral("2026-03-01");
    EXPECT_EQ(DigestSettings::fromJson(digest.toJson()), digest);
    StrictDecodingChecks::expectStrictEverywhere(digest.toJson(), decodes<DigestSettings>);

    AlertSettings alerts;
    alerts.quota = false;
    alerts.quotaWarnPercent = 95;
    EXPECT_EQ(AlertSettings::fromJson(alerts.toJson()), alerts);
    StrictDecodingChecks::expectStrictEverywhere(alerts.toJson(), decodes<AlertSettings>);

    MediaSettings media;
    media.storeId = QStringLiteral("st_42");
    media.quotaBytes = 5'000'000'000; // beyond 32 bits
    media.usedBytes = 1234;
    media.imageCount = 3;
    media.checkedAt = Instant::fromReferenceSeconds(789012345.5);
    EXPECT_TRUE(media.isPaired());
    EXPECT_EQ(MediaSettings::fromJson(media.toJson()), media);
    // checkedAt has to be set for this call: the walk visits only keys present in the encoded
    // object, and toJson leaves this one out while it is absent.
    StrictDecodingChecks::expectStrictEverywhere(media.toJson(), decodes<MediaSettings>, {QStringLiteral("checkedAt")});
    MediaSettings unchecked = media;
    unchecked.checkedAt.reset();
    EXPECT_NE(unchecked, media) << "an absent and a present time differ";
    EXPECT_EQ(MediaSettings::fromJson(unchecked.toJson()), unchecked);

    // Both numbers sit at an end of what is accepted: a share of 100 and a minimum of 0.
    BroadcastSettings broadcast{100, 0};
    EXPECT_EQ(BroadcastSettings::fromJson(broadcast.toJson()), broadcast) << "nothing is clamped";
    StrictDecodingChecks::expectStrictEverywhere(broadcast.toJson(), decodes<BroadcastSettings>);
    // A share outside 0–100 is refused where it is read, never clamped into range.
    EXPECT_FALSE(BroadcastSettings::fromJson(BroadcastSettings{-5, 0}.toJson()));
    // toJson writes the share unchecked, so the refusal comes from fromJson; 101 is the first
    // whole number past the upper end.
    EXPECT_FALSE(BroadcastSettings::fromJson(BroadcastSettings{101, 0}.toJson()));
}

} // namespace
