// Publishing rich menus against the LINE stand-in, which keeps LINE's rich-menu
// side (menus, images, aliases, the default): what a publish leaves at LINE, and
// that a failure at any step leaves LINE exactly as it was.
#include "RichMenuFixture.h"
#include "app/model/Settled.h"

#include "Pictures.h"
#include "QueueHold.h"

#include "app/model/RichMenuPublishing.h"
#include "core/foundation/AppPaths.h"
#include "core/line/RichMenuJSON.h"
#include "core/richmenu/RichMenuTemplates.h"
#include "core/richmenu/RichMenuValidator.h"

#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include <sqlite3.h>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::RichMenuPublishError;
using TestSupport::QueueHold;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;
using TestSupport::StandInRichMenus;
using TestSupport::waitUntil;

namespace OstrelApp {
// Failures print as their text.
inline void PrintTo(const RichMenuPublishError &error, std::ostream *out)
{
    *out << error.errorDescription().toStdString();
}
} // namespace OstrelApp

namespace {

class AppModelRichMenusTest : public TestSupport::RichMenuFixture
{
protected:
    // A stored design of the account.
    RichMenuDesign stored(const RichMenuDesign &design) const
    {
        rt().reloadRichMenus();
        EXPECT_TRUE(TestSupport::settled(rt()));
        for (const RichMenuDesign &d : rt().richMenus()) {
            if (d.id == design.id)
                return d;
        }
        ADD_FAILURE() << "design not stored";
        return {};
    }

    std::optional<RichMenuPublishError> publish(const RichMenuDesign &design, QStringList *progress = nullptr,
                                                bool allowForeign = false)
    {
        auto result = runCoro(model().publishRichMenu(
            design, allowForeign, [progress](const QString &text) {
                if (progress)
                    progress->append(text);
            }));
        EXPECT_TRUE(result.has_value());
        return result.value_or(RichMenuPublishError::line(QStringLiteral("did not finish")));
    }

