/*
 * Fills a demonstration account with its data. Pictures are drawn in memory and saved in the
 * inbound folder; quote requests, decks, rich menus, customers and broadcasts go to the knowledge
 * store; statistics are set straight on the runtime. The parts are tied together by fixed names:
 * the deck menu01 is what the published menu replies with and what a broadcast attaches, and the
 * media messages name the files saved just before them. The menu and broadcast functions reload at
 * the end so that the runtime sees what was written. A failed write leaves a gap but stops
 * nothing.
 */
#include "app/snapshot/DemoContent.h"

#include "app/pages/Broadcast/BroadcastText.h"
#include "core/line/InboundMedia.h"
#include "core/richmenu/ContentDeck.h"
#include "core/richmenu/DeckGenerator.h"
#include "core/richmenu/RichMenuTemplates.h"
#include "core/util/Ids.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QFont>
#include <QImage>
#include <QPainter>

namespace OstrelApp::SnapshotRenderer {

using namespace Ostrel;

namespace {

// In pixels. The inset is taken off on both sides, so the glyph of 170 is centred in a square of
// 240 - 2 * 20 = 200.
constexpr int stickerSide = 240;
constexpr int stickerInset = 20;
constexpr int stickerGlyphSize = 170;

// The coffee sticker: a colour emoji on a transparent square.
QByteArray stickerPng()
{
    QImage image(stickerSide, stickerSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before the glyph is drawn or the
    // background would hold noise.
    image.fill(Qt::transparent);
    {
        // The inner block destroys the painter, and so ends the painting, before the image is
        // encoded.
        QPainter p(&image);
        QFont font(QStringLiteral("Noto Color Emoji"));
        font.setPixelSize(stickerGlyphSize);
        p.setFont(font);
        const QRect inner = image.rect().adjusted(stickerInset, stickerInset, -stickerInset, -stickerInset);
        p.drawText(inner, Qt::AlignCenter, QStringLiteral("☕️"));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An empty array tells seedMedia that there is no picture, and it then writes no sticker file.
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

// Takes a UTF-16 literal so that the table rows can write u"..." for the label. The text must end
// in a zero character, since no length is passed.
Booking::Entry entry(const char16_t *name, const QString &value)
{
    return Booking::Entry{QString::fromUtf16(name), value};
}

ContentButton bookingButton()
{
    ContentButton button;
    button.title = QStringLiteral("我要訂位");
    button.action.kind = RichMenuActionKind::Booking;
    return button;
}

ContentItem item(const QString &title, const QString &body, const QString &tag, QList<ContentButton> buttons)
{
    ContentItem made;
    made.title = title;
    made.body = body;
    made.tag = tag;
    made.buttons = std::move(buttons);
    return made;
}

// seedBroadcasts picks from these two lists with i % 10 and i % 6, so the sizes and those divisors
// must change together. The pairs repeat after 30 customers: 0 and 30 get the same name, and 60
// customers share 30 names.
const std::array<QString, 10> surnames{
    QStringLiteral("陳"), QStringLiteral("林"), QStringLiteral("黃"), QStringLiteral("張"), QStringLiteral("李"),
    QStringLiteral("王"), QStringLiteral("吳"), QStringLiteral("劉"), QStringLiteral("蔡"), QStringLiteral("楊"),
};
const std::array<QString, 6> givenNames{
    QStringLiteral("怡君"), QStringLiteral("志豪"), QStringLiteral("雅琪"),
    QStringLiteral("冠宇"), QStringLiteral("淑芬"), QStringLiteral("家瑋"),
};

LineDemographics::Item share(const char16_t *key, double percentage)
{
    return LineDemographics::Item{QString::fromUtf16(key), percentage};
}

LineFollowerStats followers(qint64 count, qint64 reaches, qint64 blocks)
{
    LineFollowerStats stats;
    stats.status = QStringLiteral("ready");
    stats.followers = count;
    stats.targetedReaches = reaches;
    stats.blocks = blocks;
    return stats;
}

// A photo-like picture for the customer's image and the video's still: a warm
// table top with a cup, as JPEG.
QByteArray demoPhoto(QSize size)
{
    // Needs no clearing first, because the gradient fills the whole rectangle. The format has no
    // alpha, which JPEG could not store anyway.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wood(0, 0, size.width(), size.height());
    wood.setColorAt(0, QColor(196, 148, 102));
    wood.setColorAt(1, QColor(120, 78, 48));
    painter.fillRect(image.rect(), wood);
    // The cup scales with the shorter side. At 1200 x 900, r is 252 and the saucer's radius 1.25 r
    // = 315 around (540, 468), so it stays inside the picture; at 880 x 560, r is about 157.
    const qreal r = std::min(size.width(), size.height()) * 0.28;
    const QPointF centre(size.width() * 0.45, size.height() * 0.52);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 50));
    // Painted from back to front, each ellipse covering part of the one before. The shadow comes
    // first and is shifted right and down, by about 30 and 38 pixels at r = 252, so that only its
    // edge shows beside the saucer.
    painter.drawEllipse(centre + QPointF(r * 0.12, r * 0.15), r * 1.25, r * 1.25);
    painter.setBrush(QColor(246, 244, 240));
    painter.drawEllipse(centre, r * 1.25, r * 1.25);
    painter.setBrush(QColor(250, 250, 248));
    painter.drawEllipse(centre, r, r);
    painter.setBrush(QColor(111, 70, 42));
    painter.drawEllipse(centre, r * 0.82, r * 0.82);
    painter.setBrush(QColor(222, 196, 160));
    painter.drawEllipse(centre, r * 0.35, r * 0.28);
    // Painting has to end before the image is saved below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

} // namespace

QString broadcastCustomerId(int index)
{
    // The index is padded with zeros to 31 decimal digits. With the "b", itself a hexadecimal
    // digit, that makes "U" and 32 hexadecimal digits, the form of a LINE user ID; index 7 gives
    // "Ub", thirty zeros and "7".
    return QStringLiteral("Ub") + QStringLiteral("%1").arg(index, 31, 10, QLatin1Char('0'));
}

QList<DemoMessage> seedMedia(AppModel &model, const QString &userId)
{
    AccountRuntime &rt = model.current();
    const QString folder = rt.inboundDirectory();
    // The file names used from here on are repeated in the attachments below. Rename a file in
    // both places, or its message points at nothing.
    if (const QByteArray sticker = stickerPng(); !sticker.isEmpty())
        (void)InboundMedia::saveRaw(sticker, folder, QStringLiteral("sticker-1988.png"));
    (void)InboundMedia::saveRaw(demoPhoto(QSize(1200, 900)), folder, QStringLiteral("demo.jpg"));
    (void)InboundMedia::saveRaw(demoPhoto(QSize(880, 560)), folder, QStringLiteral("demo-v.jpg"));
    // Placeholders: they do not play.
    for (const QString &name : {QStringLiteral("demo.mp4"), QStringLiteral("demo.m4a"), QStringLiteral("demo.pdf")})
        (void)InboundMedia::saveRaw(QByteArrayLiteral("demo"), folder, name);

    InboundMedia::Attachment video;
    video.kind = InboundMedia::Kind::Video;
    video.file = QStringLiteral("demo.mp4");
    video.preview = QStringLiteral("demo-v.jpg");
    // In milliseconds: 23 seconds here and 9 for the voice message. Both are set by hand and not
    // read from the files.
    video.durationMs = 23000;
    InboundMedia::Attachment file;
    file.kind = InboundMedia::Kind::File;
    file.file = QStringLiteral("demo.pdf");
    file.name = QStringLiteral("包場需求表.pdf");
    // Also set by hand: the file written above holds just four bytes.
    file.size = 248000;
    InboundMedia::Attachment voice;
    voice.kind = InboundMedia::Kind::Audio;
    voice.file = QStringLiteral("demo.m4a");
    voice.durationMs = 9000;
    InboundMedia::Attachment sticker;
    sticker.kind = InboundMedia::Kind::Sticker;
    sticker.file = QStringLiteral("sticker-1988.png");
    sticker.packageId = QStringLiteral("446");
    sticker.stickerId = QStringLiteral("1988");

    QList<DemoMessage> messages;
    // The order here is the order of the returned messages. secondsAgo is not given and stays 0.
    for (const InboundMedia::Attachment &attachment : {video, file, voice, sticker})
        messages.append({userId, QStringLiteral("user"), attachment.text(), attachment.source()});
    return messages;
}

void seedQuotes(KnowledgeStore &store)
{
    // One moment serves all rows, so the distances between their times are exactly those in the
    // table.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // One request as a table line. The rows are filled by position, so the order of these members
    // must match the table. createdAgo and updatedAgo are seconds before now, and updatedAgo is
    // the smaller one, because a request is updated after it is created: 518400 and 345600 mean
    // created six days ago and last changed four days ago.
    struct Row
    {
        QString userId;
        QList<Booking::Entry> entries;
        QuoteRequest::Status status;
        QString staffNote;
        QString origin;
        qint64 createdAgo;
        qint64 updatedAgo;
        bool cancelled;
    };
    // The three customers recur, so each has requests in more than one status. The two incomplete
    // rows have fewer entries: one stops after the date, the other has no budget and is the only
    // one cancelled by the customer.
    const QList<Row> rows{
        {customer3,
         {entry(u"活動類型", QStringLiteral("慶生包場")), entry(u"日期", QStringLiteral("11/22 晚上")),
          entry(u"人數", QStringLiteral("25")), entry(u"預算", QStringLiteral("15000 元")),
          entry(u"其他需求", QStringLiteral("需要投影機，想自備蛋糕"))},
         QuoteRequest::Status::Pending, QString(), QStringLiteral("請問可以辦慶生派對嗎？"), 2520, 2280, false},
        {customer2,
         {entry(u"活動類型", QStringLiteral("公司下午茶外送")), entry(u"日期", QStringLiteral("下週五")),
          entry(u"人數", QStringLiteral("40")), entry(u"地點", QStringLiteral("內湖科學園區")),
          entry(u"預算", QStringLiteral("還沒決定"))},
         QuoteRequest::Status::Pending, QString(), QStringLiteral("預算被砍了，可以算便宜一點嗎？"), 11400, 11100,
         false},
        {customer1,
         {entry(u"活動類型", QStringLiteral("讀書會場地")), entry(u"日期", QStringLiteral("每月第二個週六下午")),
          entry(u"人數", QStringLiteral("12")), entry(u"預算", QStringLiteral("每次 3000 元左右"))},
         QuoteRequest::Status::Quoted, QStringLiteral("已報每次 3200 元，含每人一杯飲品，等客人回覆"),
         QStringLiteral("我要詢價"), 93600, 72000, false},
        {customer2,
         {entry(u"活動類型", QStringLiteral("婚禮小物咖啡包")), entry(u"日期", QStringLiteral("12 月中")),
          entry(u"人數", QStringLiteral("200")), entry(u"預算", QStringLiteral("每份 60 元以內"))},
         QuoteRequest::Status::Won, QStringLiteral("成交：每份 55 元，12/10 交貨"),
         QStringLiteral("200 包濾掛咖啡可以算批發價嗎？"), 518400, 345600, false},
        {customer3,
         {entry(u"活動類型", QStringLiteral("尾牙包場")), entry(u"日期", QStringLiteral("1 月 17 日")),
          entry(u"人數", QStringLiteral("60")), entry(u"預算", QStringLiteral("30000 元"))},
         QuoteRequest::Status::Lost, QStringLiteral("場地容納不下 60 人，已婉拒"), QStringLiteral("我要詢價 包場"),
         777600, 691200, false},
        {customer1,
         {entry(u"活動類型", QStringLiteral("社團聚會")), entry(u"日期", QStringLiteral("還沒確定"))},
         QuoteRequest::Status::Incomplete, QString(), QStringLiteral("包場大概多少錢？"), 18000, 17820, false},
        {customer3,
         {entry(u"活動類型", QStringLiteral("公司內訓")), entry(u"日期", QStringLiteral("11 月初")),
          entry(u"人數", QStringLiteral("20"))},
         QuoteRequest::Status::Incomplete, QString(), QStringLiteral("想詢問場地租借的報價"), 108000, 107760, true},
    };
    for (const Row &row : rows) {
        QuoteRequest request;
        request.userId = row.userId;
        request.entries = row.entries;
        request.status = row.status;
        request.staffNote = row.staffNote;
        request.origin = row.origin;
        request.cancelledByCustomer = row.cancelled;
        // The ages are negated because addSecs moves forward in time for positive values.
        request.createdAt = now.addSecs(-row.createdAgo);
        request.updatedAt = now.addSecs(-row.updatedAgo);
        (void)store.saveQuote(request, false);
    }
}

void seedRichMenus(AppModel &model)
{
    AccountRuntime &rt = model.current();
    // The store is dereferenced without a check, so the current runtime must have one before this
    // is called.
    KnowledgeStore &store = *rt.store();
    const QDateTime now = QDateTime::currentDateTimeUtc();

    ContentDeck menu;
    // The published menu below and a broadcast in seedBroadcasts refer to the deck by this ID.
    menu.id = QStringLiteral("menu01");
    menu.kind = DeckKind::Carousel;
    menu.name = QStringLiteral("本月菜單");
    menu.pageSize = 5;
    menu.keywords = {QStringLiteral("菜單")};
    menu.accentHex = QStringLiteral("#A0714A");
    menu.updatedAt = now;
    ContentButton fullMenu;
    fullMenu.title = QStringLiteral("完整菜單");
    fullMenu.action.kind = RichMenuActionKind::Uri;
    fullMenu.action.url = QStringLiteral("https://example.com/shanlan/menu");
    menu.items = {
        item(QStringLiteral("招牌拿鐵"), QStringLiteral("自家烘焙深焙豆，可換燕麥奶。"), QStringLiteral("150 元"),
             {bookingButton(), fullMenu}),
        item(QStringLiteral("手沖單品"), QStringLiteral("每週輪換三款產區豆。"), QStringLiteral("100 元起"),
             {bookingButton()}),
        item(QStringLiteral("檸檬塔"), QStringLiteral("每日限量，酸甜清爽。"), QStringLiteral("120 元"),
             {bookingButton()}),
    };
    (void)store.saveContentDeck(menu);

    // The questions customers ask most, paged from FAQ entries that exist only
    // as the deck's source.
    struct Faq
    {
        QString question;
        QString answer;
    };
    const Faq faqs[] = {
        {QStringLiteral("可以刷卡嗎？"), QStringLiteral("可以，收信用卡、LINE Pay 與街口支付。")},
        {QStringLiteral("附近有停車場嗎？"), QStringLiteral("步行一分鐘有大安停車場，消費滿 500 元折抵一小時。")},
        {QStringLiteral("可以帶寵物嗎？"), QStringLiteral("歡迎毛小孩，請坐戶外座位區並繫上牽繩。")},
        {QStringLiteral("有素食甜點嗎？"), QStringLiteral("檸檬塔與司康是蛋奶素，每日限量。")},
        {QStringLiteral("平日晚上可以包場嗎？"), QStringLiteral("可以，細節請輸入「專人」由店員為您服務。")},
        {QStringLiteral("靠窗座位有插座嗎？"), QStringLiteral("靠窗的吧台座位每個位子都有插座。")},
        {QStringLiteral("有 Wi-Fi 嗎？"), QStringLiteral("有，密碼印在收據上。")},
    };
    QList<FAQItem> faqItems;
    for (const Faq &faq : faqs) {
        // Inside this loop the variable hides the helper item(); the deck after the loop uses the
        // helper again.
        FAQItem item;
        item.question = faq.question;
        item.answer = faq.answer;
        item.enabled = true;
        item.createdAt = item.updatedAt = now;
        faqItems << item;
    }
    (void)store.saveContentDeck(DeckGenerator::fromFAQs(faqItems, QStringLiteral("常見問題")));

    ContentDeck tabs;
    tabs.id = QStringLiteral("tabs01");
    tabs.kind = DeckKind::Tabs;
    tabs.name = QStringLiteral("飲品介紹");
    tabs.pageSize = 5;
    tabs.updatedAt = now;
    tabs.items = {
        item(QStringLiteral("咖啡"), QStringLiteral("拿鐵・美式・手沖・冰滴"), QStringLiteral("120 元起"), {}),
        item(QStringLiteral("茶飲"), QStringLiteral("東方美人・蜜香紅茶・桂花烏龍"), QStringLiteral("100 元起"), {}),
        item(QStringLiteral("甜點"), QStringLiteral("檸檬塔・巴斯克乳酪・司康"), QStringLiteral("110 元起"), {}),
    };
    (void)store.saveContentDeck(tabs);

    // The published menu: the first template, its menu area replying with the
    // month's menu and its directions area opening a map search for the café.
    RichMenuDesign published = RichMenuTemplates::all().first().make();
    // The same ID is set as LINE's default menu at the end of this function.
    published.id = QStringLiteral("demo01");
    if (!published.tabs.isEmpty()) {
        // The flags limit the change to the first area with each title, in the first tab only. If
        // the template has no area of that title, nothing is changed and the menu is still saved.
        bool menuDone = false;
        bool mapDone = false;
        for (RichMenuArea &area : published.tabs.first().areas) {
            if (!menuDone && area.title == QStringLiteral("菜單")) {
                // Replaces the whole action, whereas the directions area below gets only a new URL
                // and keeps the action kind its template gave it.
                area.action = RichMenuAction{RichMenuActionKind::Reply, QString(), QString(), QStringLiteral("menu01"), 0};
                menuDone = true;
            } else if (!mapDone && area.title == QStringLiteral("交通方式")) {
                area.action.url = QStringLiteral("https://www.openstreetmap.org/search?query=%E5%B1%B1%E5%B5%90%E5%92%96%E5%95%A1");
                mapDone = true;
            }
        }
    }
    published.status = RichMenuStatus::Published;
    published.published = RichMenuPublished{{QStringLiteral("richmenu-demo")}, {}, now};
    (void)store.saveRichMenu(published);

    // The tabbed menu still being prepared.
    for (const RichMenuTemplates::Template &entry : RichMenuTemplates::all()) {
        // Looks the template up by ID, not by position; if none matches, no second menu is saved.
        if (entry.id != QStringLiteral("tabs"))
            continue;
        RichMenuDesign tabbed = entry.make();
        tabbed.id = QStringLiteral("demo02");
        tabbed.name = QStringLiteral("分頁選單（準備中）");
        // Index 2 is used for the tab and for the area, so both lists need at least three
        // elements. With fewer, the template's own actions stay as they are.
        if (tabbed.tabs.size() > 2 && tabbed.tabs[2].areas.size() > 2) {
            tabbed.tabs[2].areas[1].action.url = QStringLiteral("https://example.com/shanlan");
            tabbed.tabs[2].areas[2].action.url = QStringLiteral("tel:0227001234");
        }
        (void)store.saveRichMenu(tabbed);
    }

    AppSettings settings = rt.settings();
    settings.media.storeId = QStringLiteral("demo");
    // 200 * 1024 * 1024 bytes, of which the next line uses 36 * 1024 * 1024, or 18 percent.
    settings.media.quotaBytes = 209715200;
    settings.media.usedBytes = 37748736;
    settings.media.imageCount = 42;
    settings.media.checkedAt = now;
    rt.setSettings(settings);
    // The saved settings are a separate copy and get the media part alone. Writing the whole of
    // settings there would also carry over edits that have not been saved.
    AppSettings saved = rt.savedSettings();
    saved.media = settings.media;
    rt.setSavedSettings(saved);
    // Paired: the image space holds the credential (kept in the process in screenshot mode).
    (void)rt.keychain().set(QStringLiteral("demo-credential"), KeychainStore::Key::MediaCredential);

    // Must follow the saves above, or the runtime would load its menus without the two new ones.
    rt.reloadRichMenus();
    rt.setLineDefaultMenu(AccountRuntime::LineDefaultMenu::ours(QStringLiteral("demo01")));
}

void seedBroadcasts(AppModel &model)
{
    AccountRuntime &rt = model.current();
    KnowledgeStore &store = *rt.store();
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // Holds the IDs whose profile was saved, in index order. After a failure the later customers
    // move up, so a position equals the index only when none failed.
    QStringList customers;
    for (int i = 0; i < broadcastCustomerCount; ++i) {
        const QString userId = broadcastCustomerId(i);
        const QString name = surnames[size_t(i % 10)] + givenNames[size_t(i % 6)];
        if (!store.saveProfile(userId, name, std::nullopt))
            continue;
        customers.append(userId);
        // The offset shrinks by three days per customer: 200 days ago for the first, 23 for the
        // last (200 - 3 * 59).
        store.touchCustomer(userId, now.addDays(-(200 - 3 * i)), std::nullopt);
        // Spreads the customers over 0 to 119 days, plus one hour. The remainder wraps: customer
        // 17 gets 119 days, customer 18 gets 126 % 120 = 6. As 7 and 120 have no common factor, no
        // two of the 60 share a day, and filters by recent activity find customers on both sides
        // of their limit.
        store.touchCustomer(userId, now.addSecs(-3600).addDays(-((7 * i) % 120)), std::nullopt);
        // The remainders give ten, fifteen and seven customers a tag. Customer 29 is the only one
        // to meet two of the rules (29 % 4 = 1 and 29 % 9 = 2).
        QStringList tags;
        if (i % 6 == 0)
            tags.append(QStringLiteral("VIP"));
        if (i % 4 == 1)
            tags.append(QStringLiteral("常客"));
        if (i % 9 == 2)
            tags.append(QStringLiteral("新客"));
        // 58 meets none of the rules above, so this customer has this tag alone. It also lies just
        // past the 58 recipients, 0 to 57, of the partly sent broadcast.
        if (i == 58)
            tags.append(CustomerSummary::doNotDisturbTag);
        if (!tags.isEmpty())
            store.saveCustomerNote(CustomerNote{userId, tags, QString(), false, now});
    }
    // Only if all sixty were saved is the last one customer 59. This is the one call that passes a
    // value as the third argument; the loop leaves it empty.
    if (customers.size() == broadcastCustomerCount)
        store.touchCustomer(customers.last(), now, true);

    // Reaches and blocks add up to the followers, 340 + 3 = 343, and the history keeps to that
    // too. Its entry 1 repeats these figures and must be changed with them.
    rt.setFollowerStats(followers(343, 340, 3));
    rt.setInsightsDay(store.today());
    rt.setFollowerHistory({{1, followers(343, 340, 3)}, {8, followers(318, 316, 2)}, {31, followers(251, 250, 1)}});

    LineDemographics demographics;
    demographics.available = true;
    // Each of the five lists adds up to 100, for example 58.2 + 35.1 + 6.7. The periods are
    // therefore separate bands and not running totals; when changing a share, adjust another one.
    demographics.genders = {share(u"female", 58.2), share(u"male", 35.1), share(u"unknown", 6.7)};
    demographics.ages = {share(u"from20to24", 14.6), share(u"from25to29", 23.8), share(u"from30to34", 21.2),
                         share(u"from35to39", 15.4), share(u"from40to44", 9.1),  share(u"from50", 6.3),
                         share(u"from15to19", 3.2),  share(u"unknown", 6.4)};
    demographics.areas = {share(u"台北", 41.3), share(u"新北", 22.5), share(u"桃園", 6.2),
                          share(u"台中", 5.1),  share(u"高雄", 3.4),  share(u"unknown", 21.5)};
    demographics.appTypes = {share(u"ios", 63.5), share(u"android", 34.9), share(u"others", 1.6)};
    demographics.periods = {share(u"within7days", 7.3), share(u"within30days", 19.8), share(u"within90days", 24.5),
                            share(u"within180days", 28.9), share(u"within365days", 19.5)};
    rt.setDemographics(demographics);

    LineDeliveryStats yesterday(QStringLiteral("ready"));
    yesterday.apiReply = 46;
    yesterday.apiPush = 5;
    yesterday.apiMulticast = 0;
    yesterday.apiBroadcast = 0;
    yesterday.chat = 3;
    rt.setDeliveryYesterday(yesterday);

    // Five broadcasts, one in each state the page shows.
    QList<Broadcast> broadcasts;
    {
        Broadcast b = Broadcast::named(QStringLiteral("連假營業時間"));
        b.content.text = QStringLiteral("連假期間照常營業：週六、週日 10:00–20:00，週一公休，歡迎來坐坐！");
        b.target = BroadcastTarget::List;
        b.filter.activeWithinDays = 30;
        b.status = BroadcastStatus::Done;
        // The target and sent counts are equal because nothing was left out.
        b.targetCount = 28;
        b.sentCount = 28;
        b.updatedAt = now.addSecs(-518400);
        b.startedAt = b.finishedAt = b.updatedAt;
        broadcasts << b;
    }
    {
        Broadcast b = Broadcast::named(QStringLiteral("本月新品上市"));
        b.content.text = BroadcastContent::namePlaceholder + QStringLiteral("您好！本月新品桂花拿鐵上市，歡迎來店品嚐。");
        b.content.deckId = QStringLiteral("menu01");
        b.target = BroadcastTarget::List;
        b.shortage = ShortagePolicy::Ordered;
        b.order = SendOrder::RecentFirst;
        b.statsUnit = b.defaultStatsUnit();
        b.status = BroadcastStatus::Partial;
        // 43 sent and 15 unsent make up the 58. The recipient lists planned further down use the
        // same numbers as literals, so change them together.
        b.targetCount = 58;
        b.sentCount = 43;
        b.unsentCount = 15;
        b.updatedAt = now.addSecs(-3600);
        b.startedAt = b.finishedAt = b.updatedAt;
        broadcasts << b;
    }
    {
        Broadcast b = Broadcast::named(QStringLiteral("女性顧客甜點優惠"));
        b.content.text = QStringLiteral("女性顧客限定：本週甜點任選第二件半價。");
        b.target = BroadcastTarget::Attributes;
        b.attributes.genders = {QStringLiteral("female")};
        b.attributes.ageFrom = 20;
        b.attributes.ageTo = 40;
        b.status = BroadcastStatus::Sending;
        // A broadcast under way: there is a target but no sent count, and a start time but no
        // finish time.
        b.targetCount = 96;
        b.narrowcastPhase = QStringLiteral("sending");
        b.lineRequestId = QStringLiteral("demo");
        b.updatedAt = now.addSecs(-300);
        b.startedAt = b.updatedAt;
        broadcasts << b;
    }
    {
        Broadcast b = Broadcast::named(QStringLiteral("VIP 生日月禮"));
        b.content.text = QStringLiteral("生日快樂！VIP 會員生日當月來店，招待一份手作甜點。");
        b.target = BroadcastTarget::List;
        b.filter.tags = {QStringLiteral("VIP")};
        b.status = BroadcastStatus::Scheduled;
        // Computed from the current moment so that the date does not go stale. The system's time
        // zone is passed because now is in UTC, while morning is a local matter.
        b.scheduledAt = BroadcastText::nextMorning(now, QTimeZone::systemTimeZone());
        b.updatedAt = now.addSecs(-600);
        broadcasts << b;
    }
    {
        // Status and target are not set, so this one shows what a newly named broadcast starts
        // with.
        Broadcast b = Broadcast::named(QStringLiteral("週年慶預告"));
        b.content.text = QStringLiteral("山嵐咖啡五週年慶即將開跑，全品項八折，敬請期待！");
        b.updatedAt = now.addSecs(-60);
        broadcasts << b;
    }
    for (const Broadcast &broadcast : std::as_const(broadcasts)) {
        const bool partial = broadcast.status == BroadcastStatus::Partial;
        if (partial) {
            LineMessageStats stats;
            stats.uniqueImpression = 31;
            stats.uniqueClick = 22;
            // The first link has 35 clicks by 22 people, the same 22 as uniqueClick above. The
            // second has no figure for people, which shows the case of a missing count.
            stats.clicks = {LineMessageStats::Click{QStringLiteral("https://example.com/shanlan/new"), 35, 22},
                            LineMessageStats::Click{QStringLiteral("https://maps.example.com/?q=shanlan"), 12,
                                                    std::nullopt}};
            stats.fetchedAt = now;
            // Takes the present map, adds one entry under the broadcast's ID and sets it back, so
            // that figures of other broadcasts are kept.
            QHash<QString, LineMessageStats> all = rt.broadcastStats();
            all.insert(broadcast.id, stats);
            rt.setBroadcastStats(all);
        }
        // A broadcast that could not be saved gets no recipients either.
        if (!store.saveBroadcast(broadcast))
            continue;
        // The 43 sent first, the 15 the month's quota did not cover held.
        if (partial && customers.size() >= 58) {
            // Positions 0 to 42 were sent and 43 to 57 are held, which is why at least 58
            // customers are required above. Both groups are planned first; then the sent ones are
            // marked with the broadcast's own time.
            const QStringList sent = customers.mid(0, 43);
            (void)store.planRecipients(broadcast.id, sent, customers.mid(43, 15));
            (void)store.markRecipients(broadcast.id, sent, BroadcastRecipient::Status::Sent, QString(),
                                       broadcast.updatedAt);
        }
    }
    // Reloads once, after the loop, so that the runtime picks up the broadcasts and their
    // recipients together.
    rt.reloadBroadcasts();
}

} // namespace OstrelApp::SnapshotRenderer
