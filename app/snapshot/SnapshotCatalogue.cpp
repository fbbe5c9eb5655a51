/*
 * Holds the lists of images that the driver walks for each appearance, and the helpers that give a
 * single card or section its surroundings. An entry is a suffix, a size and a function that makes
 * the view on demand; the file name is put together from prefix, appearance and suffix when the
 * image is written. The same entry thus serves the light and the dark pass. The model is shared by
 * the whole run: the page sweep leaves its selection behind, while the kit's frame sheet undoes
 * its edit through `after`.
 */
#include "app/snapshot/SnapshotCatalogue.h"

#include "app/model/PageCatalogue.h"
#include "app/pages/Accounts/AccountsPage.h"
#include "app/pages/Accounts/AddAccountSheet.h"
#include "app/pages/Accounts/KeepAwakeCard.h"
#include "app/pages/Bookings/BookingsPage.h"
#include "app/pages/Forward/ForwardPage.h"
#include "app/pages/Knowledge/DocumentsSection.h"
#include "app/pages/Knowledge/GapsSection.h"
#include "app/pages/Line/NotificationsCard.h"
#include "app/pages/Quotes/QuotesPage.h"
#include "app/pages/Rules/BookingFieldEditor.h"
#include "app/pages/Rules/BookingSettingsCard.h"
#include "app/pages/Rules/QuoteSettingsCard.h"
#include "app/pages/System/BackupCard.h"
#include "app/pages/System/ResetCard.h"
#include "app/snapshot/AccountSnapshots.h"
#include "app/snapshot/DemoContent.h"
#include "app/snapshot/KitShowcase.h"
#include "app/snapshot/KnowledgeSnapshots.h"
#include "app/snapshot/SettingsSnapshots.h"
#include "app/snapshot/SnapshotRenderer.h"
#include "app/snapshot/StatusGlyphRow.h"
#include "app/snapshot/SystemSnapshots.h"
#include "app/snapshot/WizardSnapshots.h"
#include "app/tray/MenuBarPanel.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/PageScaffold.h"
#include "app/ui/SupportCard.h"
#include "app/ui/Theme.h"
#include "app/ui/ViewClock.h"
#include "app/window/AccountMenu.h"
#include "app/window/MainWindow.h"
#include "app/window/Sidebar.h"

#include <QVBoxLayout>

