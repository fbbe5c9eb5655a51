// Saving the settings pages' working copies, the automatic-reply switch and
// keep-awake, against the real settings files of a throw-away support folder.
#include "ModelFixture.h"

#include "app/ui/TimeFormat.h"

#include "core/settings/SettingsStore.h"

#include "GuiThreadDatabaseWatch.h"
#include "WriterHold.h"

#include <QDir>
#include <QFile>
#include <QLocale>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;

namespace {

// The tests tell apart three places a setting lives: the working copy (settings(), global()), the
// copy taken as saved (savedSettings(), savedGlobal()) and the file, read back by
// storedAccountSettings() and storedGlobal().
class AppModelSettingsTest : public TestSupport::ModelFixture
{
protected:
    // Opens a new store on the account's file for each call, so the result shows what is on disk
    // and not what the model's own store holds in memory. A path that cannot be read as a file
    // gives defaults, so a value equal to the default does not by itself prove a write.
    AppSettings storedAccountSettings(const QString &id) const
    {
        return SettingsStore(AppPaths::accountDirectory(id) + u"/settings.json").current();
    }
};

TEST_F(AppModelSettingsTest, SaveWritesBothCopiesAndMarksThemSaved)
{
    AppModel &m = start();
    AppSettings s = m.settings();
    s.shop.name = QStringLiteral("好吃小館");
    m.setSettings(s);
    GlobalSettings g = m.global();
    g.cloudflaredPath = QStringLiteral("/nonexistent/cloudflared");
    g.keepAwake = false;
    m.setGlobal(g);
    ASSERT_TRUE(m.isSettingsDirty());

    // Comparing with an engaged optional makes the test fail both when the save returns false and
    // when it yields no value at all.
    EXPECT_EQ(TestSupport::runCoro(m.saveSettings()), std::optional<bool>(true));
    EXPECT_FALSE(m.isSettingsDirty());
    EXPECT_EQ(storedAccountSettings(m.currentId()).shop.name, QStringLiteral("好吃小館"));
    EXPECT_EQ(storedGlobal().cloudflaredPath, QStringLiteral("/nonexistent/cloudflared"));
    EXPECT_FALSE(m.keepAwakeActive());
}

// The account's settings are written before the global ones, so a failure of the second store
// leaves the first one saved. The save then reports false although half of it is on disk, and the
// model stays dirty because of the port alone.
TEST_F(AppModelSettingsTest, SaveWithAFailingGlobalStoreKeepsTheGlobalEditUnsaved)
{
    // A folder where the file belongs: it reads as defaults and cannot be replaced.
    QDir().mkpath(AppPaths::settingsFile());
    AppModel &m = start();
    AppSettings s = m.settings();
    s.shop.name = QStringLiteral("只存得了帳號");
    m.setSettings(s);
    GlobalSettings g = m.global();
    g.port = 9001;
    m.setGlobal(g);

    // Taken after start(), so messages logged during start-up do not count towards the single
    // error expected below.
    const auto before = logSnapshot();
    EXPECT_EQ(TestSupport::runCoro(m.saveSettings()), std::optional<bool>(false));
    EXPECT_EQ(storedAccountSettings(m.currentId()).shop.name, QStringLiteral("只存得了帳號"));
    EXPECT_EQ(m.current().savedSettings(), m.current().settings()) << "the account's settings are saved";
    EXPECT_NE(m.savedGlobal(), m.global()) << "the global settings stay an unsaved edit";
    EXPECT_TRUE(m.isSettingsDirty());
    const QStringList errors = messagesSince(before, QStringLiteral("settings"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("儲存設定失敗："))) << errors.first().toStdString();
}

// The counterpart of the test above: here the first write of the order fails, so the global
// settings must not be tried. Both edits stay unsaved, and exactly one error is logged.
TEST_F(AppModelSettingsTest, SaveWithAFailingAccountStoreStopsBeforeTheGlobalSettings)
{
    // The account is made here and registered before start(), because its id is needed to build
    // the path that gets blocked.
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    writeRegistry({a});
    // A folder where the account's file belongs: it reads as defaults and cannot be replaced.
    QDir().mkpath(AppPaths::accountDirectory(a.id) + u"/settings.json");
    AppModel &m = start();
    AppSettings s = m.settings();
    s.shop.name = QStringLiteral("存不了");
    m.setSettings(s);
    GlobalSettings g = m.global();
    g.port = 9003;
    m.setGlobal(g);

    const auto before = logSnapshot();
    EXPECT_EQ(TestSupport::runCoro(m.saveSettings()), std::optional<bool>(false));
    const QStringList errors = messagesSince(before, QStringLiteral("settings"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("儲存設定失敗："))) << errors.first().toStdString();
    EXPECT_NE(m.current().savedSettings(), m.current().settings()) << "the account's edit stays unsaved";
    EXPECT_NE(m.savedGlobal(), m.global()) << "the global settings are not saved after the failure";
    // The file must still give the default port, which shows that 9003 never reached the disk.
    EXPECT_EQ(storedGlobal().port, GlobalSettings().port);
    EXPECT_TRUE(m.isSettingsDirty());
}

// Follows three global values from the edit to their effect: setGlobal() alone changes none of
// them, the save applies them. The time limit reaches the engine through its own thread, so it is
// waited for, while the tool path and keep-awake are expected as soon as the save returns.
TEST_F(AppModelSettingsTest, SaveHandsTheTimeLimitToolAndKeepAwakeOn)
{
    const QString tool = path(QStringLiteral("bin/cloudflared"));
    writeFile(tool, "#!/bin/sh\nexit 0\n");
    // The stub gets the owner's execute bit, so on Unix it is a program that can be run and not
    // just a file that exists.
    ASSERT_TRUE(QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    GlobalSettings stored;
    stored.keepAwake = false;
    // A path with no file behind it, so that the tool in force before the save differs from the
    // stub and the change can be seen.
    stored.cloudflaredPath = path(QStringLiteral("no-such-cloudflared"));
    writeGlobal(stored);
    AppModel &m = start();
    ASSERT_NE(m.cloudflaredPath(), tool);
    ASSERT_FALSE(m.keepAwakeActive());

    GlobalSettings g = m.global();
    g.inferenceTimeoutSeconds = 33;
    g.cloudflaredPath = tool;
    g.keepAwake = true;
    m.setGlobal(g);
    EXPECT_EQ(m.ai().inferenceTimeout(), stored.inferenceTimeoutSeconds) << "nothing applies before the save";
    EXPECT_NE(m.cloudflaredPath(), tool);
    EXPECT_EQ(TestSupport::runCoro(m.saveSettings()), std::optional<bool>(true));
    // Handed to the engine's thread.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m.ai().inferenceTimeout() == 33; }));
    // Checked without waiting: the path has to be in force by the time the save has returned.
    EXPECT_EQ(m.cloudflaredPath(), tool);
    EXPECT_TRUE(m.keepAwakeActive()) << "saving applies keep-awake";
    EXPECT_TRUE(storedGlobal().keepAwake);
}

// In this mode a save counts as done, returning true and clearing the dirty state, but must not
// create a file. The model is built directly because the option has to be passed to its
// constructor.
TEST_F(AppModelSettingsTest, SaveInScreenshotModeWritesNothingYetLeavesNoEdit)
{
    AppModelOptions options;
    options.snapshotMode = true;
    AppModel m(options);
    GlobalSettings g = m.global();
    g.port = 9002;
    m.setGlobal(g);
    EXPECT_EQ(TestSupport::runCoro(m.saveSettings()), std::optional<bool>(true));
    EXPECT_FALSE(m.isSettingsDirty());
    // Both the path reported by the model's store and the regular settings path are checked, so
    // the test holds whether or not the two are the same.
    EXPECT_FALSE(QFileInfo::exists(m.globalStore().path()));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::settingsFile()));
}