    QString alias(const RichMenuDesign &design, int tab) const { return RichMenuJSON::alias(m_account.id, design.id, tab); }
};

TEST_F(AppModelRichMenusTest, PublishingThreeTabsCreatesTheMenusImagesAliasesAndDefault)
{
    RichMenuDesign design = templateDesign(QStringLiteral("tabs"));
    ASSERT_EQ(design.tabs.size(), 3);
    design.defaultTab = 2;
    save(design);
    QStringList progress;
    const auto before = logSnapshot();
    EXPECT_EQ(publish(design, &progress), std::nullopt);

    const StandInRichMenus state = line.richMenus();
    ASSERT_EQ(state.menus.size(), 3);
    const RichMenuDesign published = stored(design);
    ASSERT_TRUE(published.published.has_value());
    EXPECT_EQ(published.status, RichMenuStatus::Published);
    const QStringList ids = published.published->richMenuIds;
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(published.published->aliasIds, (QStringList{alias(design, 0), alias(design, 1), alias(design, 2)}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(state.menus.contains(ids[i]));
        EXPECT_EQ(state.menus.value(ids[i]), RichMenuJSON::menu(design, i, m_account.id));
        ASSERT_TRUE(state.images.contains(ids[i]));
        EXPECT_EQ(state.images.value(ids[i]).contentType, QByteArray("image/png"));
        EXPECT_EQ(QImage::fromData(state.images.value(ids[i]).bytes, "PNG").size(), QSize(2500, 1686));
        EXPECT_EQ(state.aliases.value(alias(design, i)), ids[i]);
    }
    EXPECT_EQ(state.aliases.size(), 3);
    EXPECT_EQ(state.defaultMenu, ids[2]);
    EXPECT_EQ(rt().lineDefaultMenu(), AccountRuntime::LineDefaultMenu::ours(design.id));
    EXPECT_FALSE(model().richMenuHasUnpublishedChanges(published));

    const QString tab0 = design.tabs[0].name;
    EXPECT_EQ(progress.mid(0, 4), (QStringList{QStringLiteral("確認 LINE 上目前的選單…"),
                                              QStringLiteral("檢查「") + tab0 + QStringLiteral("」分頁…"),
                                              QStringLiteral("建立「") + tab0 + QStringLiteral("」分頁…"),
                                              QStringLiteral("上傳「") + tab0 + QStringLiteral("」圖片…")}));
    EXPECT_EQ(progress.mid(progress.size() - 3),
              (QStringList{QStringLiteral("設定分頁切換…"), QStringLiteral("設為預設選單…"), QStringLiteral("清除舊版…")}));
    EXPECT_EQ(messagesSince(before, QStringLiteral("richmenu")),
              QStringList{QStringLiteral("[咖啡小館] 已發佈圖文選單「") + design.name + QStringLiteral("」（3 頁）")});

    // Republishing: new menus, the same aliases pointing at them, the old menus gone.
    EXPECT_EQ(publish(stored(design)), std::nullopt);
    const StandInRichMenus again = line.richMenus();
    const QStringList newIds = stored(design).published->richMenuIds;
    EXPECT_EQ(again.menus.keys(), newIds);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(again.aliases.value(alias(design, i)), newIds[i]);
    EXPECT_EQ(again.defaultMenu, newIds[2]);
}

TEST_F(AppModelRichMenusTest, PublishingAnotherDesignTakesTheFirstDown)
{
    const RichMenuDesign first = save(templateDesign(QStringLiteral("tabs")));
    ASSERT_EQ(publish(first), std::nullopt);
    const RichMenuDesign second = save(templateDesign(QStringLiteral("restaurant")));
    QStringList progress;
    const auto before = logSnapshot();
    ASSERT_EQ(publish(second, &progress), std::nullopt);
    EXPECT_EQ(messagesSince(before, QStringLiteral("richmenu")),
              QStringList{QStringLiteral("[咖啡小館] 已發佈圖文選單「") + second.name + QStringLiteral("」（1 頁）")});
    EXPECT_EQ(progress.mid(1, 3), (QStringList{QStringLiteral("檢查選單格式…"), QStringLiteral("建立選單…"),
                                               QStringLiteral("上傳選單圖片…")}));
    EXPECT_FALSE(progress.contains(QStringLiteral("設定分頁切換…")));

    const StandInRichMenus state = line.richMenus();
    const RichMenuDesign live = stored(second);
    EXPECT_EQ(state.menus.keys(), live.published->richMenuIds);
    EXPECT_TRUE(live.published->aliasIds.isEmpty());
    EXPECT_TRUE(state.aliases.isEmpty());
    EXPECT_EQ(state.defaultMenu, live.published->richMenuIds.first());
    const RichMenuDesign down = stored(first);
    EXPECT_EQ(down.status, RichMenuStatus::Unpublished);
    EXPECT_FALSE(down.published.has_value());
}

TEST_F(AppModelRichMenusTest, AFailureAtAnyStepLeavesLineAsItWas)
{
    struct Step
    {
        const char *name;
        // Scripts the failure; `base` is the number of the first menu this publish creates.
        std::function<void(TestSupport::LineStandIn &, const RichMenuDesign &, int base)> inject;
        const char *expectedText;
    };
    const auto menuId = [](int n) { return TestSupport::LineStandIn::richMenuId(n); };
    const auto refusal =
        StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("The request body has 1 error(s)")}});
    const auto serverError = StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("Internal error")}});
    const QList<Step> steps{
        {"validation of the second tab",
         [&](TestSupport::LineStandIn &l, const RichMenuDesign &, int) {
             l.onNext("POST", QStringLiteral("/v2/bot/richmenu/validate"), StandInAnswer::fromModel());
             l.onNext("POST", QStringLiteral("/v2/bot/richmenu/validate"), refusal);
         },
         "LINE 檢查沒有通過："},
        {"creation of the third tab",
         [&](TestSupport::LineStandIn &l, const RichMenuDesign &, int) {
             l.onNext("POST", QStringLiteral("/v2/bot/richmenu"), StandInAnswer::fromModel());
             l.onNext("POST", QStringLiteral("/v2/bot/richmenu"), StandInAnswer::fromModel());
             l.onNext("POST", QStringLiteral("/v2/bot/richmenu"), serverError);
         },
         nullptr},
        {"upload of the second image",
         [&](TestSupport::LineStandIn &l, const RichMenuDesign &, int base) {
             l.onNext("POST", QStringLiteral("/v2/bot/richmenu/") + menuId(base + 1) + QStringLiteral("/content"), serverError);
         },
         nullptr},
        {"the second alias",
         [&](TestSupport::LineStandIn &l, const RichMenuDesign &design, int) {
             // A first publish creates the alias, a republish re-points it.
             const QString second = RichMenuJSON::alias(m_account.id, design.id, 1);
             l.onNext("POST", QStringLiteral("/v2/bot/richmenu/alias/") + second, serverError);
         },
         nullptr},
        {"setting the default",
         [&](TestSupport::LineStandIn &l, const RichMenuDesign &, int base) {
             l.onNext("POST", defaultPath + u'/' + menuId(base + 2), serverError);
         },
         nullptr},
    };

    RichMenuDesign design = templateDesign(QStringLiteral("tabs"));
    design.defaultTab = 2;
    save(design);
    for (const bool republish : {false, true}) {
        if (republish) {
            // Live once already: its aliases exist and point at its menus.
            ASSERT_EQ(publish(stored(design)), std::nullopt);
        }
        for (const Step &step : steps) {
            SCOPED_TRACE(std::string(step.name) + (republish ? " (republish)" : " (first publish)"));
            const StandInRichMenus before = line.richMenus();
            const RichMenuDesign storedBefore = stored(design);
            step.inject(line, design, line.richMenusCreated() + 1);
            const auto failure = publish(storedBefore);
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->kind, RichMenuPublishError::Kind::Line);
            if (step.expectedText) {
                EXPECT_TRUE(failure->text.startsWith(QString::fromUtf8(step.expectedText))) << failure->text.toStdString();
            }
            EXPECT_EQ(line.richMenus(), before);
            EXPECT_EQ(stored(design), storedBefore);
            // The stored hash still describes the live form.
            EXPECT_FALSE(model().richMenuHasUnpublishedChanges(stored(design)));
        }
    }
}

