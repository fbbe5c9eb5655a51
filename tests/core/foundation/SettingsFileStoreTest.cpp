#include "core/foundation/SettingsFileStore.h"
#include "core/foundation/TolerantJson.h"

#include "TempHome.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Ostrel;
using TestSupport::TempHome;

namespace {

enum class Mode { Fast, Careful };
} // namespace

template<>
struct Ostrel::EnumStrings<Mode>
{
    static constexpr std::array table{EnumString{Mode::Fast, u"fast"}, EnumString{Mode::Careful, u"careful"}};
};

namespace {

struct Button
{
    QString label;
    QString text;
    QJsonObject toJson() const { return {{QStringLiteral("label"), label}, {QStringLiteral("text"), text}}; }
    static std::optional<Button> fromJson(const QJsonValue &v)
    {
        Json::Strict r(v);
        Button b{r.string(u"label"), r.string(u"text")};
        return r.ok() ? std::optional(b) : std::nullopt;
    }
    friend bool operator==(const Button &, const Button &) = default;
};

struct Alerts
{
    bool enabled = true;
    int warnPercent = 80;
    QJsonObject toJson() const { return {{QStringLiteral("enabled"), enabled}, {QStringLiteral("warnPercent"), warnPercent}}; }
    static std::optional<Alerts> fromJson(const QJsonValue &v)
    {
        Json::Strict r(v);
        Alerts a{r.boolean(u"enabled"), r.integer(u"warnPercent")};
        return r.ok() ? std::optional(a) : std::nullopt;
    }
    friend bool operator==(const Alerts &, const Alerts &) = default;
};

// A record shaped like the settings records: scalars, a closed set, a nested record,
// a list and an optional instant.
struct Sample
{
    int port = 8787;
    QString url = QStringLiteral("https://example.com/hook");
    Mode mode = Mode::Fast;
    Alerts alerts;
    QList<Button> buttons{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")},
                          {QStringLiteral("c"), QStringLiteral("3")}};
    std::optional<QDateTime> installedAt;

