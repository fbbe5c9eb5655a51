// The rich-menu operations of the application model: publishing a design as one
// LINE rich menu per tab (with an alias per tab for a tabbed design), taking it
// down, LINE's default menu, change detection, copying, deleting and importing
// pictures.
//
// Publishing and unpublishing of one account run one at a time: both read and
// re-point the account's aliases and default menu, and two of them interleaving
// would leave LINE with a mix of both. A failed publish leaves LINE as it was:
// the menus it created are deleted and every alias it touched points where it
// pointed before (or is deleted when this run created it).

#include "app/model/AppModel.h"

#include "core/errors/ErrorText.h"
#include "app/model/RichMenuPublishing.h"

#include "core/foundation/AppPaths.h"
#include "core/line/RichMenuJSON.h"
#include "core/richmenu/RichMenuValidator.h"
#include "core/richmenu/render/RichMenuRenderer.h"
#include "core/util/Ids.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QSettings>
#include <QTimeZone>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <memory>

using namespace Ostrel;

namespace OstrelApp {

namespace {

constexpr int maxListedFindings = 5;
constexpr int importMaxWidth = 2500;
constexpr int importJpegQuality = 88;

QSettings publishedHashes()
{
    return QSettings(AppPaths::supportDirectory() + QStringLiteral("/rich-menu-hashes.ini"), QSettings::IniFormat);
}

// The slot of the account's publishing gate, given back when the operation ends.
class GateHold
{
public:
    explicit GateHold(std::shared_ptr<InferenceGate> gate) : m_gate(std::move(gate)) {}
    GateHold(const GateHold &) = delete;
    GateHold &operator=(const GateHold &) = delete;
    ~GateHold() { m_gate->release(); }

private:
    std::shared_ptr<InferenceGate> m_gate;
};

using AliasRestore = QList<std::pair<QString, std::optional<QString>>>;

// Puts LINE back as it was before a failed publish: every alias the run set
// points at its earlier menu again (or is deleted when the run created it), then
// the menus the run created are deleted. Failures here are ignored: each step is
// tried whatever the others did.
QCoro::Task<> restoreLine(std::shared_ptr<LineClient> line, AliasRestore aliases, QStringList created)
{
    for (const auto &[alias, before] : aliases) {
        if (before) {
            QString target = *before;
            (void)co_await line->richMenuSetAlias(alias, std::move(target));
        } else {
            (void)co_await line->richMenuDeleteAlias(alias);
        }
    }
    for (const QString &id : created)
        (void)co_await line->richMenuDelete(id);
}

// The design as the account's database holds it now (read off the GUI thread).
std::optional<RichMenuDesign> storedDesign(KnowledgeStore &store, const QString &id)
{
    for (const RichMenuDesign &design : store.richMenus()) {
        if (design.id == id)
            return design;
    }
    return std::nullopt;
}

QFuture<std::optional<RichMenuDesign>> readStoredDesign(std::shared_ptr<KnowledgeStore> store, QString id)
{
    return QtConcurrent::run([store = std::move(store), id = std::move(id)] { return storedDesign(*store, id); });
}

// Takes a design down in the database: only while it still carries the
// publication the caller took down at LINE, so a newer publish stays; the
// design's content as stored stays too (an editor save made meanwhile).
DatabaseExpected<bool> storeTakenDown(KnowledgeStore &store, const QString &id, const RichMenuPublished &takenDown)
{
    return store.updateRichMenu(id, [&](const std::optional<RichMenuDesign> &stored) -> std::optional<RichMenuDesign> {
        if (!stored || !stored->published || *stored->published != takenDown)
            return std::nullopt;
        RichMenuDesign down = *stored;
        down.status = RichMenuStatus::Unpublished;
        down.published.reset();
        return down;
    });
}

// Puts LINE's default menu back to what it was before a publish (none: no
// default), when that is known.
QCoro::Task<> restoreDefault(std::shared_ptr<LineClient> line, LineResult<std::optional<QString>> before)
{
    if (!before)
        co_return;
    if (before->has_value()) {
        QString id = **before;
        (void)co_await line->richMenuSetDefault(std::move(id));
    } else {
        (void)co_await line->richMenuCancelDefault();
    }
}

QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// The designer's write, off the GUI thread: nothing once stored, else the text to show.
QFuture<std::optional<QString>> writeRichMenu(const AccountRuntime &rt, const RichMenuDesign &design)
{
    RichMenuDesign edited = design;
    edited.updatedAt = QDateTime::currentDateTimeUtc();
    // Status and publication as stored at the write itself: a publish or an
    // unpublish that ends meanwhile keeps its record.
    return QtConcurrent::run([store = rt.store(), edited, name = rt.account().name]() -> std::optional<QString> {
        const DatabaseExpected<bool> saved =
            store->updateRichMenu(edited.id, [&](const std::optional<RichMenuDesign> &stored) {
                RichMenuDesign record = edited;
                if (stored) {
                    record.status = stored->status;
                    record.published = stored->published;
                }
                return std::optional<RichMenuDesign>(record);
            });
        if (saved)
            return std::nullopt;
        EventLog::shared().error(QStringLiteral("richmenu"), u'[' + name + QStringLiteral("] 無法儲存圖文選單「") + edited.name
                                                                 + QStringLiteral("」：") + saved.error().message);
        return QStringLiteral("圖文選單沒有儲存成功，修改都還在。請再按一次「儲存」。");
    });
}

} // namespace

QString RichMenuPublishError::errorDescription() const
{
    switch (kind) {
    case Kind::Invalid: {
        QStringList listed;
        for (const QString &message : messages.mid(0, maxListedFindings))
            listed.append(QStringLiteral("・") + message);
        return QStringLiteral("還有 ") + QString::number(messages.size()) + QStringLiteral(" 個問題要先修正：\n")
               + listed.join(u'\n');
    }
    case Kind::Line:
        return text;
    case Kind::ForeignDefault:
        return QStringLiteral("目前的圖文選單不是Vorsk建立的，可能來自其他服務");
    }
    return text;
}

QString contentHash(const RichMenuDesign &design)
{
    RichMenuDesign normal = design;
    normal.status = RichMenuStatus::Draft;
    normal.published.reset();
    normal.updatedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // A JSON object's keys come out sorted.
    const QByteArray bytes = QJsonDocument(normal.toJson()).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString publishedHashKey(const QString &accountId, const QString &designId)
{
    return QStringLiteral("rm-hash-") + accountId + u'-' + designId;
}

QHash<QString, QString> readPublishedHashes(const QString &accountId)
{
    const QString prefix = publishedHashKey(accountId, QString());
    QSettings file = publishedHashes();
    QHash<QString, QString> hashes;
    for (const QString &key : file.childKeys()) {
        if (key.startsWith(prefix))
            hashes.insert(key.mid(prefix.size()), file.value(key).toString());
    }
    return hashes;
}

void recordPublishedHash(const QString &accountId, const QString &designId, const QString &hash)
{
    QSettings file = publishedHashes();
    file.setValue(publishedHashKey(accountId, designId), hash);
    file.sync();
}

std::shared_ptr<InferenceGate> AppModel::richMenuGate(const QString &accountId)
{
    auto &gate = m_richMenuGates[accountId];
    if (!gate)
        gate = std::make_shared<InferenceGate>(1);
    return gate;
}

bool AppModel::richMenuHasUnpublishedChanges(const RichMenuDesign &design, const AccountRuntime *runtime) const
{
    if (design.status != RichMenuStatus::Published)
        return false;
    const AccountRuntime &rt = runtime ? *runtime : current();
    const auto stored = rt.publishedHashes().constFind(design.id);
    if (stored == rt.publishedHashes().constEnd())
        return true;
    return *stored != contentHash(design);
}

std::shared_ptr<InferenceGate> AppModel::richMenuWriteGate(const QString &accountId)
{
    auto &gate = m_richMenuWriteGates[accountId];
    if (!gate)
        gate = std::make_shared<InferenceGate>(1);
    return gate;
}

QCoro::Task<std::optional<QString>> AppModel::duplicateRichMenu(QString accountId, RichMenuDesign design)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt)
        co_return QStringLiteral("這個帳號已經移除，圖文選單沒有複製。");
    const auto gate = richMenuWriteGate(accountId);
    co_await gate->acquire();
    const GateHold hold(gate);
    if (gone(self) || !rt)
        co_return QStringLiteral("這個帳號已經移除，圖文選單沒有複製。");
    const QString name = rt->account().name;
    enum class Outcome { Copied, Gone, Failed };
    struct Copied
    {
        Outcome outcome = Outcome::Failed;
        QString error;
    };
    // The copy is made of the design as stored when this write's turn comes:
    // a save queued before it is in the copy.
    auto work = [store = rt->store(), id = design.id]() -> Copied {
        const std::optional<RichMenuDesign> stored = storedDesign(*store, id);
        if (!stored)
            return {Outcome::Gone, {}};
        RichMenuDesign copy = *stored;
        copy.id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
        copy.name = stored->name + QStringLiteral("（副本）");
        copy.status = RichMenuStatus::Draft;
        copy.published.reset();
        for (RichMenuTab &tab : copy.tabs) {
            tab.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            for (RichMenuArea &area : tab.areas)
                area.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        }
        copy.updatedAt = QDateTime::currentDateTimeUtc();
        if (const DatabaseResult saved = store->saveRichMenu(copy); !saved)
            return {Outcome::Failed, saved.error().message};
        return {Outcome::Copied, {}};
    };
    QFuture<Copied> copying = QtConcurrent::run(std::move(work));
    const Copied copied = co_await copying;
    if (gone(self) || !rt)
        co_return std::nullopt;
    QFuture<void> published = rt->reloadRichMenus();
    co_await published;
    switch (copied.outcome) {
    case Outcome::Copied:
        co_return std::nullopt;
    case Outcome::Gone:
        co_return QStringLiteral("這個圖文選單已經刪除了，沒有複製。");
    case Outcome::Failed:
        break;
    }
    if (!gone(self))
        m_log.error(QStringLiteral("richmenu"), u'[' + name + QStringLiteral("] 無法複製圖文選單「") + design.name
                                                    + QStringLiteral("」：") + copied.error);
    co_return QStringLiteral("圖文選單沒有複製成功，請再試一次。");
}

