// The views that show one account hear only that account's changes: with two
// accounts, a change of everything the second one publishes (a processed
// customer message with its counters, conversation and gap, and every other
// published collection) touches nothing of a view of the first, while a change
// of the first in what the view draws still reaches it.
//
// A view that redraws rewrites what it shows from the model, so each case
// scribbles on one widget the view always rewrites (or, for the digest preview,
// counts its database readings; for a listener that is no widget, counts what
// it heard) and looks whether the view put it back.
//
// The window's views that show every account (the overall status, the
// switcher's dot, the menu-bar panel's totals and customers, the save bar's
// unsaved edits) draw some aspects of the other account too: the other
// account's change leaves those out, and must touch nothing else of the view.

#include "app/model/PageCatalogue.h"
#include "app/pages/Forward/ForwardPage.h"
#include "app/pages/Knowledge/KnowledgePage.h"
#include "app/pages/Line/LinePage.h"
#include "app/pages/Line/NotificationsCard.h"
#include "app/pages/Shop/ShopPage.h"
#include "app/pages/System/SystemPage.h"
#include "app/tray/MenuBarPanel.h"
#include "app/tray/TrayController.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/KitButton.h"
#include "app/ui/SettingsEditing.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/window/AccountSwitcher.h"
#include "app/window/MainWindow.h"
#include "app/window/Sidebar.h"
#include "app/window/WindowKit.h"
#include "app/wizard/SetupWizardView.h"
#include "app/wizard/WizardKit.h"
#include "core/booking/QuoteRequest.h"

#include "PagesFixture.h"
#include "Coro.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QToolBar>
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
    // What the view draws of every account, left out of the other account's change.
    AccountRuntime::Aspects drawnOfEveryAccount{};
    // Once it drew again, whether it shows its own account's change.
    std::function<bool(QWidget &)> showsOwnChange{};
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

const QString customer = QStringLiteral("U00000000000000000000000000000c01");

// The part of a customer's message the processor leaves in the database:
// counted, in the conversation, a question the knowledge could not answer.
void writeMessage(AccountRuntime &rt)
{
    const std::shared_ptr<KnowledgeStore> store = rt.store();
    QFuture<void> writing = QtConcurrent::run([store] {
        (void)store->appendMessage(customer, QStringLiteral("user"), QStringLiteral("請問有停車位嗎"), QString());
        store->increment(QStringLiteral("received"), 1, QDateTime::currentDateTime());
        store->recordGap(customer, QStringLiteral("請問有停車位嗎"), QStringLiteral("noAnswer"));
    });
    writing.waitForFinished();
}

// What the processor leaves of one customer message, published.
void processMessage(AccountRuntime &rt)
{
    writeMessage(rt);
    rt.reloadStats();
    rt.reloadConversations();
    rt.reloadGaps();
}

// A listener that is no widget, held by a widget that counts what it heard.
ViewCase heard(const char *name, std::function<void(AppModel &, QWidget &, std::function<void()>)> listen,
               std::function<void(AppModel &, AccountRuntime &)> ownChange, AccountRuntime::Aspects drawnOfEveryAccount,
               std::function<bool(QWidget &)> showsOwnChange = {})
{
    return ViewCase{name,
                    [listen = std::move(listen)](AppModel &m) {
                        auto *holder = new QWidget;
                        holder->setProperty("heard", 0);
                        listen(m, *holder, [holder] { holder->setProperty("heard", holder->property("heard").toInt() + 1); });
                        return holder;
                    },
                    [](QWidget &holder) { holder.setProperty("heardBefore", holder.property("heard")); },
                    [](QWidget &holder) { return holder.property("heard") != holder.property("heardBefore"); },
                    std::move(ownChange),
                    drawnOfEveryAccount,
                    std::move(showsOwnChange)};
}

ViewCase drawingEveryAccount(ViewCase view, AccountRuntime::Aspects drawn, std::function<bool(QWidget &)> shows)
{
    view.drawnOfEveryAccount = drawn;
    view.showsOwnChange = std::move(shows);
    return view;
}

// A step of the setup wizard shown at its place, scribbled on in one label it rewrites.
template <typename Label>
ViewCase wizardStep(const char *name, int step, std::function<Label *(QWidget &)> label,
                    std::function<void(AppModel &, AccountRuntime &)> ownChange,
                    std::function<bool(QWidget &)> showsOwnChange = {})
{
    return ViewCase{name,
                    [step](AppModel &m) { return new OstrelApp::SetupWizardView(m, step); },
                    [label](QWidget &view) {
                        Label *shown = label(view);
                        ASSERT_NE(shown, nullptr);
                        shown->setText(scribble);
                    },
                    [label](QWidget &view) {
                        Label *shown = label(view);
                        return shown && shown->text() != scribble;
                    },
                    std::move(ownChange),
                    {},
                    std::move(showsOwnChange)};
}

