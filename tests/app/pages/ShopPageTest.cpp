// The shop page on a real model and support folder: typing into the fields edits
// the working copy and the preview at once, the save bar writes the settings
// file or discards the edits, each account shows its own profile, and the
// preview shows exactly the text the model is given.
#include "app/pages/Shop/ShopPage.h"

#include "app/ui/GrowingTextEdit.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include "SettingsPageFixture.h"
#include "TypeText.h"

#include <QLineEdit>

using namespace Ostrel;
using OstrelApp::AppModel;
using OstrelApp::ShopPage;

namespace {

class ShopPageTest : public PagesTest::SettingsPageFixture
{
};

TEST_F(ShopPageTest, EditsGoToTheFileOnlyThroughTheSaveBar)
{
    AppModel &m = start();
    const QString id = m.current().accountId();
    ShopPage page(m);
    showPage(page);
    EXPECT_FALSE(page.isSaveBarShown());
    EXPECT_EQ(page.preview()->text(), QStringLiteral("尚未填寫任何店家資訊"));
    EXPECT_EQ(page.preview()->color(), OstrelApp::namedColor(OstrelApp::NamedColor::TertiaryText));

    page.nameField()->setFocus();
    PagesTest::typeText(page.nameField(), QStringLiteral("山嵐咖啡"));
    page.extraEditor()->setFocus();
    PagesTest::typeText(page.extraEditor(), QStringLiteral("可刷卡"));
    QTest::keyClick(page.extraEditor(), Qt::Key_Return);
    PagesTest::typeText(page.extraEditor(), QStringLiteral("附近有停車場"));
    settle();
    EXPECT_EQ(m.settings().shop.name, QStringLiteral("山嵐咖啡"));
    EXPECT_EQ(page.preview()->text(), QStringLiteral("店名：山嵐咖啡\n可刷卡\n附近有停車場")) << "before saving";
    EXPECT_TRUE(stored(id).shop.name.isEmpty()) << "nothing is written while editing";

    pressSave(page);
    EXPECT_FALSE(page.isSaveBarShown());
    EXPECT_EQ(stored(id).shop.name, QStringLiteral("山嵐咖啡"));
    EXPECT_EQ(stored(id).shop.extra, QStringLiteral("可刷卡\n附近有停車場"));

    // Discarding puts back the saved profile, in the fields and the preview.
    page.phoneField()->setFocus();
    PagesTest::typeText(page.phoneField(), QStringLiteral("02-2700-1234"));
    settle();
    EXPECT_TRUE(page.isSaveBarShown());
    pressRevert(page);
    EXPECT_FALSE(page.isSaveBarShown());
    EXPECT_TRUE(page.phoneField()->text().isEmpty());
    EXPECT_EQ(page.preview()->text(), QStringLiteral("店名：山嵐咖啡\n可刷卡\n附近有停車場"));
    EXPECT_TRUE(stored(id).shop.phone.isEmpty());
    EXPECT_EQ(stored(id).shop.name, QStringLiteral("山嵐咖啡"));
}

TEST_F(ShopPageTest, ThePreviewIsTheModelsTextLineByLine)
{
    AppModel &m = start();
    ShopPage page(m);
    showPage(page);
    struct Case
    {
        const char *name;
        ShopProfile shop;
        QString preview;
    };
    ShopProfile phoneOnly;
    phoneOnly.phone = QStringLiteral("0912-345-678");
    ShopProfile nameAndExtra;
    nameAndExtra.name = QStringLiteral("山嵐");
    nameAndExtra.extra = QStringLiteral("第一行\n第二行");
    ShopProfile spaces;
    spaces.address = QStringLiteral("   ");
    ShopProfile padded;
    padded.website = QStringLiteral("  https://example.com ");
    ShopProfile all{QStringLiteral("店"), QStringLiteral("週一公休"), QStringLiteral("台北"), QStringLiteral("02"),
                    QStringLiteral("https://x"), QStringLiteral("停車")};
    const QList<Case> cases{
        {"only the phone", phoneOnly, QStringLiteral("電話：0912-345-678")},
        {"name and a note of two lines", nameAndExtra, QStringLiteral("店名：山嵐\n第一行\n第二行")},
        {"spaces only", spaces, QStringLiteral("尚未填寫任何店家資訊")},
        {"surrounding spaces kept", padded, QStringLiteral("官網：  https://example.com ")},
        {"every field in order", all, QStringLiteral("店名：店\n營業時間：週一公休\n地址：台北\n電話：02\n官網：https://x\n停車")},
    };
    for (const Case &c : cases) {
        AppSettings s = m.settings();
        s.shop = c.shop;
        m.setSettings(s);
        settle();
        EXPECT_EQ(page.preview()->text(), c.preview) << c.name;
        EXPECT_EQ(page.nameField()->text(), c.shop.name) << c.name;
        EXPECT_EQ(page.extraEditor()->toPlainText(), c.shop.extra) << c.name;
    }
}

TEST_F(ShopPageTest, EachAccountShowsItsOwnProfileAndKeepsItsOwnEdits)
{
    const auto a = uniqueAccount(QStringLiteral("大安店"));
    const auto b = uniqueAccount(QStringLiteral("信義店"), 1);
    writeRegistry({a, b});
    AppModel &m = start();
    ShopPage page(m);
    showPage(page);
    page.nameField()->setFocus();
    PagesTest::typeText(page.nameField(), QStringLiteral("大安"));
    settle();
    m.selectAccount(b.id);
    settle();
    EXPECT_TRUE(page.nameField()->text().isEmpty()) << "the other account's profile";
    m.selectAccount(a.id);
    settle();
    EXPECT_EQ(page.nameField()->text(), QStringLiteral("大安")) << "the unsaved edit stayed with its account";
    EXPECT_TRUE(page.isSaveBarShown());
}

} // namespace
