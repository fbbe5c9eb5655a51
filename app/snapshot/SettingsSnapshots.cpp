#include "app/snapshot/SettingsSnapshots.h"

#include "app/pages/Line/LinePage.h"
#include "app/pages/Rules/RulesPage.h"
#include "app/pages/Shop/ShopPage.h"

namespace OstrelApp::SnapshotRenderer {

using namespace Ostrel;

namespace {

// What an image changed of the current account, put back after it.
struct Saved
{
    AppSettings settings;
    AppSettings savedSettings;
    std::optional<LineBotInfo> bot;
    std::optional<LineQuota> quota;
    LineSyncState sync;
    bool secret = false;
    bool token = false;
};

Saved &saved()
{
    static Saved s;
    return s;
}

void save(AppModel &model)
{
    const AccountRuntime &rt = model.current();
    saved() = Saved{rt.settings(), rt.savedSettings(), rt.botInfo(), rt.quota(), rt.lineSync(), rt.hasSecret(),
                    rt.hasToken()};
}

void restore(AppModel &model)
{
    AccountRuntime &rt = model.current();
    const Saved &s = saved();
    rt.setSettings(s.settings);
    rt.setSavedSettings(s.savedSettings);
    rt.setBotInfo(s.bot);
    rt.setQuota(s.quota);
    rt.setLineSync(s.sync);
    rt.applyCredentialFlags(s.secret ? QStringLiteral("demo-channel-secret") : QString(),
                            s.token ? QStringLiteral("demo-channel-token") : QString());
}

// The settings as if saved this way, so no save bar covers the page.
void show(AppModel &model, const std::function<void(AppSettings &)> &change)
{
    save(model);
    AccountRuntime &rt = model.current();
    AppSettings settings = rt.settings();
    change(settings);
    rt.setSettings(settings);
    rt.setSavedSettings(settings);
}

const QString longName = QStringLiteral("山嵐咖啡・自家烘焙精品咖啡與手作甜點專賣（台北大安復興南路旗艦店）");

void longShop(AppSettings &s)
{
    s.shop.name = longName;
    s.shop.businessHours = QStringLiteral("週二至週五上午九點到下午六點，週六、週日與國定假日上午十點到晚上八點，每週一與農曆除夕到初三公休");
    s.shop.address = QStringLiteral("台北市大安區復興南路一段一百二十三巷四十五弄六號一樓（捷運忠孝復興站四號出口步行約三分鐘）");
    s.shop.extra = QStringLiteral("店內提供免費無線網路與插座，一人低消一杯飲品，用餐時間九十分鐘。\n"
                                  "附近有大安停車場與復興停車場，消費滿五百元可折抵一小時停車費。\n"
                                  "可使用現金、信用卡、LINE Pay、街口支付與悠遊卡，恕不接受支票。");
}

void longRules(AppSettings &s)
{
    s.rules.handoffKeywords = {QStringLiteral("找真人客服幫忙處理"), QStringLiteral("我要跟店長直接說話"), QStringLiteral("專人"),
                               QStringLiteral("客訴"), QStringLiteral("退款與退貨申請"), QStringLiteral("投訴")};
    s.rules.forbiddenTopics = {QStringLiteral("醫療建議與藥物交互作用"), QStringLiteral("法律意見"), QStringLiteral("其他咖啡廳的比較"),
                               QStringLiteral("投資理財與加密貨幣")};
    s.rules.complaintAction = ComplaintAction::Offer;
    s.rules.complaintConfidence = 0.9;
    s.rules.noAnswerMessage = QStringLiteral("不好意思，目前的資料中沒有這項資訊，我們會盡快補上 🙏\n"
                                             "如需專人協助，請輸入「{關鍵字}」，店員會在營業時間內盡快為您回覆，謝謝您的耐心等候。\n"
                                             "也可以直接撥打店內電話，或到門市現場詢問。");
    s.rules.offHoursMessage = QStringLiteral("現在是休息時間，店員明天上午九點上班後會第一時間回覆您，急事請撥打店內電話留言，謝謝！");
    s.quickReplies.mode = QuickReplySettings::Mode::Always;
    QList<QuickReply> items;
    const QStringList captions{QStringLiteral("營業時間"), QStringLiteral("怎麼去"), QStringLiteral("我要預約"),
                               QStringLiteral("轉專人"), QStringLiteral("今日甜點"), QStringLiteral("外帶與外送的方式和費用"),
                               QStringLiteral("包場"), QStringLiteral("會員集點"), QStringLiteral("停車資訊"),
                               QStringLiteral("寵物友善嗎"), QStringLiteral("最新優惠活動與會員限定折扣"),
                               QStringLiteral("素食"), QStringLiteral("發票")};
    for (const QString &caption : captions)
        items << QuickReply::make(caption, caption == u"轉專人" ? QStringLiteral("{關鍵字}") : caption);
    s.quickReplies.items = items;
}

} // namespace

QList<SnapshotImage> settingsExtras()
{
    return {
        {QStringLiteral("-shop.png"), QSize(1000, 1060),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> { return std::make_unique<ShopPage>(model); }},
        {QStringLiteral("-shop-long.png"), QSize(1000, 1220),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             show(model, longShop);
             return std::make_unique<ShopPage>(model);
         },
         [](AppModel &model) { restore(model); }},
        {QStringLiteral("-shop-empty.png"), QSize(1000, 1000),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             show(model, [](AppSettings &s) { s.shop = ShopProfile(); });
             return std::make_unique<ShopPage>(model);
         },
         [](AppModel &model) { restore(model); }},
        {QStringLiteral("-rules.png"), QSize(1000, 6000),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> { return std::make_unique<RulesPage>(model); }},
        {QStringLiteral("-rules-long.png"), QSize(1000, 6150),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             show(model, longRules);
             return std::make_unique<RulesPage>(model);
         },
         [](AppModel &model) { restore(model); }},
        {QStringLiteral("-rules-empty.png"), QSize(1000, 5870),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             show(model, [](AppSettings &s) {
                 s.rules.handoffKeywords.clear();
                 s.rules.forbiddenTopics.clear();
                 s.rules.complaintAction = ComplaintAction::Ignore;
                 s.rules.offHoursStart = s.rules.offHoursEnd = 0;
                 s.quickReplies.items.clear();
             });
             return std::make_unique<RulesPage>(model);
         },
         [](AppModel &model) { restore(model); }},
        {QStringLiteral("-line.png"), QSize(1000, 2450),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> { return std::make_unique<LinePage>(model); }},
        {QStringLiteral("-line-long.png"), QSize(1000, 2600),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             show(model, [](AppSettings &s) {
                 s.handoffNotifyUserIds = QStringLiteral("U0123456789abcdef0123456789abcdef, Ufedcba9876543210fedcba9876543210，"
                                                         "店長的帳號, U12345, Uaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
                 s.digest.lastSentDay = QStringLiteral("2026-12-18");
             });
             AccountRuntime &rt = model.current();
             if (std::optional<LineBotInfo> bot = rt.botInfo()) {
                 bot->displayName = longName;
                 bot->chatMode = QStringLiteral("chat");
                 rt.setBotInfo(bot);
             }
             rt.setQuota(LineQuota{0, 3, QDateTime::currentDateTimeUtc()});
             rt.setLineSync(LineSyncState::failed(
                 QStringLiteral("LINE 回應 HTTP 400：Webhook 網址無法連線，請確認 Tunnel 已啟動並且可以從外部連線")));
             return std::make_unique<LinePage>(model);
         },
         [](AppModel &model) { restore(model); }},
        {QStringLiteral("-line-empty.png"), QSize(1000, 2400),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             // An account not connected yet: no digest or alerts set up either.
             show(model, [](AppSettings &s) {
                 s.handoffNotifyUserIds.clear();
                 s.manualChecklist.clear();
                 s.digest = DigestSettings();
                 s.digest.enabled = false;
                 s.alerts = AlertSettings();
             });
             AccountRuntime &rt = model.current();
             rt.setBotInfo(std::nullopt);
             rt.setQuota(std::nullopt);
             rt.applyCredentialFlags(QString(), QString());
             rt.setLineSync(LineSyncState::notConfigured());
             return std::make_unique<LinePage>(model);
         },
         [](AppModel &model) { restore(model); }},
    };
}

} // namespace OstrelApp::SnapshotRenderer
