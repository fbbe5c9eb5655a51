/*
 * Checks what a settings store makes of the file it finds, and what it writes back. Most tests
 * store a prepared document, open a new store on it and look at the record it holds. A value of
 * the wrong type or range costs only its own field, which takes its default, while the other
 * fields keep what was stored. An older key, preventSleep, can stand in for keepAwake. The last
 * test runs the other way, from an update to the bytes on disk.
 */
#include "core/settings/GlobalSettingsStore.h"

#include "core/util/Json.h"

#include "TempHome.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using TestSupport::TempHome;

namespace {

class GlobalSettingsStoreTest : public TempHome
{
protected:
    QString file() const { return path(QStringLiteral("settings.json")); }
    // The bytes must be written before the store is constructed, because the store is built on
    // that path. The record is returned by value, so it outlives the temporary store.
    GlobalSettings load(const QByteArray &stored)
    {
        writeFile(file(), stored);
        return GlobalSettingsStore(file()).current();
    }
    // Builds a full document from the defaults, so that a test names only its deviations. Removals
    // run after the changes, so a key given in both lists ends up absent.
    static QByteArray defaultsWith(std::initializer_list<std::pair<const char *, QJsonValue>> changes,
                                   std::initializer_list<const char *> removed = {})
    {
        QJsonObject object = GlobalSettings().toJson();
        for (const auto &[key, value] : changes)
            object.insert(QString::fromLatin1(key), value);
        for (const char *key : removed)
            object.remove(QString::fromLatin1(key));
        return Json::compact(object);
    }
};

TEST_F(GlobalSettingsStoreTest, TextPortTakesItsDefaultAndTheRestStays)
{
    // The port is a number stored as text and chatModel is absent. Comparing the whole record
    // shows that neither disturbs keepDisplayAwake, which must still load as true.
    const GlobalSettings loaded =
        load(defaultsWith({{"port", QStringLiteral("9000")}, {"keepDisplayAwake", true}}, {"chatModel"}));
    GlobalSettings expected;
    expected.keepDisplayAwake = true;
    EXPECT_EQ(loaded, expected);
}

TEST_F(GlobalSettingsStoreTest, NumbersOutsideTheirRangeLoadAsTheDefault)
{
    const GlobalSettings defaults;
    EXPECT_EQ(load(defaultsWith({{"port", 70000}})).port, defaults.port);
    EXPECT_EQ(load(defaultsWith({{"metricsPort", 0}})).metricsPort, defaults.metricsPort);
    EXPECT_EQ(load(defaultsWith({{"healthCheckIntervalSeconds", 1e300}})).healthCheckIntervalSeconds,
              defaults.healthCheckIntervalSeconds);
    // The two times have no default moment, so an unusable number leaves them unset.
    EXPECT_EQ(load(defaultsWith({{"keepAwakeUntil", 9223371500000000.0}})).keepAwakeUntil, std::nullopt);
    EXPECT_EQ(load(defaultsWith({{"installedAt", 1e300}})).installedAt, std::nullopt);
    // In range they load as stored.
    EXPECT_EQ(load(defaultsWith({{"port", 65535}})).port, 65535);
    // Seconds may have a fraction, so 0.5 is kept and not rounded.
    EXPECT_EQ(load(defaultsWith({{"healthCheckIntervalSeconds", 0.5}})).healthCheckIntervalSeconds, 0.5);
}

TEST_F(GlobalSettingsStoreTest, FileFromBeforeNewerFieldsKeepsItsValues)
{
    // Four keys are taken out to imitate an older file. They must come back as defaults without
    // affecting the six values that are stored.
    const GlobalSettings loaded =
        load(defaultsWith({{"port", 9000}, {"replyDeadlineSeconds", 20.5}, {"cloudflaredPath", QStringLiteral("/opt/cf")},
                           {"setupCompleted", true}, {"keepAwake", false}, {"installedAt", 700000000}},
                          {"keepDisplayAwake", "modelServerURL", "imageHostingURL", "chatModel"}));
    GlobalSettings expected;
    expected.port = 9000;
    expected.replyDeadlineSeconds = 20.5;
    expected.cloudflaredPath = QStringLiteral("/opt/cf");
    expected.setupCompleted = true;
    expected.keepAwake = false;
    expected.installedAt = Instant::fromReferenceSeconds(700000000);
    EXPECT_EQ(loaded, expected);
}

// A stored keepAwake decides alone. Without it, preventSleep is taken over with the same meaning,
// but only if it is a real boolean: the text "no" and the number 0 both leave keepAwake at its
// default, true. A document that isn't an object gives the defaults too.
TEST_F(GlobalSettingsStoreTest, LegacyPreventSleep)
{
    const struct
    {
        const char *name;
        QByteArray stored;
        bool keepAwake;
    } cases[] = {
        {"preventSleep false, no keepAwake", defaultsWith({{"preventSleep", false}}, {"keepAwake"}), false},
        {"preventSleep true, no keepAwake", defaultsWith({{"preventSleep", true}, {"port", 1}}, {"keepAwake"}), true},
        {"keepAwake wins", defaultsWith({{"preventSleep", false}, {"keepAwake", true}}), true},
        {"keepAwake false wins", defaultsWith({{"preventSleep", true}, {"keepAwake", false}}), false},
        {"preventSleep as text", defaultsWith({{"preventSleep", QStringLiteral("no")}}, {"keepAwake"}), true},
        {"preventSleep as number", defaultsWith({{"preventSleep", 0}}, {"keepAwake"}), true},
        {"only preventSleep", R"({"preventSleep":false})", false},
        {"also when the rest gives the defaults", R"({"preventSleep":false,"port":"8787"})", false},
        {"empty object", "{}", true},
        {"not an object", R"([{"preventSleep":false}])", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.stored).keepAwake, c.keepAwake);
    }
    // Port 1 differs from the default, so this shows that falling back to the old key doesn't
    // discard the rest of the file.
    EXPECT_EQ(load(defaultsWith({{"preventSleep", false}, {"port", 1}}, {"keepAwake"})).port, 1)
        << "the other values stay";
}

