/*
 * Pins down the rules of a record that forwards messages to other web addresses. validate() judges
 * one address and returns an error text or nullopt, validURLs() turns the stored texts into the
 * usable addresses, and isActive() depends on whether any are left. A separate keyword rule
 * decides which messages are ignored, and the last test covers the JSON form. The two large tables
 * use non-fatal expectations, so one failing row does not hide the others.
 */
#include "core/settings/ForwardSettings.h"

#include "core/settings/StrictDecodingChecks.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// The tests compare these texts in full, so a new wording in validate() needs the same change
// here.
const QString kEmpty = QStringLiteral("請輸入網址");
const QString kMalformed = QStringLiteral("網址格式不正確");
const QString kNotHttps = QStringLiteral("LINE 只接受 https 開頭的網址");
const QString kLoop = QStringLiteral("這是Vorsk自己的網址，轉發過去會造成無限循環");

TEST(ForwardSettings, Validate)
{
    const struct
    {
        const char16_t *address;
        // nullopt means that the address is accepted.
        std::optional<QString> error;
    } cases[] = {
        {u"", kEmpty},
        {u"   ", kEmpty},
        {u" \t\n", kEmpty},
        {u"hook", kMalformed},
        {u"https://", kMalformed},
        {u"https:///path", kMalformed},
        {u"https://exa mple.com/", kMalformed},
        {u"HTTPS://bot.example.com/webhook", std::nullopt},
        {u"  https://bot.example.com/webhook\n", std::nullopt},
        {u"http://bot.example.com/webhook", kNotHttps},
        {u"ftp://bot.example.com/", kNotHttps},
        {u"http://localhost:8787/webhook", kNotHttps},
        {u"https://localhost/webhook", kLoop},
        {u"https://LocalHost:8787/webhook", kLoop},
        {u"https://127.0.0.1:8787/webhook", kLoop},
        {u"https://quiet-river-1234.trycloudflare.com/webhook", kLoop},
        {u"https://QUIET-RIVER.TryCloudflare.com/", kLoop},
        {u"https://localhost.example.com/", std::nullopt},
        // The tunnel's domain counts only on a label boundary.
        {u"https://eviltrycloudflare.com/webhook", std::nullopt},
        {u"https://trycloudflare.com.example.com/", std::nullopt},
        {u"https://quiet-river.trycloudflare.com./webhook", kLoop},
        // Every way of naming this computer.
        {u"https://localhost./webhook", kLoop},
        {u"https://[::1]:8787/webhook", kLoop},
        {u"https://[0:0:0:0:0:0:0:1]/webhook", kLoop},
        {u"https://127.0.0.2/webhook", kLoop},
        {u"https://127.255.255.254:8787/", kLoop},
        {u"https://0.0.0.0:8787/webhook", kLoop},
        {u"https://[::]/webhook", kLoop},
        {u"https://128.0.0.1/webhook", std::nullopt},
        {u"https://[::2]/webhook", std::nullopt},
    };
    for (const auto &c : cases) {
        const QString address = QString::fromUtf16(c.address);
        // The rows have no names, so the address itself identifies the one that failed.
        EXPECT_EQ(ForwardSettings::validate(address), c.error) << qPrintable(address);
    }
}

TEST(ForwardSettings, ValidUrlsKeepOrderAndRepeats)
{
    ForwardSettings settings;
    EXPECT_FALSE(settings.isActive());
    // The http entry in the middle drops out, while the two equal https entries both stay, so
    // three stored texts give two URLs.
    settings.urls = {QStringLiteral("https://a.example/hook"), QStringLiteral("http://b.example/hook"),
                     QStringLiteral("https://a.example/hook")};
    const QList<QUrl> expected{QUrl(QStringLiteral("https://a.example/hook")),
                               QUrl(QStringLiteral("https://a.example/hook"))};
    EXPECT_EQ(settings.validURLs(), expected);
    EXPECT_TRUE(settings.isActive());

    // Each entry fails for its own reason: scheme, loopback host, empty text. A list that isn't
    // empty is therefore not enough to make the record active.
    settings.urls = {QStringLiteral("http://b.example/hook"), QStringLiteral("https://127.0.0.1/"), QString()};
    EXPECT_TRUE(settings.validURLs().isEmpty());
    EXPECT_FALSE(settings.isActive());

    // The tab and the space around the first address are gone from the resulting URL, although the
    // stored text has them.
    settings.urls = {QStringLiteral("\thttps://c.example/in "), QStringLiteral("https://d.example/")};
    EXPECT_EQ(settings.validURLs(),
              (QList<QUrl>{QUrl(QStringLiteral("https://c.example/in")), QUrl(QStringLiteral("https://d.example/"))}));
}

