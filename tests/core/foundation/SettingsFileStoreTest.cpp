/*
 * Checks how settings are read from JSON that may be incomplete or partly wrong, and how a store
 * keeps them in a file. Decoding lays the stored object over the defaults, then repairs the fields
 * the strict reader refuses, so one bad value does not cost the rest. The store loads through this
 * without writing anything, and writes when it is saved or updated. If the file on disk gave
 * nothing but defaults, the first save must set it aside beforehand or be refused. Sample and the
 * records in it stand in for real settings.
 */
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

// A specialization has to be declared in a namespace that encloses the template, so the unnamed
// namespace is closed here and opened again below. It must also come before Sample, whose
// conversions use the table.
template<>
struct Ostrel::EnumStrings<Mode>
{
    static constexpr std::array table{EnumString{Mode::Fast, u"fast"}, EnumString{Mode::Careful, u"careful"}};
};

namespace {

// An element of a list. Lists have no defaults to fill gaps from, so an element that lacks a field
// is dropped and not completed.
struct Button
{
    QString label;
    QString text;
    QJsonObject toJson() const { return {{QStringLiteral("label"), label}, {QStringLiteral("text"), text}}; }
    static std::optional<Button> fromJson(const QJsonValue &v)
    {
        // The reader notes failures while the fields are read, and ok() is asked once at the end;
        // until then the values may not be what was stored.
        Json::Strict r(v);
        Button b{r.string(u"label"), r.string(u"text")};
        return r.ok() ? std::optional(b) : std::nullopt;
    }
    friend bool operator==(const Button &, const Button &) = default;
};

// Both fields are required by fromJson(). A stored record with one of them still works, because
// the defaults have been merged in before it is read.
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
    // The defaults are unlike zero or empty values, so a field that was lost can be told from one
    // that took its default.
    int port = 8787;
    QString url = QStringLiteral("https://example.com/hook");
    Mode mode = Mode::Fast;
    Alerts alerts;
    // Three elements, so that a shorter stored list would show leftovers if lists were merged by
    // position.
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
        // Without an instant the key is left out altogether and not written as null.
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

// In "a" only y is overlaid, so x stays 1, while the list [1,2,3] becomes [9]. A null counts as a
// value and replaces "d"; it does not mean that the key is absent.
TEST(TolerantJson, MergeDescendsIntoObjectsAndReplacesEverythingElse)
{
    const auto base = *Json::parseObject(R"({"a":{"x":1,"y":2},"l":[1,2,3],"s":"d"})");
    const auto overlay = *Json::parseObject(R"({"a":{"y":5},"l":[9],"s":null,"extra":true})");
    const auto merged = TolerantJson::deepMerge(base, overlay);
    EXPECT_EQ(merged, *Json::parseObject(R"({"a":{"x":1,"y":5},"l":[9],"s":null,"extra":true})"));
}

// The expected function changes a default Sample into the wanted result, so a case names just the
// fields that differ. A null function means that decoding must give no result at all.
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
    // An empty std::function tests false, which marks the cases whose input is not a JSON object.
    if (!GetParam().expected) {
        EXPECT_FALSE(decoded);
        return;
    }
    ASSERT_TRUE(decoded);
    Sample expected;
    GetParam().expected(expected);
    EXPECT_EQ(*decoded, expected);
}