    QJsonObject toJson() const
    {
        QJsonObject o{{QStringLiteral("port"), port},
                      {QStringLiteral("url"), url},
                      {QStringLiteral("mode"), enumToString(mode)},
                      {QStringLiteral("alerts"), alerts.toJson()},
                      {QStringLiteral("buttons"), Json::recordArray(buttons)}};
        Json::insertOptional(o, QStringLiteral("installedAt"), installedAt);
        return o;
    }
    static std::optional<Sample> fromJson(const QJsonValue &v)
    {
        Json::Strict r(v);
        Sample s;
        s.port = r.integer(u"port");
        s.url = r.string(u"url");
        s.mode = r.enumeration<Mode>(u"mode");
        s.alerts = r.record<Alerts>(u"alerts");
        s.buttons = r.records<Button>(u"buttons");
        s.installedAt = r.optInstant(u"installedAt");
        return r.ok() ? std::optional(s) : std::nullopt;
    }
    friend bool operator==(const Sample &, const Sample &) = default;
};

TEST(TolerantJson, MergeDescendsIntoObjectsAndReplacesEverythingElse)
{
    const auto base = *Json::parseObject(R"({"a":{"x":1,"y":2},"l":[1,2,3],"s":"d"})");
    const auto overlay = *Json::parseObject(R"({"a":{"y":5},"l":[9],"s":null,"extra":true})");
    const auto merged = TolerantJson::deepMerge(base, overlay);
    EXPECT_EQ(merged, *Json::parseObject(R"({"a":{"x":1,"y":5},"l":[9],"s":null,"extra":true})"));
}

struct DecodeCase
{
    const char *name;
    QByteArray stored;
    std::function<void(Sample &)> expected; // applied to the defaults; absent result when null
};

class TolerantDecodeTest : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(TolerantDecodeTest, Decodes)
{
    const auto decoded = TolerantJson::decode(GetParam().stored, Sample{});
    if (!GetParam().expected) {
        EXPECT_FALSE(decoded);
        return;
    }
    ASSERT_TRUE(decoded);
    Sample expected;
    GetParam().expected(expected);
    EXPECT_EQ(*decoded, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Foundation, TolerantDecodeTest,
    ::testing::Values(
        DecodeCase{"empty", "", nullptr}, DecodeCase{"array", "[]", nullptr}, DecodeCase{"null", "null", nullptr},
        DecodeCase{"notJson", "port=1", nullptr},
        DecodeCase{"missingNested", R"({"port":1})", [](Sample &s) { s.port = 1; }},
        DecodeCase{"missingInsideNested", R"({"alerts":{"enabled":false}})", [](Sample &s) { s.alerts.enabled = false; }},
        DecodeCase{"listReplacedWhole", R"({"buttons":[{"label":"x","text":"y"}]})",
                   [](Sample &s) { s.buttons = {{QStringLiteral("x"), QStringLiteral("y")}}; }},
        DecodeCase{"listElementLacksField", R"({"buttons":[{"label":"x"}]})", nullptr},
        DecodeCase{"wrongType", R"({"port":"8787","mode":"careful"})", nullptr},
        DecodeCase{"outsideClosedSet", R"({"mode":"reckless"})", nullptr},
        DecodeCase{"optionalKeptThroughRepair", R"({"installedAt":10})",
                   [](Sample &s) { s.installedAt = Instant::fromReferenceSeconds(10); }},
        DecodeCase{"unknownKeysIgnored", R"({"port":2,"url":"u","mode":"fast","alerts":{"enabled":true,"warnPercent":80},"buttons":[],"legacy":1})",
                   [](Sample &s) {
                       s.port = 2;
                       s.url = QStringLiteral("u");
                       s.buttons.clear();
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

class SettingsFileStoreTest : public TempHome
{
protected:
    QString file() const { return path(QStringLiteral("settings.json")); }
    QStringList asideFiles() const
    {
        return QDir(home()).entryList({QStringLiteral("settings.json.unreadable-*")}, QDir::Files);
    }
};

TEST_F(SettingsFileStoreTest, MissingFileGivesDefaultsAndWritesNothing)
{
    SettingsFileStore<Sample> store(file());
    EXPECT_EQ(store.current(), Sample{});
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(SettingsFileStoreTest, RepairedFileIsNotRewrittenUntilSaved)
{
    writeFile(file(), R"({"port":1,"junk":true})");
    SettingsFileStore<Sample> store(file());
    EXPECT_EQ(store.current().port, 1);
    EXPECT_EQ(readFile(file()), QByteArray(R"({"port":1,"junk":true})"));
    ASSERT_TRUE(store.update([](Sample &s) { s.port = 2; }));
    const QByteArray saved = readFile(file());
    EXPECT_FALSE(saved.contains("junk")) << "unknown keys are gone after a save";
    EXPECT_TRUE(saved.contains("https://example.com/hook")) << "slashes are not escaped";
    EXPECT_LT(saved.indexOf("alerts"), saved.indexOf("buttons"));
    EXPECT_LT(saved.indexOf("port"), saved.indexOf("url"));
    EXPECT_FALSE(saved.contains("installedAt")) << "absent fields are left out";
    EXPECT_TRUE(asideFiles().isEmpty()) << "a repaired file kept its values; nothing to keep aside";
    EXPECT_EQ(SettingsFileStore<Sample>(file()).current().port, 2);
}

TEST_F(SettingsFileStoreTest, FileThatGivesOnlyDefaultsIsKeptAsideBeforeTheFirstSave)
{
    const QByteArray stored = R"({"port":"8787","url":"mine"})";
    writeFile(file(), stored);
    SettingsFileStore<Sample> store(file());
    EXPECT_EQ(store.current(), Sample{});
    EXPECT_TRUE(asideFiles().isEmpty()) << "loading writes nothing";
    ASSERT_TRUE(store.save(Sample{}));
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(path(aside[0])), stored);
    const auto entries = EventLog::shared().recentEntries();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.last().level, LogLevel::Warning);
    EXPECT_EQ(entries.last().category, QStringLiteral("settings"));
    ASSERT_TRUE(store.save(Sample{}));
    EXPECT_EQ(asideFiles().size(), 1) << "only the first save keeps the file aside";
}

TEST_F(SettingsFileStoreTest, SaveIntoMissingFolderFailsButBecomesCurrent)
{
    SettingsFileStore<Sample> store(path(QStringLiteral("nowhere/settings.json")));
    Sample changed;
    changed.port = 9;
    const auto saved = store.save(changed);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(saved.error().message.startsWith(QStringLiteral("無法儲存設定")));
    EXPECT_EQ(store.current().port, 9);
}

} // namespace