TEST_F(AppModelRichMenusTest, APublishedDesignIsDeletedOnlyOnceItIsDown)
{
    const RichMenuDesign design = save(templateDesign(QStringLiteral("tabs")));
    ASSERT_EQ(publish(design), std::nullopt);
    const RichMenuDesign live = stored(design);
    const StandInRichMenus up = line.richMenus();

    // LINE refuses to cancel the default: the design stays, and so does LINE's side.
    line.onNext("DELETE", defaultPath, StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("Internal error")}}));
    const auto refused = runCoro(model().deleteRichMenu(live));
    ASSERT_TRUE(refused.has_value());
    ASSERT_TRUE(refused->has_value());
    EXPECT_FALSE((*refused)->isEmpty());
    EXPECT_EQ(stored(design), live);
    EXPECT_EQ(line.richMenus(), up);

    const auto before = logSnapshot();
    const auto deleted = runCoro(model().deleteRichMenu(live));
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, std::nullopt);
    rt().reloadRichMenus();
    EXPECT_TRUE(TestSupport::settled(rt()));
    EXPECT_TRUE(rt().richMenus().isEmpty());
    EXPECT_EQ(line.richMenus(), StandInRichMenus{});
    EXPECT_EQ(rt().lineDefaultMenu(), AccountRuntime::LineDefaultMenu::none());
    EXPECT_EQ(messagesSince(before, QStringLiteral("richmenu")),
              QStringList{QStringLiteral("[咖啡小館] 已下架圖文選單「") + design.name + QStringLiteral("」")});
}

TEST_F(AppModelRichMenusTest, PublishesOfOneAccountRunOneAfterTheOther)
{
    const RichMenuDesign first = save(templateDesign(QStringLiteral("tabs")));
    const RichMenuDesign second = save(templateDesign(QStringLiteral("restaurant")));
    // The first publish's look at LINE's default is held back until the second has started.
    line.onNext("GET", defaultPath, StandInAnswer::json(404, {{QStringLiteral("message"), QStringLiteral("no default")}}).heldBack());
    std::optional<std::optional<RichMenuPublishError>> firstResult, secondResult;
    // The lambdas outlive their tasks: the coroutines read their captures when they resume.
    const auto publishFirst = [&]() -> QCoro::Task<> { firstResult = co_await model().publishRichMenu(first, false); };
    const auto publishSecond = [&]() -> QCoro::Task<> {
        secondResult = co_await model().publishRichMenu(second, false);
    };
    auto one = publishFirst();
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
    auto two = publishSecond();
    line.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return firstResult.has_value() && secondResult.has_value(); }, 20000));
    EXPECT_EQ(*firstResult, std::nullopt);
    EXPECT_EQ(*secondResult, std::nullopt);

    // Every request of the first publish came before any of the second's: the
    // second asked for the default only after the first had set its own.
    const QList<TestSupport::StandInRequest> requests = line.requests();
    QList<int> defaultReads, defaultSets;
    for (int i = 0; i < requests.size(); ++i) {
        if (requests[i].method == "GET" && requests[i].path == defaultPath)
            defaultReads.append(i);
        if (requests[i].method == "POST" && requests[i].path.startsWith(defaultPath + u'/'))
            defaultSets.append(i);
    }
    ASSERT_EQ(defaultReads.size(), 2);
    ASSERT_EQ(defaultSets.size(), 2);
    EXPECT_LT(defaultSets[0], defaultReads[1]);
    // The second is live; the first was taken down by it.
    EXPECT_EQ(line.richMenus().defaultMenu, stored(second).published->richMenuIds.first());
    EXPECT_EQ(stored(first).status, RichMenuStatus::Unpublished);
    EXPECT_TRUE(line.richMenus().aliases.isEmpty());
}

