// The views that show one account hear only that account's changes: with two
// accounts, a change of everything the second one publishes (a processed
// customer message with its counters, conversation and gap, and every other
// published collection) touches nothing of a view of the first, while a change
// of the first in what the view draws still reaches it.
//
// A view that redraws rewrites what it shows from the model, so each case
// scribbles on one widget the view always rewrites (or, for the digest preview,
// counts its database readings) and looks whether the view put it back.

#include "app/pages/Forward/ForwardPage.h"
#include "app/pages/Knowledge/KnowledgePage.h"
#include "app/pages/Line/LinePage.h"
#include "app/pages/Line/NotificationsCard.h"
#include "app/pages/Shop/ShopPage.h"
#include "app/pages/System/SystemPage.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "core/booking/QuoteRequest.h"

#include "PagesFixture.h"
#include "Coro.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::LineSyncState;
using TestSupport::waitUntil;

namespace {

const QString scribble = QStringLiteral("（測試塗改）");

// One view: how it is made, how it is scribbled on, whether it drew again, and
// a change of its own account in what it draws.
struct ViewCase
{
    const char *name;
    std::function<QWidget *(AppModel &)> make;
    std::function<void(QWidget &)> scribbleOn;
    std::function<bool(QWidget &)> drewAgain;
    std::function<void(AppModel &, AccountRuntime &)> ownChange;
};

void PrintTo(const ViewCase &view, std::ostream *os)
{
    *os << view.name;
}

// A label the view sets on every redraw.
template <typename Label>
ViewCase labelled(const char *name, std::function<QWidget *(AppModel &)> make, const char *label,
                  std::function<void(AppModel &, AccountRuntime &)> ownChange)
{
    const QString object = QString::fromLatin1(label);
    return ViewCase{
        name, std::move(make),
        [object](QWidget &view) {
            auto *shown = view.findChild<Label *>(object);
            ASSERT_NE(shown, nullptr) << object.toStdString();
            shown->setText(scribble);
        },
        [object](QWidget &view) {
            auto *shown = view.findChild<Label *>(object);
            return shown && shown->text() != scribble;
        },
        std::move(ownChange)};
}

void editCurrentSettings(AppModel &model, const std::function<void(AppSettings &)> &edit)
{
    AppSettings settings = model.settings();
    edit(settings);
    model.setSettings(settings);
}

QList<ViewCase> viewCases()
{
    using OstrelApp::NotificationsCard;
    return {
        labelled<OstrelApp::StatusPill>(
            "LinePage", [](AppModel &m) { return new OstrelApp::LinePage(m); }, "syncPill",
            [](AppModel &, AccountRuntime &own) { own.setLineSync(LineSyncState::failed(QStringLiteral("逾時"))); }),
        ViewCase{"NotificationsCard", [](AppModel &m) { return new NotificationsCard(m); },
                 [](QWidget &view) {
                     auto &card = static_cast<NotificationsCard &>(view);
                     ASSERT_TRUE(waitUntil([&] { return !card.isReadingPreview(); }));
                     card.setProperty("answersBefore", card.previewAnswers());
                 },
                 [](QWidget &view) {
                     auto &card = static_cast<NotificationsCard &>(view);
                     return card.isReadingPreview()
                            || card.previewAnswers() != card.property("answersBefore").value<quint64>();
                 },
                 [](AppModel &, AccountRuntime &own) { own.setQuota(LineQuota{1000, 12, QDateTime::currentDateTime()}); }},
        labelled<OstrelApp::TextLabel>(
            "KnowledgePage", [](AppModel &m) { return new OstrelApp::KnowledgePage(m); }, "faqCount",
            [](AppModel &, AccountRuntime &own) { own.addImportFailure(QStringLiteral("菜單.pdf 讀不到")); }),
        labelled<OstrelApp::StatusPill>(
            "SystemPage", [](AppModel &m) { return new OstrelApp::SystemPage(m); }, "keepAwakePill",
            [](AppModel &m, AccountRuntime &) {
                editCurrentSettings(m, [](AppSettings &s) { s.conversationRetentionDays += 7; });
            }),
        labelled<OstrelApp::StatusPill>(
            "ForwardPage", [](AppModel &m) { return new OstrelApp::ForwardPage(m); }, "forwardKeepAwakePill",
            [](AppModel &, AccountRuntime &own) {
                WebhookForwarder::Statuses statuses;
                const QString url = QStringLiteral("https://old.example.com/hook");
                statuses.insert(url, ForwardTargetStatus::initial(url));
                own.setForwardStatuses(statuses);
            }),
        labelled<QLineEdit>(
            "ShopPage", [](AppModel &m) { return new OstrelApp::ShopPage(m); }, "shopName",
            [](AppModel &m, AccountRuntime &) {
                editCurrentSettings(m, [](AppSettings &s) { s.shop.phone = QStringLiteral("02-2700-1234"); });
            }),
    };
}

class AccountNotificationsTest : public PagesTest::SnapshotModelFixture, public testing::WithParamInterface<ViewCase>
{
protected:
    // What the processor leaves of one customer message: counted, in the
    // conversation, a question the knowledge could not answer.
    static void processMessage(AccountRuntime &rt)
    {
        const std::shared_ptr<KnowledgeStore> store = rt.store();
        QFuture<void> writing = QtConcurrent::run([store] {
            const QString user = QStringLiteral("U00000000000000000000000000000c01");
            (void)store->appendMessage(user, QStringLiteral("user"), QStringLiteral("請問有停車位嗎"), QString());
            store->increment(QStringLiteral("received"), 1, QDateTime::currentDateTime());
            store->recordGap(user, QStringLiteral("請問有停車位嗎"), QStringLiteral("noAnswer"));
        });
        writing.waitForFinished();
        rt.reloadStats();
        rt.reloadConversations();
        rt.reloadGaps();
    }