namespace OstrelApp::SnapshotRenderer {

using Ostrel::BookingSettings;
using Ostrel::QuoteSettings;

// Made on the first call and kept for the whole run, so the reference stays valid. The order of
// the names is the order of the passes.
const QStringList &appearances()
{
    static const QStringList names{lightAppearance, darkAppearance};
    return names;
}

// `page` decides the header and nothing more: the view may be one card of that page, as the reset
// card under Page::System, and the model's selected page is not touched.
std::unique_ptr<QWidget> pageFrame(AppModel &model, Page page, QWidget *view)
{
    auto frame = std::make_unique<PageScaffold>(model.settingsEditing(), PageCatalogue::headerInfo(page), false);
    frame->addContent(view);
    return frame;
}

std::unique_ptr<QWidget> onFill(const DynamicColor &fill, QWidget *view, bool centred)
{
    auto panel = std::make_unique<FilledPanel>(fill, 0);
    auto *column = new QVBoxLayout(panel.get());
    column->setContentsMargins(0, 0, 0, 0);
    // With an alignment the layout keeps the view at its size hint in the middle; with none it
    // stretches the view over the whole panel. AtTop needs the second, since it places its content
    // within its own width. Adding the view also makes the panel its parent and owner.
    column->addWidget(view, 0, centred ? Qt::AlignCenter : Qt::Alignment());
    return panel;
}

// Works on its own copy and overwrites any earlier prefix. "-kit.png" in the light pass becomes
// "extra-light-kit.png"; an image with a `fileName` would keep that name, since name() then
// ignores the prefix.
QList<SnapshotImage> asExtras(QList<SnapshotImage> images)
{
    for (SnapshotImage &image : images)
        image.prefix = QStringLiteral("extra-");
    return images;
}

namespace {

constexpr QSize pageSweepSize(1100, 760);

// A panel as tall as its content, at the top of the image and cut at the
// bottom where the image is shorter: the top of a popup is what it opens with.
class AtTop final : public QWidget
{
public:
    // Takes the view over as its child, so Qt deletes it together with this widget and the plain
    // pointer needs no cleanup.
    explicit AtTop(QWidget *view) : m_view(view)
    {
        view->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // Asks for no room, so a view taller than the image cannot push the size up.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    // There is no layout; the view gets its place here, on each resize, and a later change of its
    // size hint alone does not move it. A view that wants 300 x 900 in an image of 340 x 700 is
    // put at x = (340 - 300) / 2 = 20 with its full height, and the lower 200 px are cut off. One
    // that wants 400 is narrowed to 340 and starts at 0.
    void resizeEvent(QResizeEvent *) override
    {
        const int width = std::min(m_view->sizeHint().width(), this->width());
        m_view->setGeometry((this->width() - width) / 2, 0, width, m_view->sizeHint().height());
    }

private:
    QWidget *m_view;
};

std::unique_ptr<QWidget> quotesOn(AppModel &model, QuotesPage::Status tab)
{
    auto page = std::make_unique<QuotesPage>(model);
    page->setTab(tab);
    return page;
}

} // namespace

// The order of PageCatalogue::allPages() is the order of drawing. No entry has an `after`, so the
// last page selected and the chat's customer remain set for the lists that follow.
QList<SnapshotImage> pageSweepImages()
{
    QList<SnapshotImage> images;
    for (const Page page : PageCatalogue::allPages()) {
        // `page` is captured by value, because the functions run after this loop has ended.
        images.append({u'-' + PageCatalogue::name(page) + QStringLiteral(".png"), pageSweepSize,
                       [page](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                           // Selected before the window is made, so the window opens on this page.
                           model.setSelectedPage(page);
                           // The main customer's conversation, its free reply window running.
                           if (page == Page::Chat) {
                               // Set again in each pass. As ViewClock stands still during drawing,
                               // the light and the dark image get the same end of the reply
                               // window.
                               model.setSelectedChatUser(customer1);
                               model.current().setReplyWindow(customer1,
                                                              ViewClock::nowUtc().addSecs(replyWindowSeconds));
                           }
                           return std::make_unique<MainWindow>(model);
                       }});
    }
    return images;
}

QList<SnapshotImage> namedImages()
{
    // Turns a function that makes a card into one that makes the card in the System page's frame.
    // It takes a plain function pointer, so the lambdas given to it may capture nothing and have
    // to state QWidget * as their return type, although they create a derived class.
    const auto systemCard = [](QWidget *(*card)(AppModel &)) {
        return [card](AppModel &model, const QString &) { return pageFrame(model, Page::System, card(model)); };
    };
    return {
        {QStringLiteral("-accounts-full.png"), QSize(900, 1300),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<AccountsPage>(model);
         }},
        {QStringLiteral("-add-account.png"), QSize(680, 560),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             auto sheet = std::make_unique<AddAccountSheet>(model);
             // Drops the sheet's window type, so that it is drawn as an ordinary widget and not as
             // a dialog of its own.
             sheet->setWindowFlags(Qt::Widget);
             return sheet;
         }},
        {QStringLiteral("-account-menu.png"), QSize(290, 250),
         [](AppModel &model, const QString &) {
             // AtTop paints no background, so the card colour comes from the panel behind it. The
             // menu's callback is empty because nothing is clicked in an image.
             return onFill(Theme::card(), new AtTop(new AccountMenu(model, [] {})), false);
         }},
        {QStringLiteral("-keepawake.png"), QSize(900, 700),
         systemCard([](AppModel &model) -> QWidget * { return new KeepAwakeCard(model); })},
        {QStringLiteral("-bookings-calendar.png"), QSize(1000, 1000),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             // The bookings page's calendar preview: the confirmed tab in calendar mode.
             return std::make_unique<BookingsPage>(model, nullptr, BookingsPage::Tab::Confirmed, true);
         }},
        {QStringLiteral("-forward-full.png"), QSize(900, 2300),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<ForwardPage>(model);
         }},
        {QStringLiteral("-system-support.png"), QSize(900, 380),
         systemCard([](AppModel &) -> QWidget * { return new SupportCard; })},
        {QStringLiteral("-system-reset.png"), QSize(900, 420),
         systemCard([](AppModel &model) -> QWidget * { return new ResetCard(model); })},
        {QStringLiteral("-system-backup.png"), QSize(900, 520),
         systemCard([](AppModel &model) -> QWidget * { return new BackupCard(model); })},
        {QStringLiteral("-knowledge-gaps.png"), QSize(1100, 760),
         [](AppModel &model, const QString &) { return pageFrame(model, Page::Knowledge, new GapsSection(model)); }},
        {QStringLiteral("-rules-booking.png"), QSize(900, 1750),
         [](AppModel &model, const QString &) {
             return pageFrame(model, Page::Rules, new BookingSettingsCard(model));
         }},
        {QStringLiteral("-booking-field-editor.png"), QSize(600, 520),
         [](AppModel &, const QString &) -> std::unique_ptr<QWidget> {
             // Needs at least one field in the list, as first() has no answer for an empty one.
             // The edited field goes to a callback that ignores it.
             return std::make_unique<BookingFieldEditor>(BookingSettings::personalServiceFields().first(), false,
                                                         [](const Ostrel::BookingField &) {});
         }},
        // Taller than the 1500 px the layout was first drawn for: the Han font's
        // lines (Noto Sans CJK TC, 1.45 em, where a Latin UI font has about
        // 1.2) make the card's help texts, field rows and pills 170 px longer.
        {QStringLiteral("-rules-quote.png"), QSize(900, 1680),
         [](AppModel &model, const QString &) { return pageFrame(model, Page::Rules, new QuoteSettingsCard(model)); }},
        {QStringLiteral("-quote-field-editor.png"), QSize(600, 440),
         [](AppModel &, const QString &) -> std::unique_ptr<QWidget> {
             // Index 4 is the fifth field, so the list has to keep at least five entries;
             // reordering it changes which field the image shows.
             return std::make_unique<BookingFieldEditor>(QuoteSettings::eventFields().at(4), true,
                                                         [](const Ostrel::BookingField &) {});
         }},
        {QStringLiteral("-quotes-incomplete.png"), QSize(1000, 620),
         [](AppModel &model, const QString &) { return quotesOn(model, QuotesPage::Status::Incomplete); }},
        {QStringLiteral("-quotes-quoted.png"), QSize(1000, 520),
         [](AppModel &model, const QString &) { return quotesOn(model, QuotesPage::Status::Quoted); }},
        {QStringLiteral("-line-notifications.png"), QSize(900, 1000),
         [](AppModel &model, const QString &) { return pageFrame(model, Page::Line, new NotificationsCard(model)); }},
        {QStringLiteral("-knowledge-docs.png"), QSize(1100, 760),
         [](AppModel &model, const QString &) {
             // Gives the section an empty receiver for a document; the image shows the list and
             // hands nothing on.
             return pageFrame(model, Page::Knowledge,
                              new DocumentsSection(model, [](const Ostrel::KnowledgeDocument &) {}));
         }},
        {QStringLiteral("-sidebar.png"), QSize(230, 620),
         [](AppModel &model, const QString &) { return onFill(Theme::page(), new Sidebar(model)); }},
        {QStringLiteral("-menubar.png"), QSize(340, 700),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             // As tall as its content, as the tray shows it.
             return std::make_unique<AtTop>(new MenuBarPanel(model));
         }},
    };
}