// An editor save made while a publish of the same design runs is kept: the
// publish stores its record on the design as it is then, and the edit shows as
// not yet published, since LINE got the design as it was when the publish began.
TEST_F(AppModelRichMenusTest, AnEditorSaveDuringAPublishIsKeptAndShownAsNotYetPublished)
{
    const RichMenuDesign design = save(templateDesign(QStringLiteral("restaurant")));
    line.onNext("POST", QStringLiteral("/v2/bot/richmenu/validate"), StandInAnswer::fromModel().heldBack());
    std::optional<std::optional<RichMenuPublishError>> result;
    const auto publishing = [&]() -> QCoro::Task<> { result = co_await model().publishRichMenu(design, false); };
    auto task = publishing();
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));

    RichMenuDesign edited = design;
    edited.name = QStringLiteral("發佈中改的名字");
    const auto saved = runCoro(model().saveRichMenu(m_account.id, edited));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, std::nullopt);
    line.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 20000));
    EXPECT_EQ(*result, std::nullopt);

    const RichMenuDesign after = stored(design);
    EXPECT_EQ(after.name, QStringLiteral("發佈中改的名字"));
    EXPECT_EQ(after.status, RichMenuStatus::Published);
    ASSERT_TRUE(after.published.has_value());
    EXPECT_EQ(line.richMenus().defaultMenu, after.published->richMenuIds.first());
    EXPECT_TRUE(model().richMenuHasUnpublishedChanges(after));
    // What LINE got is what the publish began with.
    RichMenuDesign asPublished = after;
    asPublished.name = design.name;
    EXPECT_FALSE(model().richMenuHasUnpublishedChanges(asPublished));
}

// The processor's transaction may hold the account's database at any time:
// the designs' reading, an editor's save, a copy, a take-down and a publish wait
// for it on workers while the window goes on, and the writes land in the order
// asked, each on the record as stored when its turn comes.
TEST_F(AppModelRichMenusTest, TheDesignsWritesAndReadsWaitForABusyDatabaseOffTheGuiThreadInTheOrderAsked)
{
    const RichMenuDesign design = save(templateDesign(QStringLiteral("restaurant")));
    const RichMenuDesign other = save(templateDesign(QStringLiteral("beauty")));
    ASSERT_EQ(publish(other), std::nullopt);
    const RichMenuDesign live = stored(other);

    {
        SCOPED_TRACE("a save, then a copy of the list's older copy, then a reading");
        auto hold = std::make_unique<QueueHold>(*rt().store());
        RichMenuDesign edited = design;
        edited.name = QStringLiteral("秋季選單");
        QCoro::Task<std::optional<QString>> saving = model().saveRichMenu(m_account.id, edited);
        QCoro::Task<std::optional<QString>> copying = model().duplicateRichMenu(m_account.id, design);
        QFuture<void> reading = rt().reloadRichMenus();
        EXPECT_TRUE(hold->eventsRunWhileHeld(&model())) << "the GUI thread waited for the database";
        EXPECT_FALSE(saving.isReady());
        EXPECT_FALSE(copying.isReady());
        EXPECT_FALSE(reading.isFinished());
        hold.reset();
        const auto saved = runCoro(std::move(saving), 20000);
        const auto copied = runCoro(std::move(copying), 20000);
        ASSERT_TRUE(saved.has_value());
        ASSERT_TRUE(copied.has_value());
        EXPECT_EQ(*saved, std::nullopt);
        EXPECT_EQ(*copied, std::nullopt);
        // The copy was made of the design as the save left it.
        QStringList names;
        for (const RichMenuDesign &d : rt().richMenus())
            names << d.name;
        EXPECT_TRUE(names.contains(QStringLiteral("秋季選單")));
        EXPECT_TRUE(names.contains(QStringLiteral("秋季選單（副本）"))) << names.join(u',').toStdString();
        EXPECT_EQ(rt().richMenus().size(), 3);
    }
    {
        SCOPED_TRACE("a take-down, with a save of the same design while it waits");
        auto hold = std::make_unique<QueueHold>(*rt().store());
        const int requests = line.requestCount();
        QCoro::Task<std::optional<QString>> down = model().unpublishRichMenu(live);
        RichMenuDesign renamed = live;
        renamed.name = QStringLiteral("下架時改的名字");
        QCoro::Task<std::optional<QString>> saving = model().saveRichMenu(m_account.id, renamed);
        EXPECT_TRUE(hold->eventsRunWhileHeld(&model())) << "the GUI thread waited for the database";
        EXPECT_FALSE(down.isReady());
        EXPECT_EQ(line.requestCount(), requests) << "LINE is asked only once the record is read";
        hold.reset();
        const auto taken = runCoro(std::move(down), 20000);
        const auto saved = runCoro(std::move(saving), 20000);
        ASSERT_TRUE(taken.has_value());
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(*taken, std::nullopt);
        EXPECT_EQ(*saved, std::nullopt);
        const RichMenuDesign after = stored(other);
        EXPECT_EQ(after.name, QStringLiteral("下架時改的名字")) << "the save is kept";
        EXPECT_EQ(after.status, RichMenuStatus::Unpublished) << "and so is the take-down";
        EXPECT_EQ(after.published, std::nullopt);
        EXPECT_EQ(line.richMenus(), StandInRichMenus{});
    }
    {
        SCOPED_TRACE("a publish");
        const RichMenuDesign shown = stored(design);
        line.clearRequests();
        auto hold = std::make_unique<QueueHold>(*rt().store());
        std::optional<std::optional<RichMenuPublishError>> result;
        const auto publishing = [&]() -> QCoro::Task<> { result = co_await model().publishRichMenu(shown, false); };
        auto task = publishing();
        ASSERT_TRUE(waitUntil([&] { return line.requestsTo("GET", defaultPath).size() == 1; }));
        EXPECT_TRUE(hold->eventsRunWhileHeld(&model())) << "the GUI thread waited for the database";
        EXPECT_FALSE(result.has_value());
        EXPECT_TRUE(line.requestsTo("POST", QStringLiteral("/v2/bot/richmenu/validate")).isEmpty());
        hold.reset();
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 20000));
        EXPECT_EQ(*result, std::nullopt);
        EXPECT_EQ(stored(design).status, RichMenuStatus::Published);
        EXPECT_EQ(rt().lineDefaultMenu(), AccountRuntime::LineDefaultMenu::ours(design.id));
    }
}

