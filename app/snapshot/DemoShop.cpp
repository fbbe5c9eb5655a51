/*
 * Writes a fictional shop into the model and into its accounts' stores, one numbered step after
 * another. The runtimes come first, because each later step reaches its account through the model;
 * accounts at later positions get a small filling, the current one gets everything else. Most
 * helpers write rows straight to a store, so a reload has to follow before the runtime shows them.
 * Settings are changed by taking a copy, editing it and setting it back, and the service's state
 * is gathered in one local value and published once it is complete. Conversation times are kept as
 * ages in seconds and become moments only when the messages are appended.
 */
#include "app/snapshot/DemoShop.h"

#include "app/snapshot/DemoContent.h"
#include "app/snapshot/DemoUsageHistory.h"
#include "core/foundation/LogEntry.h"
#include "core/line/InboundMedia.h"
#include "core/server/ForwardTargetStatus.h"

#include <QDir>

#include <array>

namespace OstrelApp::SnapshotRenderer {

using namespace Ostrel;

namespace {

// The part of an account that differs between the three; seed() adds one shared creation time when
// it builds the LineAccount.
struct DemoAccount
{
    QString id;
    QString name;
    int colorIndex;
};

// The order counts: later steps go by position, and the entry at position 0 is the one seeded in
// full. The names are built at start-up from demoShopName, which the included header defines ahead
// of this table and which is therefore ready by then.
const std::array<DemoAccount, 3> demoAccounts{{
    {QStringLiteral("demo0001"), demoShopName + QStringLiteral(" 大安店"), 0},
    {QStringLiteral("demo0002"), demoShopName + QStringLiteral(" 信義店"), 1},
    {QStringLiteral("demo0003"), QStringLiteral("山嵐烘豆所"), 2},
}};

// Indexed by position among the runtimes that opened, not by account ID. If demo0001 failed to
// open, demo0002 would stand at position 0 and take the first entry.
const std::array<QString, 3> basicIds{QStringLiteral("@shanlan.daan"), QStringLiteral("@shanlan.xinyi"),
                                      QStringLiteral("@shanlan.roast")};

// Per position: the other accounts' one customer, their name and question.
struct SisterCustomer
{
    QString name;
    QString question;
};
// Entry 0 belongs to position 1, since position 0 is the fully seeded account; readers therefore
// index with position - 1.
const std::array<SisterCustomer, 2> sisterCustomers{{
    {QStringLiteral("張家豪"), QStringLiteral("今天下午還有位子嗎？")},
    {QStringLiteral("李佩珊"), QStringLiteral("咖啡豆可以寄到台中嗎？")},
}};

// Display names saved with the profiles of customer1 to customer3. The third is also the name
// given in that customer's booking.
const QString customer1Name = QStringLiteral("林雅婷");
const QString customer2Name = QStringLiteral("陳志明");
const QString customer3Name = QStringLiteral("王美玲");

// These questions are shared because each is used in more than one place: the latte question, for
// example, is both a message of the conversation and a record of the recent activity. Changing the
// constant keeps the places in step.
const QString openingQuestion = QStringLiteral("營業時間是幾點？");
const QString privatePartyQuestion = QStringLiteral("我想預約 12 個人的包場聚會，可以找專人嗎？");
const QString latteQuestion = QStringLiteral("拿鐵多少錢？可以換燕麥奶嗎？");
const QString mondayQuestion = QStringLiteral("請問星期一有開嗎？");
const QString machineQuestion = QStringLiteral("你們有賣咖啡機嗎？");

// A LINE user ID of 33 characters: "U9", the position, and nines.
QString sisterCustomerId(int position)
{
    // The fill is worked out from the start's length, so the total stays 33: position 1 gives
    // "U91", three characters, followed by 30 nines.
    const QString start = QStringLiteral("U9") + QString::number(position);
    return start + QString(33 - start.size(), u'9');
}

// Builds a message that carries its age instead of a time; seed() subtracts the age from one
// common moment. Role and source are zero-terminated UTF-16 literals, and u"" stands for a message
// with no source.
DemoMessage message(const QString &userId, const char16_t *role, const QString &text, const char16_t *source,
                    qint64 secondsAgo)
{
    return DemoMessage{userId, QString::fromUtf16(role), text, QString::fromUtf16(source), secondsAgo};
}

// The photo a customer sent is drawn from a rich-menu template: without the
// rich-menu renderer there is no image to store, and the message shows the
// placeholder text alone.

ProcessedRecord record(const QString &userId, const QString &question, ProcessingOutcome::Kind kind,
                       const char16_t *source, const QDateTime &date)
{
    // Each record is marked as delivered by reply and has no reply text, whatever its kind; only
    // the customer, question, kind, source and date vary.
    ProcessedRecord made;
    made.userId = userId;
    made.question = question;
    made.outcome.kind = kind;
    made.outcome.replyText = QString();
    made.outcome.source = QString::fromUtf16(source);
    made.deliveredVia = DeliveryRoute::Reply;
    made.date = date;
    return made;
}

// The small filling for an account other than the first: usage history, one FAQ, and one customer
// with a profile and a single unanswered question. The position must be 1 or 2, because it picks
// the entry of sisterCustomers; the caller checks this.
void seedSisterAccount(AccountRuntime &rt, int position)
{
    KnowledgeStore &store = *rt.store();
    // Position 1 has 60 percent of the main account's traffic scale and position 2 has 25. The
    // scale also decides which hours count at all: at 25, a weekday hour of weight 3 comes to 75,
    // below the limit of 100, and gets no sample, while weight 4 just reaches it.
    seedUsageHistory(store, position == 1 ? 60 : 25);
    FAQItem hours;
    hours.question = openingQuestion;
    hours.answer = QStringLiteral("每天 10:00–19:00 營業。");
    hours.createdAt = QDateTime::currentDateTimeUtc();
    // Copied rather than read from the clock again, so that the entry does not look edited after
    // it was made.
    hours.updatedAt = hours.createdAt;
    (void)store.saveFAQ(hours);
    const SisterCustomer &customer = sisterCustomers[size_t(position - 1)];
    const QString userId = sisterCustomerId(position);
    (void)store.appendMessage(userId, QStringLiteral("user"), customer.question, QString());
    (void)store.saveProfile(userId, customer.name, std::nullopt);
    // The rows above went to the store behind the runtime's back; this makes the runtime read
    // them.
    rt.reloadAll();
}

// Writes the FAQs and three documents to the store and nothing more; seed() calls
// reloadKnowledge() later. A row that fails to save is passed over and the next one is still
// tried.
void seedKnowledge(KnowledgeStore &store)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Faq
    {
        QString question;
        // Other wordings of the question in one string, separated by line breaks.
        QString aliases;
        QString answer;
        // False for the pet entry alone, so that the list holds a switched-off entry among the
        // enabled ones.
        bool enabled;
    };
    const Faq faqs[] = {
        {openingQuestion, QStringLiteral("幾點開門\n星期一有開嗎\n營業到幾點"),
         QStringLiteral("週二至週五 9:00–18:00，週六日 10:00–20:00，週一公休。"), true},
        {QStringLiteral("可以刷卡嗎？"), QStringLiteral("有收信用卡嗎\n可以用行動支付嗎"),
         QStringLiteral("可以，我們收信用卡、LINE Pay、街口支付與現金。"), true},
        {QStringLiteral("可以帶寵物嗎？"), QStringLiteral("寵物可以進去嗎"),
         QStringLiteral("寵物請待在戶外座位區，並請繫上牽繩。"), false},
        // A long entry, as shops write them for group bookings.
        {QStringLiteral("請問週末如果想帶十個人以上的團體來店裡聚餐，需要提前多久預約？有沒有包場或低消的規定，可以自備蛋糕嗎？"),
         QStringLiteral("團體可以訂位嗎\n十個人以上要怎麼預約\n可以包場嗎\n有低消嗎\n可以自己帶蛋糕嗎"),
         QStringLiteral("十人以上的團體請至少提前三天來電或在 LINE 留言預約，週末每位低消一杯飲品。平日晚上 6 點後可包場，"
                        "最少 15 人，需支付訂金 2,000 元，活動前兩天取消可全額退還。歡迎自備蛋糕，我們提供刀叉與冷藏，"
                        "酌收清潔費每顆 100 元；若需要蠟燭、氣球或投影設備，也可以在預約時一併告訴我們，店員會協助準備。"),
         true},
    };
    // Both times of each entry come from the single reading of the clock above, so all the entries
    // carry the same moment.
    for (const Faq &faq : faqs) {
        FAQItem item;
        item.question = faq.question;
        item.aliases = faq.aliases;
        item.answer = faq.answer;
        item.enabled = faq.enabled;
        item.createdAt = now;
        item.updatedAt = now;
        (void)store.saveFAQ(item);
    }

