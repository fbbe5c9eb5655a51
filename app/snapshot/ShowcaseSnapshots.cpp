/*
 * Builds the ordered list of showcase images: each entry pairs a fixed file name and a size with a
 * function that first puts the model into the wanted state and then returns the widget to draw.
 * Building the list draws nothing and needs no model; the driver later runs the functions one
 * after another on one shared model. A selected customer, a webhook state or an open reply window
 * therefore carries over into later entries, and some entries rely on that, so the order is part
 * of the result. A function that returns null makes the driver pass over its image.
 */
#include "app/snapshot/ShowcaseSnapshots.h"

#include "app/model/AccountRuntime.h"
#include "app/pages/Bookings/BookingsPage.h"
#include "app/pages/Chat/ChatPage.h"
#include "app/pages/Chat/ChatThread.h"
#include "app/pages/Chat/MessageBubble.h"
#include "app/pages/Chat/ThreadMessageList.h"
#include "app/pages/Knowledge/GapsSection.h"
#include "app/pages/Overview/OverviewPage.h"
#include "app/pages/Quotes/QuotesPage.h"
#include "app/pages/RichMenu/ContentDeckEditor.h"
#include "app/pages/RichMenu/RichMenuEditor.h"
#include "app/pages/RichMenu/NewRichMenuSheet.h"
#include "app/pages/RichMenu/RichMenuPage.h"
#include "app/pages/RichMenu/RichMenuPreviewSheet.h"
#include "app/pages/Rules/RulesPage.h"
#include "app/snapshot/BroadcastSnapshots.h"
#include "app/snapshot/DemoContent.h"
#include "app/snapshot/DemoShop.h"
#include "app/snapshot/SnapshotRenderer.h"
#include "app/snapshot/SystemSnapshots.h"
#include "app/snapshot/UsageSnapshots.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/Theme.h"
#include "app/ui/ViewClock.h"
#include "core/line/InboundMedia.h"

#include <QVBoxLayout>

