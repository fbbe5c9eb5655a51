// The rich-menu library's own writes: a design made from a template, a content
// deck saved from its editor, a deck deleted from the library. Each runs its
// database work off the GUI thread, into the account it was started for, and
// ends once that account's published lists have been read again, so the view
// that awaits it finds what it wrote.

#include "app/model/AppModel.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

using namespace Ostrel;

namespace OstrelApp {

namespace {

const QString category = QStringLiteral("richmenu");

} // namespace

QCoro::Task<std::optional<QString>> AppModel::createRichMenu(QString accountId, RichMenuDesign design)
{
    const WriteCount counted(this);
    QPointer<AppModel> self(this);
    if (!runtime(accountId))
        co_return QStringLiteral("這個帳號已經移除，圖文選單沒有建立。");
    design.updatedAt = QDateTime::currentDateTimeUtc();
    QCoro::Task<std::optional<QString>> writing =
        writeStore(accountId, [design](KnowledgeStore &store) { return store.saveRichMenu(design); }, category,
                   QStringLiteral("無法儲存新的圖文選單「") + design.name + QStringLiteral("」："));
    const std::optional<QString> failed = co_await writing;
    if (gone(self))
        co_return failed;
    if (failed)
        co_return QStringLiteral("新的圖文選單沒有儲存成功，請再試一次。");
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt)
        co_return std::nullopt;
    QFuture<void> published = rt->readRichMenus();
    co_await published;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppModel::saveContentDeck(QString accountId, ContentDeck deck)
{
    const WriteCount counted(this);
    QPointer<AppModel> self(this);
    if (!runtime(accountId))
        co_return QStringLiteral("這個帳號已經移除，內容組沒有儲存。");
    deck.updatedAt = QDateTime::currentDateTimeUtc();
    QCoro::Task<std::optional<QString>> writing =
        writeStore(accountId, [deck](KnowledgeStore &store) { return store.saveContentDeck(deck); }, category,
                   QStringLiteral("無法儲存內容組「") + deck.name + QStringLiteral("」："));
    const std::optional<QString> failed = co_await writing;
    if (gone(self))
        co_return failed;
    if (failed)
        co_return QStringLiteral("內容組沒有儲存成功，修改都還在。請再按一次「儲存」。");
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt)
        co_return std::nullopt;
    QFuture<void> published = rt->readRichMenus();
    co_await published;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppModel::deleteContentDeck(QString accountId, QString deckId)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt)
        co_return QStringLiteral("這個帳號已經移除。");
    auto work = [store = rt->store(), deckId] { store->deleteContentDeck(deckId); };
    QFuture<void> deleting = QtConcurrent::run(std::move(work));
    co_await deleting;
    if (gone(self) || !rt)
        co_return std::nullopt;
    QFuture<void> published = rt->readRichMenus();
    co_await published;
    co_return std::nullopt;
}

} // namespace OstrelApp
