/*
 * Checks how UpdateManifest reads a version document, writes it back and answers questions about
 * it, without network or files. Documents pass through decode, which parses the text and hands the
 * object to fromJson; the tests on addresses and versions build the manifest directly and so skip
 * that validation. Reading is strict about types and forms: one bad field refuses the whole
 * document.
 */
#include "core/update/UpdateManifest.h"

#include "core/util/Json.h"

#include <gtest/gtest.h>

// Placed in the namespace of QString so that GoogleTest finds it by argument-dependent lookup and
// prints readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace Ostrel;

namespace {

// A well-formed digest of 64 hex digits. The tests use it for its form only; nothing is hashed
// here.
const QString digest = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// Text that is not a JSON object and an object that fromJson refuses both give nullopt. A document
// meant to test a refusal must therefore be valid JSON, or it would pass for the wrong reason.
std::optional<UpdateManifest> decode(const char *json)
{
    const std::optional<QJsonObject> object = Json::parseObject(QByteArray(json));
    if (!object)
        return std::nullopt;
    return UpdateManifest::fromJson(*object);
}

TEST(UpdateManifestTest, ReadsEveryFieldAndWritesThemBack)
{
    // The unknown key must be ignored, so that documents may gain fields without breaking this
    // reader.
    const std::optional<UpdateManifest> m = decode(R"({"version":"1.6.0","build":42,"url":"https://download.quarmel.com/vorsk/Vorsk-1.6.0.deb",
        "sha256":"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08","size":1024,
        "publishedAt":"2025-06-01T08:00:00Z","minimumSystem":"Debian 12","extra":true})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, QStringLiteral("1.6.0"));
    EXPECT_EQ(m->build, 42);
    EXPECT_EQ(m->size, 1024);
    // The digest is kept as written, capitals included, so code comparing it has to ignore case.
    EXPECT_EQ(m->sha256, digest.toUpper());
    EXPECT_EQ(m->minimumSystem, QStringLiteral("Debian 12"));
    EXPECT_EQ(m->publishedDay(), QStringLiteral("2025-06-01"));
    EXPECT_EQ(m->packageKind(), UpdateManifest::PackageKind::Deb);
    // Writing and reading again must give an equal manifest, so a field missing from either
    // direction would show up here.
    EXPECT_EQ(UpdateManifest::fromJson(m->toJson()), m);
}

TEST(UpdateManifestTest, OptionalFieldsMayBeMissingOrNull)
{
    // Size is left out while build and publishedAt are null; both ways must read as no value.
    const std::optional<UpdateManifest> m = decode(
        R"({"version":"1.6","build":null,"publishedAt":null,"url":"https://x/Vorsk.AppImage","sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->build, std::nullopt);
    EXPECT_EQ(m->size, std::nullopt);
    EXPECT_EQ(m->publishedDay(), std::nullopt);
    EXPECT_EQ(m->packageKind(), UpdateManifest::PackageKind::AppImage);
    // An empty field is left out when writing, not written as null.
    EXPECT_FALSE(m->toJson().contains(QStringLiteral("build")));
}

TEST(UpdateManifestTest, RefusesDocumentsOfTheWrongShape)
{
    const char *const documents[] = {
        R"({"version":"","url":"https://a/b.deb","sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})",
        R"({"version":"1.6","sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})",
        R"({"version":1.6,"url":"https://a/b.deb","sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})",
        R"({"version":"1.6","url":"https://a/b.deb","size":"1024","sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})",
        R"({"version":"1.6","url":"https://a/b.deb","build":1.5,"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})",
        // Without a digest nothing downloaded could ever be checked.
        R"({"version":"1.6","url":"https://a/b.deb"})",
        R"({"version":"1.6","url":"https://a/b.deb","sha256":null})",
        R"({"version":"1.6","url":"https://a/b.deb","sha256":""})",
        R"({"version":"1.6","url":"https://a/b.deb","sha256":"9f86d081884c7d659a2feaa0c55ad015"})",
        R"({"version":"1.6","url":"https://a/b.deb","sha256":"zz86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})",
        // A negative size, and versions that would put control characters into a
        // file name and the log.
        R"({"version":"1.6","url":"https://a/b.deb","size":-1,"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})",
        R"({"version":"1.6\nfake log line","url":"https://a/b.deb","sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})",
        R"({"version":"1.6\u0000","url":"https://a/b.deb","sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})",
        R"({"version":"1.6\u202e","url":"https://a/b.deb","sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})",
        R"({"version":"1.6\u2028","url":"https://a/b.deb","sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})",
    };
    for (const char *document : documents)
        EXPECT_EQ(decode(document), std::nullopt) << document;
}

TEST(UpdateManifestTest, OnlyHttpsToAnAllowedHostIsADownloadAddress)
{
    // Hosts listed without a port stand for the default one: 443 written out passes, 8443 does
    // not.
    const QSet<QString> hosts{QStringLiteral("download.quarmel.com"), QStringLiteral("www.quarmel.com")};
    struct Case
    {
        const char *url;
        bool allowed;
    };
    // The whole host is compared, ignoring case. A longer host that starts with an allowed name
    // fails, and so does an allowed name that appears only in the path. A user name before the
    // host is refused as well.
    const Case cases[] = {
        {"https://download.quarmel.com/v/Vorsk-1.6.deb", true},
        {"https://DOWNLOAD.Quarmel.com/v/Vorsk-1.6.deb", true},
        {"https://www.quarmel.com:443/v/Vorsk-1.6.deb", true},
        {"https://www.quarmel.com:8443/v/Vorsk-1.6.deb", false},
        {"https://user@download.quarmel.com/v/Vorsk-1.6.deb", false},
        {"http://download.quarmel.com/v/Vorsk-1.6.deb", false},
        {"HTTPS-ish://download.quarmel.com/v.deb", false},
        {"https://download.quarmel.com.evil.example/v.deb", false},
        {"https://evil.example/download.quarmel.com/v.deb", false},
        {"https:///v.deb", false},
        {"download.quarmel.com/v.deb", false},
        {"", false},
    };
    for (const Case &c : cases) {
        // Only the address changes from case to case, so it alone decides the outcome.
        UpdateManifest m{QStringLiteral("1.6"), std::nullopt, QString::fromUtf8(c.url), digest};
        EXPECT_EQ(m.downloadURL(hosts).has_value(), c.allowed) << c.url;
    }
}

TEST(UpdateManifestTest, PublishedDayAndNewerness)
{
    UpdateManifest m{QStringLiteral("1.10"), std::nullopt, QStringLiteral("https://a/b.zip"), digest};
    // Shorter than a full date, so it comes back whole; a full timestamp is reduced to its day, as
    // 2025-06-01 in the first test.
    m.publishedAt = QStringLiteral("2025-6");
    EXPECT_EQ(m.publishedDay(), QStringLiteral("2025-6"));
    EXPECT_EQ(m.packageKind(), std::nullopt);
    // Parts compare as numbers: 10 is above 9, though as text 1.10 would sort before 1.9. A
    // missing part counts as zero, so 1.10 and 1.10.0 are the same version.
    EXPECT_TRUE(m.isNewer(QStringLiteral("1.9")));
    EXPECT_FALSE(m.isNewer(QStringLiteral("1.10.0")));
}

} // namespace