    KnowledgeDocument menu;
    menu.title = QStringLiteral("客服參考資料範例-") + demoShopName;
    // The passage has 29 characters, so 60 repeats make a document of 1,740.
    menu.content = QStringLiteral("# 菜單\n招牌拿鐵 150 元，可免費換燕麥奶或豆漿。\n\n").repeated(60);
    menu.sourceType = QStringLiteral("markdown");
    menu.createdAt = now;
    menu.updatedAt = now;
    (void)store.saveDocument(menu);
    KnowledgeDocument autumn;
    autumn.title = QStringLiteral("秋季限定菜單");
    // 27 characters repeated 40 times: 1,080 in all.
    autumn.content = QStringLiteral("秋季限定桂花拿鐵每杯 170 元，供應到 11 月底。").repeated(40);
    // A label only: the text is set directly above and no PDF is read. The three documents each
    // carry a different type.
    autumn.sourceType = QStringLiteral("pdf");
    autumn.createdAt = now;
    autumn.updatedAt = now;
    (void)store.saveDocument(autumn);
    KnowledgeDocument service;
    service.title = QStringLiteral("外帶、外送與企業訂購服務說明（含大量訂購折扣、發票開立與付款方式的完整規定）");
    service.content = QStringLiteral("# 外帶與外送\n外帶請於取餐前 20 分鐘電話預訂。外送範圍為店家方圓三公里，滿 500 元免運費。\n\n"
                                     "問：可以開統編發票嗎？\n可以，結帳時告訴店員統一編號即可。\n\n"
                                     "問：企業訂購有折扣嗎？\n一次訂購 30 杯以上享九折，請提前兩天預訂。\n");
    service.sourceType = QStringLiteral("text");
    service.createdAt = now;
    service.updatedAt = now;
    (void)store.saveDocument(service);
}

// The morning's conversations, each message at its own moment: C2's question
// half an hour ago, C1's from a quarter of an hour ago up to the question staff
// is answering now, C3's ten minutes ago (the times of the overview's records).
QList<DemoMessage> conversation()
{
    // Grouped by customer, not sorted by time: the list begins with C2 at 1800 seconds ago and
    // ends with C1 at 5. The last argument places each message, so 1800 and 1798 put the answer
    // two seconds after its question. Within one customer the ages must fall from line to line, or
    // an answer would come before what it answers.
    return {
        message(customer2, u"user", mondayQuestion, u"", 1800),
        message(customer2, u"assistant", QStringLiteral("週一公休喔！週二至週五 9:00 開門，歡迎來坐坐 ☕️"), u"faq:1", 1798),
        message(customer3, u"user", machineQuestion, u"", 600),
        message(customer3, u"assistant",
                QStringLiteral("抱歉，目前的資料裡沒有這方面的資訊。需要真人協助請輸入「專人」。"), u"noAnswer", 597),
        message(customer1, u"user", QStringLiteral("你好"), u"", 960),
        message(customer1, u"assistant", QStringLiteral("您好！歡迎來到山嵐咖啡，有什麼可以幫您的嗎？😊"),
                u"intent:greeting", 958),
        message(customer1, u"user", latteQuestion, u"", 900),
        message(customer1, u"assistant", QStringLiteral("招牌拿鐵 150 元，可以免費換燕麥奶或豆漿喔！"), u"doc:3", 897),
        message(customer1, u"user", InboundMedia::imageText, u"image:demo.jpg", 840),
        message(customer1, u"user", privatePartyQuestion, u"", 62),
        message(customer1, u"assistant", QStringLiteral("已通知店員，請稍候，專人會盡快回覆您。"), u"handoff", 60),
        message(customer1, u"staff",
                QStringLiteral("您好，我是店長。包場低消 8000 元，請問您想約哪一天呢？"), u"manual", 30),
        message(customer1, u"user", QStringLiteral("10/12 晚上可以嗎？"), u"", 5),
    };
}

// The media C1 sent after the photo: the video, the form, the voice message and the sticker.
constexpr qint64 firstMediaSecondsAgo = 830;
// The media follow one another at ages 830, 815, 800 and 785, which keeps them after the photo at
// 840 and well before the private-party question at 62.
constexpr qint64 mediaSpacingSeconds = 15;

// Writes nine bookings: one for each of the three customers, then six more that all belong to
// customer1 under other names. Dates are offsets from today, so the calendar shows the same
// picture around whatever day it is run.
void seedBookings(KnowledgeStore &store)
{
    // The local calendar day, as bookings are made by the shop's own date, while the creation time
    // below is an instant in UTC.
    const QDate today = QDate::currentDate();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Saves one booking. A negative number of days lies in the past, and addDays carries over
    // month ends: 3 days from 30 January is 2 February. The entries are taken by value because
    // they are moved into the booking.
    auto save = [&](const QString &userId, int days, const char16_t *time, QList<Booking::Entry> entries,
                    const char16_t *status, const QString &staffNote) {
        Booking booking;
        booking.userId = userId;
        // Stored as text with the year first and zero-padded, a form in which alphabetical order
        // is also date order.
        booking.date = today.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
        booking.time = QString::fromUtf16(time);
        booking.entries = std::move(entries);
        booking.status = QString::fromUtf16(status);
        booking.staffNote = staffNote;
        booking.createdAt = now;
        (void)store.saveBooking(booking);
    };
    // Shortens the lists below by pairing a literal field name with its value.
    auto e = [](const char16_t *name, const QString &value) { return Booking::Entry{QString::fromUtf16(name), value}; };
    save(customer1, 1, u"15:00",
         {e(u"人數", QStringLiteral("2")), e(u"姓名", QStringLiteral("林小姐")),
          e(u"備註", QStringLiteral("想坐靠窗的位子"))},
         Booking::statusPending, QString());
    // The only booking here with a staff note, and the only confirmed one among the three
    // customers' own.
    save(customer2, 1, u"18:30", {e(u"人數", QStringLiteral("4")), e(u"姓名", QStringLiteral("陳先生"))},
         Booking::statusConfirmed, QStringLiteral("已留靠窗大桌，需要一張兒童椅"));
    save(customer3, 2, u"12:00",
         {e(u"人數", QStringLiteral("12")), e(u"姓名", customer3Name), e(u"備註", QStringLiteral("詢問包場"))},
         Booking::statusPending, QString());
    struct Row
    {
        // Days from today, negative for the past.
        int days;
        const char16_t *time;
        QString name;
        const char16_t *status;
    };
    // The finished and the cancelled booking lie in the past, the open ones ahead. The confirmed
    // one nine days away is the furthest of all; seed() relies on that when it picks a booking for
    // the reminder and the attendance answer, so a later confirmed row would take its place.
    const Row rows[] = {
        {3, u"11:00", QStringLiteral("黃思妤"), Booking::statusConfirmed},
        {5, u"19:00", QStringLiteral("吳承翰"), Booking::statusConfirmed},
        {5, u"12:30", QStringLiteral("劉怡萱"), Booking::statusPending},
        {9, u"15:00", QStringLiteral("蔡宗霖"), Booking::statusConfirmed},
        {-2, u"18:00", QStringLiteral("楊佳穎"), Booking::statusDone},
        {-4, u"12:00", QStringLiteral("許文傑"), Booking::statusCancelled},
    };
    // The length of the name serves as the party size. Each name here has three characters, so
    // each of these bookings is for 3.
    for (const Row &row : rows)
        save(customer1, row.days, row.time,
             {e(u"人數", QString::number(row.name.size())), e(u"姓名", row.name)}, row.status, QString());
}

} // namespace

