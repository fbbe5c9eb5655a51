// The console step the user ticks: stored at once in the account's settings file
// under its key, in both the working and the saved copy, while the page's other
// unsaved edits stay unsaved (and revert leaves the tick); each account keeps
// its own ticks; screenshot mode writes no file.
#include "app/ui/ManualChecklistItem.h"

#include "app/ui/StatusPill.h"
#include "app/ui/Theme.h"

#include "../model/ModelFixture.h"
#include "../pages/PagesFixture.h"

#include "core/settings/SettingsStore.h"

#include <QCheckBox>
#include <QFile>
#include <QTest>

using namespace Ostrel;
using OstrelApp::AppModel;
using OstrelApp::ManualChecklistItem;

namespace {

const QString key = QStringLiteral("oaResponse");

class ManualChecklistTest : public TestSupport::ModelFixture
{
protected:
    static AppSettings stored(const QString &accountId)
    {
        return SettingsStore(AppPaths::accountDirectory(accountId) + QStringLiteral("/settings.json")).current();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(ManualChecklistTest, ATickIsStoredAtOnceWithoutTheOtherUnsavedEdits)
{
    const auto a = uniqueAccount(QStringLiteral("大安店"));
    const auto b = uniqueAccount(QStringLiteral("信義店"), 1);
    writeRegistry({a, b});
    AppModel &m = start();
    ManualChecklistItem item(m.manualChecklist(), key, QStringLiteral("關閉自動回應訊息"), QStringLiteral("完成後請自己勾起來。"), std::nullopt);
    item.resize(600, item.sizeHint().height());
    item.show();
    settle();
    EXPECT_FALSE(item.isDone());
    EXPECT_FALSE(item.checkBox()->isChecked());
    EXPECT_EQ(item.pill()->text(), QStringLiteral("請自行確認"));

    // An unsaved edit elsewhere on the page.
    AppSettings edited = m.settings();
    edited.shop.name = QStringLiteral("山嵐咖啡");
    m.setSettings(edited);
    ASSERT_TRUE(m.isSettingsDirty());

    QTest::mouseClick(item.checkBox(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(item.checkBox()->isChecked());
    EXPECT_EQ(item.pill()->text(), QStringLiteral("已完成"));
    EXPECT_EQ(item.pill()->color(), OstrelApp::Theme::line());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return stored(a.id).manualChecklist.value(key); }))
        << "stored without a save";
    EXPECT_TRUE(stored(a.id).shop.name.isEmpty()) << "the other edit is not written";
    EXPECT_TRUE(m.isSettingsDirty()) << "the save bar still offers the other edit";
    EXPECT_EQ(m.current().savedSettings().manualChecklist.value(key), true);

    m.revertSettings();
    settle();
    EXPECT_TRUE(m.settings().shop.name.isEmpty());
    EXPECT_TRUE(item.checkBox()->isChecked()) << "reverting leaves the tick";
    EXPECT_FALSE(m.isSettingsDirty());

    // The other account keeps its own tick.
    m.selectAccount(b.id);
    settle();
    EXPECT_FALSE(item.checkBox()->isChecked());
    EXPECT_FALSE(stored(b.id).manualChecklist.contains(key));

    // Unticking stores false under the key; the key stays.
    m.selectAccount(a.id);
    settle();
    ASSERT_TRUE(item.checkBox()->isChecked());
    QTest::mouseClick(item.checkBox(), Qt::LeftButton);
    settle();
    EXPECT_EQ(item.pill()->text(), QStringLiteral("請自行確認"));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const auto checklist = stored(a.id).manualChecklist;
        return checklist.contains(key) && !checklist.value(key);
    })) << "false is stored under the key";
    EXPECT_FALSE(m.isSettingsDirty());
}

TEST_F(ManualChecklistTest, AnotherScreensTickShowsAtOnce)
{
    AppModel &m = start();
    ManualChecklistItem item(m.manualChecklist(), key, QStringLiteral("步驟"), std::nullopt, std::nullopt);
    EXPECT_EQ(item.detailLabel(), nullptr);
    m.setManualChecklistStep(key, true);
    settle();
    EXPECT_TRUE(item.checkBox()->isChecked());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return stored(m.current().accountId()).manualChecklist.value(key); }));
}

class SnapshotChecklistTest : public PagesTest::SnapshotModelFixture
{
};

TEST_F(SnapshotChecklistTest, ScreenshotModeTicksOnlyInMemory)
{
    addAccounts({QStringLiteral("示範店")});
    AppModel &m = model();
    ManualChecklistItem item(m.manualChecklist(), key, QStringLiteral("步驟"), std::nullopt, std::nullopt);
    item.show();
    settle();
    QTest::mouseClick(item.checkBox(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(item.checkBox()->isChecked());
    EXPECT_EQ(m.current().savedSettings().manualChecklist.value(key), true);
    EXPECT_FALSE(QFile::exists(AppPaths::accountDirectory(m.current().accountId()) + QStringLiteral("/settings.json")));
}

} // namespace