TEST_F(AppModelRichMenusTest, AnUnpublishOrDeleteQueuedBehindAPublishActsOnTheRecordThatPublishLeft)
{
    const RichMenuDesign design = save(templateDesign(QStringLiteral("tabs")));
    ASSERT_EQ(publish(design), std::nullopt);
    const RichMenuDesign firstLive = stored(design);

    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "delete" : "unpublish");
        if (deleting) {
            ASSERT_EQ(publish(stored(design)), std::nullopt);
        }
        // The user's copy, as the list showed it before the republish.
        const RichMenuDesign shown = deleting ? firstLive : stored(design);
        // The republish waits for LINE's default; the take-down queues behind it.
        line.onNext("GET", defaultPath, StandInAnswer::fromModel().heldBack());
        std::optional<std::optional<RichMenuPublishError>> published;
        std::optional<std::optional<QString>> down;
        const auto republish = [&]() -> QCoro::Task<> { published = co_await model().publishRichMenu(stored(design), false); };
        // Not a co_await in each arm of one conditional: g++ 12 runs both.
        const auto takeDown = [&]() -> QCoro::Task<> {
            if (deleting)
                down = co_await model().deleteRichMenu(shown);
            else
                down = co_await model().unpublishRichMenu(shown);
        };
        auto one = republish();
        ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }));
        auto two = takeDown();
        line.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return published.has_value() && down.has_value(); }, 20000));
        EXPECT_EQ(*published, std::nullopt);
        EXPECT_EQ(*down, std::nullopt);
        // LINE keeps nothing of either publish: no menu, alias or default.
        EXPECT_EQ(line.richMenus(), StandInRichMenus{});
        rt().reloadRichMenus();
        EXPECT_TRUE(TestSupport::settled(rt()));
        if (deleting) {
            EXPECT_TRUE(rt().richMenus().isEmpty());
        } else {
            EXPECT_EQ(stored(design).status, RichMenuStatus::Unpublished);
            EXPECT_EQ(stored(design).published, std::nullopt);
        }
    }
}