QCoro::Task<std::optional<QString>> AppModel::saveRichMenu(QString accountId, RichMenuDesign design)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt)
        co_return QStringLiteral("這個帳號已經移除，圖文選單沒有儲存。");
    const auto gate = richMenuWriteGate(accountId);
    co_await gate->acquire();
    const GateHold hold(gate);
    if (gone(self) || !rt)
        co_return QStringLiteral("這個帳號已經移除，圖文選單沒有儲存。");
    QFuture<std::optional<QString>> writing = writeRichMenu(*rt, design);
    const std::optional<QString> failure = co_await writing;
    if (gone(self) || !rt)
        co_return failure;
    QFuture<void> published = rt->reloadRichMenus();
    co_await published;
    co_return failure;
}

QCoro::Task<std::optional<QString>> AppModel::deleteRichMenu(RichMenuDesign design)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(&current());
    const QString accountId = rt->accountId();
    // Deleted only once it is down at LINE: otherwise its menus would stay live
    // with nothing left here to take them down. The unpublish waits for a
    // publish under way and looks at the stored record, so a copy that was a
    // draft when the user asked does not leave a publish's menus behind.
    if (auto failure = co_await unpublishRichMenu(design))
        co_return failure;
    if (gone(self) || !rt)
        co_return std::nullopt;
    // In turn with the account's saves and copies: a copy asked before the
    // deletion is made of the design.
    const auto gate = richMenuWriteGate(accountId);
    co_await gate->acquire();
    const GateHold hold(gate);
    if (gone(self) || !rt)
        co_return std::nullopt;
    QFuture<void> deleting = QtConcurrent::run([store = rt->store(), id = design.id] { store->deleteRichMenu(id); });
    co_await deleting;
    if (gone(self) || !rt)
        co_return std::nullopt;
    QFuture<void> published = rt->reloadRichMenus();
    co_await published;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppModel::unpublishRichMenu(RichMenuDesign given)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(&current());
    const auto gate = richMenuGate(rt->accountId());
    co_await gate->acquire();
    const GateHold hold(gate);
    if (!self || !rt)
        co_return std::nullopt;
    // The record as stored once the gate is ours: a publish of the same design
    // that ran before this has replaced its menus and aliases.
    QFuture<std::optional<RichMenuDesign>> reading = readStoredDesign(rt->store(), given.id);
    const std::optional<RichMenuDesign> stored = co_await reading;
    if (gone(self) || !rt)
        co_return std::nullopt;
    if (!stored || !stored->published)
        co_return std::nullopt;
    const RichMenuDesign design = *stored;
    const std::shared_ptr<LineClient> line = rt->line();
    const RichMenuPublished published = *design.published;

    const auto defaultId = co_await line->richMenuDefaultId();
    if (defaultId && defaultId->has_value() && published.richMenuIds.contains(**defaultId)) {
        const auto cancelled = co_await line->richMenuCancelDefault();
        if (!cancelled)
            co_return cancelled.error().errorDescription();
    }
    for (const QString &alias : published.aliasIds)
        (void)co_await line->richMenuDeleteAlias(alias);
    for (const QString &id : published.richMenuIds)
        (void)co_await line->richMenuDelete(id);
    if (!self || !rt)
        co_return std::nullopt;

    // On the record as stored now: an editor save made while LINE was asked stays.
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    QFuture<DatabaseExpected<bool>> writing =
        QtConcurrent::run([store, id = design.id, published] { return storeTakenDown(*store, id, published); });
    const DatabaseExpected<bool> written = co_await writing;
    if (gone(self) || !rt)
        co_return std::nullopt;
    QFuture<void> shown = rt->reloadRichMenus();
    co_await shown;
    if (gone(self) || !rt)
        co_return std::nullopt;
    if (!written) {
        m_log.error(QStringLiteral("richmenu"), u'[' + rt->account().name + QStringLiteral("] 無法記錄已下架的圖文選單「")
                                                    + design.name + QStringLiteral("」：") + written.error().message);
        co_await refreshLineDefaultMenu(rt);
        co_return QStringLiteral("選單已經從 LINE 下架，但這裡沒有記錄成功。請再按一次「下架」。");
    }
    co_await refreshLineDefaultMenu(rt);
    if (!self || !rt)
        co_return std::nullopt;
    m_log.info(QStringLiteral("richmenu"),
               u'[' + rt->account().name + QStringLiteral("] 已下架圖文選單「") + design.name + QStringLiteral("」"));
    co_return std::nullopt;
}

