#include "app/snapshot/SnapshotCatalogue.h"

#include "app/model/PageCatalogue.h"
#include "app/pages/Chat/ChatPage.h"
#include "app/pages/Chat/ThreadMessageList.h"
#include "app/snapshot/AccountSnapshots.h"
#include "app/snapshot/BookingSnapshots.h"
#include "app/snapshot/BroadcastSnapshots.h"
#include "app/snapshot/DemoContent.h"
#include "app/snapshot/KitShowcase.h"
#include "app/snapshot/SettingsSnapshots.h"
#include "app/snapshot/KnowledgeSnapshots.h"
#include "app/snapshot/SnapshotRenderer.h"
#include "app/snapshot/StatusGlyphRow.h"
#include "app/snapshot/SystemSnapshots.h"
#include "app/snapshot/UsageSnapshots.h"
#include "app/snapshot/WizardSnapshots.h"
#include "app/ui/NamedColor.h"
#include "app/ui/PageScaffold.h"
#include "app/ui/SupportCard.h"
#include "app/tray/MenuBarPanel.h"
#include "app/window/AccountMenu.h"
#include "app/window/MainWindow.h"

namespace OstrelApp::SnapshotRenderer {

const QStringList &appearances()
{
    static const QStringList names{lightAppearance, darkAppearance};
    return names;
}

namespace {

PageHeader::Info systemPage()
{
    return PageCatalogue::headerInfo(Page::System);
}

} // namespace

QList<SnapshotImage> pageSweepImages()
{
    QList<SnapshotImage> images;
    for (const Page page : PageCatalogue::allPages()) {
        images.append({QStringLiteral("-page-") + PageCatalogue::name(page) + QStringLiteral(".png"),
                       QSize(MainWindow::defaultWidth, MainWindow::defaultHeight),
                       [page](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                           model.setSelectedPage(page);
                           return std::make_unique<MainWindow>(model);
                       },
                       [](AppModel &model) { model.setSelectedPage(Page::Overview); }});
    }
    return images;
}

QList<SnapshotImage> trayImages()
{
    return {
        {QStringLiteral("-menubar-panel.png"), QSize(MenuBarPanel::panelWidth, 804),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<MenuBarPanel>(model);
         }},
        {QStringLiteral("-account-menu.png"), QSize(AccountMenu::menuWidth, 300),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<AccountMenu>(model, [] {});
         }},
    };
}

QList<SnapshotImage> perAppearanceImages()
{
    QList<SnapshotImage> images = pageSweepImages();
    images += trayImages();
    images += QList<SnapshotImage>{
        // The demonstration customer: staff has the conversation, the free
        // reply window runs, a request for staff is open.
        {QStringLiteral("-chat-thread.png"), QSize(1100, 760),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             model.setSelectedChatUser(customer1);
             return std::make_unique<ChatPage>(model);
         },
         [](AppModel &model) { model.setSelectedChatUser(std::nullopt); }},
        // The same thread scrolled back to the customer's picture and text.
        {QStringLiteral("-chat-media.png"), QSize(1100, 760),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             model.setSelectedChatUser(customer1);
             auto page = std::make_unique<ChatPage>(model);
             if (ChatThread *thread = page->thread())
                 thread->messageList()->scrollToFirstMedia();
             return page;
         },
         [](AppModel &model) { model.setSelectedChatUser(std::nullopt); }},
        {QStringLiteral("-chat-handoffs.png"), QSize(1100, 760),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             model.setSelectedChatUser(customer3);
             auto page = std::make_unique<ChatPage>(model);
             page->setTab(ChatPage::ChatTab::Handoff);
             return page;
         },
         [](AppModel &model) { model.setSelectedChatUser(std::nullopt); }},
        // Taller than the catalogue's 380: the whole card with its two contact rows.
        {QStringLiteral("-system-support.png"), QSize(900, 540),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             auto frame = std::make_unique<PageScaffold>(model.settingsEditing(), systemPage(), false);
             frame->addContent(new SupportCard);
             return frame;
         }},
        {QStringLiteral("-kit.png"), QSize(900, 1100),
         [](AppModel &, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<KitShowcase>(KitShowcase::Sheet::Surfaces);
         }},
        {QStringLiteral("-kit-controls.png"), QSize(900, 1100),
         [](AppModel &, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<KitShowcase>(KitShowcase::Sheet::Controls);
         }},
        {QStringLiteral("-kit-frame.png"), QSize(900, 700),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             // An unsaved change, so the frame shows its save bar.
             Ostrel::AppSettings edited = model.settings();
             edited.shop.extra = QStringLiteral("店內提供免費 Wi-Fi，密碼印在收據上。");
             model.setSettings(edited);
             return KitShowcase::frameSheet(model, systemPage());
         },
         [](AppModel &model) { model.revertSettings(); }},
    };
    images << accountImages();
    images << settingsImages();
    images << bookingImages();
    images << knowledgeImages();
    images << broadcastImages();
    images << wizardImages();
    images << systemImages();
    images << usageImages();
    return images;
}

QList<SnapshotImage> glyphImages()
{
    return {
        {QStringLiteral("-menubar-glyph.png"), QSize(420, 104),
         [](AppModel &, const QString &appearance) -> std::unique_ptr<QWidget> {
             return std::make_unique<StatusGlyphRow>(isDark(appearance));
         }},
    };
}

} // namespace OstrelApp::SnapshotRenderer