// No type is converted: the port "8787" as text is refused and the default used, while mode beside
// it is still taken. A list that is not an array falls back to the default list, but an array
// whose elements are all bad gives an empty one.
INSTANTIATE_TEST_SUITE_P(
    Foundation, TolerantDecodeTest,
    ::testing::Values(
        DecodeCase{"empty", "", nullptr}, DecodeCase{"array", "[]", nullptr}, DecodeCase{"null", "null", nullptr},
        DecodeCase{"notJson", "port=1", nullptr},
        DecodeCase{"missingNested", R"({"port":1})", [](Sample &s) { s.port = 1; }},
        DecodeCase{"missingInsideNested", R"({"alerts":{"enabled":false}})", [](Sample &s) { s.alerts.enabled = false; }},
        DecodeCase{"listReplacedWhole", R"({"buttons":[{"label":"x","text":"y"}]})",
                   [](Sample &s) { s.buttons = {{QStringLiteral("x"), QStringLiteral("y")}}; }},
        DecodeCase{"listElementLacksField", R"({"buttons":[{"label":"x"}]})", [](Sample &s) { s.buttons.clear(); }},
        DecodeCase{"onlyTheBadElementsDropped",
                   R"({"port":3,"buttons":[{"label":"x","text":"1"},{"label":2,"text":"2"},"z",{"label":"y","text":"3"}]})",
                   [](Sample &s) {
                       // Of the four elements, the one with a number as its label and the bare "z"
                       // are dropped; the good ones keep their order.
                       s.port = 3;
                       s.buttons = {{QStringLiteral("x"), QStringLiteral("1")}, {QStringLiteral("y"), QStringLiteral("3")}};
                   }},
        DecodeCase{"listAsTextTakesTheDefault", R"({"port":4,"buttons":"a,b"})", [](Sample &s) { s.port = 4; }},
        DecodeCase{"wrongType", R"({"port":"8787","mode":"careful"})", [](Sample &s) { s.mode = Mode::Careful; }},
        DecodeCase{"outsideClosedSet", R"({"mode":"reckless","url":"mine"})", [](Sample &s) { s.url = QStringLiteral("mine"); }},
        DecodeCase{"wrongTypeInsideNested", R"({"alerts":{"enabled":false,"warnPercent":"high"}})",
                   [](Sample &s) { s.alerts.enabled = false; }},
        DecodeCase{"nestedRecordAsNull", R"({"alerts":null,"port":5})", [](Sample &s) { s.port = 5; }},
        DecodeCase{"badOptionalIsAbsent", R"({"installedAt":"yesterday","port":6})", [](Sample &s) { s.port = 6; }},
        DecodeCase{"optionalKeptThroughRepair", R"({"installedAt":10})",
                   [](Sample &s) { s.installedAt = Instant::fromReferenceSeconds(10); }},
        DecodeCase{"unknownKeysIgnored", R"({"port":2,"url":"u","mode":"fast","alerts":{"enabled":true,"warnPercent":80},"buttons":[],"legacy":1})",
                   [](Sample &s) {
                       // Mode and alerts are stored with their default values, so they need no
                       // line here. The empty list is a stored value and is not filled with the
                       // default buttons.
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

// A file that does not exist is an ordinary start, not an error, and loading does not create it.
TEST_F(SettingsFileStoreTest, MissingFileGivesDefaultsAndWritesNothing)
{
    SettingsFileStore<Sample> store(file());
    EXPECT_EQ(store.current(), Sample{});
    EXPECT_FALSE(QFile::exists(file()));
}

// The repair happens in memory, so the file keeps its old bytes until update() writes the full
// record. Only then do unknown keys disappear.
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
    // The keys are written in alphabetical order, which differs from the order in which toJson()
    // lists them.
    EXPECT_LT(saved.indexOf("alerts"), saved.indexOf("buttons"));
    EXPECT_LT(saved.indexOf("port"), saved.indexOf("url"));
    EXPECT_FALSE(saved.contains("installedAt")) << "absent fields are left out";
    EXPECT_TRUE(asideFiles().isEmpty()) << "a repaired file kept its values; nothing to keep aside";
    EXPECT_EQ(SettingsFileStore<Sample>(file()).current().port, 2);
}

// The text breaks off inside a string, so not even the port can be recovered. Saving is what would
// destroy it, so the copy is made then, even though the record being saved equals the defaults.
TEST_F(SettingsFileStoreTest, FileThatGivesOnlyDefaultsIsKeptAsideBeforeTheFirstSave)
{
    const QByteArray stored = R"({"port":8787,"url":"mi)";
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
    // The file now holds what the store wrote itself, so there is nothing left to protect.
    ASSERT_TRUE(store.save(Sample{}));
    EXPECT_EQ(asideFiles().size(), 1) << "only the first save keeps the file aside";
}

// Lost values are named by their path, with an index for list elements, and come in sorted order:
// port stands first in the input and last in the list. The index counts in the stored list, where
// 7 is element 1.
TEST(TolerantJson, NamesWhatTheRepairLost)
{
    QStringList lost;
    const auto decoded = TolerantJson::decode(
        R"({"port":"x","alerts":{"warnPercent":true},"buttons":[{"label":"a","text":"1"},7],"installedAt":"soon"})",
        Sample{}, &lost);
    ASSERT_TRUE(decoded);
    Sample expected;
    expected.buttons = {{QStringLiteral("a"), QStringLiteral("1")}};
    EXPECT_EQ(*decoded, expected);
    EXPECT_EQ(lost, (QStringList{QStringLiteral("alerts.warnPercent"), QStringLiteral("buttons[1]"),
                                 QStringLiteral("installedAt"), QStringLiteral("port")}));

    // Cleared so that names from the first call cannot be taken for losses of the second.
    lost.clear();
    ASSERT_TRUE(TolerantJson::decode(R"({"port":1})", Sample{}, &lost));
    EXPECT_TRUE(lost.isEmpty()) << "a field that is only missing loses nothing";
}

// A name so long that the aside copy's name (the file's name and a suffix) is over
// the file system's limit, while the file itself and its temporary copy still fit.
QString nameWithoutRoomForASuffix()
{
    // 240 + 5 = 245 characters; with ".unreadable-" it would be 257, over the usual limit of 255.
    return QString(240, u's') + QStringLiteral(".json");
}

// A save that fails still changes the record in memory, so current() and the file differ
// afterwards. A caller must look at the result to know whether the settings will survive a
// restart.
TEST_F(SettingsFileStoreTest, SaveIsRefusedWhileTheUnreadableFileCannotBeKeptAside)
{
    const QString longFile = path(nameWithoutRoomForASuffix());
    const QByteArray stored = "{\"port\":";
    writeFile(longFile, stored);
    SettingsFileStore<Sample> store(longFile);
    Sample changed;
    changed.port = 9;
    const auto saved = store.save(changed);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message.startsWith(QStringLiteral("無法儲存設定"))) << saved.error().message.toStdString();
    EXPECT_EQ(readFile(longFile), stored) << "the only copy of the file is kept";
    EXPECT_EQ(store.current().port, 9) << "as with any failed save, the record is current";
    EXPECT_FALSE(store.update([](Sample &s) { s.port = 10; })) << "every later save is refused too";
    EXPECT_EQ(readFile(longFile), stored);
}

// The receiver is on the same thread, so its lambda runs inside save(), at the moment the warning
// is logged. A store that held a plain lock while logging would block for ever in current().
// Seeing 9 also shows that the new record is in place before the warning goes out.
TEST_F(SettingsFileStoreTest, ASubscriberOfTheLogCanReadTheStoreDuringASave)
{
    writeFile(file(), "not json");
    SettingsFileStore<Sample> store(file());
    int seenPort = 0;
    QObject receiver;
    QObject::connect(&EventLog::shared(), &EventLog::entryLogged, &receiver,
                     [&](const LogEntry &) { seenPort = store.current().port; });
    Sample changed;
    changed.port = 9;
    ASSERT_TRUE(store.save(changed));
    EXPECT_EQ(seenPort, 9) << "the warning about the kept copy reached the subscriber";
}

// The store does not create the parent folder. The failure is reported with the same leading text
// as a refused save, and the changed record is current all the same.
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