TEST_F(AppModelRichMenusTest, ALostAnswerToSetDefaultNeverLeavesTheAccountWithoutItsMenu)
{
    RichMenuDesign design = templateDesign(QStringLiteral("tabs"));
    design.defaultTab = 1;
    save(design);
    ASSERT_EQ(publish(design), std::nullopt);
    const RichMenuDesign firstLive = stored(design);
    const auto menuId = [](int n) { return TestSupport::LineStandIn::richMenuId(n); };

    // LINE makes the new menu the default, and its answer is lost: the publish
    // is done, and only the old menus go.
    int base = line.richMenusCreated() + 1;
    line.onNext("POST", defaultPath + u'/' + menuId(base + 1), StandInAnswer::fromModel().lostOnTheWay());
    EXPECT_EQ(publish(stored(design)), std::nullopt);
    const RichMenuDesign live = stored(design);
    ASSERT_TRUE(live.published);
    EXPECT_EQ(live.published->richMenuIds, (QStringList{menuId(base), menuId(base + 1), menuId(base + 2)}));
    StandInRichMenus state = line.richMenus();
    EXPECT_EQ(state.defaultMenu, menuId(base + 1));
    EXPECT_EQ(state.menus.keys(), live.published->richMenuIds);
    for (int tab = 0; tab < 3; ++tab)
        EXPECT_EQ(state.aliases.value(alias(design, tab)), menuId(base + tab));
    EXPECT_FALSE(model().richMenuHasUnpublishedChanges(live));

    // The answer is lost and LINE's default cannot be read back either: the
    // previous default is put back before the new menus are deleted.
    const StandInRichMenus before = line.richMenus();
    base = line.richMenusCreated() + 1;
    line.onNext("POST", defaultPath + u'/' + menuId(base + 1), StandInAnswer::fromModel().lostOnTheWay());
    line.onNext("GET", defaultPath, StandInAnswer::fromModel()); // the check before the publish
    line.onNext("GET", defaultPath, StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("Internal error")}}));
    const auto failure = publish(live);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(line.richMenus(), before);
    EXPECT_EQ(stored(design), live);
    Q_UNUSED(firstLive)
}

TEST_F(AppModelRichMenusTest, TheRecordIsStoredBeforeTheOldMenusGoAndAFailedSaveIsReported)
{
    const RichMenuDesign design = save(templateDesign(QStringLiteral("tabs")));
    ASSERT_EQ(publish(design), std::nullopt);
    const RichMenuDesign live = stored(design);
    const StandInRichMenus before = line.richMenus();
    // The database refuses the record naming the menus this publish creates.
    const QString newMenu = TestSupport::LineStandIn::richMenuId(line.richMenusCreated() + 1);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((AppPaths::accountDirectory(m_account.id) + u"/ostrel.sqlite").toUtf8().constData(), &db),
              SQLITE_OK);
    const QByteArray trigger = "CREATE TRIGGER refuse_record BEFORE INSERT ON rich_menu WHEN NEW.json LIKE '%"
                               + newMenu.toUtf8() + "%' BEGIN SELECT RAISE(ABORT, 'disk is full'); END";
    EXPECT_EQ(sqlite3_exec(db, trigger.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    const auto failure = publish(live);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->text.startsWith(QStringLiteral("無法儲存選單紀錄"))) << failure->text.toStdString();
    // LINE as before: the old menus live, the default and aliases on them.
    EXPECT_EQ(line.richMenus(), before);
    EXPECT_EQ(stored(design), live);
}

TEST_F(AppModelRichMenusTest, AnotherServicesDefaultNeedsConsent)
{
    StandInRichMenus foreign;
    foreign.menus.insert(QStringLiteral("richmenu-other"), QJsonObject{});
    foreign.images.insert(QStringLiteral("richmenu-other"), {QByteArray("image/png"), QByteArray("png")});
    foreign.defaultMenu = QStringLiteral("richmenu-other");
    line.setRichMenus(foreign);
    runCoro(model().refreshLineDefaultMenu());
    EXPECT_EQ(rt().lineDefaultMenu(), AccountRuntime::LineDefaultMenu::foreign(QStringLiteral("richmenu-other")));

    const RichMenuDesign design = save(templateDesign(QStringLiteral("restaurant")));
    const auto refused = publish(design);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind, RichMenuPublishError::Kind::ForeignDefault);
    EXPECT_EQ(refused->errorDescription(), QStringLiteral("目前的圖文選單不是Vorsk建立的，可能來自其他服務"));
    EXPECT_EQ(line.richMenus(), foreign);

    EXPECT_EQ(publish(design, nullptr, true), std::nullopt);
    // The other service's menu stays; it only stops being the default.
    EXPECT_TRUE(line.richMenus().menus.contains(QStringLiteral("richmenu-other")));
    EXPECT_EQ(line.richMenus().defaultMenu, stored(design).published->richMenuIds.first());
}

TEST(RichMenuPublishErrorTest, TheTextCountsEveryFindingAndListsFive)
{
    QStringList findings;
    for (int i = 1; i <= 7; ++i)
        findings.append(QStringLiteral("問題 %1").arg(i));
    EXPECT_EQ(RichMenuPublishError::invalid(findings).errorDescription(),
              QStringLiteral("還有 7 個問題要先修正：\n・問題 1\n・問題 2\n・問題 3\n・問題 4\n・問題 5"));
    EXPECT_EQ(RichMenuPublishError::line(QStringLiteral("LINE 說不行")).errorDescription(), QStringLiteral("LINE 說不行"));
}