TEST_F(AppModelSettingsTest, RevertDiscardsBothWorkingCopies)
{
    AppModel &m = start();
    AppSettings s = m.settings();
    s.rules.systemPrompt = QStringLiteral("不存");
    m.setSettings(s);
    GlobalSettings g = m.global();
    g.port = 1234;
    m.setGlobal(g);
    m.revertSettings();
    // The working copies are compared as whole records, so a field other than the two edited here
    // that failed to go back would be noticed too.
    EXPECT_EQ(m.settings(), m.current().savedSettings());
    EXPECT_EQ(m.global(), m.savedGlobal());
}

// The switch is stored by itself: it changes the working and the saved copy at once and is written
// to the file later, without taking along other edits. Both accounts carry an unsaved shop name,
// so a write of the whole working copy would show up in the file.
TEST_F(AppModelSettingsTest, AutoReplyWritesOnlyItsFieldOfTheChosenAccount)
{
    const auto first = uniqueAccount(QStringLiteral("甲店"));
    const auto second = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({first, second});
    AppModel &m = start();
    ASSERT_EQ(m.currentId(), first.id);
    AppSettings currentEdit = m.settings();
    currentEdit.shop.name = QStringLiteral("未存的修改");
    m.setSettings(currentEdit);

    OstrelApp::AccountRuntime *other = m.runtime(second.id);
    AppSettings otherEdit = other->settings();
    otherEdit.shop.name = QStringLiteral("另一個未存的修改");
    other->setSettings(otherEdit);

    // Naming a runtime switches that account, even though it is not the current one.
    m.setAutoReply(false, other);
    EXPECT_FALSE(other->settings().autoReplyEnabled);
    EXPECT_FALSE(other->savedSettings().autoReplyEnabled);
    // The two copies above are checked directly, but the file is written by the account's writer
    // and has to be waited for.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !storedAccountSettings(second.id).autoReplyEnabled; }));
    EXPECT_TRUE(storedAccountSettings(second.id).shop.name.isEmpty()) << "other unsaved edits are not written";
    EXPECT_EQ(m.settings(), currentEdit) << "the current account's working copy is untouched";
    EXPECT_TRUE(storedAccountSettings(first.id).autoReplyEnabled);

    // Without a runtime the switch applies to the current account, here the first one.
    m.setAutoReply(false);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !storedAccountSettings(first.id).autoReplyEnabled; }));
    EXPECT_TRUE(m.isSettingsDirty()) << "the shop name is still an unsaved edit";
}