// What the demonstration shop shows of the service, as it is now.
AppModel::DemoServiceState demoServiceOf(const AppModel &model)
{
    // Copies field by field, the counterpart of showDemoServiceState(). A field added to
    // DemoServiceState has to be added here as well, otherwise putting the returned state back
    // would reset it to its default.
    AppModel::DemoServiceState state;
    state.serviceRunning = model.isServiceRunning();
    state.serverRunning = model.serverRunning();
    state.modelAvailability = model.modelAvailability();
    state.supportsTraditionalChinese = model.supportsTraditionalChinese();
    state.tunnel = model.tunnelState();
    state.lastHealth = model.lastHealth();
    state.cloudflaredPath = model.cloudflaredPath();
    state.loginItemEnabled = model.loginItemEnabled();
    state.loginItemStatus = model.loginItemStatus();
    state.logs = model.logs();
    state.lastInboundAt = model.lastInboundAt();
    return state;
}

void seed(AppModel &model)
{
    // Read once, so that the three accounts share one creation time.
    const QDateTime seededAt = QDateTime::currentDateTimeUtc();

    // 1–2. The accounts, in throw-away stores.
    std::vector<std::unique_ptr<AccountRuntime>> created;
    // An account whose runtime cannot be created is left out, and those after it move up one
    // position.
    for (const DemoAccount &account : demoAccounts) {
        auto runtime = AccountRuntime::create(LineAccount{account.id, account.name, account.colorIndex, seededAt}, true);
        if (runtime)
            created.push_back(std::move(*runtime));
    }
    // Everything below works on the current account, so with no runtime at all the model is left
    // as it was.
    if (created.empty())
        return;
    // Hands ownership of the runtimes to the model. It has to come before runtimes() and
    // current(), which the remaining steps use; the local vector is not read again.
    model.installSnapshotRuntimes(std::move(created));

    // 4. Credentials, webhooks and bot profiles, by the position among the runtimes that opened.
    const QList<AccountRuntime *> runtimes = model.runtimes();
    // The list holds plain pointers to runtimes that the model now owns.
    for (int p = 0; p < runtimes.size(); ++p) {
        AccountRuntime &rt = *runtimes[p];
        rt.applyCredentialFlags(QStringLiteral("demo-channel-secret"), QStringLiteral("demo-channel-token"));
        // Each account gets its own webhook path under the one tunnel address. The last argument
        // is false for position 2 alone, so the third account's webhook state differs from the
        // other two.
        rt.setLineSync(LineSyncState::synced(QUrl(demoTunnelAddress + u'/' + rt.account().webhookPath()), p != 2));
        LineBotInfo bot;
        bot.userId = QStringLiteral("Ubot") + QString::number(p);
        // A position beyond the table leaves the basic ID at its default instead of reading past
        // the end.
        if (p < int(basicIds.size()))
            bot.basicId = basicIds[size_t(p)];
        bot.displayName = rt.account().name;
        bot.chatMode = QStringLiteral("bot");
        bot.markAsReadMode = QStringLiteral("auto");
        rt.setBotInfo(bot);
        // Position 0 is left for the full seeding below. The upper limit matches the position - 1
        // lookup in seedSisterAccount(): with two customers, positions 1 and 2 pass.
        if (p != 0 && p <= int(sisterCustomers.size()))
            seedSisterAccount(rt, p);
    }

    // 5. Set up, kept awake; in screenshot mode the settings file stays untouched.
    GlobalSettings global = model.global();
    global.setupCompleted = true;
    global.keepAwake = true;
    // Clears any end time left in the copied settings, so that staying awake is not limited by an
    // earlier choice.
    global.keepAwakeUntil.reset();
    model.setGlobal(global);
    // Outside screenshot mode the same three values are also written to the settings store. The
    // change is made on what the store holds, so its other settings are kept and not replaced by
    // the model's copy.
    if (!model.snapshotMode()) {
        (void)model.globalStore().update([](GlobalSettings &g) {
            g.setupCompleted = true;
            g.keepAwake = true;
            g.keepAwakeUntil.reset();
        });
    }
    // Follows setGlobal(), so that the new keepAwake value is in place when the power state is
    // applied.
    model.applyPowerState();

    // From here on rt and store mean the current account; the other accounts are finished.
    AccountRuntime &rt = model.current();
    KnowledgeStore &store = *rt.store();

    // 6. The shop.
    AppSettings settings = rt.settings();
    // Works on a copy, so nothing shows until setSettings(). Later steps take a fresh copy each
    // time, since setting an old one again would undo the changes made in between.
    settings.shop.name = demoShopName;
    settings.shop.businessHours =
        QStringLiteral("週二至週五 9:00–18:00\n週六、週日 10:00–20:00\n週一公休");
    settings.shop.address = QStringLiteral("台北市大安區復興南路一段 123 號");
    settings.shop.phone = QStringLiteral("02-2700-1234");
    settings.shop.website = QStringLiteral("https://example.com/shanlan");
    rt.setSettings(settings);

    // 7. The service as it runs, and 19. its log.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The host without the scheme, as the log line about DNS quotes it.
    const QString tunnelHost = QUrl(demoTunnelAddress).host();
    model.setShowSetupWizard(false);
    // Filled here and completed further down with the last inbound time and the log; it reaches
    // the model in one piece through showDemoServiceState().
    AppModel::DemoServiceState service;
    service.serviceRunning = true;
    service.serverRunning = true;
    service.modelAvailability = ModelAvailability::available();
    service.supportsTraditionalChinese = true;
    service.tunnel = TunnelState::running(QUrl(demoTunnelAddress));
    service.lastHealth = HealthResult{now, true, QStringLiteral("HTTP 200")};
    // A literal rather than a path looked up on this machine, so the image is the same wherever it
    // is made.
    service.cloudflaredPath = QStringLiteral("/Applications/Vorsk.app/Contents/Resources/bin/cloudflared");
    service.loginItemEnabled = true;
    service.loginItemStatus = QStringLiteral("已啟用");

    // 8–9. Knowledge.
    seedKnowledge(store);

    // 11–12. Customers and their conversations.
    (void)store.saveProfile(customer1, customer1Name, std::nullopt);
    (void)store.saveProfile(customer2, customer2Name, std::nullopt);
    (void)store.saveProfile(customer3, customer3Name, std::nullopt);
    QList<DemoMessage> messages = conversation();
    // The ages that seedMedia() returns are replaced: the first item gets 830 seconds and each
    // following one 15 less. The loop variable is a copy for that reason.
    qint64 mediaAgo = firstMediaSecondsAgo;
    for (DemoMessage media : seedMedia(model, customer1)) {
        media.secondsAgo = mediaAgo;
        mediaAgo -= mediaSpacingSeconds;
        messages.append(media);
    }
    // Read once, after the media are made. All messages are counted back from this moment, so the
    // gaps between them are exactly those of the list, however long the writing takes.
    const QDateTime conversationsEnd = QDateTime::currentDateTimeUtc();
    for (const DemoMessage &m : std::as_const(messages))
        (void)store.appendMessage(m.userId, m.role, m.text, m.source, conversationsEnd.addSecs(-m.secondsAgo));

    // 13–14. Staff has C1's conversation; C1's free-reply window is open.
    (void)store.setHumanMode(customer1, 30, QStringLiteral("demo"));
    // The window's end is a moment 38 seconds ahead, so it counts down while images are made.
    rt.setReplyWindow(customer1, QDateTime::currentDateTimeUtc().addSecs(38));

    // 15. Today's sends.
    const QDateTime countedAt = QDateTime::currentDateTime();
    // Counted at a local time, read once so that the four amounts cannot fall on two sides of an
    // hour. Increments add up: today's automatic pushes end as these 2 plus whatever
    // seedUsageHistory() draws for today below.
    store.increment(QStringLiteral("viaReply"), 41, countedAt);
    store.increment(QStringLiteral("pushAuto"), 2, countedAt);
    store.increment(QStringLiteral("pushManual"), 3, countedAt);
    store.increment(QStringLiteral("pushNotify"), 4, countedAt);

    // 16. Hand-offs: C3's second call folds into the first.
    (void)store.addHandoffRequest(customer1, QStringLiteral("命中轉人工關鍵字「專人」"), privatePartyQuestion);
    (void)store.addHandoffRequest(customer3, QStringLiteral("命中轉人工關鍵字「真人」"),
                                  QStringLiteral("咖啡機的問題可以請真人協助嗎？"));
    (void)store.addHandoffRequest(customer3, QStringLiteral("命中轉人工關鍵字「真人」"), QStringLiteral("真人"));

    // 17. The history of the usage page.
    store.increment(QStringLiteral("urlChange"), 1, QDateTime::currentDateTime());
    // At scale 100 even the weakest hours, with weight 1, reach the limit of 100, so every hour
    // from 7:00 up to now gets a sample.
    seedUsageHistory(store, 100);
    // Has to follow the last increment, or the figures shown would lack the history.
    rt.reloadStats();

    // 18. The overview's recent activity, newest first.
    const ProcessedRecord records[] = {
        record(customer2, mondayQuestion, ProcessingOutcome::Kind::Faq, u"faq:1", now.addSecs(-1800)),
        record(customer1, latteQuestion, ProcessingOutcome::Kind::Generated, u"doc:3", now.addSecs(-900)),
        record(customer3, machineQuestion, ProcessingOutcome::Kind::NoAnswer, u"noAnswer", now.addSecs(-600)),
        record(customer1, privatePartyQuestion, ProcessingOutcome::Kind::Handoff, u"handoff", now),
    };
    // The array runs from the oldest to the newest, half an hour ago up to now, and is added in
    // that order for a list that shows the newest first.
    for (const ProcessedRecord &r : records)
        rt.addRecord(r);
    // The same moment as the hand-off record, the newest of the four.
    service.lastInboundAt = now;

    // Oldest first. The two queue lines repeat records from above, faq:1 at 1800 seconds ago and
    // the hand-off now, so log and activity tell the same story; a change to one needs the other
    // changed too.
    service.logs = {
        LogEntry::make(LogLevel::Info, QStringLiteral("tunnel"), QStringLiteral("cloudflared 已啟動 pid 41822"),
                       now.addSecs(-3600)),
        LogEntry::make(LogLevel::Info, QStringLiteral("tunnel"),
                       QStringLiteral("DNS 已生效，Tunnel 運作中：") + tunnelHost, now.addSecs(-3590)),
        LogEntry::make(LogLevel::Warning, QStringLiteral("health"),
                       QStringLiteral("健康檢查暫時失敗（新網址暖機中）"), now.addSecs(-3585)),
        LogEntry::make(LogLevel::Info, QStringLiteral("line"), QStringLiteral("webhook 測試通過"), now.addSecs(-3580)),
        LogEntry::make(LogLevel::Info, QStringLiteral("queue"), QStringLiteral("faq reply 0.1s 來源=faq:1"),
                       now.addSecs(-1800)),
        LogEntry::make(LogLevel::Info, QStringLiteral("queue"),
                       QStringLiteral("handoff reply 0.2s 命中轉人工關鍵字「專人」"), now),
    };
    // Publishes the whole state at once, so it must stay below the lines that set lastInboundAt
    // and logs.
    model.showDemoServiceState(service);

    // 20.
    rt.reloadKnowledge();
    // Profiles, messages and hand-offs were written directly to the store and are read in here.
    rt.reloadConversations();

    // 21. Questions nothing answered; the first two ask the same thing.
    const QString gapReason = QStringLiteral("模型表示資料不足");
    store.recordGap(customer1, machineQuestion, gapReason);
    store.recordGap(customer2, QStringLiteral("店裡有在賣咖啡機嗎？"), gapReason);
    store.recordGap(customer3, QStringLiteral("可以包場辦生日派對嗎？"), gapReason);
    store.recordGap(customer2, QStringLiteral("有素食的甜點嗎？"), gapReason);

    // 22. Bookings.
    seedBookings(store);

    // 23. Booking and quote intake, quotes, the digest and the owners told of hand-offs.
    settings = rt.settings();
    // The copy was taken just above, so the shop details set earlier are carried along.
    settings.booking.enabled = true;
    settings.quote.enabled = true;
    rt.setSettings(settings);
    seedQuotes(store);
    // Taken afresh, so that the booking and quote switches just set are kept when this copy is put
    // back.
    settings = rt.settings();
    settings.digest.enabled = true;
    // One string with the user IDs separated by commas.
    settings.handoffNotifyUserIds = customer1 + u',' + customer2;
    rt.setSettings(settings);

    // 24.
    rt.setQuota(LineQuota{200, 137, QDateTime::currentDateTimeUtc()});

    // 25. Forwarding to the shop's customer-relationship service.
    ForwardSettings forward;
    // Used both in the list of targets and as the key of the status map; the two must be equal for
    // the status to belong to the target.
    const QString crm = QStringLiteral("https://hooks.example-crm.com/line/shanlan");
    forward.urls = {crm};
    forward.ignoredKeywords = {QStringLiteral("會員集點"), QStringLiteral("查詢訂單"), QStringLiteral("最新優惠")};
    // Not one of the forward targets above: it is a separate address that stands only in this
    // field.
    forward.detectedPreviousURL = QStringLiteral("https://bot.example-chatbot.com/webhook/line/8841");
    settings = rt.settings();
    settings.forward = forward;
    rt.setSettings(settings);
    // The saved settings are a copy of their own. Only the forwarding part is carried over, so the
    // two copies agree on forwarding while other differences stay until saveSettings().
    AppSettings saved = rt.savedSettings();
    saved.forward = forward;
    rt.setSavedSettings(saved);
    ForwardTargetStatus status = ForwardTargetStatus::initial(crm);
    status.forwardedToday = 42;
    status.failedToday = 1;
    // Two minutes ago.
    status.lastSuccessAt = QDateTime::currentDateTimeUtc().addSecs(-120);
    status.lastLatencyMs = 186;
    rt.setForwardStatuses({{crm, status}});

    // 26.
    seedRichMenus(model);
    seedBroadcasts(model);

    // 27. Customer notes.
    store.saveCustomerNote(CustomerNote{customer1, {QStringLiteral("VIP"), QStringLiteral("常客")},
                                        QStringLiteral("對堅果過敏，喜歡靠窗的位子。"), false,
                                        QDateTime::currentDateTimeUtc()});
    // Tags without a note. C1 has both and C2 has neither, which covers the three cases.
    store.saveCustomerNote(CustomerNote{customer3, {QStringLiteral("注意")}, QString(), false,
                                        QDateTime::currentDateTimeUtc()});

    // 28. The first confirmed booking, newest first: C1's in nine days.
    for (const Booking &booking : store.bookings(true, 200)) {
        // Pending, finished and cancelled bookings are passed over.
        if (booking.status != Booking::statusConfirmed)
            continue;
        // The ID is optional and may only be read when it is set.
        if (booking.id) {
            store.markReminderSent(*booking.id, QString::fromUtf16(Booking::reminderDayBefore));
            store.setAttendance(*booking.id, QString::fromUtf16(Booking::attendanceConfirmed));
        }
        // Ends the loop after the first confirmed booking, so just one carries a reminder and an
        // attendance answer.
        break;
    }

    // 29. The latte answer was rated helpful.
    if (const auto recent = store.recentMessages(customer1, 20)) {
        // The limit of 20 leaves room: C1 has nine messages in conversation() and the four media,
        // so the latte answer is among those returned.
        for (const ConversationMessage &m : *recent) {
            // In conversation(), doc:3 marks the latte answer alone, so the source is enough to
            // find it without comparing its text.
            if (m.role == u"assistant" && m.source == u"doc:3") {
                if (m.id)
                    store.rate(*m.id, 1);
                break;
            }
        }
    }

    // 30. Nothing unsaved.
    model.saveSettings();
    // Brings in what was written after the separate reloads above: gaps, bookings, quotes,
    // customer notes and the rating.
    rt.reloadAll();
}

} // namespace OstrelApp::SnapshotRenderer