TEST_F(AppModelRichMenusTest, NothingGoesToLineWithBlockingFindingsOrWithoutCredentials)
{
    // Two areas whose actions are not filled in.
    RichMenuDesign unfinished = templateDesign(QStringLiteral("restaurant"));
    unfinished.tabs[0].areas[0].action = RichMenuAction{};
    unfinished.tabs[0].areas[0].action.kind = RichMenuActionKind::Message;
    unfinished.tabs[0].areas[1].action = RichMenuAction{};
    unfinished.tabs[0].areas[1].action.kind = RichMenuActionKind::Uri;
    save(unfinished);
    QStringList blocking;
    for (const RichMenuIssue &issue : RichMenuValidator::issues(unfinished, {})) {
        if (issue.blocking)
            blocking.append(issue.message);
    }
    ASSERT_GE(blocking.size(), 2);
    const int requestsBefore = line.requestCount();
    const auto invalid = publish(unfinished);
    ASSERT_TRUE(invalid.has_value());
    EXPECT_EQ(*invalid, RichMenuPublishError::invalid(blocking));
    EXPECT_EQ(line.requestCount(), requestsBefore);

    EXPECT_TRUE(runCoro(model().clearCredentials()));
    const auto unconfigured = publish(save(templateDesign(QStringLiteral("restaurant"))));
    EXPECT_EQ(unconfigured, RichMenuPublishError::line(QStringLiteral("尚未設定 LINE 憑證")));
    runCoro(model().refreshLineDefaultMenu());
    EXPECT_EQ(rt().lineDefaultMenu(), AccountRuntime::LineDefaultMenu::unknown());
    EXPECT_EQ(line.requestCount(), requestsBefore);
}

TEST_F(AppModelRichMenusTest, ADefaultLeftByADesignNoLongerPublishedCountsAsForeign)
{
    RichMenuDesign earlier = save(templateDesign(QStringLiteral("restaurant")));
    ASSERT_EQ(publish(earlier), std::nullopt);
    // Stored as taken down, though its menu is still LINE's default.
    earlier = stored(earlier);
    earlier.status = RichMenuStatus::Unpublished;
    earlier.published.reset();
    save(earlier);
    runCoro(model().refreshLineDefaultMenu());
    EXPECT_EQ(rt().lineDefaultMenu(), AccountRuntime::LineDefaultMenu::foreign(*line.richMenus().defaultMenu));
    const auto refused = publish(save(templateDesign(QStringLiteral("tabs"))));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind, RichMenuPublishError::Kind::ForeignDefault);
}

TEST_F(AppModelRichMenusTest, PassThroughWordsAreLeftToTheOtherServiceOnce)
{
    ForwardSettings forward = rt().settings().forward;
    forward.ignoredKeywords = {QStringLiteral("優惠")};
    AppSettings settings = rt().settings();
    settings.forward = forward;
    rt().setSettings(settings);
    rt().setSavedSettings(settings);
    ASSERT_TRUE(rt().settingsStore().update([&](AppSettings &s) { s.forward = forward; }).hasValue());

    RichMenuDesign design = templateDesign(QStringLiteral("restaurant"));
    ASSERT_GE(design.tabs[0].areas.size(), 3);
    const QStringList texts{QStringLiteral("  營業時間 "), QStringLiteral("營業時間"), QStringLiteral("\t優惠")};
    for (int i = 0; i < texts.size(); ++i) {
        design.tabs[0].areas[i].action = RichMenuAction{};
        design.tabs[0].areas[i].action.kind = RichMenuActionKind::PassThrough;
        design.tabs[0].areas[i].action.text = texts[i];
    }
    ASSERT_EQ(publish(save(design)), std::nullopt);
    const QStringList expected{QStringLiteral("優惠"), QStringLiteral("營業時間")};
    EXPECT_EQ(rt().settings().forward.ignoredKeywords, expected);
    EXPECT_EQ(rt().savedSettings().forward.ignoredKeywords, expected);
    EXPECT_EQ(rt().settingsStore().current().forward.ignoredKeywords, expected);
    EXPECT_FALSE(model().isSettingsDirty());
}

// What LINE got is remembered across a start: the publish keeps its hash
// beside its record, off the GUI thread, and the hashes are read with the
// designs, so the published design shows no change until it is edited.
TEST_F(AppModelRichMenusTest, ThePublishedFormIsRememberedAcrossAStart)
{
    const RichMenuDesign design = save(templateDesign(QStringLiteral("restaurant")));
    ASSERT_EQ(publish(design), std::nullopt);
    restart();
    ASSERT_TRUE(TestSupport::settled(rt()));
    const RichMenuDesign live = stored(design);
    ASSERT_EQ(live.status, RichMenuStatus::Published);
    EXPECT_EQ(rt().publishedHashes().value(design.id), OstrelApp::contentHash(live));
    EXPECT_FALSE(model().richMenuHasUnpublishedChanges(live));
    RichMenuDesign edited = live;
    edited.name = QStringLiteral("改過的名字");
    const auto saved = runCoro(model().saveRichMenu(m_account.id, edited));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, std::nullopt);
    EXPECT_TRUE(model().richMenuHasUnpublishedChanges(stored(design)));
}