TEST_F(AppModelSettingsTest, KeepAwakeLogsItsDurationInWholeMinutes)
{
    AppModel &m = start();
    const struct
    {
        std::optional<double> seconds;
        QString message;
    } cases[] = {
        {5400, QStringLiteral("保持喚醒已開啟（90 分鐘）")},
        {100, QStringLiteral("保持喚醒已開啟（1 分鐘）")},
        {std::nullopt, QStringLiteral("保持喚醒已開啟")},
    };
    for (const auto &c : cases) {
        // A new snapshot for every case, so that a message logged by an earlier case cannot
        // satisfy this one.
        const auto before = logSnapshot();
        m.setKeepAwake(true, c.seconds);
        // contains() on a string list compares whole entries, so the message without minutes is
        // not matched by one that has them.
        EXPECT_TRUE(messagesSince(before, QStringLiteral("power")).contains(c.message)) << c.message.toStdString();
        EXPECT_TRUE(m.keepAwakeActive());
        EXPECT_EQ(m.global().keepAwakeUntil.has_value(), c.seconds.has_value());
        // Keep-awake is stored on its own like the automatic-reply switch, so it must not leave
        // the global settings as an unsaved edit.
        EXPECT_EQ(m.global(), m.savedGlobal());
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            // Both fields are taken from a single read of the file, so the condition cannot mix
            // the states before and after a write.
            const GlobalSettings stored = storedGlobal();
            return stored.keepAwake && stored.keepAwakeUntil.has_value() == c.seconds.has_value();
        }));
    }
    const auto before = logSnapshot();
    // A duration passed along with switching off is ignored: the 600 must not end up as an expiry.
    m.setKeepAwake(false, 600);
    EXPECT_TRUE(messagesSince(before, QStringLiteral("power")).contains(QStringLiteral("保持喚醒已關閉")));
    EXPECT_FALSE(m.global().keepAwakeUntil) << "switched off: no expiry";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !storedGlobal().keepAwake; }));
    EXPECT_FALSE(m.keepAwakeActive());
}

// An expiry that passed while the program was not running is noticed at start-up. It switches
// keep-awake off in the working copy, the saved copy and the file, and logs that once.
TEST_F(AppModelSettingsTest, ExpiredKeepAwakeSwitchesOffOnce)
{
    GlobalSettings g;
    g.keepAwake = true;
    g.keepAwakeUntil = QDateTime::currentDateTimeUtc().addSecs(-5);
    writeGlobal(g);
    // Taken before start(), unlike in most tests here, because the message being counted is logged
    // during start-up.
    const auto before = logSnapshot();
    AppModel &m = start(); // start-up applies the power state
    EXPECT_FALSE(m.keepAwakeActive());
    EXPECT_FALSE(m.global().keepAwake);
    EXPECT_FALSE(m.savedGlobal().keepAwakeUntil);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !storedGlobal().keepAwake; }));
    // Applying the state again must find nothing left to expire. Were the expiry or the switch
    // still set, the message would be logged a second time and the count below would be 2.
    m.applyPowerState();
    EXPECT_EQ(messagesSince(before, QStringLiteral("power")).count(QStringLiteral("保持喚醒時間到，已自動關閉")), 1);
    EXPECT_EQ(m.keepAwakeLabel(), QStringLiteral("關閉"));
}

TEST_F(AppModelSettingsTest, KeepAwakeLabel)
{
    AppModel &m = start();
    // Switched off explicitly, so the test does not depend on the default.
    m.setKeepAwake(false);
    m.setKeepDisplayAwake(true);
    EXPECT_EQ(m.keepAwakeLabel(), QStringLiteral("關閉")) << "the display switch alone keeps nothing awake";
    EXPECT_FALSE(m.power().isDisplayActive());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return storedGlobal().keepDisplayAwake; }));

    // With keep-awake on, the display switch set earlier starts to show in the label. It was
    // stored all along but had no effect while keep-awake was off.
    m.setKeepAwake(true);
    EXPECT_EQ(m.keepAwakeLabel(), QStringLiteral("無限期・螢幕保持開啟"));
    m.setKeepDisplayAwake(false);
    EXPECT_EQ(m.keepAwakeLabel(), QStringLiteral("無限期"));

    m.setKeepAwake(true, 3600);
    // The expected time comes from the stored expiry and not from the clock, so a minute that
    // turns during the test cannot make it fail. It is converted to local time because that is
    // what the label shows.
    const QString time = OstrelApp::TimeFormat::shortTime(m.global().keepAwakeUntil->toLocalTime().time());
    EXPECT_EQ(m.keepAwakeLabel(), QStringLiteral("至 ") + time);
    EXPECT_FALSE(m.keepAwakeLabel().contains(u'B')) << "no day-period letter";

    // The display switch has been off since the step above, so turning keep-awake off and on again
    // must not bring it back.
    m.setKeepAwake(false);
    m.setKeepAwake(true);
    EXPECT_FALSE(m.global().keepDisplayAwake) << "turning keep-awake off leaves the display switch alone";
}

// A change stored on its own has two steps: memory and the stores read by other threads change
// before the call returns, and the file follows on a writer. Holding the writers keeps the steps
// apart, so the first can be checked while the files still have the old values.
TEST_F(AppModelSettingsTest, OneFieldAndTheChosenAccountAreInForceAtOnceAndWrittenOffTheGUIThread)
{
    const auto first = uniqueAccount(QStringLiteral("甲店"));
    const auto second = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({first, second});
    AppModel &m = start();
    ASSERT_EQ(m.currentId(), first.id);
    ASSERT_TRUE(m.current().settings().autoReplyEnabled);
    // The opposite of the present value, whatever that is, so the call below is a real change and
    // its arrival in the file can be seen.
    const bool awake = !m.global().keepAwake;
    {
        // The account and the global settings have separate writers, so both are held. The holds
        // end with this block, and that is what lets the queued writes run.
        TestSupport::WriterHold account(m.settingsWriter(first.id));
        TestSupport::WriterHold global(m.globalSettingsWriter());
        // Each returns while its writer is held: nothing waits for the disk.
        m.setAutoReply(false);
        m.setKeepAwake(awake);
        // Comes after setAutoReply(), which applies to the current account. From here on the first
        // account has to be reached by its id.
        m.selectAccount(second.id);
        // In force at once: the copies and the stores every other thread reads.
        EXPECT_FALSE(m.runtime(first.id)->savedSettings().autoReplyEnabled);
        EXPECT_FALSE(m.runtime(first.id)->settingsStore().current().autoReplyEnabled) << "the processor reads this";
        EXPECT_EQ(m.keepAwakeActive(), awake);
        EXPECT_EQ(m.globalStore().current().keepAwake, awake);
        EXPECT_EQ(m.currentId(), second.id);
        EXPECT_EQ(m.globalStore().current().selectedAccountId, second.id);
        // The files wait behind the writers.
        EXPECT_TRUE(storedAccountSettings(first.id).autoReplyEnabled);
        EXPECT_NE(storedGlobal().keepAwake, awake);
        EXPECT_NE(storedGlobal().selectedAccountId, second.id);
    }
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !storedAccountSettings(first.id).autoReplyEnabled; }));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const GlobalSettings stored = storedGlobal();
        return stored.keepAwake == awake && stored.selectedAccountId == second.id;
    }));
    EXPECT_FALSE(m.isSettingsDirty());
}

