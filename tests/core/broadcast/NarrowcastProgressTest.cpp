/*
 * Pins down how NarrowcastProgress::parse treats imperfect input: a value it cannot use leaves its
 * field at the default, and a text without a usable object gives a default value.
 */
#include "core/broadcast/NarrowcastProgress.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

TEST(NarrowcastProgress, LenientParsing)
{
    const auto done = NarrowcastProgress::parse(R"({"phase":"succeeded","successCount":98,"failureCount":2,"targetCount":100,
        "acceptedTime":"2020-12-03T10:15:30.121Z","completedTime":"2020-12-03T10:15:30.121Z"})");
    EXPECT_EQ(done, (NarrowcastProgress{QStringLiteral("succeeded"), 98, 2, 100, std::nullopt, std::nullopt}));

    const auto failed = NarrowcastProgress::parse(R"({"phase":"failed","failedDescription":"audience too small","errorCode":1,
        "successCount":"5","targetCount":12.7})");
    EXPECT_EQ(failed.errorCode, 1);
    EXPECT_EQ(failed.failedDescription, QStringLiteral("audience too small"));
    // A number in quotes is not converted, so "5" leaves the count empty, while the fraction 12.7
    // is cut down to 12.
    EXPECT_EQ(failed.successCount, std::nullopt);
    EXPECT_EQ(failed.targetCount, 12);

    // The last text is a valid object, but a phase that is no string is dropped too.
    for (const QByteArray &junk : {QByteArray(), QByteArray("[]"), QByteArray("nope"), QByteArray(R"({"phase":3})")})
        EXPECT_EQ(NarrowcastProgress::parse(junk), NarrowcastProgress{}) << junk.constData();
    EXPECT_EQ(NarrowcastProgress{}.phase, QStringLiteral("waiting"));
}

} // namespace