TEST_F(AppModelRichMenusTest, ChangesAfterPublishingAndCopies)
{
    RichMenuDesign design = save(templateDesign(QStringLiteral("restaurant")));
    EXPECT_FALSE(model().richMenuHasUnpublishedChanges(design)); // a draft never has
    // Taking down what was never up asks LINE nothing and keeps the status.
    const int requestsBefore = line.requestCount();
    const auto nothingToTakeDown = runCoro(model().unpublishRichMenu(design));
    ASSERT_TRUE(nothingToTakeDown.has_value());
    EXPECT_EQ(*nothingToTakeDown, std::nullopt);
    EXPECT_EQ(line.requestCount(), requestsBefore);
    EXPECT_EQ(stored(design).status, RichMenuStatus::Draft);
    // Stored as published, but not by a publish here: no hash to compare with.
    RichMenuDesign unknownForm = design;
    unknownForm.id = QStringLiteral("unknown1");
    unknownForm.status = RichMenuStatus::Published;
    unknownForm.published = RichMenuPublished{{QStringLiteral("richmenu-x")}, {}, QDateTime::currentDateTimeUtc()};
    EXPECT_TRUE(model().richMenuHasUnpublishedChanges(unknownForm));

    ASSERT_EQ(publish(design), std::nullopt);
    RichMenuDesign live = stored(design);
    EXPECT_FALSE(model().richMenuHasUnpublishedChanges(live));
    live.updatedAt = live.updatedAt.addSecs(60);
    EXPECT_FALSE(model().richMenuHasUnpublishedChanges(live));
    live.tabs[0].areas[0].title = QStringLiteral("今日菜單");
    EXPECT_TRUE(model().richMenuHasUnpublishedChanges(live));
    EXPECT_NE(OstrelApp::contentHash(live), OstrelApp::contentHash(stored(design)));
    EXPECT_EQ(OstrelApp::contentHash(live).size(), 64);

    const auto copied = runCoro(model().duplicateRichMenu(m_account.id, stored(design)));
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(*copied, std::nullopt);
    ASSERT_EQ(rt().richMenus().size(), 2) << "the copy ends once the list shows it";
    const auto copy = std::find_if(rt().richMenus().cbegin(), rt().richMenus().cend(),
                                   [&](const RichMenuDesign &d) { return d.id != design.id; });
    EXPECT_EQ(copy->name, design.name + QStringLiteral("（副本）"));
    EXPECT_EQ(copy->id.size(), 8);
    EXPECT_EQ(copy->status, RichMenuStatus::Draft);
    EXPECT_FALSE(copy->published.has_value());
    EXPECT_NE(copy->tabs[0].id, design.tabs[0].id);
    EXPECT_NE(copy->tabs[0].areas[0].id, design.tabs[0].areas[0].id);
    EXPECT_EQ(copy->tabs[0].areas[0].title, design.tabs[0].areas[0].title);
}

TEST_F(AppModelRichMenusTest, ImportedPicturesAreUprightJpegsAtMost2500Wide)
{
    struct Case
    {
        QSize size;
        QSize stored;
    };
    for (const Case &c : {Case{{5000, 3000}, {2500, 1500}}, Case{{1200, 800}, {1200, 800}}}) {
        QImage picture(c.size, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        const QString source = path(QStringLiteral("picture.png"));
        ASSERT_TRUE(picture.save(source));
        const auto name = model().importRichMenuImage(source);
        ASSERT_TRUE(name.has_value());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^img-[0-9A-F]{8}\\.jpg$")).match(*name).hasMatch()) << name->toStdString();
        QImageReader reader(rt().richMenuDir() + u'/' + *name);
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        EXPECT_EQ(reader.read().size(), c.stored);
    }
    // A photo taken sideways is stored upright.
    QImage landscape(64, 32, QImage::Format_RGB32);
    landscape.fill(QColor(200, 60, 20));
    const QString photo = path(QStringLiteral("photo.jpg"));
    writeFile(photo, TestSupport::sidewaysPhotoWithLocation(landscape));
    const auto upright = model().importRichMenuImage(photo);
    ASSERT_TRUE(upright.has_value());
    EXPECT_EQ(QImage(rt().richMenuDir() + u'/' + *upright).size(), QSize(32, 64));

    EXPECT_EQ(model().importRichMenuImage(path(QStringLiteral("missing.png"))), std::nullopt);
}

} // namespace