std::optional<QString> AppModel::importRichMenuImage(const QString &path, AccountRuntime *runtime)
{
    AccountRuntime &rt = runtime ? *runtime : current();
    return importRichMenuImageInto(path, rt.richMenuDir());
}

std::optional<QString> AppModel::importRichMenuImageInto(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return std::nullopt;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(RichMenuRenderer::pictureAllocationLimitMB);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.width() > importMaxWidth) {
        const int height = std::max(1, int(std::lround(double(importMaxWidth) / image.width() * image.height())));
        const QImage scaled = image.scaled(importMaxWidth, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!scaled.isNull())
            image = scaled;
    }
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: lay the picture on white.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    const QString name =
        QStringLiteral("img-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper() + QStringLiteral(".jpg");
    QSaveFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(importJpegQuality);
    if (!writer.write(image) || !file.commit())
        return std::nullopt;
    return name;
}

QCoro::Task<> AppModel::refreshLineDefaultMenu(AccountRuntime *runtime)
{
    QPointer<AccountRuntime> rt(runtime ? runtime : &current());
    // Screenshot mode talks to no LINE: the demonstration's state stays.
    if (m_snapshot)
        co_return;
    if (!rt->hasSecret() || !rt->hasToken()) {
        rt->setLineDefaultMenu(AccountRuntime::LineDefaultMenu::unknown());
        co_return;
    }
    const std::shared_ptr<LineClient> line = rt->line();
    rt->beginLineDefaultMenuQuery();
    const auto answer = co_await line->richMenuDefaultId();
    if (!rt)
        co_return;
    if (!answer) {
        m_log.warning(QStringLiteral("richmenu"), u'[' + rt->account().name + QStringLiteral("] 查不到 LINE 的預設選單：")
                                                      + answer.error().errorDescription());
        rt->setLineDefaultMenu(AccountRuntime::LineDefaultMenu::unknown());
        rt->endLineDefaultMenuQuery(ErrorText::line(answer.error()));
        co_return;
    }
    rt->endLineDefaultMenuQuery(std::nullopt);
    if (!answer->has_value()) {
        rt->setLineDefaultMenu(AccountRuntime::LineDefaultMenu::none());
        co_return;
    }
    for (const RichMenuDesign &design : rt->richMenus()) {
        if (design.published && design.published->richMenuIds.contains(**answer)) {
            rt->setLineDefaultMenu(AccountRuntime::LineDefaultMenu::ours(design.id));
            co_return;
        }
    }
    rt->setLineDefaultMenu(AccountRuntime::LineDefaultMenu::foreign(**answer));
}

