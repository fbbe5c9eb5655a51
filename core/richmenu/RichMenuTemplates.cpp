/*
 * Builds the starting designs from literal tables. Each builder lists its cells in order; tab()
 * looks up the named layout, turns each cell into an area and lets the layout place them, and
 * design() wraps the tabs with a name, theme and chat-bar text at the large size. The list at the
 * end pairs each builder with its key and display texts. It holds the function itself, so no
 * design is built until a caller invokes make.
 */
#include "core/richmenu/RichMenuTemplates.h"

#include "core/richmenu/RichMenuLayouts.h"

#include <cstdlib>

namespace Ostrel::RichMenuTemplates {

namespace {

using Kind = RichMenuActionKind;

// One prepared cell: its content, laid into the layout's cell by position.
struct Cell
{
    // The tables fill these fields by position: title, icon, fill, kind, text, subtitle. A cell
    // with a subtitle but no text must therefore pass u"" for the text first. The pointers are not
    // owned; they refer to literals or mapHome, which last as long as the program.
    const char16_t *title;
    const char16_t *icon;
    CellFill fill;
    Kind kind;
    const char16_t *text = u""; // the words of a message, or the address of a uri
    const char16_t *subtitle = u"";
};

RichMenuArea area(const Cell &cell)
{
    RichMenuArea made;
    made.title = QString::fromUtf16(cell.title);
    made.subtitle = QString::fromUtf16(cell.subtitle);
    made.icon = QString::fromUtf16(cell.icon);
    made.fill = cell.fill;
    made.action.kind = cell.kind;
    // The single text goes to the field its kind uses: url for a link, text for the rest. Kinds
    // such as Booking or Handoff leave it at u"", so their action text is simply empty.
    if (cell.kind == Kind::Uri)
        made.action.url = QString::fromUtf16(cell.text);
    else
        made.action.text = QString::fromUtf16(cell.text);
    return made;
}

RichMenuTab tab(const char16_t *name, const char16_t *layoutId, const RMRect &region, const QList<Cell> &cells)
{
    const auto layout = RichMenuLayouts::layout(QString::fromUtf16(layoutId));
    // Every layout named here is in the catalogue; a missing one is a mistake in this file.
    if (!layout)
        std::abort();
    QList<RichMenuArea> prepared;
    for (const Cell &cell : cells)
        prepared.append(area(cell));
    // The id is not set here: the member default calls Ids::uuidText(), so each call gives the tab
    // an id of its own. customImage stays empty, so the tab is drawn from its areas.
    RichMenuTab made;
    made.name = QString::fromUtf16(name);
    made.layoutId = layout->id;
    // Cells are matched to the layout by position, so reordering a table moves buttons on the
    // picture.
    made.areas = RichMenuLayouts::areas(*layout, region, prepared);
    return made;
}

// The chat-bar text has to stay within the validator's limit of 14 characters; the longest one
// here has 8.
RichMenuDesign design(const char16_t *name, const char16_t *themeId, const char16_t *chatBarText, QList<RichMenuTab> tabs)
{
    RichMenuDesign made;
    made.name = QString::fromUtf16(name);
    made.size = RichMenuSize::Large;
    made.themeId = QString::fromUtf16(themeId);
    made.chatBarText = QString::fromUtf16(chatBarText);
    made.tabs = std::move(tabs);
    return made;
}

// Fractions of the image in the order x, y, width, height: the full picture, for designs without a
// tab bar.
const RMRect whole{0, 0, 1, 1};

RichMenuDesign restaurant()
{
    return design(u"餐廳主選單", u"latte", u"點我看菜單與訂位",
                  {tab(u"主選單", u"L6", whole,
                       {{u"菜單", u"book-open", CellFill::Theme, Kind::Message, u"菜單"},
                        {u"營業時間", u"clock", CellFill::Theme, Kind::Message, u"營業時間"},
                        {u"我要訂位", u"calendar-check", CellFill::Accent, Kind::Booking},
                        {u"交通方式", u"map-pin", CellFill::Theme, Kind::Uri, mapHome},
                        {u"最新優惠", u"ticket-percent", CellFill::Theme, Kind::Message, u"最新優惠"},
                        {u"找真人", u"headset", CellFill::Theme, Kind::Handoff}})});
}

RichMenuDesign beauty()
{
    return design(u"美髮美甲選單", u"berry", u"預約與服務項目",
                  {tab(u"主選單", u"X2", whole,
                       {{u"立即預約", u"calendar-heart", CellFill::Accent, Kind::BookingDate, u"", u"選日期馬上預約"},
                        {u"服務價目", u"tags", CellFill::Theme, Kind::Message, u"服務價目"},
                        {u"作品集", u"images", CellFill::Theme, Kind::Uri, u"https://"},
                        {u"我的預約", u"calendar-clock", CellFill::Theme, Kind::MyBookings},
                        {u"找真人", u"headset", CellFill::Theme, Kind::Handoff}})});
}

RichMenuDesign course()
{
    return design(u"課程選單", u"ocean", u"課程與報名",
                  {tab(u"主選單", u"X3", whole,
                       {{u"立即報名", u"pencil", CellFill::Accent, Kind::Booking, u"", u"選日期與人數"},
                        {u"課程介紹", u"graduation-cap", CellFill::Theme, Kind::Message, u"課程介紹"},
                        {u"上課地點", u"map-pin", CellFill::Theme, Kind::Uri, mapHome},
                        {u"常見問題", u"circle-help", CellFill::Theme, Kind::Message, u"常見問題"},
                        {u"我的報名", u"calendar-clock", CellFill::Theme, Kind::MyBookings},
                        {u"學員作品", u"images", CellFill::Theme, Kind::Uri, u"https://"},
                        {u"找真人", u"headset", CellFill::Theme, Kind::Handoff}})});
}

// Titles and sent words are separate here: the area titled 新品上市 sends 新品. Changing a title leaves
// the message as it was, and any keyword that answers it keeps matching.
RichMenuDesign retail()
{
    return design(u"零售選單", u"white", u"新品與優惠",
                  {tab(u"主選單", u"X4", whole,
                       {{u"新品上市", u"rocket", CellFill::Theme, Kind::Message, u"新品"},
                        {u"本月優惠", u"badge-percent", CellFill::Theme, Kind::Message, u"優惠"},
                        {u"線上商店", u"shopping-bag", CellFill::Theme, Kind::Uri, u"https://"},
                        {u"門市據點", u"store", CellFill::Theme, Kind::Message, u"門市"},
                        {u"運費說明", u"truck", CellFill::Theme, Kind::Message, u"運費"},
                        {u"付款方式", u"credit-card", CellFill::Theme, Kind::Message, u"付款方式"},
                        {u"會員專區", u"crown", CellFill::Theme, Kind::Message, u"會員"},
                        {u"找真人", u"headset", CellFill::Theme, Kind::Handoff}})});
}

RichMenuDesign tabs()
{
    // Below the large tab bar; switching between the tabs is the tab bar's.
    const double bar = tabBarShare(RichMenuSize::Large);
    // The region starts where the bar ends and takes the remaining height, so y plus height is 1.
    // If the bar took 0.15 of the image, this would be {0, 0.15, 1, 0.85}. All three tabs share
    // it, because the validator reports areas that reach above the content region.
    const RMRect content{0, bar, 1, 1 - bar};
    return design(u"分頁選單", u"forest", u"服務與會員",
                  {tab(u"服務", u"L6", content,
                       {{u"服務項目", u"list", CellFill::Theme, Kind::Message, u"服務項目"},
                        {u"價目表", u"tags", CellFill::Theme, Kind::Message, u"價目表"},
                        {u"立即預約", u"calendar-check", CellFill::Accent, Kind::Booking},
                        {u"營業時間", u"clock", CellFill::Theme, Kind::Message, u"營業時間"},
                        {u"交通方式", u"map-pin", CellFill::Theme, Kind::Uri, mapHome},
                        {u"找真人", u"headset", CellFill::Theme, Kind::Handoff}}),
                   tab(u"會員", u"L4", content,
                       {{u"我的預約", u"calendar-clock", CellFill::Theme, Kind::MyBookings},
                        {u"會員權益", u"crown", CellFill::Theme, Kind::Message, u"會員權益"},
                        {u"生日禮", u"gift", CellFill::Theme, Kind::Message, u"生日禮"},
                        {u"集點說明", u"coins", CellFill::Theme, Kind::Message, u"集點"}}),
                   tab(u"關於我們", u"L3A", content,
                       {{u"品牌故事", u"sparkles", CellFill::Soft, Kind::Message, u"品牌故事"},
                        {u"官方網站", u"globe", CellFill::Theme, Kind::Uri, u"https://"},
                        {u"聯絡我們", u"phone", CellFill::Theme, Kind::Uri, u"tel:"}})});
}

// Passes no cells, so no title, icon or action comes from this table; the areas are whatever the
// layout makes by itself.
RichMenuDesign blank()
{
    return design(u"新的選單", u"forest", u"選單", {tab(u"主選單", u"L6", whole, {})});
}

} // namespace

const QList<Template> &all()
{
    // Built on the first call, which C++ makes safe against concurrent first calls, and constant
    // afterwards. The returned reference stays valid until the program exits.
    static const QList<Template> templates{
        {QStringLiteral("restaurant"), QStringLiteral("餐廳"), QStringLiteral("菜單、營業時間、訂位、交通、優惠、找真人"), restaurant},
        {QStringLiteral("beauty"), QStringLiteral("美髮美甲"), QStringLiteral("服務價目、作品、預約、我的預約、找真人"), beauty},
        {QStringLiteral("course"), QStringLiteral("課程體驗"), QStringLiteral("課程介紹、報名、上課地點、常見問題"), course},
        {QStringLiteral("retail"), QStringLiteral("零售"), QStringLiteral("新品、優惠、門市、運費、會員、找真人"), retail},
        {QStringLiteral("tabs"), QStringLiteral("分頁範例"), QStringLiteral("三個分頁：服務、會員、關於我們"), tabs},
        {QStringLiteral("blank"), QStringLiteral("空白"), QStringLiteral("從六格版型開始自己設計"), blank},
    };
    return templates;
}

} // namespace Ostrel::RichMenuTemplates
