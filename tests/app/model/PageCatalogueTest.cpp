// The page catalogue: the fifteen pages in order, their external names, the
// exact-match reading of a name, and what each page's header shows.
#include "app/model/PageCatalogue.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace OstrelApp;

TEST(PageCatalogueTest, AllPagesInDeclaredOrderWithTheirNames)
{
    const auto &pages = PageCatalogue::allPages();
    const QStringList names{QStringLiteral("overview"),  QStringLiteral("chat"),     QStringLiteral("bookings"),
                            QStringLiteral("quotes"),    QStringLiteral("usage"),    QStringLiteral("knowledge"),
                            QStringLiteral("richMenu"),  QStringLiteral("broadcast"), QStringLiteral("shop"),
                            QStringLiteral("rules"),     QStringLiteral("line"),     QStringLiteral("forward"),
                            QStringLiteral("accounts"),  QStringLiteral("system"),   QStringLiteral("updates")};
    ASSERT_EQ(pages.size(), std::size_t(names.size()));
    EXPECT_EQ(pages.front(), Page::Overview);
    EXPECT_EQ(pages.back(), Page::Updates);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(PageCatalogue::name(pages[i]), names[int(i)]);
        // Every name read back gives the same page.
        EXPECT_EQ(PageCatalogue::fromName(names[int(i)]), pages[i]) << names[int(i)].toStdString();
    }
}

TEST(PageCatalogueTest, OnlyAnExactNameGivesAPage)
{
    EXPECT_EQ(PageCatalogue::fromName(u"overview"), Page::Overview);
    EXPECT_EQ(PageCatalogue::fromName(u"richMenu"), Page::RichMenu);
    for (const QString &text : {QStringLiteral("Overview"), QStringLiteral("richmenu"), QStringLiteral(" chat"),
                                QStringLiteral("chat "), QString(), QStringLiteral("quote"), QStringLiteral("SYSTEM")})
        EXPECT_FALSE(PageCatalogue::fromName(text).has_value()) << text.toStdString();
}

TEST(PageCatalogueTest, EachPageHasItsTitleSubtitleIconAndTint)
{
    struct Row
    {
        Page page;
        const char16_t *title;
        const char16_t *subtitle;
        const char *icon;
        DynamicColor tint;
    };
    const Row rows[] = {
        {Page::Overview, u"總覽", u"服務狀態、今日數據與最近活動", "gauge.with.dots.needle.67percent",
         namedColor(NamedColor::Blue)},
        {Page::Chat, u"客服對話", u"查看顧客訊息，必要時由你親自回覆", "bubble.left.and.bubble.right.fill",
         Theme::line()},
        {Page::Bookings, u"預約", u"顧客透過 LINE 完成的預約，確認後通知顧客", "calendar", namedColor(NamedColor::Mint)},
        {Page::Quotes, u"詢價", u"AI 幫你問好需求的詢價單，由你親自報價", "list.clipboard.fill",
         namedColor(NamedColor::Brown)},
        {Page::Usage, u"使用量", u"訊息量、回覆方式與推播用量的歷史紀錄", "chart.bar.xaxis",
         namedColor(NamedColor::Indigo)},
        {Page::Knowledge, u"知識庫", u"FAQ 與文件是 AI 回答的唯一依據", "books.vertical.fill",
         namedColor(NamedColor::Orange)},
        {Page::RichMenu, u"圖文選單", u"LINE 聊天室下方的選單，以及按下去回覆的卡片與清單", "rectangle.grid.2x2.fill",
         namedColor(NamedColor::Cyan)},
        {Page::Broadcast, u"群發訊息", u"挑一群顧客發訊息，先算好會用掉幾則", "megaphone.fill",
         namedColor(NamedColor::Red)},
        {Page::Shop, u"店家資訊", u"每次回覆都會帶入的固定資訊", "storefront.fill", namedColor(NamedColor::Pink)},
        {Page::Rules, u"回覆規則", u"系統指令、轉人工與固定訊息", "text.bubble.fill", namedColor(NamedColor::Purple)},
        {Page::Line, u"LINE 連線", u"Messaging API 憑證、Webhook 與通知", "link", namedColor(NamedColor::Teal)},
        {Page::Forward, u"Webhook 轉發", u"把收到的訊息同步轉給原本使用的服務", "arrow.triangle.branch",
         namedColor(NamedColor::Cyan)},
        {Page::Accounts, u"帳號管理", u"新增、切換與管理多個 LINE 官方帳號", "person.2.fill",
         namedColor(NamedColor::Indigo)},
        {Page::System, u"系統", u"開機啟動、模型、Tunnel 與資料", "gearshape.fill", namedColor(NamedColor::Gray)},
        {Page::Updates, u"檢查更新", u"目前的版本、下載新版，以及每一版改了什麼", "arrow.down.circle.fill",
         namedColor(NamedColor::Green)},
    };
    ASSERT_EQ(std::size(rows), PageCatalogue::allPages().size());
    QSet<QString> titles;
    for (const Row &row : rows) {
        const std::string name = PageCatalogue::name(row.page).toStdString();
        EXPECT_EQ(PageCatalogue::title(row.page), QString::fromUtf16(row.title)) << name;
        EXPECT_EQ(PageCatalogue::subtitle(row.page), QString::fromUtf16(row.subtitle)) << name;
        EXPECT_EQ(PageCatalogue::icon(row.page), QString::fromLatin1(row.icon)) << name;
        EXPECT_EQ(PageCatalogue::tint(row.page), row.tint) << name;
        const PageHeader::Info info = PageCatalogue::headerInfo(row.page);
        EXPECT_EQ(info.title, PageCatalogue::title(row.page)) << name;
        EXPECT_EQ(info.subtitle, PageCatalogue::subtitle(row.page)) << name;
        EXPECT_EQ(info.icon, PageCatalogue::icon(row.page)) << name;
        EXPECT_EQ(info.tint, row.tint) << name;
        titles.insert(info.title);
    }
    EXPECT_EQ(titles.size(), 15);
}
