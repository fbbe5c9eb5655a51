#pragma once

// The one account of `OneAccountFixture` with the LINE stand-in keeping LINE's
// rich-menu side (menus, images, aliases, the default), the built-in templates
// as designs ready to publish, and designs stored as the account reads them.

#include "app/model/OneAccountFixture.h"
#include "app/model/Settled.h"

#include "core/richmenu/RichMenuDesign.h"
#include "core/richmenu/RichMenuTemplates.h"

namespace TestSupport {

class RichMenuFixture : public OneAccountFixture
{
protected:
    // Where LINE keeps the default menu of all users.
    static inline const QString defaultPath = QStringLiteral("/v2/bot/user/all/richmenu");

    // A template's design with the addresses it leaves for the shop filled in.
    static Ostrel::RichMenuDesign templateDesign(const QString &id)
    {
        for (const auto &entry : Ostrel::RichMenuTemplates::all()) {
            if (entry.id != id)
                continue;
            Ostrel::RichMenuDesign design = entry.make();
            for (Ostrel::RichMenuTab &tab : design.tabs) {
                for (Ostrel::RichMenuArea &area : tab.areas) {
                    if (area.action.url == u"https://")
                        area.action.url = QStringLiteral("https://shop.example.com/");
                    else if (area.action.url == u"tel:")
                        area.action.url = QStringLiteral("tel:0223456789");
                }
            }
            return design;
        }
        return {};
    }

    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        line.keepRichMenus();
        startWithOneAccount(quietGlobal());
    }

    // The design stored in the account's database, and the account's lists read again.
    Ostrel::RichMenuDesign save(Ostrel::RichMenuDesign design)
    {
        EXPECT_TRUE(rt().store()->saveRichMenu(design).hasValue());
        rt().reloadRichMenus();
        EXPECT_TRUE(TestSupport::settled(rt()));
        return design;
    }
};

} // namespace TestSupport