TEST_F(GlobalSettingsStoreTest, SavedFileIsSortedFromAutoCheckUpdatesToUpdateManifestURL)
{
    GlobalSettingsStore store(file());
    // An assertion, since the checks below need a file that was really saved.
    ASSERT_TRUE(store.update([](GlobalSettings &s) {
        s.installedAt = Instant::fromReferenceSeconds(780000000.5);
        s.cloudflaredPath = QStringLiteral("/usr/local/bin/cloudflared");
    }));
    const QByteArray saved = readFile(file());
    const auto object = Json::parseObject(saved);
    ASSERT_TRUE(object);
    // QJsonObject returns its keys sorted whatever the file looks like, so the order on disk has
    // to be checked in the raw bytes below.
    const QStringList keys = object->keys();
    EXPECT_EQ(keys.first(), QStringLiteral("autoCheckUpdates"));
    EXPECT_EQ(keys.last(), QStringLiteral("updateManifestURL"));
    // The file itself lists them in that order.
    qsizetype previous = -1;
    for (const QString &key : keys) {
        // The quotes make this find a whole key, not the start of a longer one. A key that isn't
        // found gives -1, which is never greater than the previous position and so fails.
        const qsizetype at = saved.indexOf(QByteArray('"' + key.toUtf8() + '"'));
        EXPECT_GT(at, previous) << qPrintable(key);
        previous = at;
    }
    // JSON also allows a slash to be written with a backslash before it; these two lines require
    // it plain.
    EXPECT_TRUE(saved.contains("\"/usr/local/bin/cloudflared\""));
    EXPECT_TRUE(saved.contains("\"http://127.0.0.1:8080/v1\""));
    EXPECT_FALSE(saved.contains("keepAwakeUntil"));
    // A second store on the same file must read back everything the first one holds, including the
    // half second in installedAt.
    EXPECT_EQ(GlobalSettingsStore(file()).current(), store.current());
}

} // namespace