QCoro::Task<std::optional<RichMenuPublishError>>
AppModel::publishRichMenu(RichMenuDesign design, bool allowReplacingForeign, std::function<void(QString)> progress)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(&current());
    const QString accountId = rt->accountId();
    const auto report = [&progress](const QString &text) {
        if (progress)
            progress(text);
    };

    // 1. Blocking findings stop everything before LINE is asked.
    QStringList blocking;
    const QList<ContentDeck> decks = rt->contentDecks();
    const auto deckExists = [&decks](const QString &id) {
        return std::any_of(decks.cbegin(), decks.cend(), [&](const ContentDeck &deck) { return deck.id == id; });
    };
    for (const RichMenuIssue &issue : RichMenuValidator::issues(design, deckExists)) {
        if (issue.blocking)
            blocking.append(issue.message);
    }
    if (!blocking.isEmpty())
        co_return RichMenuPublishError::invalid(blocking);
    if (!rt->hasSecret() || !rt->hasToken())
        co_return RichMenuPublishError::line(QStringLiteral("尚未設定 LINE 憑證"));

    const auto gate = richMenuGate(accountId);
    co_await gate->acquire();
    const GateHold hold(gate);
    if (!self || !rt)
        co_return RichMenuPublishError::line(QStringLiteral("帳號已移除"));
    const std::shared_ptr<LineClient> line = rt->line();
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    const QString photoDir = rt->richMenuDir();

    // 3. Another service's default menu is replaced only with the user's consent.
    report(QStringLiteral("確認 LINE 上目前的選單…"));
    const auto currentDefault = co_await line->richMenuDefaultId();
    if (!self || !rt)
        co_return RichMenuPublishError::line(QStringLiteral("帳號已移除"));
    // The designs as stored once the gate is ours: an unpublish or publish that
    // ran before this one changed them.
    QFuture<QList<RichMenuDesign>> listing = QtConcurrent::run([store] { return store->richMenus(); });
    const QList<RichMenuDesign> storedDesigns = co_await listing;
    if (!self || !rt)
        co_return RichMenuPublishError::line(QStringLiteral("帳號已移除"));
    if (currentDefault && currentDefault->has_value()) {
        QSet<QString> own;
        for (const RichMenuDesign &stored : storedDesigns) {
            if (stored.published) {
                for (const QString &id : stored.published->richMenuIds)
                    own.insert(id);
            }
        }
        if (!own.contains(**currentDefault) && !allowReplacingForeign)
            co_return RichMenuPublishError::foreignDefault();
    }

    // Where each alias of the design pointed before this run: the menus of its
    // last publishing, as stored.
    std::optional<RichMenuPublished> previous = design.published;
    for (const RichMenuDesign &stored : storedDesigns) {
        if (stored.id == design.id)
            previous = stored.published;
    }

    QStringList created;
    // Every alias this run set, with the menu it pointed at before (none: this run created it).
    AliasRestore aliasesSet;
    std::optional<RichMenuPublishError> failure;
    // LINE's own words (the properties its checks name) go to the log.
    const auto lineFailure = [this](const LineAPIError &error) {
        m_log.warning(QStringLiteral("richmenu"), QStringLiteral("發佈圖文選單失敗：") + LineClient::describeValidation(error));
        return RichMenuPublishError::line(ErrorText::line(error));
    };

    // 4. One menu per tab: checked, created and given its image.
    const bool tabbed = design.hasTabs();
    for (int i = 0; i < design.tabs.size() && !failure; ++i) {
        const QString &tabName = design.tabs.at(i).name;
        QJsonObject menu = RichMenuJSON::menu(design, i, accountId);
        report(tabbed ? QStringLiteral("檢查「") + tabName + QStringLiteral("」分頁…") : QStringLiteral("檢查選單格式…"));
        const auto refused = co_await line->richMenuValidate(menu);
        if (refused) {
            m_log.warning(QStringLiteral("richmenu"), QStringLiteral("LINE 檢查沒有通過：") + *refused);
            failure = RichMenuPublishError::line(
                QStringLiteral("LINE 檢查沒有通過：選單的格式不符合 LINE 的規定，請檢查各區塊的位置、大小與動作；詳細原因記在總覽的系統日誌中。"));
            break;
        }
        report(tabbed ? QStringLiteral("建立「") + tabName + QStringLiteral("」分頁…") : QStringLiteral("建立選單…"));
        const auto id = co_await line->richMenuCreate(std::move(menu));
        if (!id) {
            failure = lineFailure(id.error());
            break;
        }
        created.append(*id);
        // Drawn and encoded on a worker: a large picture takes a while.
        QFuture<RichMenuRenderer::Exported> drawing =
            QtConcurrent::run([design, i, photoDir] { return RichMenuRenderer::exportData(design, i, photoDir); });
        RichMenuRenderer::Exported image = co_await drawing;
        report(tabbed ? QStringLiteral("上傳「") + tabName + QStringLiteral("」圖片…") : QStringLiteral("上傳選單圖片…"));
        const auto uploaded = co_await line->richMenuUploadImage(*id, std::move(image.data), std::move(image.contentType));
        if (!uploaded)
            failure = lineFailure(uploaded.error());
    }

    // 5. The aliases the tab bars switch with.
    QStringList aliasIds;
    if (!failure && tabbed) {
        report(QStringLiteral("設定分頁切換…"));
        for (int j = 0; j < created.size(); ++j) {
            const QString alias = RichMenuJSON::alias(accountId, design.id, j);
            std::optional<QString> before;
            if (previous && previous->aliasIds.value(j) == alias && j < previous->richMenuIds.size())
                before = previous->richMenuIds.at(j);
            const auto set = co_await line->richMenuSetAlias(alias, created.at(j));
            if (!set) {
                failure = lineFailure(set.error());
                break;
            }
            aliasesSet.append({alias, before});
            aliasIds.append(alias);
        }
    }

    // 6. Live from here on.
    if (!failure) {
        report(QStringLiteral("設為預設選單…"));
        const int defaultIndex = std::max(0, std::min(int(created.size()) - 1, design.defaultTab));
        const QString newDefault = created.at(defaultIndex);
        const auto madeDefault = co_await line->richMenuSetDefault(newDefault);
        if (!madeDefault) {
            // The answer may have been lost after LINE acted: what LINE shows
            // now decides. Either the new menu is live (the publish goes on), or
            // the previous default is put back before the new menus go, so the
            // account is never left without its menu.
            const auto shown = co_await line->richMenuDefaultId();
            if (!(shown && shown->has_value() && **shown == newDefault)) {
                failure = lineFailure(madeDefault.error());
                co_await restoreDefault(line, currentDefault);
            }
        }
    }
    if (failure) {
        co_await restoreLine(line, std::move(aliasesSet), std::move(created));
        co_return failure;
    }

    // 7. The published record first: the old menus go only once it is stored.
    // On the design as stored now: an editor save made while this publish ran
    // stays, and shows as not yet published (the hash below is of what LINE got).
    const RichMenuPublished publication{created, aliasIds, QDateTime::currentDateTimeUtc()};
    // With the record, the hash of what LINE got (its file is written there too).
    QFuture<DatabaseExpected<bool>> recording = QtConcurrent::run([store, design, publication, accountId] {
        DatabaseExpected<bool> recorded =
            store->updateRichMenu(design.id, [&](const std::optional<RichMenuDesign> &stored) {
                RichMenuDesign record = stored.value_or(design);
                record.status = RichMenuStatus::Published;
                record.published = publication;
                record.updatedAt = QDateTime::currentDateTimeUtc();
                return std::optional<RichMenuDesign>(std::move(record));
            });
        if (recorded)
            recordPublishedHash(accountId, design.id, contentHash(design));
        return recorded;
    });
    if (const DatabaseExpected<bool> saved = co_await recording; !saved) {
        // Nothing here would know the new menus: LINE goes back as it was.
        co_await restoreDefault(line, currentDefault);
        co_await restoreLine(line, std::move(aliasesSet), std::move(created));
        co_return RichMenuPublishError::line(QStringLiteral("無法儲存選單紀錄（") + saved.error().message
                                             + QStringLiteral("），LINE 上的選單維持原樣。請再發佈一次。"));
    }

    // 8. The old menus, and every other published design of the account, as
    // stored now.
    report(QStringLiteral("清除舊版…"));
    // This design's own earlier menus (its aliases were re-pointed in step 5).
    if (previous) {
        for (const QString &id : previous->richMenuIds) {
            if (!created.contains(id))
                (void)co_await line->richMenuDelete(id);
        }
    }
    QFuture<QList<RichMenuDesign>> relisting = QtConcurrent::run([store] { return store->richMenus(); });
    const QList<RichMenuDesign> snapshot = co_await relisting;
    for (const RichMenuDesign &other : snapshot) {
        if (other.id == design.id || other.status != RichMenuStatus::Published || !other.published)
            continue;
        for (const QString &id : other.published->richMenuIds) {
            if (!created.contains(id))
                (void)co_await line->richMenuDelete(id);
        }
        for (const QString &alias : other.published->aliasIds)
            (void)co_await line->richMenuDeleteAlias(alias);
        // The other design as stored now, with the content an editor saved
        // while LINE was asked.
        QFuture<DatabaseExpected<bool>> takingDown = QtConcurrent::run(
            [store, id = other.id, published = *other.published] { return storeTakenDown(*store, id, published); });
        if (const DatabaseExpected<bool> down = co_await takingDown; !down)
            m_log.error(QStringLiteral("richmenu"), QStringLiteral("無法記錄已下架的圖文選單「") + other.name
                                                        + QStringLiteral("」：") + down.error().message);
    }

    if (!self || !rt)
        co_return std::nullopt;

    // 10. Words the menu sends for another service are left to it by the forwarding.
    QStringList passThrough;
    for (const RichMenuTab &tab : design.tabs) {
        for (const RichMenuArea &area : tab.areas) {
            if (area.action.kind != RichMenuActionKind::PassThrough)
                continue;
            const QString word = trimmedSpacesAndTabs(area.action.text);
            if (!word.isEmpty())
                passThrough.append(word);
        }
    }
    if (!passThrough.isEmpty()) {
        const auto addWords = [passThrough](AppSettings &s) {
            for (const QString &word : passThrough) {
                if (!s.forward.ignoredKeywords.contains(word))
                    s.forward.ignoredKeywords.append(word);
            }
        };
        AppSettings edited = rt->settings();
        addWords(edited);
        rt->setSettings(edited);
        AppSettings saved = rt->savedSettings();
        addWords(saved);
        rt->setSavedSettings(saved);
        // The file on the account's writer, off the GUI thread.
        QFuture<void> written = writeSettingsField(*rt, addWords);
        co_await written;
        if (!self || !rt)
            co_return std::nullopt;
    }

    // 11.
    QFuture<void> shown = rt->reloadRichMenus();
    co_await shown;
    if (!self || !rt)
        co_return std::nullopt;
    rt->setLineDefaultMenu(AccountRuntime::LineDefaultMenu::ours(design.id));
    m_log.info(QStringLiteral("richmenu"), u'[' + rt->account().name + QStringLiteral("] 已發佈圖文選單「") + design.name
                                               + QStringLiteral("」（") + QString::number(created.size())
                                               + QStringLiteral(" 頁）"));
    co_return std::nullopt;
}

} // namespace OstrelApp