namespace OstrelApp::SnapshotRenderer {

using namespace Ostrel;

namespace {

constexpr QSize socialSize(1240, 860);

// The suffix stays empty because SnapshotImage::name() returns `fileName` as it stands once that
// is set, without prefix or appearance. Setting `appearance` here also makes the driver ignore the
// appearance of the pass: "social-overview-dark.png" is drawn dark although the showcase runs with
// the light one.
SnapshotImage named(const QString &fileName, QSize size,
                    std::function<std::unique_ptr<QWidget>(AppModel &model, const QString &appearance)> make,
                    const QString &appearance = lightAppearance)
{
    // Positional, so it follows the order of the struct's members: suffix, size, make. The other
    // members keep their defaults, among them an empty `after`.
    SnapshotImage image{QString(), size, std::move(make)};
    image.fileName = fileName;
    image.appearance = appearance;
    return image;
}

// The customer whose conversation the chat page opens; the main customer's
// free reply window runs again.
void selectCustomer(AppModel &model, const QString &userId, bool openReplyWindow = false)
{
    model.setSelectedChatUser(userId);
    // The window belongs to customer1 whichever `userId` is given. Without the flag it is left as
    // it was, not closed. Its end is counted from ViewClock, which the driver fixes before
    // drawing, so a slow run does not shorten the time shown.
    if (openReplyWindow)
        model.current().setReplyWindow(customer1, ViewClock::nowUtc().addSecs(replyWindowSeconds));
}

// Callers that want a certain conversation select its customer first; this sets the tab and
// nothing else in the page.
std::unique_ptr<QWidget> chatOn(AppModel &model, ChatPage::ChatTab tab)
{
    auto page = std::make_unique<ChatPage>(model);
    page->setTab(tab);
    return page;
}

// A linear search that hands back a copy, so the caller's design does not depend on the list it
// was found in. An unknown id gives nullopt, which the callers turn into a null view.
std::optional<RichMenuDesign> storedMenu(AppModel &model, const QString &id)
{
    for (const RichMenuDesign &design : model.current().richMenus()) {
        if (design.id == id)
            return design;
    }
    return std::nullopt;
}

// The id is captured by value and looked up when the image is drawn, since there is no model to
// ask while the list is built. The image is exactly as large as the editor's minimum size, and so
// follows it when that changes.
SnapshotImage editorImage(const QString &fileName, const QString &designId, const QString &appearance)
{
    return named(fileName, QSize(RichMenuEditor::minimumWidth, RichMenuEditor::minimumHeight),
                 [designId](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                     const std::optional<RichMenuDesign> design = storedMenu(model, designId);
                     // A null view is no failure to the driver: it writes no file, counts no error
                     // and goes on with the next image.
                     if (!design)
                         return nullptr;
                     return std::make_unique<RichMenuEditor>(model, model.current().accountId(), *design);
                 },
                 appearance);
}

// The received media that are not photos, as the thread shows them, one under the other.
std::unique_ptr<QWidget> mediaBubbles(AppModel &model)
{
    // Stays empty when the store returns no messages. The image is then still written, showing the
    // bare panel, unlike a missing menu, which leaves its image out.
    QList<ConversationMessage> messages;
    if (const auto recent = model.current().store()->recentMessages(customer1, 30))
        messages = *recent;
    auto panel = std::make_unique<FilledPanel>(Theme::chatBackground(), 0);
    // As wide as the image that shows it. With the two side margins of 20, the bubbles have 760 -
    // 40 = 720 px.
    panel->setFixedWidth(760);
    auto *column = new QVBoxLayout(panel.get());
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    const QString name = model.current().customerName(customer1);
    for (const ConversationMessage &message : std::as_const(messages)) {
        const std::optional<InboundMedia::Attachment> attachment = InboundMedia::attachment(message.source);
        // A message without an attachment is tested first, so the kind is read from an existing
        // attachment. Photos are left to "light-chat-media.png", which scrolls to them.
        if (!attachment || attachment->kind == InboundMedia::Kind::Image)
            continue;
        column->addWidget(new MessageBubble(model, message, name, panel.get()));
    }
    // Takes up the height left over, so that the few bubbles keep together at the top instead of
    // being spread over the panel.
    column->addStretch(1);
    return panel;
}

} // namespace

// Moving or inserting an entry can change others. "social-chat.png" selects nobody: it shows
// customer1 with an open reply window because "social-overview.png" set both just before.
// "light-chat-quote.png" then moves to customer3, and "social-bookings.png" goes back to
// customer1.
QList<SnapshotImage> showcaseImages()
{
    QList<SnapshotImage> images{
        named(QStringLiteral("social-overview.png"), socialSize,
              [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                  // Every account's webhook in use at LINE, the last health check passed just now.
                  for (AccountRuntime *rt : model.runtimes()) {
                      // Done for each account, not just the current one; the accounts share the
                      // tunnel address and differ in the webhook path after the slash. No `after`
                      // undoes it, so later images find the same state.
                      rt->setLineSync(LineSyncState::synced(
                          QUrl(demoTunnelAddress + u'/' + rt->account().webhookPath()), true));
                  }
                  // Starts from the state the service already has and replaces the health result
                  // alone, so the other readings are kept. The check's time comes from ViewClock,
                  // to agree with the fixed moment of the images.
                  AppModel::DemoServiceState service = demoServiceOf(model);
                  service.lastHealth = HealthResult{ViewClock::nowUtc(), true, QStringLiteral("HTTP 200")};
                  model.showDemoServiceState(service);
                  // State before view: the page is made once the webhooks, the service and the
                  // selection are in place.
                  selectCustomer(model, customer1, true);
                  return std::make_unique<OverviewPage>(model);
              }),
        named(QStringLiteral("social-chat.png"), socialSize,
              [](AppModel &model, const QString &) { return chatOn(model, ChatPage::ChatTab::All); }),
        named(QStringLiteral("light-chat-handoff.png"), socialSize,
              [](AppModel &model, const QString &) { return chatOn(model, ChatPage::ChatTab::Handoff); }),
        named(QStringLiteral("light-chat-quote.png"), socialSize,
              [](AppModel &model, const QString &) {
                  selectCustomer(model, customer3);
                  return chatOn(model, ChatPage::ChatTab::All);
              }),
        named(QStringLiteral("social-bookings.png"), QSize(1240, 1000),
              [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                  selectCustomer(model, customer1);
                  return std::make_unique<BookingsPage>(model, nullptr, BookingsPage::Tab::Confirmed, true);
              }),
        named(QStringLiteral("social-quotes.png"), QSize(1240, 760),
              [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                  auto page = std::make_unique<QuotesPage>(model);
                  page->setTab(QuotesPage::Status::Pending);
                  return page;
              }),
    };
    // These entries come from elsewhere and may leave their appearance empty; the loop at the end
    // fills it in.
    images << insightCardImages();
    images << named(QStringLiteral("light-chat-media.png"), QSize(1240, 960),
                    [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                        // Selected anew because the entries before may have left another customer;
                        // the reply window starts afresh as well.
                        selectCustomer(model, customer1, true);
                        // chatOn() returns a plain QWidget. The static_cast below holds as long as
                        // it really builds a ChatPage; without an open thread the page is drawn
                        // unscrolled.
                        auto page = chatOn(model, ChatPage::ChatTab::All);
                        // Scrolled back to the photo and the media that follow it.
                        if (ChatThread *thread = static_cast<ChatPage *>(page.get())->thread())
                            thread->messageList()->scrollToFirstMedia();
                        return page;
                    });
    images << named(QStringLiteral("light-chat-media-bubbles.png"), QSize(760, 560),
                    [](AppModel &model, const QString &) { return mediaBubbles(model); });
    images << named(QStringLiteral("light-chat-push.png"), socialSize, [](AppModel &model, const QString &) {
        selectCustomer(model, customer2);
        return chatOn(model, ChatPage::ChatTab::All);
    });
    images << named(QStringLiteral("social-usage.png"), QSize(1240, 1060),
                    [](AppModel &model, const QString &appearance) {
                        selectCustomer(model, customer1);
                        // Borrows just the view of the usage page's own image. The name, size and
                        // `after` of that image are dropped in favour of the ones given here.
                        return usagePageImage(UsagePeriod::Week, UsageMetric::ReplyTypes, QStringLiteral("週三"),
                                              false)
                            .make(model, appearance);
                    });
    images << named(QStringLiteral("social-gaps.png"), QSize(1240, 720), [](AppModel &model, const QString &) {
        return pageFrame(model, Page::Knowledge, new GapsSection(model));
    });
    // Sets no state of its own: it draws the overview with what the model holds by now, where
    // "social-overview.png" prepared the webhooks and the health check. The last argument replaces
    // named()'s light default.
    images << named(
        QStringLiteral("social-overview-dark.png"), socialSize,
        [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> { return std::make_unique<OverviewPage>(model); },
        darkAppearance);
    // The rich-menu page's sections, the designer, the phone preview and the template chooser.
    const auto richMenuPage = [](RichMenuPage::Section section) {
        // `section` is copied into the inner function, which runs long after this call has
        // returned; a reference to the parameter would dangle.
        return [section](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
            return std::make_unique<RichMenuPage>(model, nullptr, section);
        };
    };
    images << named(QStringLiteral("light-richmenu-list.png"), QSize(1000, 900), richMenuPage(RichMenuPage::Section::Menus));
    images << named(QStringLiteral("light-richmenu-decks.png"), QSize(1000, 760), richMenuPage(RichMenuPage::Section::Decks));
    images << named(QStringLiteral("light-richmenu-media.png"), QSize(1000, 760), richMenuPage(RichMenuPage::Section::Media));
    // The two designer images use different menus as well as different appearances, so each
    // depends on its own id being present in the demonstration data.
    images << editorImage(QStringLiteral("light-richmenu-editor.png"), QStringLiteral("demo02"), lightAppearance);
    images << editorImage(QStringLiteral("dark-richmenu-editor.png"), QStringLiteral("demo01"), darkAppearance);
    images << named(QStringLiteral("light-richmenu-preview.png"),
                    QSize(RichMenuPreviewSheet::sheetWidth, RichMenuPreviewSheet::sheetHeight),
                    [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                        const std::optional<RichMenuDesign> design = storedMenu(model, QStringLiteral("demo01"));
                        if (!design)
                            return nullptr;
                        auto sheet = std::make_unique<RichMenuPreviewSheet>(model, model.current().accountId(), *design);
                        // A dialog keeps its window type even under a parent and would stay a
                        // window of its own. Plain Qt::Widget lets the sheet be drawn like any
                        // other widget; the other sheets here do the same.
                        sheet->setWindowFlags(Qt::Widget);
                        return sheet;
                    });
    images << named(QStringLiteral("light-richmenu-templates.png"),
                    QSize(NewRichMenuSheet::sheetWidth, NewRichMenuSheet::sheetHeight),
                    [](AppModel &, const QString &) -> std::unique_ptr<QWidget> {
                        // The sheet needs a receiver for the chosen template; nothing is chosen in
                        // an image, so it does nothing.
                        auto sheet = std::make_unique<NewRichMenuSheet>([](const RichMenuDesign &) {});
                        sheet->setWindowFlags(Qt::Widget);
                        return sheet;
                    });
    images << named(QStringLiteral("light-deck-editor.png"),
                    QSize(ContentDeckEditor::minimumWidth, ContentDeckEditor::minimumHeight),
                    [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                        // Looks the deck up by id when the image is drawn, as storedMenu() does
                        // for menus, and makes the editor for the first match.
                        for (const ContentDeck &deck : model.current().contentDecks()) {
                            if (deck.id == QStringLiteral("menu01")) {
                                auto sheet =
                                    std::make_unique<ContentDeckEditor>(model, model.current().accountId(), deck);
                                sheet->setWindowFlags(Qt::Widget);
                                return sheet;
                            }
                        }
                        // No such deck: the image is left out.
                        return nullptr;
                    });
    images << named(QStringLiteral("light-rules-full.png"), QSize(900, 1500),
                    [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                        return std::make_unique<RulesPage>(model);
                    });
    {
        SnapshotImage offer = named(QStringLiteral("light-rules-complaint-offer.png"), QSize(900, 1500),
                                    [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                                        // Edits a copy of the settings and sets it whole, so the
                                        // other rules stay as the shop has them.
                                        AppSettings edited = model.current().settings();
                                        edited.rules.complaintAction = ComplaintAction::Offer;
                                        model.current().setSettings(edited);
                                        return std::make_unique<RulesPage>(model);
                                    });
        // Runs once the image has been drawn, so the images after it do not show the offer. It
        // writes Handoff as a fixed value rather than one remembered from before: if the
        // demonstration shop's own action changes, this line has to change with it.
        offer.after = [](AppModel &model) {
            AppSettings edited = model.current().settings();
            edited.rules.complaintAction = ComplaintAction::Handoff;
            model.current().setSettings(edited);
            model.revertSettings();
        };
        images << offer;
    }
    images << broadcastShowcaseImages();
    images << updateShowcaseImages();
    // Entries built with named() already have an appearance, and it is kept, so the dark ones stay
    // dark. The others would take the appearance of the pass; setting light here makes the list
    // independent of it.
    for (SnapshotImage &image : images) {
        if (image.appearance.isEmpty())
            image.appearance = lightAppearance;
    }
    return images;
}

} // namespace OstrelApp::SnapshotRenderer
