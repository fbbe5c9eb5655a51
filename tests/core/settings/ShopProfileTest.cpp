/*
 * Checks the text a ShopProfile gives for a prompt, its test for emptiness and its strict JSON
 * decoding, with one table of profiles run through promptText(), isEmpty() and a round trip.
 */
#include "core/settings/ShopProfile.h"

#include "core/settings/StrictDecodingChecks.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

TEST(ShopProfile, PromptTextListsTheFilledFieldsWithTheirLabels)
{
    struct Case
    {
        const char *name;
        ShopProfile profile;
        QString promptText;
        bool isEmpty;
    };
    ShopProfile onlyPhone;
    onlyPhone.phone = QStringLiteral("02-1234-5678");
    ShopProfile nameAndExtra;
    nameAndExtra.name = QStringLiteral("小森咖啡");
    nameAndExtra.extra = QStringLiteral("附近有停車場\n可刷卡");
    // Spaces count as text for promptText(), which prints the labelled line, but not for
    // isEmpty(). The two can therefore disagree, and an empty profile may still give a prompt
    // text.
    ShopProfile blankName;
    blankName.name = QStringLiteral("   ");
    // Filled by position: name, hours, address, phone, website, extra. The expected text keeps
    // this order, and extra comes last without a label.
    ShopProfile everything{QStringLiteral("店"), QStringLiteral("9-18"), QStringLiteral("台北"),
                           QStringLiteral("02"), QStringLiteral("https://shop.example/"), QStringLiteral("備註")};
    ShopProfile newlinesOnly;
    newlinesOnly.extra = QStringLiteral("\n\t \n");

    const Case cases[] = {
        {"empty", ShopProfile(), QString(), true},
        {"only phone", onlyPhone, QStringLiteral("電話：02-1234-5678"), false},
        {"name and extra", nameAndExtra, QStringLiteral("店名：小森咖啡\n附近有停車場\n可刷卡"), false},
        {"blank name", blankName, QStringLiteral("店名：   "), true},
        {"everything", everything,
         QStringLiteral("店名：店\n營業時間：9-18\n地址：台北\n電話：02\n官網：https://shop.example/\n備註"), false},
        {"blank lines in extra", newlinesOnly, QStringLiteral("\n\t \n"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.profile.promptText(), c.promptText);
        EXPECT_EQ(c.profile.isEmpty(), c.isEmpty);
        EXPECT_EQ(ShopProfile::fromJson(c.profile.toJson()), c.profile);
    }
}

TEST(ShopProfile, DecodesStrictly)
{
    ShopProfile profile;
    profile.website = QStringLiteral("https://shop.example/menu");
    const QJsonObject json = profile.toJson();
    // Only website was set, so the fields left empty are written too.
    EXPECT_EQ(json.size(), 6);
    // No optional paths are passed, so a missing or null field must fail the decoding even where
    // an empty text is accepted.
    StrictDecodingChecks::expectStrictEverywhere(json, [](const QJsonObject &o) { return ShopProfile::fromJson(o).has_value(); });
}

} // namespace