// A save works on the records as they were when it began. What is typed before it ends differs
// from the record saved and stays an edit, while a field stored on its own meanwhile must not be
// overwritten by the older record when the save finishes.
TEST_F(AppModelSettingsTest, ASaveWritesOffTheGUIThreadAndKeepsWhatWasTypedMeanwhileUnsaved)
{
    AppModel &m = start();
    const QString id = m.currentId();
    AppSettings s = m.settings();
    s.shop.name = QStringLiteral("存進去的名字");
    m.setSettings(s);
    GlobalSettings g = m.global();
    g.inferenceTimeoutSeconds = 44;
    m.setGlobal(g);
    const double timeoutBefore = m.ai().inferenceTimeout();
    {
        TestSupport::WriterHold account(m.settingsWriter(id));
        // The call returns a task that is still unfinished, since its write is stuck behind the
        // held writer.
        QCoro::Task<bool> saving = m.saveSettings();
        // The GUI thread goes on: a call posted now runs while the writer is held.
        bool ran = false;
        // A queued call runs only when the event loop gets to it, so it shows that the GUI thread
        // is not blocked by the save.
        QMetaObject::invokeMethod(&m, [&] { ran = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return ran; }));
        EXPECT_TRUE(m.isSettingsDirty()) << "nothing is saved before it is written";
        EXPECT_EQ(m.ai().inferenceTimeout(), timeoutBefore) << "the effects follow the write";
        // Typed while the save runs: stays an edit. A field stored meanwhile stays stored.
        AppSettings typed = m.settings();
        typed.rules.systemPrompt = QStringLiteral("存檔時打的字");
        m.setSettings(typed);
        m.setAutoReply(false);
        // Has to come before the save is awaited: its write cannot run while the writer is held,
        // and the save would not finish.
        account.release();
        EXPECT_EQ(TestSupport::runCoro(std::move(saving)), std::optional<bool>(true));
    }
    const AccountRuntime &rt = *m.runtime(id);
    EXPECT_EQ(rt.savedSettings().shop.name, QStringLiteral("存進去的名字"));
    EXPECT_FALSE(rt.savedSettings().autoReplyEnabled) << "the field stored meanwhile is kept";
    EXPECT_NE(rt.savedSettings().rules.systemPrompt, QStringLiteral("存檔時打的字"));
    EXPECT_EQ(rt.settings().rules.systemPrompt, QStringLiteral("存檔時打的字"));
    EXPECT_TRUE(m.isSettingsDirty());
    EXPECT_EQ(m.savedGlobal().inferenceTimeoutSeconds, 44);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m.ai().inferenceTimeout() == 44; }));
    EXPECT_FALSE(m.settingsSaveFailure().has_value());
    // The switch was asked for after the save had started, so its write may still be under way
    // when the save returns. Once it shows in the file, the read below sees the result of both
    // writes.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !storedAccountSettings(id).autoReplyEnabled; }));
    const AppSettings stored = storedAccountSettings(id);
    EXPECT_EQ(stored.shop.name, QStringLiteral("存進去的名字"));
    EXPECT_NE(stored.rules.systemPrompt, QStringLiteral("存檔時打的字"));
    EXPECT_EQ(storedGlobal().inferenceTimeoutSeconds, 44);
}

// Two saves overlap, each with its own shop name. The second must neither be dropped because one
// is running nor overtake it, or the file would end up with the first name.
TEST_F(AppModelSettingsTest, ASecondSaveWhileOneRunsWritesAfterItAndIsNotLost)
{
    AppModel &m = start();
    const QString id = m.currentId();
    AppSettings s = m.settings();
    s.shop.name = QStringLiteral("第一次");
    m.setSettings(s);
    TestSupport::WriterHold account(m.settingsWriter(id));
    QCoro::Task<bool> first = m.saveSettings();
    s.shop.name = QStringLiteral("第二次");
    m.setSettings(s);
    QCoro::Task<bool> second = m.saveSettings();
    // Both saves have been asked for by now, so neither could write before the other was started.
    account.release();
    EXPECT_EQ(TestSupport::runCoro(std::move(first)), std::optional<bool>(true));
    EXPECT_EQ(TestSupport::runCoro(std::move(second)), std::optional<bool>(true));
    EXPECT_FALSE(m.isSettingsDirty());
    EXPECT_EQ(m.current().savedSettings().shop.name, QStringLiteral("第二次"));
    EXPECT_EQ(storedAccountSettings(id).shop.name, QStringLiteral("第二次")) << "the later save is written last";
}