// Text and keyword are matched after trimming, without regard to case or full-width letters;
// ignoreContains switches from equality to a search inside the text. A keyword that is blank after
// trimming must match nothing, since an empty string is found in every text and would silence
// every message.
TEST(ForwardSettings, IgnoredKeywords)
{
    const struct
    {
        const char *name;
        QStringList keywords;
        bool contains;
        const char16_t *text;
        bool ignored;
    } cases[] = {
        {"whole message", {QStringLiteral("訂單")}, false, u"訂單", true},
        {"whole message, trimmed", {QStringLiteral("訂單")}, false, u"  訂單 ", true},
        {"not a whole message", {QStringLiteral("訂單")}, false, u"訂單什麼時候到", false},
        {"contains", {QStringLiteral("訂單")}, true, u"訂單", true},
        {"contains, trimmed", {QStringLiteral("訂單")}, true, u"  訂單 ", true},
        {"contains, longer text", {QStringLiteral("訂單")}, true, u"訂單什麼時候到", true},
        {"capitals", {QStringLiteral("menu")}, false, u"MENU", true},
        {"full-width capitals", {QStringLiteral("menu")}, false, u"ＭＥＮＵ", true},
        {"full-width lower case", {QStringLiteral("menu")}, false, u"ｍｅｎｕ", true},
        {"contains ignores case", {QStringLiteral("menu")}, true, u"Show me the MENU", true},
        {"keyword trimmed", {QStringLiteral(" 訂單\n")}, false, u"訂單", true},
        {"empty keyword", {QString()}, true, u"訂單", false},
        {"blank keyword", {QStringLiteral("  ")}, true, u"訂單", false},
        {"blank keyword, blank text", {QStringLiteral("  ")}, false, u"  ", false},
        {"empty text", {QStringLiteral("訂單")}, true, u"", false},
        {"second keyword", {QStringLiteral("物流"), QStringLiteral("訂單")}, false, u"訂單", true},
        {"no keywords", {}, true, u"訂單", false},
    };
    for (const auto &c : cases) {
        // Adds the row's name to a failure, because the compared values are only true and false.
        SCOPED_TRACE(c.name);
        ForwardSettings settings;
        settings.ignoredKeywords = c.keywords;
        settings.ignoreContains = c.contains;
        EXPECT_EQ(settings.isIgnored(QString::fromUtf16(c.text)), c.ignored);
    }
}

TEST(ForwardSettings, JsonRoundTripAndStrictDecoding)
{
    ForwardSettings settings;
    EXPECT_EQ(settings.alertAfterFailures, 3);
    EXPECT_TRUE(settings.alertEnabled);
    settings.urls = {QStringLiteral("https://a.example/hook")};
    settings.ignoredKeywords = {QStringLiteral("訂單")};
    settings.detectedPreviousURL = QStringLiteral("https://old.example/line");
    const QJsonObject json = settings.toJson();
    // A field added to or dropped from the JSON fails here until the count is changed.
    EXPECT_EQ(json.size(), 7);
    // fromJson() returns an optional, and an empty one never equals a record, so a refused decode
    // fails this line as well.
    EXPECT_EQ(ForwardSettings::fromJson(json), settings);
    StrictDecodingChecks::expectStrictEverywhere(json, [](const QJsonObject &o) { return ForwardSettings::fromJson(o).has_value(); });
}

} // namespace