// A list apart from namedImages(), because the driver draws it in a round of its own after both
// page passes.
QList<SnapshotImage> glyphImages()
{
    return {
        {QStringLiteral("-menubar-glyph.png"), QSize(420, 104),
         [](AppModel &, const QString &appearance) -> std::unique_ptr<QWidget> {
             // Uses the appearance it is handed rather than the model, so each pass gets the
             // drawings for its own background.
             return std::make_unique<StatusGlyphRow>(isDark(appearance));
         }},
    };
}

// Gathers the extra sheets of several sources behind the kit's own. Their order here is the order
// in which they run on the shared model, so a sheet that changes something has to undo it in its
// `after` or the next ones show it.
QList<SnapshotImage> extraImages()
{
    QList<SnapshotImage> images{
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
             // The edit is made on a copy and set before the frame is built, so the frame finds it
             // unsaved. The `after` below reverts it once the image is done, which keeps the save
             // bar and the text out of the sheets that follow.
             edited.shop.extra = QStringLiteral("店內提供免費 Wi-Fi，密碼印在收據上。");
             model.setSettings(edited);
             return KitShowcase::frameSheet(model, PageCatalogue::headerInfo(Page::System));
         },
         [](AppModel &model) { model.revertSettings(); }},
    };
    images << accountExtras();
    images << settingsExtras();
    images << knowledgeExtras();
    images << systemExtras();
    images << wizardExtras();
    // Marks the whole list at the end, so the appended sheets get the prefix without setting it
    // themselves.
    return asExtras(images);
}

} // namespace OstrelApp::SnapshotRenderer