TEST_F(AppModelSettingsTest, ARefusedSaveKeepsTheEditsAndSaysWhy)
{
    const auto a = uniqueAccount(QStringLiteral("甲店"));
    writeRegistry({a});
    AppModel &m = start();
    // A folder where the account's file belongs: it cannot be replaced.
    const QString file = AppPaths::accountDirectory(a.id) + u"/settings.json";
    // The result is ignored because the file need not exist yet. A file left in place would make
    // the mkpath() below fail.
    QFile::remove(file);
    // The inner folder keeps the outer one from being empty, so it cannot be removed or replaced
    // as an empty folder could.
    ASSERT_TRUE(QDir().mkpath(file + u"/held"));
    AppSettings s = m.settings();
    s.shop.name = QStringLiteral("存不了");
    m.setSettings(s);
    const AppSettings savedBefore = m.current().savedSettings();
    {
        TestSupport::WriterHold account(m.settingsWriter(a.id));
        QCoro::Task<bool> saving = m.saveSettings();
        // Typed while the refused save is still running: the failure must bring back neither the
        // old shop name nor the old prompt in the working copy.
        AppSettings typed = m.settings();
        typed.rules.systemPrompt = QStringLiteral("存檔時打的字");
        m.setSettings(typed);
        account.release();
        EXPECT_EQ(TestSupport::runCoro(std::move(saving)), std::optional<bool>(false));
    }
    EXPECT_EQ(m.settingsSaveFailure(),
              std::optional<QString>(QStringLiteral(
                  "「甲店」的設定沒有存進檔案，變更都還在。請確認磁碟還有空間、資料夾可以寫入，再按一次「儲存變更」。")));
    // Compared as a whole record, so nothing of the refused edit may count as saved.
    EXPECT_EQ(m.current().savedSettings(), savedBefore);
    EXPECT_EQ(m.settings().shop.name, QStringLiteral("存不了"));
    EXPECT_EQ(m.settings().rules.systemPrompt, QStringLiteral("存檔時打的字"));
    EXPECT_TRUE(m.isSettingsDirty());
}

// Where a save is refused: the account's file or the global one. Each case
// edits one value of that record (the old value saved first, the new one then
// refused) and has one field of it that is stored on its own.
struct RefusedSaveCase
{
    // Also used as the suffix of the test's name, where GoogleTest accepts only ASCII letters,
    // digits and underscores.
    const char *name;
    // These are plain function pointers, so the lambdas given for them must not capture anything.
    // Whatever a case needs comes in as an argument, even if one of the two cases ignores it.
    QString (*file)(const QString &accountId);
    QThreadPool &(*writer)(AppModel &, const QString &accountId);
    void (*edit)(AppModel &, const QString &value);
    QString (*window)(AppModel &);  // the working copy the page shows
    QString (*inForce)(AppModel &); // the store the processor reads
    QString (*stored)(const QString &file);
    void (*storeField)(AppModel &); // switches the field away from its default
    bool (*fieldInForce)(AppModel &);
    bool (*fieldStored)(const QString &file);
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name. Without it the
// failure output would show the raw bytes of the struct.
void PrintTo(const RefusedSaveCase &c, std::ostream *os)
{
    *os << c.name;
}

// Runs each test once for the account's file and once for the global one. A test calls
// startRefusing() first, since it sets the account id and the file path that the other helpers
// use.
class AppModelRefusedSaveTest : public AppModelSettingsTest, public ::testing::WithParamInterface<RefusedSaveCase>
{
protected:
    // Both values serve as a shop name in one case and as a tool path in the other.
    const QString oldValue = QStringLiteral("/nonexistent/舊的");
    const QString newValue = QStringLiteral("/nonexistent/存不了的");

    // The model with the old value saved and, `refusing`, its file then
    // replaced by a folder, so that every write of it is refused; the new
    // value typed.
    AppModel &startRefusing(bool refusing = true)
    {
        const auto a = uniqueAccount(QStringLiteral("甲店"));
        m_accountId = a.id;
        writeRegistry({a});
        AppModel &m = start();
        GetParam().edit(m, oldValue);
        // This save must succeed: it gives the file the old value, which the tests later expect to
        // find in force again.
        EXPECT_EQ(TestSupport::runCoro(m.saveSettings()), std::optional<bool>(true));
        m_file = GetParam().file(m_accountId);
        EXPECT_EQ(GetParam().stored(m_file), oldValue);
        if (refusing) {
            // Checked, because a folder can take the file's place only once the file is gone.
            EXPECT_TRUE(QFile::remove(m_file));
            EXPECT_TRUE(QDir().mkpath(m_file + u"/held"));
        }
        GetParam().edit(m, newValue);
        return m;
    }

    QThreadPool &writer(AppModel &m) const { return GetParam().writer(m, m_accountId); }

    // Starts the save while the case's writer is held and waits until its
    // record is in force, the write waiting on the writer.
    QCoro::Task<bool> startSaveHeld(AppModel &m) const
    {
        // Released when this function returns, so the write can go ahead from then on. The save's
        // end, though, is handled on the GUI thread and waits until the caller lets events run
        // again.
        const TestSupport::WriterHold held(writer(m));
        QCoro::Task<bool> saving = m.saveSettings();
        // The new record is put into the store in memory before it is written, so it can be seen
        // in force while the file still has the old one.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return GetParam().inForce(m) == newValue; }));
        return saving;
    }

    // The save refused, the field stored on its own while the save was away
    // from the GUI thread.
    std::optional<bool> refusedSave(AppModel &m) const
    {
        QCoro::Task<bool> saving = startSaveHeld(m);
        // Called before events run again, so the model has not yet dealt with the refusal. Undoing
        // the refused record must then keep this newer field.
        GetParam().storeField(m);
        return TestSupport::runCoro(std::move(saving));
    }

