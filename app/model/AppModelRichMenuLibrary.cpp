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
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt)
        co_return QStringLiteral("這個帳號已經移除，圖文選單沒有建立。");
    const QString name = rt->account().name;
    design.updatedAt = QDateTime::currentDateTimeUtc();
    auto work = [store = rt->store(), design]() -> std::optional<QString> {
        if (const DatabaseResult saved = store->saveRichMenu(design); !saved)
            return saved.error().message;
        return std::nullopt;
    };
    QFuture<std::optional<QString>> writing = QtConcurrent::run(std::move(work));
    const std::optional<QString> failed = co_await writing;
    if (gone(self) || !rt)
        co_return failed;
    if (failed) {
        m_log.error(category, u'[' + name + QStringLiteral("] 無法儲存新的圖文選單「") + design.name + QStringLiteral("」：")
                                  + *failed);
        co_return QStringLiteral("新的圖文選單沒有儲存成功，請再試一次。");
    }
    QFuture<void> published = rt->readRichMenus();
    co_await published;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppModel::saveContentDeck(QString accountId, ContentDeck deck)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt)
        co_return QStringLiteral("這個帳號已經移除，內容組沒有儲存。");
    const QString name = rt->account().name;
    deck.updatedAt = QDateTime::currentDateTimeUtc();
    auto work = [store = rt->store(), deck]() -> std::optional<QString> {
        if (const DatabaseResult saved = store->saveContentDeck(deck); !saved)
            return saved.error().message;
        return std::nullopt;
    };
    QFuture<std::optional<QString>> writing = QtConcurrent::run(std::move(work));
    const std::optional<QString> failed = co_await writing;
    if (gone(self) || !rt)
        co_return failed;
    if (failed) {
        m_log.error(category, u'[' + name + QStringLiteral("] 無法儲存內容組「") + deck.name + QStringLiteral("」：") + *failed);
        co_return QStringLiteral("內容組沒有儲存成功，修改都還在。請再按一次「儲存」。");
    }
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