template <typename Label>
std::function<Label *(QWidget &)> named(const char *object)
{
    return [object](QWidget &view) { return view.findChild<Label *>(QString::fromLatin1(object)); };
}

// The line of a step's card that waits for the message.
OstrelApp::TextLabel *waitingLine(QWidget &view)
{
    // The row is no QObject class of its own: found by its C++ type.
    for (QWidget *child : view.findChildren<QWidget *>()) {
        if (auto *row = dynamic_cast<OstrelApp::WaitingRow *>(child))
            return row->text();
    }
    return nullptr;
}

Booking pendingBookingTomorrow()
{
    Booking booking;
    booking.userId = customer;
    booking.status = QString::fromUtf16(Booking::statusPending);
    booking.date = KnowledgeStore::dayKey(QDateTime::currentDateTime().addDays(1));
    return booking;
}

QList<ViewCase> windowCases()
{
    using OstrelApp::ElidedLabel;
    using OstrelApp::TextLabel;
    const AccountRuntime::Aspects overall = AccountRuntime::Aspect::Credentials | AccountRuntime::Aspect::Sync;
    const AccountRuntime::Aspects awaiting = AccountRuntime::Aspect::Conversations | AccountRuntime::Aspect::Customers;
    const auto toolbarPill = [](QWidget &view) -> OstrelApp::StatusPill * {
        auto *bar = view.findChild<QToolBar *>();
        return bar ? bar->findChild<OstrelApp::StatusPill *>(QStringLiteral("statusPill")) : nullptr;
    };
    const auto trayServiceEntry = [](QWidget &holder) -> QAction * {
        auto *tray = holder.findChild<OstrelApp::TrayController *>();
        return tray && tray->contextMenu() ? tray->contextMenu()->actions().value(1) : nullptr;
    };
    const auto forgetCredentials = [](AppModel &, AccountRuntime &own) { own.applyCredentialFlags(QString(), QString()); };
    return {
        ViewCase{"MainWindow",
                 [](AppModel &m) {
                     // No setup sheet over the window.
                     m.setShowSetupWizard(false);
                     return new OstrelApp::MainWindow(m);
                 },
                 [toolbarPill](QWidget &view) {
                     auto *pill = toolbarPill(view);
                     ASSERT_NE(pill, nullptr);
                     pill->setText(scribble);
                 },
                 [toolbarPill](QWidget &view) {
                     auto *pill = toolbarPill(view);
                     return pill && pill->text() != scribble;
                 },
                 forgetCredentials, overall,
                 [](QWidget &view) {
                     auto *service = view.findChild<OstrelApp::KitButton *>(QStringLiteral("serviceButton"));
                     return service && !service->isEnabled();
                 }},
        ViewCase{"Sidebar", [](AppModel &m) { return new OstrelApp::Sidebar(m); },
                 [](QWidget &view) {
                     auto *status = view.findChild<ElidedLabel *>(QStringLiteral("sidebarStatus"));
                     ASSERT_NE(status, nullptr);
                     status->setText(scribble);
                 },
                 [](QWidget &view) {
                     auto *status = view.findChild<ElidedLabel *>(QStringLiteral("sidebarStatus"));
                     return status && status->text() != scribble;
                 },
                 [](AppModel &, AccountRuntime &own) { own.setBookings({pendingBookingTomorrow()}); }, overall,
                 [](QWidget &view) {
                     auto *row = view.findChild<QWidget *>(QStringLiteral("sidebarRow-")
                                                           + OstrelApp::PageCatalogue::name(OstrelApp::Page::Bookings));
                     auto *badge = row ? row->findChild<OstrelApp::CountBadge *>(QStringLiteral("sidebarBadge")) : nullptr;
                     return badge && badge->text() == u"1";
                 }},
        drawingEveryAccount(
            labelled<ElidedLabel>(
                "AccountSwitcher", [](AppModel &m) { return new OstrelApp::AccountSwitcher(m); }, "switcherSecondLine",
                [](AppModel &, AccountRuntime &own) {
                    LineAccount account = own.account();
                    account.name = QStringLiteral("甲店本店");
                    own.setAccount(account);
                }),
            awaiting,
            [](QWidget &view) {
                auto *name = view.findChild<ElidedLabel *>(QStringLiteral("switcherName"));
                return name && name->text() == u"甲店本店";
            }),
        ViewCase{"MenuBarPanel", [](AppModel &m) { return new OstrelApp::MenuBarPanel(m); },
                 [](QWidget &view) {
                     auto *subtitle = view.findChild<ElidedLabel *>(QStringLiteral("panelSubtitle"));
                     ASSERT_NE(subtitle, nullptr);
                     subtitle->setText(scribble);
                 },
                 [](QWidget &view) {
                     auto *subtitle = view.findChild<ElidedLabel *>(QStringLiteral("panelSubtitle"));
                     return subtitle && subtitle->text() != scribble;
                 },
                 [](AppModel &, AccountRuntime &own) { processMessage(own); },
                 overall | awaiting | AccountRuntime::Aspect::Stats,
                 [](QWidget &view) {
                     auto &panel = static_cast<OstrelApp::MenuBarPanel &>(view);
                     return panel.total(QStringLiteral("收到"))->text() == u"1"
                            && view.findChild<QWidget *>(QStringLiteral("customer-acct0/") + customer);
                 }},
        ViewCase{"TrayController",
                 [](AppModel &m) {
                     auto *holder = new QWidget;
                     m.setShowSetupWizard(false);
                     OstrelApp::TrayController::setTrayProbe([] { return true; });
                     QObject::connect(holder, &QObject::destroyed, [] { OstrelApp::TrayController::setTrayProbe({}); });
                     auto *tray = new OstrelApp::TrayController(m, holder);
                     tray->start();
                     return holder;
                 },
                 [trayServiceEntry](QWidget &holder) {
                     QAction *entry = trayServiceEntry(holder);
                     ASSERT_NE(entry, nullptr);
                     entry->setText(scribble);
                 },
                 [trayServiceEntry](QWidget &holder) {
                     QAction *entry = trayServiceEntry(holder);
                     return entry && entry->text() != scribble;
                 },
                 [](AppModel &, AccountRuntime &own) { own.setLineSync(LineSyncState::failed(QStringLiteral("逾時"))); },
                 overall},
        heard("SettingsEditing",
              [](AppModel &m, QWidget &holder, std::function<void()> count) {
                  QObject::connect(&m.settingsEditing(), &OstrelApp::SettingsEditing::changed, &holder, count);
              },
              [](AppModel &m, AccountRuntime &) {
                  editCurrentSettings(m, [](AppSettings &s) { s.shop.phone = QStringLiteral("02-2700-1234"); });
              },
              AccountRuntime::Aspect::Settings),
        wizardStep<TextLabel>("SetupWizardView", 2, named<TextLabel>("stepCounter"), forgetCredentials,
                              [](QWidget &view) {
                                  auto *next = view.findChild<OstrelApp::KitButton *>(QStringLiteral("next"));
                                  return next && !next->isEnabled();
                              }),
        wizardStep<TextLabel>("CredentialsStep", 2, named<TextLabel>("credentialMessage"), forgetCredentials,
                              [](QWidget &view) {
                                  auto *secret = view.findChild<QLineEdit *>(QStringLiteral("secretField"));
                                  return secret && secret->placeholderText() == u"貼上 Channel secret";
                              }),
        wizardStep<TextLabel>("ConnectionStep", 3, named<TextLabel>("webhookState"),
                              [](AppModel &, AccountRuntime &own) {
                                  own.setLineSync(LineSyncState::failed(QStringLiteral("逾時")));
                              },
                              [](QWidget &view) {
                                  auto *state = view.findChild<TextLabel *>(QStringLiteral("webhookState"));
                                  return state && state->text() == LineSyncState::failed(QStringLiteral("逾時")).label();
                              }),
        wizardStep<TextLabel>("ConsoleStep", 4, waitingLine,
                              [](AppModel &, AccountRuntime &own) {
                                  own.setLineSync(
                                      LineSyncState::synced(QUrl(QStringLiteral("https://example.com/webhook")), true));
                              }),
        wizardStep<QLineEdit>("ShopStep", 5, named<QLineEdit>("shopName"),
                              [](AppModel &m, AccountRuntime &) {
                                  editCurrentSettings(m, [](AppSettings &s) { s.shop.name = QStringLiteral("山嵐咖啡"); });
                              },
                              [](QWidget &view) {
                                  auto *name = view.findChild<QLineEdit *>(QStringLiteral("shopName"));
                                  return name && name->text() == u"山嵐咖啡";
                              }),
        wizardStep<TextLabel>("LiveTestStep", 6, waitingLine,
                              [](AppModel &m, AccountRuntime &) {
                                  ProcessedRecord record;
                                  record.userId = customer;
                                  record.question = QStringLiteral("請問有停車位嗎");
                                  m.showDemoVerification(record);
                              }),
        wizardStep<TextLabel>("EnvironmentStep", 1, named<TextLabel>("notificationStatus"),
                              [](AppModel &m, AccountRuntime &) {
                                  AppModel::DemoServiceState state;
                                  state.modelAvailability = ModelAvailability::unavailable(QStringLiteral("連不上"));
                                  m.showDemoServiceState(state);
                              }),
    };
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
    // Everything the other account publishes changes: a customer's message as
    // the processor leaves it (counted, in the conversation, a gap), and each
    // other collection through the runtime's own setters; all but the aspects
    // left out.
    void changeEverythingOf(AccountRuntime &other, AccountRuntime::Aspects leftOut = {})
    {
        using Aspect = AccountRuntime::Aspect;
        const auto changes = [leftOut](AccountRuntime::Aspects touched) { return !(leftOut & touched); };
        QSignalSpy heard(&model(), &AppModel::accountChanged);
        writeMessage(other);
        if (changes(Aspect::Stats))
            other.reloadStats();
        if (changes(Aspect::Conversations | Aspect::Customers))
            other.reloadConversations();
        if (changes(Aspect::Gaps))
            other.reloadGaps();

        if (changes(Aspect::Account)) {
            LineAccount account = other.account();
            account.name += QStringLiteral("（改名）");
            other.setAccount(account);
        }
        if (changes(Aspect::Settings)) {
            AppSettings settings = other.settings();
            settings.shop.name = QStringLiteral("別家店");
            settings.conversationRetentionDays += 30;
            settings.forward.urls << QStringLiteral("https://other.example.com/hook");
            settings.digest.hour = (settings.digest.hour + 1) % 24;
            other.setSettings(settings);
            other.setSavedSettings(settings);
        }
        if (changes(Aspect::Sync))
            other.setLineSync(LineSyncState::failed(QStringLiteral("別家的錯")));
        if (changes(Aspect::BotInfo)) {
            LineBotInfo bot;
            bot.displayName = QStringLiteral("別家");
            bot.basicId = QStringLiteral("@other");
            other.setBotInfo(bot);
        }
        if (changes(Aspect::Quota))
            other.setQuota(LineQuota{500, 499, QDateTime::currentDateTime()});
        if (changes(Aspect::Forwarding)) {
            WebhookForwarder::Statuses statuses;
            const QString url = QStringLiteral("https://other.example.com/hook");
            statuses.insert(url, ForwardTargetStatus::initial(url));
            other.setForwardStatuses(statuses);
        }
        if (changes(Aspect::Bookings))
            other.setBookings({pendingBookingTomorrow()});
        if (changes(Aspect::Quotes)) {
            QuoteRequest quote;
            quote.userId = customer;
            other.setQuotes({quote});
        }
        if (changes(Aspect::Dialogues))
            other.setActiveQuoteUser(customer, true);
        if (changes(Aspect::SendError))
            other.setSendError(QStringLiteral("別家送不出去"));
        if (changes(Aspect::Queue))
            other.setQueueDepth(3);
        if (changes(Aspect::Records)) {
            ProcessedRecord record;
            record.userId = customer;
            record.question = QStringLiteral("請問有停車位嗎");
            other.addRecord(record);
        }
        if (changes(Aspect::Knowledge))
            other.addImportFailure(QStringLiteral("別家的文件讀不到"));
        if (changes(Aspect::Insights))
            other.setInsightsFailure(QStringLiteral("別家的統計讀不到"));
        // Taking the credentials away also says the account is not configured.
        if (changes(Aspect::Credentials | Aspect::Sync))
            other.applyCredentialFlags(QString(), QString());

        const AccountRuntime::Aspects expected = (Aspect::Stats | Aspect::Conversations | Aspect::Gaps | Aspect::Settings
                                                  | Aspect::Quota | Aspect::Knowledge | Aspect::Account | Aspect::Bookings)
                                                 & ~leftOut;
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

    changeEverythingOf(other, view.drawnOfEveryAccount);
    EXPECT_FALSE(view.drewAgain(*widget)) << "the other account's change reached the view";

    view.ownChange(model(), own);
    EXPECT_TRUE(waitUntil([&] { return view.drewAgain(*widget); })) << "its own account's change did not reach it";
    if (view.showsOwnChange) {
        EXPECT_TRUE(waitUntil([&] { return view.showsOwnChange(*widget); })) << "it does not show its account's change";
    }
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
INSTANTIATE_TEST_SUITE_P(Window, AccountNotificationsTest, testing::ValuesIn(windowCases()),
                         [](const testing::TestParamInfo<ViewCase> &info) { return std::string(info.param.name); });

} // namespace