    // The disk mended: the file can be written again.
    void unblock() const { EXPECT_TRUE(QDir(m_file).removeRecursively()); }

    // Set by startRefusing() and used to pick the account's writer.
    QString m_accountId;
    QString m_file;
};

TEST_P(AppModelRefusedSaveTest, TheProcessorKeepsTheOldSettingsAndDiscardingTheEditsLeavesThemEverywhere)
{
    const RefusedSaveCase &c = GetParam();
    AppModel &m = startRefusing();
    // While the write is pending the new value is in force. The refusal has to take it back to the
    // old one but leave the separately stored field and the working copy as they are.
    EXPECT_EQ(refusedSave(m), std::optional<bool>(false));
    EXPECT_TRUE(m.settingsSaveFailure().has_value());
    EXPECT_EQ(c.inForce(m), oldValue) << "the processor acts on settings the user was told are not saved";
    EXPECT_TRUE(c.fieldInForce(m)) << "the field stored meanwhile is written on its own and stays";
    EXPECT_EQ(c.window(m), newValue) << "the edit stays an unsaved edit";
    EXPECT_TRUE(m.isSettingsDirty());

    // The unsaved-edits question's 「不儲存」.
    m.revertSettings();
    EXPECT_EQ(c.window(m), oldValue);
    EXPECT_EQ(c.inForce(m), oldValue);
    EXPECT_TRUE(c.fieldInForce(m));
    EXPECT_FALSE(m.isSettingsDirty());
    EXPECT_FALSE(m.settingsSaveFailure().has_value());
    // Once the file can be written again, the next write of the store puts in
    // it what is in force: the old value, never the discarded one.
    unblock();
    // The field already has this value in memory. The call is repeated because the test needs a
    // new write of the record, now that the file can be replaced.
    c.storeField(m);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return c.fieldStored(m_file); }));
    // Needs no wait of its own: the field and this value are written as one record, and the field
    // has just been seen in the file.
    EXPECT_EQ(c.stored(m_file), oldValue);
}

TEST_P(AppModelRefusedSaveTest, ASaveThatGetsThroughAfterwardsPutsTheNewSettingsEverywhere)
{
    const RefusedSaveCase &c = GetParam();
    AppModel &m = startRefusing();
    EXPECT_EQ(refusedSave(m), std::optional<bool>(false));
    unblock();
    // Tries again with the edits still in the working copy; nothing has to be typed anew after a
    // refusal.
    EXPECT_EQ(TestSupport::runCoro(m.saveSettings()), std::optional<bool>(true));
    EXPECT_FALSE(m.settingsSaveFailure().has_value());
    EXPECT_FALSE(m.isSettingsDirty());
    EXPECT_EQ(c.window(m), newValue);
    EXPECT_EQ(c.inForce(m), newValue);
    EXPECT_EQ(c.stored(m_file), newValue);
    EXPECT_TRUE(c.fieldInForce(m));
    // The save writes the whole record, so the field whose own write came while the file was
    // blocked gets to the disk with it.
    EXPECT_TRUE(c.fieldStored(m_file));
}

// 「不儲存」 answered while a save still writes (the question comes while the
// edits are not saved yet): that save puts them in force and in the file once
// its write ends, after the window went back to the old value. The one queued
// behind it writes what the window has, so the discarded edits end nowhere.
TEST_P(AppModelRefusedSaveTest, DiscardingWhileASaveStillWritesLeavesTheOldValueEverywhere)
{
    const RefusedSaveCase &c = GetParam();
    // Nothing is refused here: the file stays writable, and the test is about the order of the
    // writes.
    AppModel &m = startRefusing(false);
    QCoro::Task<bool> saving = startSaveHeld(m);
    m.revertSettings();
    EXPECT_EQ(c.window(m), oldValue);
    // The first save still succeeds, with the value discarded meanwhile. For a moment the file has
    // the new value and the window the old one.
    EXPECT_EQ(TestSupport::runCoro(std::move(saving)), std::optional<bool>(true));
    // The save queued by the discard is not one the test can await, so its effect is polled. The
    // three conditions are checked together, because the file, the store and the dirty state need
    // not change at the same moment.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return c.stored(m_file) == oldValue && c.inForce(m) == oldValue && !m.isSettingsDirty(); }))
        << "file " << c.stored(m_file).toStdString() << ", in force " << c.inForce(m).toStdString() << ", dirty "
        << m.isSettingsDirty();
    EXPECT_EQ(c.window(m), oldValue);
    EXPECT_FALSE(m.settingsSaveFailure().has_value());
}

