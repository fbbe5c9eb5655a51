#include "app/window/PageSwitch.h"

#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/Accounts/AccountsPage.h"
#include "app/pages/Bookings/BookingsPage.h"
#include "app/pages/Broadcast/BroadcastPage.h"
#include "app/pages/Chat/ChatPage.h"
#include "app/pages/Forward/ForwardPage.h"
#include "app/pages/Knowledge/KnowledgePage.h"
#include "app/pages/Line/LinePage.h"
#include "app/pages/Overview/OverviewPage.h"
#include "app/pages/Quotes/QuotesPage.h"
#include "app/pages/RichMenu/RichMenuPage.h"
#include "app/pages/Rules/RulesPage.h"
#include "app/pages/Shop/ShopPage.h"
#include "app/pages/System/SystemPage.h"
#include "app/pages/Updates/UpdatesPage.h"
#include "app/pages/Usage/UsagePage.h"
#include "app/ui/EmptyState.h"
#include "app/ui/PageScaffold.h"

#include <QCoreApplication>

namespace OstrelApp {

QWidget *makePendingPage(Page page, AppModel &model, QWidget *parent)
{
    auto *frame = new PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(page), false, nullptr, parent);
    frame->setObjectName(QStringLiteral("page-") + PageCatalogue::name(page));
    auto *empty = new EmptyState(PageCatalogue::icon(page),
                                 QCoreApplication::translate("PageSwitch", "這一頁還沒有內容"),
                                 QCoreApplication::translate("PageSwitch", "這個版本尚未提供這一頁的功能。"));
    empty->setObjectName(QStringLiteral("pendingPage"));
    frame->addContent(empty);
    return frame;
}

QWidget *makePageView(Page page, AppModel &model, QWidget *parent)
{
    QWidget *view = nullptr;
    switch (page) {
    // One line per page view: case Page::X: view = new XPage(model, parent); break;
    case Page::Overview:
        view = new OverviewPage(model, parent);
        break;
    case Page::Accounts:
        view = new AccountsPage(model, parent);
        break;
    case Page::Chat:
        view = new ChatPage(model, parent);
        break;
    case Page::Knowledge:
        view = new KnowledgePage(model, parent);
        break;
    case Page::Shop:
        view = new ShopPage(model, parent);
        break;
    case Page::Rules:
        view = new RulesPage(model, parent);
        break;
    case Page::Line:
        view = new LinePage(model, parent);
        break;
    case Page::Bookings:
        view = new BookingsPage(model, parent);
        break;
    case Page::Quotes:
        view = new QuotesPage(model, parent);
        break;
    case Page::RichMenu:
        view = new RichMenuPage(model, parent);
        break;
    case Page::Broadcast:
        view = new BroadcastPage(model, parent);
        break;
    case Page::Usage:
        view = new UsagePage(model, parent);
        break;
    case Page::System:
        view = new SystemPage(model, parent);
        break;
    case Page::Forward:
        view = new ForwardPage(model, parent);
        break;
    case Page::Updates:
        view = new UpdatesPage(model, parent);
        break;
    }
    if (!view)
        view = makePendingPage(page, model, parent);
    if (view->objectName().isEmpty())
        view->setObjectName(QStringLiteral("page-") + PageCatalogue::name(page));
    return view;
}

} // namespace OstrelApp
