/*
 * Checks how a settings file on disk becomes an AppSettings record and how a changed record gets
 * back to disk. The helpers start from the encoded defaults and remove or replace a member at a
 * key path; the fixture's load() writes the result to settings.json and reads it through a new
 * SettingsStore. Strict AppSettings::fromJson can refuse a whole record for one bad number, while
 * decodeTolerant repairs the record and lists what was lost, and the store falls back to the
 * defaults when even that gives nothing. The last tests follow update() and save() to the file.
 */
#include "core/settings/SettingsStore.h"

#include "core/util/Json.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Ostrel;
using TestSupport::TempHome;

namespace {

// Default records differ only in the fresh identifiers of their quick-reply
// buttons; comparing without them shows whether a record is the defaults.
AppSettings withoutButtonIds(AppSettings settings)
{
    // The settings came in by value, so the caller's record keeps its identifiers. The other
    // members of the buttons and their order still take part in the comparison.
    for (QuickReply &button : settings.quickReplies.items)
        button.id = QUuid();
    return settings;
}

// Builds a new AppSettings on each call, so two results carry different button identifiers. A test
// that compares identifiers must hold on to one result.
QJsonObject storedDefaults()
{
    return AppSettings().toJson();
}

QByteArray bytes(const QJsonObject &object)
{
    return Json::compact(object);
}

// The stored object with the member at `path` (keys) removed.
QJsonObject without(QJsonObject object, const QStringList &path)
{
    // The path needs at least one key, since first() may not be called on an empty list.
    if (path.size() == 1) {
        object.remove(path.first());
        return object;
    }
    // toObject() returns a copy, so the changed child has to be inserted again at every level. For
    // {"alerts", "quotaWarnPercent"} the inner call removes the field and this line puts the
    // shortened alerts back.
    object.insert(path.first(), without(object.value(path.first()).toObject(), path.mid(1)));
    return object;
}

QJsonObject with(QJsonObject object, const QStringList &path, const QJsonValue &value)
{
    if (path.size() == 1) {
        object.insert(path.first(), value);
        return object;
    }
    // Descends as without() does. A parent that is missing or not an object reads as an empty
    // object, so it is replaced by one holding only the new member.
    object.insert(path.first(), with(object.value(path.first()).toObject(), path.mid(1), value));
    return object;
}

class SettingsStoreTest : public TempHome
{
protected:
    QString file() const { return path(QStringLiteral("settings.json")); }
    // The file has to be written before the store is constructed, because the store reads it in
    // its constructor. The record is returned by value and so outlives the temporary store.
    AppSettings load(const QByteArray &stored)
    {
        writeFile(file(), stored);
        return SettingsStore(file()).current();
    }
};

TEST_F(SettingsStoreTest, MissingFileGivesDefaultsAndStaysMissing)
{
    SettingsStore store(file());
    EXPECT_EQ(withoutButtonIds(store.current()), withoutButtonIds(AppSettings()));
    // Checked after current() was called, so neither constructing the store nor reading from it
    // may write the file.
    EXPECT_FALSE(QFile::exists(file()));
    // Compared with the identifiers left in: a store that built new defaults on every call would
    // hand out new ones and fail.
    EXPECT_EQ(store.current(), store.current()) << "the store hands out the same record each time";
}

TEST_F(SettingsStoreTest, UnusableContentsGiveTheDefaults)
{
    // Covers valid JSON whose root is not an object, an empty file, plain text, and an object cut
    // off after its first key.
    for (const QByteArray &stored : {QByteArray("[]"), QByteArray("null"), QByteArray(""), QByteArray("settings"),
                                    QByteArray("{\"shop\":"), QByteArray("\"text\"")}) {
        SCOPED_TRACE(stored.constData());
        EXPECT_EQ(withoutButtonIds(load(stored)), withoutButtonIds(AppSettings()));
        // The decoder itself returns nothing here, so the defaults seen in the line above are the
        // store's own fallback.
        EXPECT_FALSE(SettingsStore::decodeTolerant(stored));
    }
}

TEST_F(SettingsStoreTest, OlderFileKeepsItsValuesAndGetsDefaultsForTheRest)
{
    QJsonObject stored = storedDefaults();
    stored = without(stored, {QStringLiteral("broadcast")});
    // Removes one field and keeps its record, whereas broadcast above goes as a whole; the repair
    // has to work at both depths.
    stored = without(stored, {QStringLiteral("alerts"), QStringLiteral("quotaWarnPercent")});
    // Sits beside the removed field. Had the repair replaced the whole alerts record, this would
    // load as the default 60 instead of 15.
    stored = with(stored, {QStringLiteral("alerts"), QStringLiteral("cooldownMinutes")}, 15);
    stored = with(stored, {QStringLiteral("shop"), QStringLiteral("name")}, QStringLiteral("小森咖啡"));
    stored = with(stored, {QStringLiteral("conversationRetentionDays")}, 90);
    stored = with(stored, {QStringLiteral("manualChecklist")}, QJsonObject{{QStringLiteral("oaResponse"), true}});

    const AppSettings loaded = load(bytes(stored));
    EXPECT_EQ(loaded.broadcast.reservePercent, 10);
    EXPECT_EQ(loaded.broadcast.reserveMinimum, 20);
    EXPECT_EQ(loaded.alerts.quotaWarnPercent, 80);
    EXPECT_EQ(loaded.alerts.cooldownMinutes, 15);
    EXPECT_EQ(loaded.shop.name, QStringLiteral("小森咖啡"));
    EXPECT_EQ(loaded.conversationRetentionDays, 90);
    EXPECT_EQ(loaded.manualChecklist.value(QStringLiteral("oaResponse")), true) << "map entries survive a repair";

    // The stored buttons are kept with their identifiers.
    const auto storedItems = stored.value(u"quickReplies").toObject().value(u"items").toArray();
    // Stops the test on a wrong size, because the next check indexes the list.
    ASSERT_EQ(loaded.quickReplies.items.size(), 4);
    // The file holds identifiers in upper case without braces, while QUuid::toString gives lower
    // case, hence the toUpper().
    EXPECT_EQ(loaded.quickReplies.items[0].id.toString(QUuid::WithoutBraces).toUpper(),
              storedItems[0].toObject().value(u"id").toString());
}

TEST_F(SettingsStoreTest, RepairFillsNestedRecordsOnTheirOwn)
{
    // Each case removes one member, at the top level or one level down, and its check looks only
    // at what the repair put in that place.
    const struct
    {
        const char *name;
        QStringList removed;
        std::function<void(const AppSettings &)> check;
    } cases[] = {
        {"rules without aiDisclosure", {QStringLiteral("rules"), QStringLiteral("aiDisclosure")},
         [](const AppSettings &s) { EXPECT_EQ(s.rules.aiDisclosure, ReplyRules().aiDisclosure); }},
        {"without manualChecklist", {QStringLiteral("manualChecklist")},
         [](const AppSettings &s) { EXPECT_TRUE(s.manualChecklist.isEmpty()); }},
        {"quote without notifyLine", {QStringLiteral("quote"), QStringLiteral("notifyLine")},
         [](const AppSettings &s) { EXPECT_FALSE(s.quote.notifyLine); }},
        {"without booking", {QStringLiteral("booking")},
         [](const AppSettings &s) { EXPECT_EQ(s.booking, BookingSettings()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject stored = with(storedDefaults(), {QStringLiteral("autoReplyEnabled")}, false);
        stored = without(stored, c.removed);
        const AppSettings loaded = load(bytes(stored));
        EXPECT_FALSE(loaded.autoReplyEnabled) << "the other stored values stay";
        c.check(loaded);
    }
}

TEST_F(SettingsStoreTest, StoredButtonListIsKeptWhole)
{
    const QJsonArray twoButtons{
        QuickReply::make(QStringLiteral("菜單"), QStringLiteral("看菜單")).toJson(),
        QuickReply::make(QStringLiteral("外送"), QStringLiteral("可以外送嗎")).toJson(),
    };
    QJsonObject stored = with(storedDefaults(), {QStringLiteral("quickReplies"), QStringLiteral("items")}, twoButtons);
    // Makes the strict decoding fail, so the two buttons have to survive the repair and not merely
    // an ordinary load.
    stored = without(stored, {QStringLiteral("digest")});
    const AppSettings loaded = load(bytes(stored));
    ASSERT_EQ(loaded.quickReplies.items.size(), 2) << "not the four default buttons";
    // Compared in full, so the stored identifiers must come through as well. A repair does not
    // merge the stored list with the default one.
    EXPECT_EQ(loaded.quickReplies.items[0], QuickReply::fromJson(twoButtons[0]));
    EXPECT_EQ(loaded.quickReplies.items[1], QuickReply::fromJson(twoButtons[1]));
    EXPECT_EQ(loaded.digest, DigestSettings());
}

TEST_F(SettingsStoreTest, ButtonListWithoutItemsGetsFreshDefaultsAndKeepsTheMode)
{
    // Replaces the whole quickReplies object, so mode is left as its only member and items is
    // missing.
    QJsonObject stored = with(storedDefaults(), {QStringLiteral("quickReplies")},
                              QJsonObject{{QStringLiteral("mode"), QStringLiteral("always")}});
    const AppSettings loaded = load(bytes(stored));
    EXPECT_EQ(loaded.quickReplies.mode, QuickReplySettings::Mode::Always);
    ASSERT_EQ(loaded.quickReplies.items.size(), 4);
    EXPECT_EQ(loaded.quickReplies.items[3].text, QStringLiteral("{關鍵字}"));
    // Buttons filled in by the repair must have an identifier of their own, not a null one.
    EXPECT_FALSE(loaded.quickReplies.items[0].id.isNull());
}

TEST_F(SettingsStoreTest, OneBadValueLosesOnlyItself)
{
    QJsonArray buttons = storedDefaults().value(u"quickReplies").toObject().value(u"items").toArray();
    // Array elements and nested objects are copies too, so each is taken out, changed and assigned
    // back to its index.
    QJsonObject lacksText = buttons[1].toObject();
    lacksText.remove(QStringLiteral("text"));
    buttons[1] = lacksText;

    BookingSettings booking;
    // Gives the booking a known list of questions, so that the one at index 1 can be spoiled and
    // its neighbours must stay.
    booking.fields = BookingSettings::restaurantFields();
    QJsonObject bookingJson = booking.toJson();
    QJsonArray fields = bookingJson.value(u"fields").toArray();
    QJsonObject unknownKind = fields[1].toObject();
    unknownKind.insert(QStringLiteral("kind"), QStringLiteral("colour"));
    fields[1] = unknownKind;
    bookingJson.insert(QStringLiteral("fields"), fields);

    // A bad list element drops out of its list: losing quickReplies.items[1] leaves three of the
    // four default buttons. A bad field outside a list goes back to its default, which needs no
    // further change to the expected record, so those cases pass nullptr.
    const struct
    {
        const char *name;
        QJsonObject stored;
        QString lost; // where the loss is reported
        std::function<void(AppSettings &)> expected; // applied to the stored values without the bad one
    } cases[] = {
        {"a button lacks text", with(storedDefaults(), {QStringLiteral("quickReplies"), QStringLiteral("items")}, buttons),
         QStringLiteral("quickReplies.items[1]"), [](AppSettings &s) { s.quickReplies.items.removeAt(1); }},
        {"a booking question of an unknown kind", with(storedDefaults(), {QStringLiteral("booking")}, bookingJson),
         QStringLiteral("booking.fields[1]"),
         [&](AppSettings &s) {
             s.booking = booking;
             s.booking.fields.removeAt(1);
         }},
        {"quote keywords as one text",
         with(storedDefaults(), {QStringLiteral("quote"), QStringLiteral("keywords")}, QStringLiteral("報價,估價")),
         QStringLiteral("quote.keywords"), nullptr},
        {"mode in other capitals",
         with(storedDefaults(), {QStringLiteral("quickReplies"), QStringLiteral("mode")}, QStringLiteral("Always")),
         QStringLiteral("quickReplies.mode"), nullptr},
        {"retention as text", with(storedDefaults(), {QStringLiteral("conversationRetentionDays")}, QStringLiteral("30")),
         QStringLiteral("conversationRetentionDays"), nullptr},
        {"complaint action outside the set",
         with(storedDefaults(), {QStringLiteral("rules"), QStringLiteral("complaintAction")}, QStringLiteral("shout")),
         QStringLiteral("rules.complaintAction"), nullptr},
        {"a null where a value is required", with(storedDefaults(), {QStringLiteral("digest")}, QJsonValue::Null),
         QStringLiteral("digest"), nullptr},
        {"a non-boolean tick",
         with(storedDefaults(), {QStringLiteral("manualChecklist")},
              QJsonObject{{QStringLiteral("oaResponse"), 1}, {QStringLiteral("richMenu"), true}}),
         QStringLiteral("manualChecklist.oaResponse"),
         [](AppSettings &s) { s.manualChecklist.insert(QStringLiteral("richMenu"), true); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // This and the next two lines store good values around the bad one, to show that the loss
        // does not spread.
        QJsonObject stored = with(c.stored, {QStringLiteral("autoReplyEnabled")}, false);
        stored = with(stored, {QStringLiteral("shop"), QStringLiteral("name")}, QStringLiteral("小森咖啡"));
        stored = with(stored, {QStringLiteral("handoffNotifyUserIds")}, QStringLiteral("U0123456789abcdef0123456789abcdef"));
        stored = without(stored, {QStringLiteral("broadcast")}); // so the repair runs too

        // Dereferenced without a check, which relies on the encoded defaults passing the strict
        // decoder.
        AppSettings expected = *AppSettings::fromJson(storedDefaults());
        expected.autoReplyEnabled = false;
        expected.shop.name = QStringLiteral("小森咖啡");
        expected.handoffNotifyUserIds = QStringLiteral("U0123456789abcdef0123456789abcdef");
        // An empty std::function tests as false; calling it would throw std::bad_function_call.
        if (c.expected)
            c.expected(expected);

        EXPECT_EQ(withoutButtonIds(load(bytes(stored))), withoutButtonIds(expected));
        QStringList lost;
        // Decodes the same bytes without a store, because the list of lost paths is available only
        // from this call.
        const auto decoded = SettingsStore::decodeTolerant(bytes(stored), &lost);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(withoutButtonIds(*decoded), withoutButtonIds(expected));
        // The list must match exactly. The missing broadcast record is filled in silently and not
        // reported: only a value that was there and could not be used counts as lost.
        EXPECT_EQ(lost, QStringList{c.lost});
    }
}

// Reads back the member that with() sets. A missing key at any level gives an undefined value, not
// a failure.
QJsonValue at(const QJsonObject &object, const QStringList &path)
{
    const QJsonValue value = object.value(path.first());
    return path.size() == 1 ? value : at(value.toObject(), path.mid(1));
}

// Every number is checked where the file is read: one outside its range does
// not decode, and the field loads with its default, never with a value that a
// later conversion would wrap or overflow. Values at the ends of a range load.
TEST_F(SettingsStoreTest, NumbersOutsideTheirRangeTakeTheDefault)
{
    const struct
    {
        const char *field; // keys joined by "."
        QJsonValue value;
        bool read;
    } cases[] = {
        {"rules.offHoursStart", 24, false},
        {"rules.offHoursStart", -1, false},
        {"rules.offHoursStart", 23, true},
        {"rules.offHoursEnd", 24, false},
        {"rules.offHoursEnd", 0, true},
        {"rules.complaintConfidence", 1.5, false},
        {"rules.complaintConfidence", 1e300, false},
        {"rules.complaintConfidence", 1, true},
        {"rules.handoffOfferMinutes", -1, false},
        {"rules.handoffOfferMinutes", 1e300, false},
        {"rules.maxReplyCharacters", 0, false},
        {"rules.maxReplyCharacters", 1, true},
        {"rules.humanModeMinutes", -5, false},
        {"digest.hour", 24, false},
        {"digest.minute", 60, false},
        {"digest.minute", 59, true},
        {"alerts.quotaWarnPercent", 101, false},
        {"alerts.quotaWarnPercent", 100, true},
        {"alerts.cooldownMinutes", -60, false},
        {"broadcast.reservePercent", 101, false},
        {"broadcast.reservePercent", 0, true},
        {"broadcast.reserveMinimum", -1, false},
        {"media.quotaBytes", -1, false},
        {"media.usedBytes", -1, false},
        {"media.imageCount", -1, false},
        {"media.checkedAt", 9223371500000000.0, false},
        {"media.checkedAt", 1e300, false},
        {"forward.alertAfterFailures", 0, false},
        {"forward.alertAfterFailures", 1, true},
        {"booking.remindDayBeforeHour", 24, false},
        {"booking.remindDayBeforeHour", 0, true},
        {"booking.remindHoursBefore", -1, false},
        {"booking.calendarDurationMinutes", -15, false},
        {"conversationRetentionDays", -1, false},
        {"conversationRetentionDays", 0, true},
        {"conversationRetentionDays", 1e300, false},
    };
    for (const auto &c : cases) {
        // One field appears in several rows, so the trace names the value too. It is wrapped in an
        // array because a QJsonDocument root must be an array or an object.
        SCOPED_TRACE(std::string(c.field) + ' ' + QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString());
        // A name without a dot, such as conversationRetentionDays, gives a list of one key, which
        // with() and at() treat as a top-level member.
        const QStringList path = QString::fromLatin1(c.field).split(u'.');
        const QJsonObject stored = with(storedDefaults(), path, c.value);
        // One number out of range fails the strict decoding of the whole record, yet load() still
        // succeeds: digest.hour 24 is refused here and loads as 21 below.
        EXPECT_EQ(AppSettings::fromJson(stored).has_value(), c.read);
        const AppSettings loaded = load(bytes(stored));
        // For media.checkedAt the default is an absent key, so both sides of the comparison are
        // undefined and therefore equal.
        const QJsonValue expected = c.read ? c.value : at(storedDefaults(), path);
        EXPECT_EQ(at(loaded.toJson(), path), expected);
    }
}

TEST_F(SettingsStoreTest, RepairedLossesAreLoggedAndTheFileKeptAsideBeforeTheFirstSave)
{
    const QJsonObject stored =
        with(storedDefaults(), {QStringLiteral("quote"), QStringLiteral("keywords")}, QStringLiteral("報價"));
    // Written directly and not through load(), since the same store object is needed again for the
    // update below.
    writeFile(file(), bytes(stored));
    SettingsStore store(file());
    // Taken before current() or update() is called, so the warning must come from constructing the
    // store. The log may already hold entries from elsewhere, hence only the last one is examined.
    const auto entries = EventLog::shared().recentEntries();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.last().level, LogLevel::Warning);
    EXPECT_TRUE(entries.last().message.contains(QStringLiteral("quote.keywords"))) << entries.last().message.toStdString();

    ASSERT_TRUE(store.update([](AppSettings &s) { s.autoReplyEnabled = false; }));
    // The pattern leaves the end of the name open, and entryList returns bare file names, so
    // path() has to put the folder back in front.
    const QStringList aside = QDir(home()).entryList({QStringLiteral("settings.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << "the value that was lost can still be found";
    // The copy must hold the original bytes, with the unusable keywords text still in it, and not
    // the repaired record.
    EXPECT_EQ(readFile(path(aside[0])), bytes(stored));
}

TEST_F(SettingsStoreTest, SwitchedOffDayBeforeReminderSurvivesARepair)
{
    // For this field absence is a value of its own, meaning switched off. A missing
    // alerts.quotaWarnPercent is filled with 80, but a missing hour here must stay missing.
    QJsonObject stored = without(storedDefaults(), {QStringLiteral("booking"), QStringLiteral("remindDayBeforeHour")});
    // Strictly decodable: absent as written.
    EXPECT_EQ(load(bytes(stored)).booking.remindDayBeforeHour, std::nullopt);
    // A repair elsewhere in the file must not bring the default hour back.
    stored = without(stored, {QStringLiteral("media")});
    const AppSettings repaired = load(bytes(stored));
    EXPECT_EQ(repaired.booking.remindDayBeforeHour, std::nullopt);
    EXPECT_EQ(repaired.media, MediaSettings());
    const auto decoded = SettingsStore::decodeTolerant(bytes(stored));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->booking.remindDayBeforeHour, std::nullopt);
    // A stored hour stays, and a null is absent as well.
    EXPECT_EQ(load(bytes(with(stored, {QStringLiteral("booking"), QStringLiteral("remindDayBeforeHour")}, 20)))
                  .booking.remindDayBeforeHour,
              20);
    // The stored object still lacks media, so this null goes through the repair as well. It is
    // taken as absent, unlike the null for digest above, which counts as a loss.
    EXPECT_EQ(load(bytes(with(stored, {QStringLiteral("booking"), QStringLiteral("remindDayBeforeHour")},
                              QJsonValue::Null)))
                  .booking.remindDayBeforeHour,
              std::nullopt);
}

TEST_F(SettingsStoreTest, SaveWritesTheWholeRecordSortedWithPlainSlashes)
{
    // Adds a key that AppSettings does not have, to see that it is ignored on loading and not
    // carried into the next save.
    writeFile(file(), bytes(with(storedDefaults(), {QStringLiteral("legacyKey")}, QStringLiteral("old"))));
    SettingsStore store(file());
    EXPECT_EQ(store.current().conversationRetentionDays, 30) << "unknown keys do not prevent loading";

    ASSERT_TRUE(store.update([](AppSettings &s) {
        // The address supplies slashes for the escaping check below, and the time is a whole
        // second, so no fraction can be lost on the way to the file and back.
        s.forward.urls = {QStringLiteral("https://bot.example.com/line/webhook")};
        s.media.checkedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    }));
    const QByteArray saved = readFile(file());
    EXPECT_TRUE(saved.contains("\"https://bot.example.com/line/webhook\""));
    // The literal is a backslash followed by a slash, the escaped form JSON also permits.
    EXPECT_FALSE(saved.contains("\\/"));
    EXPECT_FALSE(saved.contains("legacyKey")) << "gone after the next save";
    EXPECT_FALSE(saved.contains("null"));
    // Since alerts must come first, this one prefix pins the order of the keys, the line break and
    // the indent of four spaces.
    EXPECT_TRUE(saved.startsWith("{\n    \"alerts\": {")) << "pretty-printed, keys in ascending order";
    EXPECT_LT(saved.indexOf("\"rules\""), saved.indexOf("\"shop\""));
    EXPECT_LT(saved.indexOf("\"askDate\""), saved.indexOf("\"askTime\""));

    // A second store has to read the file itself, so the comparison does not rest on what the
    // first one holds in memory.
    const AppSettings reloaded = SettingsStore(file()).current();
    EXPECT_EQ(reloaded, store.current()) << "the saved file reads back as the same record, identifiers included";
    EXPECT_EQ(reloaded.media.checkedAt, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
}

TEST_F(SettingsStoreTest, FailedSaveStillBecomesCurrent)
{
    // The parent folder does not exist, so the write fails; the check at the end shows that the
    // store does not create the folder either.
    SettingsStore store(path(QStringLiteral("missing-folder/settings.json")));
    AppSettings changed = store.current();
    changed.autoReplyEnabled = false;
    EXPECT_FALSE(store.save(changed));
    // Memory and disk now differ. The false returned by save() is how the caller learns that the
    // change would not outlast this store.
    EXPECT_EQ(store.current(), changed);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("missing-folder"))));
}

} // namespace