// The same, and the program's quit asked right after: the quit ends only once
// the save behind the discard has written, so the file holds the old value
// when the model goes (the event loop ends with the quit).
TEST_P(AppModelRefusedSaveTest, AQuitRightAfterDiscardingWaitsForTheSaveBehindIt)
{
    const RefusedSaveCase &c = GetParam();
    AppModel &m = startRefusing(false);
    bool ended = false;
    // Optionals let the tasks be started inside the block below, under the hold, and still be
    // alive after it.
    std::optional<QCoro::Task<>> quitting;
    // A coroutine lambda reaches its captures through the closure object, so the closure must live
    // as long as the coroutine is suspended. Naming it here, outside the inner block, ensures
    // that.
    const auto quit = [&]() -> QCoro::Task<> {
        QCoro::Task<> shutting = m.shutDown();
        co_await shutting;
        ended = true;
    };
    std::optional<QCoro::Task<bool>> saving;
    {
        // Held here and not through startSaveHeld(), whose hold ends on return: the writer has to
        // stay blocked while the quit is asked for.
        TestSupport::WriterHold held(writer(m));
        saving.emplace(m.saveSettings());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return c.inForce(m) == newValue; }));
        m.revertSettings();
        quitting.emplace(quit());
        // The wait is expected to run out. It also lets events run, so a quit that did not wait
        // for the writer would get the chance to end here.
        EXPECT_FALSE(TestSupport::waitUntil([&] { return ended; }, 300))
            << "the quit ended while a save behind the discard had yet to write";
        held.release();
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ended; }, 10000));
    {
        // Whatever was asked of the writer before the quit ended has run.
        const TestSupport::WriterHold drained(writer(m));
    }
    EXPECT_EQ(c.stored(m_file), oldValue) << "the file kept the discarded edit";
    // The first save's own write went through, so it reports true even though its value was
    // replaced by the save behind it.
    EXPECT_EQ(TestSupport::runCoro(std::move(*saving)), std::optional<bool>(true));
}

// The refused record is still in memory when another write of the same store succeeds. The
// sequence is: the save's write is refused, the field's write puts the new value and the field
// into the file, the save comes back and restores the old value in memory, and a further write has
// to correct the file.
TEST_P(AppModelRefusedSaveTest, AFieldWrittenBehindTheRefusedWriteLeavesTheOldSettingsInTheFile)
{
    const RefusedSaveCase &c = GetParam();
    AppModel &m = startRefusing();
    QCoro::Task<bool> saving = startSaveHeld(m);
    {
        // Behind the save's write: once this runs, that write has been refused.
        const TestSupport::WriterHold behind(writer(m));
        // The disk mended right then: the field's write, behind it, gets through
        // with the record then in memory, before the save is back on the GUI
        // thread.
        unblock();
        // Queued while the writer is still held by this block. No events have run since the
        // refusal, so the store still has the new value when the field is set.
        c.storeField(m);
    }
    {
        // Getting hold of the writer means the field's write has run, so the file can be read at
        // once.
        const TestSupport::WriterHold drained(writer(m));
    }
    EXPECT_EQ(c.stored(m_file), newValue) << "the field's write took the refused record into the file";
    EXPECT_EQ(TestSupport::runCoro(std::move(saving)), std::optional<bool>(false));
    EXPECT_EQ(c.inForce(m), oldValue);
    // Restoring the value in memory is not enough, as the file already has the refused one. This
    // waits for the write that puts the old value back.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return c.stored(m_file) == oldValue; }));
    EXPECT_TRUE(c.fieldStored(m_file));
}

INSTANTIATE_TEST_SUITE_P(
    Files, AppModelRefusedSaveTest,
    ::testing::Values(
        RefusedSaveCase{
            "Account",
            [](const QString &id) -> QString { return AppPaths::accountDirectory(id) + u"/settings.json"; },
            [](AppModel &m, const QString &id) -> QThreadPool & { return m.settingsWriter(id); },
            [](AppModel &m, const QString &value) {
                // The setter takes a whole record, so the present working copy is read first and
                // one field changed. Starting from a blank record would discard the other edits.
                AppSettings s = m.settings();
                s.shop.name = value;
                m.setSettings(s);
            },
            [](AppModel &m) { return m.settings().shop.name; },
            [](AppModel &m) { return m.current().settingsStore().current().shop.name; },
            [](const QString &file) { return SettingsStore(file).current().shop.name; },
            [](AppModel &m) { m.setAutoReply(false); },
            [](AppModel &m) { return !m.current().settingsStore().current().autoReplyEnabled; },
            [](const QString &file) { return !SettingsStore(file).current().autoReplyEnabled; }},
        RefusedSaveCase{
            "Global",
            [](const QString &) { return AppPaths::settingsFile(); },
            [](AppModel &m, const QString &) -> QThreadPool & { return m.globalSettingsWriter(); },
            [](AppModel &m, const QString &value) {
                // Done as in the account's case: read the whole record, change one field and hand
                // it back.
                GlobalSettings g = m.global();
                g.cloudflaredPath = value;
                m.setGlobal(g);
            },
            [](AppModel &m) { return m.global().cloudflaredPath; },
            [](AppModel &m) { return m.globalStore().current().cloudflaredPath; },
            [](const QString &file) { return GlobalSettingsStore(file).current().cloudflaredPath; },
            [](AppModel &m) { m.setKeepDisplayAwake(true); },
            [](AppModel &m) { return m.globalStore().current().keepDisplayAwake; },
            [](const QString &file) { return GlobalSettingsStore(file).current().keepDisplayAwake; }}),
    [](const ::testing::TestParamInfo<RefusedSaveCase> &info) { return std::string(info.param.name); });

// Both accounts have edits when the save starts, and the second is deleted while the write of the
// first is held up. The save must then skip the missing account and still succeed, not use its
// runtime or recreate its entry.
TEST_F(AppModelSettingsTest, AnAccountRemovedWhileTheSaveWaitsIsLeftOut)
{
    const auto first = uniqueAccount(QStringLiteral("甲店"));
    const auto second = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({first, second});
    AppModel &m = start();
    AccountRuntime *other = m.runtime(second.id);
    AppSettings s = other->settings();
    s.shop.name = QStringLiteral("會被移除");
    other->setSettings(s);
    AppSettings mine = m.settings();
    mine.shop.name = QStringLiteral("留下的");
    m.setSettings(mine);
    // Called on the spot so that the hold covers the start of the save and the whole deletion, and
    // ends on return. It is no coroutine itself; it just passes on the task, so its closure may go
    // away.
    QCoro::Task<bool> saving = [&]() {
        TestSupport::WriterHold account(m.settingsWriter(first.id));
        QCoro::Task<bool> started = m.saveSettings();
        EXPECT_TRUE(TestSupport::runCoro(m.deleteAccount(other), 15000));
        return started;
    }();
    EXPECT_EQ(TestSupport::runCoro(std::move(saving)), std::optional<bool>(true));
    // The runtime is gone, so the pointer taken earlier must not be used from here on.
    EXPECT_EQ(m.runtime(second.id), nullptr);
    EXPECT_EQ(storedAccountSettings(first.id).shop.name, QStringLiteral("留下的"));
    EXPECT_FALSE(m.isSettingsDirty());
}

