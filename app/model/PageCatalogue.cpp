#include "app/model/PageCatalogue.h"

#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QCoreApplication>

namespace OstrelApp::PageCatalogue {

namespace {

struct Entry
{
    Page page;
    const char *title;
    const char *subtitle;
    const char *icon;
};

// In declaration order; the tints are in tint() since the brand green is not a
// named colour.
constexpr std::array<Entry, 15> entries{{
    {Page::Overview, QT_TRANSLATE_NOOP("PageCatalogue", "總覽"),
     QT_TRANSLATE_NOOP("PageCatalogue", "服務狀態、今日數據與最近活動"), "gauge.with.dots.needle.67percent"},
    {Page::Chat, QT_TRANSLATE_NOOP("PageCatalogue", "客服對話"),
     QT_TRANSLATE_NOOP("PageCatalogue", "查看顧客訊息，必要時由你親自回覆"), "bubble.left.and.bubble.right.fill"},
    {Page::Bookings, QT_TRANSLATE_NOOP("PageCatalogue", "預約"),
     QT_TRANSLATE_NOOP("PageCatalogue", "顧客透過 LINE 完成的預約，確認後通知顧客"), "calendar"},
    {Page::Quotes, QT_TRANSLATE_NOOP("PageCatalogue", "詢價"),
     QT_TRANSLATE_NOOP("PageCatalogue", "AI 幫你問好需求的詢價單，由你親自報價"), "list.clipboard.fill"},
    {Page::Usage, QT_TRANSLATE_NOOP("PageCatalogue", "使用量"),
     QT_TRANSLATE_NOOP("PageCatalogue", "訊息量、回覆方式與推播用量的歷史紀錄"), "chart.bar.xaxis"},
    {Page::Knowledge, QT_TRANSLATE_NOOP("PageCatalogue", "知識庫"),
     QT_TRANSLATE_NOOP("PageCatalogue", "FAQ 與文件是 AI 回答的唯一依據"), "books.vertical.fill"},
    {Page::RichMenu, QT_TRANSLATE_NOOP("PageCatalogue", "圖文選單"),
     QT_TRANSLATE_NOOP("PageCatalogue", "LINE 聊天室下方的選單，以及按下去回覆的卡片與清單"), "rectangle.grid.2x2.fill"},
    {Page::Broadcast, QT_TRANSLATE_NOOP("PageCatalogue", "群發訊息"),
     QT_TRANSLATE_NOOP("PageCatalogue", "挑一群顧客發訊息，先算好會用掉幾則"), "megaphone.fill"},
    {Page::Shop, QT_TRANSLATE_NOOP("PageCatalogue", "店家資訊"),
     QT_TRANSLATE_NOOP("PageCatalogue", "每次回覆都會帶入的固定資訊"), "storefront.fill"},
    {Page::Rules, QT_TRANSLATE_NOOP("PageCatalogue", "回覆規則"),
     QT_TRANSLATE_NOOP("PageCatalogue", "系統指令、轉人工與固定訊息"), "text.bubble.fill"},
    {Page::Line, QT_TRANSLATE_NOOP("PageCatalogue", "LINE 連線"),
     QT_TRANSLATE_NOOP("PageCatalogue", "Messaging API 憑證、Webhook 與通知"), "link"},
    {Page::Forward, QT_TRANSLATE_NOOP("PageCatalogue", "Webhook 轉發"),
     QT_TRANSLATE_NOOP("PageCatalogue", "把收到的訊息同步轉給原本使用的服務"), "arrow.triangle.branch"},
    {Page::Accounts, QT_TRANSLATE_NOOP("PageCatalogue", "帳號管理"),
     QT_TRANSLATE_NOOP("PageCatalogue", "新增、切換與管理多個 LINE 官方帳號"), "person.2.fill"},
    {Page::System, QT_TRANSLATE_NOOP("PageCatalogue", "系統"),
     QT_TRANSLATE_NOOP("PageCatalogue", "開機啟動、模型、Tunnel 與資料"), "gearshape.fill"},
    {Page::Updates, QT_TRANSLATE_NOOP("PageCatalogue", "檢查更新"),
     QT_TRANSLATE_NOOP("PageCatalogue", "目前的版本、下載新版，以及每一版改了什麼"), "arrow.down.circle.fill"},
}};

const Entry &entryOf(Page page)
{
    return entries[static_cast<std::size_t>(page)];
}

} // namespace

const std::array<Page, 15> &allPages()
{
    static const std::array<Page, 15> pages = [] {
        std::array<Page, 15> list{};
        for (std::size_t i = 0; i < entries.size(); ++i)
            list[i] = entries[i].page;
        return list;
    }();
    return pages;
}

QString name(Page page)
{
    return Ostrel::enumToString(page);
}

std::optional<Page> fromName(QStringView name)
{
    return Ostrel::enumFromString<Page>(name);
}

QString title(Page page)
{
    return QCoreApplication::translate("PageCatalogue", entryOf(page).title);
}

QString subtitle(Page page)
{
    return QCoreApplication::translate("PageCatalogue", entryOf(page).subtitle);
}

QString icon(Page page)
{
    return QString::fromLatin1(entryOf(page).icon);
}

DynamicColor tint(Page page)
{
    switch (page) {
    case Page::Overview:
        return namedColor(NamedColor::Blue);
    case Page::Chat:
        return Theme::line();
    case Page::Bookings:
        return namedColor(NamedColor::Mint);
    case Page::Quotes:
        return namedColor(NamedColor::Brown);
    case Page::Usage:
        return namedColor(NamedColor::Indigo);
    case Page::Knowledge:
        return namedColor(NamedColor::Orange);
    case Page::RichMenu:
        return namedColor(NamedColor::Cyan);
    case Page::Broadcast:
        return namedColor(NamedColor::Red);
    case Page::Shop:
        return namedColor(NamedColor::Pink);
    case Page::Rules:
        return namedColor(NamedColor::Purple);
    case Page::Line:
        return namedColor(NamedColor::Teal);
    case Page::Forward:
        return namedColor(NamedColor::Cyan);
    case Page::Accounts:
        return namedColor(NamedColor::Indigo);
    case Page::System:
        return namedColor(NamedColor::Gray);
    case Page::Updates:
        return namedColor(NamedColor::Green);
    }
    return namedColor(NamedColor::Gray);
}

PageHeader::Info headerInfo(Page page)
{
    return {icon(page), tint(page), title(page), subtitle(page)};
}

} // namespace OstrelApp::PageCatalogue