    // Everything the other account publishes changes: a customer's message as
    // the processor leaves it (counted, in the conversation, a gap), and each
    // other collection through the runtime's own setters.
    void changeEverythingOf(AccountRuntime &other)
    {
        QSignalSpy heard(&model(), &AppModel::accountChanged);
        processMessage(other);

        LineAccount account = other.account();
        account.name += QStringLiteral("（改名）");
        other.setAccount(account);
        AppSettings settings = other.settings();
        settings.shop.name = QStringLiteral("別家店");
        settings.conversationRetentionDays += 30;
        settings.forward.urls << QStringLiteral("https://other.example.com/hook");
        settings.digest.hour = (settings.digest.hour + 1) % 24;
        other.setSettings(settings);
        other.setSavedSettings(settings);
        other.setLineSync(LineSyncState::failed(QStringLiteral("別家的錯")));
        LineBotInfo bot;
        bot.displayName = QStringLiteral("別家");
        bot.basicId = QStringLiteral("@other");
        other.setBotInfo(bot);
        other.setQuota(LineQuota{500, 499, QDateTime::currentDateTime()});
        WebhookForwarder::Statuses statuses;
        const QString url = QStringLiteral("https://other.example.com/hook");
        statuses.insert(url, ForwardTargetStatus::initial(url));
        other.setForwardStatuses(statuses);
        Booking booking;
        booking.userId = QStringLiteral("U00000000000000000000000000000c01");
        booking.status = QString::fromUtf16(Booking::statusPending);
        booking.date = KnowledgeStore::dayKey(QDateTime::currentDateTime().addDays(1));
        other.setBookings({booking});
        QuoteRequest quote;
        quote.userId = booking.userId;
        other.setQuotes({quote});
        other.setActiveQuoteUser(booking.userId, true);
        other.setSendError(QStringLiteral("別家送不出去"));
        other.setQueueDepth(3);
        ProcessedRecord record;
        record.userId = booking.userId;
        record.question = QStringLiteral("請問有停車位嗎");
        other.addRecord(record);
        other.addImportFailure(QStringLiteral("別家的文件讀不到"));
        other.setInsightsFailure(QStringLiteral("別家的統計讀不到"));
        other.applyCredentialFlags(QString(), QString());

        const AccountRuntime::Aspects expected = AccountRuntime::Aspect::Stats | AccountRuntime::Aspect::Conversations
                                                 | AccountRuntime::Aspect::Gaps | AccountRuntime::Aspect::Settings
                                                 | AccountRuntime::Aspect::Quota | AccountRuntime::Aspect::Knowledge;
        ASSERT_TRUE(waitUntil([&] {
            AccountRuntime::Aspects all;
            for (const auto &args : heard) {
                EXPECT_EQ(args.at(0).toString(), other.accountId());
                all |= args.at(1).value<AccountRuntime::Aspects>();
            }
            return (all & expected) == expected;
        })) << "the other account's changes were announced";
        settle();
    }
};

TEST_P(AccountNotificationsTest, AnotherAccountsChangeTouchesNothingOfTheViewAndItsOwnStillDoes)
{
    const ViewCase &view = GetParam();
    addAccounts({QStringLiteral("甲店"), QStringLiteral("乙店")});
    ASSERT_EQ(model().runtimes().size(), 2);
    AccountRuntime &own = *model().runtimes().at(0);
    AccountRuntime &other = *model().runtimes().at(1);
    ASSERT_EQ(model().currentId(), own.accountId());

    std::unique_ptr<QWidget> widget(view.make(model()));
    layOut(*widget);
    view.scribbleOn(*widget);
    ASSERT_FALSE(view.drewAgain(*widget));

    changeEverythingOf(other);
    EXPECT_FALSE(view.drewAgain(*widget)) << "the other account's change reached the view";

    view.ownChange(model(), own);
    EXPECT_TRUE(waitUntil([&] { return view.drewAgain(*widget); })) << "its own account's change did not reach it";
}

// The digest preview is read again when a message of its own account is
// processed, and shows it: the day's count and the customer awaiting a reply.
TEST_F(AccountNotificationsTest, TheDigestPreviewFollowsItsOwnAccountsMessages)
{
    addAccounts({QStringLiteral("甲店"), QStringLiteral("乙店")});
    ASSERT_EQ(model().runtimes().size(), 2);
    AccountRuntime &own = *model().runtimes().at(0);
    OstrelApp::NotificationsCard card(model());
    layOut(card);
    auto *preview = card.findChild<OstrelApp::TextLabel *>(QStringLiteral("digestPreview"));
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !card.isReadingPreview() && preview->text().contains(u"收到 0 則"); }))
        << preview->text().toStdString();

    processMessage(own);
    EXPECT_TRUE(waitUntil([&] {
        return !card.isReadingPreview() && preview->text().contains(u"收到 1 則")
               && preview->text().contains(u"請問有停車位嗎");
    })) << preview->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Views, AccountNotificationsTest, testing::ValuesIn(viewCases()),
                         [](const testing::TestParamInfo<ViewCase> &info) { return std::string(info.param.name); });

} // namespace