TEST_F(AppModelSettingsTest, WritesAskedRightBeforeTheEndAreOnDiskOnceTheModelIsGone)
{
    const auto first = uniqueAccount(QStringLiteral("甲店"));
    const auto second = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({first, second});
    AppModel &m = start();
    const bool awake = !m.global().keepAwake;
    // Applies to the first account, which is current until selectAccount() below.
    m.setAutoReply(false);
    m.setKeepAwake(awake);
    m.selectAccount(second.id);
    // The end of the program: the writers' work is waited for, none is dropped.
    destroyModel();
    // Read without waiting: once the model is destroyed no write may be outstanding. The reference
    // to the model is invalid by now, so the files are found through the ids kept above.
    EXPECT_FALSE(storedAccountSettings(first.id).autoReplyEnabled);
    EXPECT_EQ(storedGlobal().keepAwake, awake);
    EXPECT_EQ(storedGlobal().selectedAccountId, second.id);
}

TEST_F(AppModelSettingsTest, RenameTrimsAndIgnoresBlankNames)
{
    AppModel &m = start();
    OstrelApp::AccountRuntime &rt = m.current();
    QFuture<Result> renamed = m.renameAccount(rt, QStringLiteral("  新名字\t"));
    // The trimmed name is in force before the future has finished; the future tells when the file
    // has been dealt with.
    EXPECT_EQ(rt.account().name, QStringLiteral("新名字"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return renamed.isFinished(); }));
    EXPECT_TRUE(renamed.result());
    EXPECT_EQ(storedAccounts().first().name, QStringLiteral("新名字"));
    // Only a space, a tab and a space, so nothing is left after trimming and the old name stays.
    // The future still finishes, which means a caller can wait for it in this case as well.
    renamed = m.renameAccount(rt, QStringLiteral(" \t "));
    EXPECT_EQ(rt.account().name, QStringLiteral("新名字"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return renamed.isFinished(); }));
    EXPECT_EQ(storedAccounts().first().name, QStringLiteral("新名字"));
}

// The account list's file waits on the global settings' writer: a rename is
// in force at once (the account, the list every thread reads), its file
// follows, and the model's end waits for a rename made just before it.
TEST_F(AppModelSettingsTest, ARenameIsInForceAtOnceAndOnDiskOnceTheWriterHasRunAlsoJustBeforeTheEnd)
{
    const auto first = uniqueAccount(QStringLiteral("甲店"));
    const auto second = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({first, second});
    AppModel &m = start();
    AccountRuntime &rt = *m.runtime(second.id);
    {
        // On the heap so that it can be ended by reset() in the middle of the block, while the
        // watch declared after it goes on.
        auto hold = std::make_unique<TestSupport::WriterHold>(m.globalSettingsWriter());
        // In place from before the rename until its future has finished, so the check of seen()
        // covers both the call and its completion.
        TestSupport::GuiThreadDatabaseWatch watch;
        QFuture<Result> renamed = m.renameAccount(rt, QStringLiteral("乙店新名"));
        EXPECT_EQ(rt.account().name, QStringLiteral("乙店新名"));
        // Asserted first because the next line dereferences the result, which would be undefined
        // for an account that is not found.
        ASSERT_TRUE(m.registry().account(second.id));
        EXPECT_EQ(m.registry().account(second.id)->name, QStringLiteral("乙店新名"));
        EXPECT_EQ(storedAccounts().at(1).name, QStringLiteral("乙店")) << "the file waits for the writer";
        EXPECT_FALSE(renamed.isFinished());
        hold.reset();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return renamed.isFinished(); }));
        EXPECT_TRUE(renamed.result());
        EXPECT_TRUE(watch.seen().isEmpty()) << watch.seen().join(u'\n').toStdString();
    }
    EXPECT_EQ(storedAccounts().at(1).name, QStringLiteral("乙店新名"));
    EXPECT_EQ(storedAccounts().at(0).name, QStringLiteral("甲店"));

    // Held again: the rename is still queued when the model goes.
    auto hold = std::make_unique<TestSupport::WriterHold>(m.globalSettingsWriter());
    (void)m.renameAccount(*m.runtime(first.id), QStringLiteral("甲店最後的名字"));
    EXPECT_EQ(storedAccounts().at(0).name, QStringLiteral("甲店"));
    // Released before the model is destroyed, because its end waits for the writer's work and
    // could not finish while the writer is held.
    hold->release();
    destroyModel();
    const QList<LineAccount> stored = storedAccounts();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).name, QStringLiteral("甲店最後的名字"));
    EXPECT_EQ(stored.at(1).name, QStringLiteral("乙店新名"));
    // The order and the ids are checked too, since a rename rewrites the list's file and must not
    // move or replace entries.
    EXPECT_EQ(stored.at(0).id, first.id);
    EXPECT_EQ(stored.at(1).colorIndex, second.colorIndex) << "the rest of the entry is kept";
}

} // namespace
