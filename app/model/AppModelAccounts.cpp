// Adding, verifying, renaming and deleting accounts and their channel credentials.

#include "app/model/AppModel.h"

#include "app/model/ChannelSecret.h"
#include "app/model/PendingSecret.h"
#include "app/model/WebhookRoutes.h"

#include "core/errors/ErrorText.h"
#include "core/foundation/AppPaths.h"
#include "core/foundation/EventLog.h"
#include "core/util/Text.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString appCategory = QStringLiteral("app");
const QString lineCategory = QStringLiteral("line");

// Closes the store once the others holding it (readings on workers) have let
// it go, or after a few seconds if something keeps it. The reference held here
// makes this the last release, so the close runs here (on a worker) and has
// ended when this resumes; a count seen falling to nothing would not say
// whether the close it started on a worker had ended.
QCoro::Task<> closeStore(std::shared_ptr<KnowledgeStore> store)
{
    constexpr auto pollInterval = std::chrono::milliseconds(10);
    constexpr int polls = 1000;
    for (int i = 0; i < polls && store.use_count() > 1; ++i) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(pollInterval);
        co_await timer;
    }
    const QFuture<void> closing = QtConcurrent::run([held = std::move(store)]() mutable { held.reset(); });
    co_await closing;
}

// What the user reads of a failed LINE call. LINE's own text of an answer is in
// the log already (the client logs every refusal); a failure on the way is not.
QString description(EventLog &log, const LineFailure &failure)
{
    const LineAPIError *api = failure.apiError();
    if (!api || api->isNetworkError())
        log.warning(lineCategory, QStringLiteral("驗證憑證失敗：") + failure.errorDescription());
    return ErrorText::line(failure);
}

QString keychainFailure(EventLog &log, const KeychainStore::KeychainError &error)
{
    log.error(appCategory, QStringLiteral("無法存入金鑰圈：") + error.description());
    return ErrorText::keychain(error.serviceUnavailable);
}

// An account's channel secret and access token deleted, both queued on the
// keyring thread before either is awaited: the window stays live while the
// keyring answers.
QCoro::Task<> deleteCredentials(KeychainStore keychain)
{
    const QFuture<void> deletingSecret = keychain.deleteKeyAsync(KeychainStore::Key::ChannelSecret);
    const QFuture<void> deletingToken = keychain.deleteKeyAsync(KeychainStore::Key::ChannelAccessToken);
    co_await deletingSecret;
    co_await deletingToken;
}

QString alreadyAddedText(const LineBotInfo &bot)
{
    return QStringLiteral("這個官方帳號（") + bot.displayName + QStringLiteral("）已經加入過了");
}

} // namespace

AppModel::BotClaim::BotClaim(AppModel &model, QString botUserId, QString accountId)
    : m_model(&model), m_bot(std::move(botUserId)), m_accountId(std::move(accountId))
{
    m_model->m_claimedBots.insert(m_bot, m_accountId);
}

AppModel::BotClaim::~BotClaim()
{
    // Only this claim: the same account's other save of the bot keeps its own.
    if (m_model) {
        const auto claim = m_model->m_claimedBots.find(m_bot, m_accountId);
        if (claim != m_model->m_claimedBots.end())
            m_model->m_claimedBots.erase(claim);
    }
}

bool AppModel::botTakenElsewhere(const QString &botUserId, const QString &accountId) const
{
    const QList<QString> claimants = m_claimedBots.values(botUserId);
    return std::any_of(claimants.cbegin(), claimants.cend(), [&](const QString &id) { return id != accountId; })
           || std::any_of(m_runtimes.cbegin(), m_runtimes.cend(), [&](const AccountRuntime *other) {
                  return other->accountId() != accountId && other->botInfo() && other->botInfo()->userId == botUserId;
              });
}

QCoro::Task<AppModel::ListedAndOpened> AppModel::listAndOpen(LineAccount account)
{
    QFuture<Result> listing = saveRegistry();
    QFuture<Expected<AccountRuntime::Opened>> opening = openAccountFiles(account);
    co_await listing;
    co_await opening;
    co_return ListedAndOpened{listing.result(), opening.takeResult()};
}

QCoro::Task<std::optional<QString>> AppModel::saveAndVerify(AccountRuntime *runtime, QString secret, QString token)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime);
    if (!rt)
        co_return std::nullopt;
    secret = Text::trimmedWhitespace(secret);
    token = Text::trimmedWhitespace(token);
    // Before anything is asked or stored: the Channel ID pasted into the secret
    // beside a valid token would otherwise pass, and every webhook fail.
    if (!secret.isEmpty() && !ChannelSecret::hasValidForm(secret))
        co_return ChannelSecret::malformedText;

    // The token that will be in force is checked with LINE before anything is
    // stored, so a mistyped or rejected token never replaces a working one.
    // Keyring calls are awaited, never waited for: the window stays live while
    // the keyring answers (or the desktop asks the user to unlock it).
    QString candidate = token;
    if (candidate.isEmpty()) {
        const QFuture<std::optional<QString>> reading = rt->keychain().getAsync(KeychainStore::Key::ChannelAccessToken);
        const std::optional<QString> stored = co_await reading;
        if (!self || !rt)
            co_return std::nullopt;
        candidate = stored.value_or(QString());
    }
    const auto verifier = std::make_shared<LineClient>(
        [candidate] { return candidate.isEmpty() ? std::optional<QString>() : std::optional<QString>(candidate); },
        m_accountEnvironment.lineEndpoints);
    const auto info = co_await verifier->botInfo();
    if (!self || !rt)
        co_return std::nullopt;
    if (!info) {
        const LineAPIError *api = info.error().apiError();
        if (api && api->isNetworkError())
        {
            m_log.warning(lineCategory, QStringLiteral("驗證憑證失敗：") + info.error().errorDescription());
            co_return QStringLiteral("無法連上 LINE 驗證憑證，原本的憑證沒有變更：請確認這台電腦可以上網，再試一次。");
        }
        co_return description(m_log, info.error());
    }
    // Two accounts of one bot would both answer its customers. Claimed before
    // the next wait, so an addition or another account's change of the same
    // bot that hears LINE meanwhile is refused in turn.
    if (botTakenElsewhere(info->userId, rt->accountId()))
        co_return alreadyAddedText(*info);
    std::optional<BotClaim> claim;
    claim.emplace(*this, info->userId, rt->accountId());

    // The keychain outlives the runtime for the awaits below (a copy, as the
    // keyring thread's calls hold one too).
    const KeychainStore keychain = rt->keychain();
    const QString accountId = rt->accountId();
    // A secret only LINE can confirm: its requests are signed with the
    // channel's real one. A new secret beside a stored one waits for that word
    // and the stored one stays in force meanwhile; the first one is stored.
    bool replacing = false;
    if (!secret.isEmpty()) {
        const QFuture<std::optional<QString>> readingOld = keychain.getAsync(KeychainStore::Key::ChannelSecret);
        const std::optional<QString> old = co_await readingOld;
        if (!self || !rt)
            co_return std::nullopt;
        replacing = old && !old->isEmpty() && *old != secret;
    }
    const std::shared_ptr<PendingSecret> pending = m_routes->pendingSecret(accountId);
    if (replacing) {
        pending->set(secret);
        pending->setOnVerified([this, accountId] {
            QMetaObject::invokeMethod(this, [this, accountId] { confirmPendingSecret(accountId); },
                                      Qt::QueuedConnection);
        });
        m_log.info(lineCategory, u'[' + rt->account().name + QStringLiteral("] 新的 Channel secret 等待 LINE 確認，確認前仍使用原本的"));
    } else if (!secret.isEmpty()) {
        pending->set(std::nullopt);
        const QFuture<Expected<void, KeychainStore::KeychainError>> storing =
            keychain.setAsync(secret, KeychainStore::Key::ChannelSecret);
        const auto stored = co_await storing;
        if (!stored)
            co_return keychainFailure(m_log, stored.error());
    }
    if (!token.isEmpty()) {
        const QFuture<Expected<void, KeychainStore::KeychainError>> storing =
            keychain.setAsync(token, KeychainStore::Key::ChannelAccessToken);
        const auto stored = co_await storing;
        if (!stored)
            co_return keychainFailure(m_log, stored.error());
    }
    const QFuture<std::optional<QString>> readingSecret = keychain.getAsync(KeychainStore::Key::ChannelSecret);
    const std::optional<QString> storedSecret = co_await readingSecret;
    const QFuture<std::optional<QString>> readingToken = keychain.getAsync(KeychainStore::Key::ChannelAccessToken);
    const std::optional<QString> storedToken = co_await readingToken;
    if (!self || !rt)
        co_return std::nullopt;
    rt->applyCredentialFlags(storedSecret.value_or(QString()), storedToken.value_or(QString()));
    rt->setBotInfo(*info);
    // The runtime has the bot now, where the check finds it.
    claim.reset();
    m_log.info(lineCategory, u'[' + rt->account().name + QStringLiteral("] 憑證驗證成功：") + info->displayName);
    if (rt->account().name == firstAccountName || rt->account().name.isEmpty()) {
        QFuture<Result> renaming = renameAccount(*rt, info->displayName);
        co_await renaming;
        if (!self || !rt)
            co_return std::nullopt;
    }

    bool tested = false;
    if (m_isServiceRunning) {
        co_await ensureProcessor(rt.data());
        // Nor a webhook for an account whose deletion began meanwhile.
        if (!self || !rt || m_deleting.contains(rt->accountId()))
            co_return std::nullopt;
        if (const auto url = m_tunnelState.publicURL()) {
            co_await syncWebhook(rt.data(), *url);
            tested = true;
        }
    } else if (anyCredentials()) {
        co_await startService();
    }
    if (!self || !rt || !replacing)
        co_return std::nullopt;
    // The registration's test request, which LINE signed, was the word on the
    // new secret (the registration stored it, or dropped it), where there was
    // one: without a public address yet, the first request LINE signs decides.
    if (!tested)
        co_return std::nullopt;
    if (pending->verified(secret))
        co_await confirmPendingSecret(accountId);
    const QFuture<std::optional<QString>> readingNow = keychain.getAsync(KeychainStore::Key::ChannelSecret);
    const std::optional<QString> now = co_await readingNow;
    if (!self || !rt || now == secret || pending->value() == secret)
        co_return std::nullopt;
    const LineSyncState sync = rt->lineSync();
    if (sync.isSecretRejected())
        co_return ChannelSecret::rejectedText;
    if (sync.is(LineSyncState::Kind::Synced))
        co_return ChannelSecret::replacedByWrongText;
    co_return std::nullopt;
}

QCoro::Task<> AppModel::confirmPendingSecret(QString accountId)
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<PendingSecret> pending = m_routes->pendingSecret(accountId);
    const std::optional<QString> secret = pending->value();
    AccountRuntime *found = runtime(accountId);
    if (!secret || !found || !pending->verified(*secret))
        co_return;
    QPointer<AccountRuntime> rt(found);
    const KeychainStore keychain = rt->keychain();
    const QFuture<Expected<void, KeychainStore::KeychainError>> storing =
        keychain.setAsync(*secret, KeychainStore::Key::ChannelSecret);
    const auto stored = co_await storing;
    if (!self)
        co_return;
    if (!stored) {
        // The server goes on accepting it beside the old one; the next request
        // LINE signs with it tries again.
        m_log.error(lineCategory, QStringLiteral("無法儲存 LINE 確認過的 Channel secret：") + stored.error().description());
        co_return;
    }
    pending->clearIf(*secret);
    if (rt) {
        m_log.info(lineCategory, u'[' + rt->account().name + QStringLiteral("] LINE 已確認新的 Channel secret，已換上"));
        if (rt->lineSync().isSecretRejected())
            rt->setLineSync(LineSyncState::idle());
    }
}

QCoro::Task<> AppModel::clearCredentials()
{
    QPointer<AppModel> self(this);
    AccountRuntime *current = currentOrNull();
    if (!current)
        co_return;
    const QString id = current->accountId();
    // At once: the server stops accepting the account's requests (its
    // processor stays) and the account counts as without credentials while
    // the keyring deletes them.
    m_routes->remove(id);
    m_routes->pendingSecret(id)->set(std::nullopt);
    current->setBotInfo(std::nullopt);
    current->applyCredentialFlags(QString(), QString());
    // The keychain outlives the runtime for the awaits below.
    const KeychainStore keychain = current->keychain();
    QCoro::Task<> deleting = deleteCredentials(keychain);
    co_await deleting;
    // What the keyring holds now: credentials saved again meanwhile stay in force.
    const QFuture<std::optional<QString>> readingSecret = keychain.getAsync(KeychainStore::Key::ChannelSecret);
    const std::optional<QString> secret = co_await readingSecret;
    const QFuture<std::optional<QString>> readingToken = keychain.getAsync(KeychainStore::Key::ChannelAccessToken);
    const std::optional<QString> token = co_await readingToken;
    if (gone(self))
        co_return;
    if (AccountRuntime *rt = runtime(id))
        rt->applyCredentialFlags(secret.value_or(QString()), token.value_or(QString()));
}

QCoro::Task<std::optional<QString>> AppModel::addAccount(QString name, QString secret, QString token,
                                                         AccountRuntime *copyFrom, CopyOptions options)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> source(copyFrom);
    const QString trimmedName = Text::trimmedSpaces(name);
    const bool unnamed = trimmedName.isEmpty();
    // The bot this addition claims once LINE has named it, until its runtime is
    // in the model; given back on every way out.
    std::optional<BotClaim> claim;

    // In the list at once, so an addition begun meanwhile gets an identifier
    // and a colour of its own; the list's file, the new database with its
    // migrations, the settings file and the journal are disk work, done off
    // the GUI thread while the window goes on.
    const auto added = m_registry->addInMemory(unnamed ? addedAccountName : trimmedName);
    if (!added)
        co_return QStringLiteral("無法建立帳號：") + added.error().message;
    const LineAccount newAccount = *added;
    QCoro::Task<ListedAndOpened> opening = listAndOpen(newAccount);
    ListedAndOpened files = co_await opening;
    if (gone(self))
        co_return std::nullopt;
    Expected<AccountRuntime::Opened> &opened = files.opened;
    const Result &listed = files.listed;
    if (!listed || !opened) {
        // An entry without a runtime would come back at every launch as an
        // account that cannot open: take it out again with its new folder.
        const QString message = QStringLiteral("無法建立帳號：") + (listed ? opened.error() : listed.error()).message;
        (void)m_registry->removeInMemory(newAccount.id);
        QFuture<Result> unlisting = saveRegistry();
        std::optional<AccountRuntime::Opened> held;
        if (opened)
            held = std::move(*opened);
        const bool removeFolder = !m_snapshot;
        auto discard = [held = std::move(held), removeFolder, folder = AppPaths::accountDirectory(newAccount.id)]() mutable {
            held.reset();
            if (removeFolder)
                QDir(folder).removeRecursively();
        };
        QFuture<void> discarding = QtConcurrent::run(&writer(newAccount.id), std::move(discard));
        co_await unlisting;
        co_await discarding;
        co_return message;
    }
    std::unique_ptr<AccountRuntime> owned =
        AccountRuntime::assemble(newAccount, m_snapshot, std::move(*opened), m_accountEnvironment);
    QPointer<AccountRuntime> rt(owned.get());

    // Verification: the runtime is not in the model yet. The keyring's calls
    // are awaited, so the window stays live while the keyring answers.
    const KeychainStore keychain = owned->keychain();
    std::optional<QString> message;
    const QString s = Text::trimmedWhitespace(secret);
    const QString t = Text::trimmedWhitespace(token);
    if (s.isEmpty() || t.isEmpty()) {
        message = QStringLiteral("請填入 Channel Secret 與 Access Token");
    } else if (!ChannelSecret::hasValidForm(s)) {
        message = QStringLiteral("驗證失敗：") + ChannelSecret::malformedText;
    } else {
        const QFuture<Expected<void, KeychainStore::KeychainError>> storingSecret =
            keychain.setAsync(s, KeychainStore::Key::ChannelSecret);
        const auto secretStored = co_await storingSecret;
        if (!self)
            co_return std::nullopt;
        if (!secretStored) {
            message = QStringLiteral("驗證失敗：") + keychainFailure(m_log, secretStored.error());
        } else {
            const QFuture<Expected<void, KeychainStore::KeychainError>> storingToken =
                keychain.setAsync(t, KeychainStore::Key::ChannelAccessToken);
            const auto tokenStored = co_await storingToken;
            if (!self)
                co_return std::nullopt;
            if (!tokenStored)
                message = QStringLiteral("驗證失敗：") + keychainFailure(m_log, tokenStored.error());
            else
                owned->applyCredentialFlags(s, t);
        }
    }
    if (!message) {
        const std::shared_ptr<LineClient> line = owned->line();
        const auto info = co_await line->botInfo();
        if (!self)
            co_return std::nullopt;
        if (!info) {
            message = QStringLiteral("驗證失敗：") + description(m_log, info.error());
        } else {
            // Another addition of the same bot still on its way is not among
            // the runtimes yet (it may be storing its name or its copies).
            if (botTakenElsewhere(info->userId, newAccount.id)) {
                message = alreadyAddedText(*info);
            } else {
                // Claimed before the next wait, so an addition or a credentials
                // change of the same bot that hears LINE meanwhile is refused.
                owned->setBotInfo(*info);
                claim.emplace(*this, info->userId, newAccount.id);
            }
        }
    }
    if (message) {
        QCoro::Task<> deleting = deleteCredentials(keychain);
        co_await deleting;
        if (!self)
            co_return std::nullopt;
        const QString id = owned->accountId();
        const QString folder = owned->dataDirectory();
        const bool removeFolder = !m_snapshot;
        (void)m_registry->removeInMemory(id);
        QFuture<Result> unlisting = saveRegistry();
        // The readings the runtime began may still hold its database on
        // workers: the folder goes once the database is closed, or a file the
        // closing connection touches keeps the emptied folder there for good.
        std::shared_ptr<KnowledgeStore> store = owned->store();
        owned.reset();
        co_await closeStore(std::move(store));
        auto removal = [removeFolder, folder] { return !removeFolder || QDir(folder).removeRecursively(); };
        QFuture<bool> removing = QtConcurrent::run(std::move(removal));
        co_await removing;
        co_await unlisting;
        const bool removed = removing.result();
        if (!self)
            co_return std::nullopt;
        if (!removed)
            m_log.warning(appCategory, QStringLiteral("新增帳號沒有完成，但無法刪除它的資料夾：") + folder);
        co_return message;
    }

    if (unnamed && owned->botInfo()) {
        LineAccount account = owned->account();
        account.name = owned->botInfo()->displayName;
        owned->setAccount(account);
        if (Result refused = m_registry->updateInMemory(account); !refused) {
            m_log.error(appCategory, refused.error().message);
        } else {
            QFuture<Result> naming = saveRegistry();
            co_await naming;
            if (gone(self))
                co_return std::nullopt;
        }
    }

    if (source) {
        AppSettings settings = owned->settings();
        if (options.rules) {
            settings.rules = source->settings().rules;
            settings.handoffNotifyUserIds = source->settings().handoffNotifyUserIds;
        }
        if (options.shop)
            settings.shop = source->settings().shop;
        owned->setSettings(settings);
        AppSettings saved = owned->savedSettings();
        if (options.rules) {
            saved.rules = settings.rules;
            saved.handoffNotifyUserIds = settings.handoffNotifyUserIds;
        }
        if (options.shop)
            saved.shop = settings.shop;
        owned->setSavedSettings(saved);
        (void)writeSettingsField(*owned, [options, settings](AppSettings &s) {
            if (options.rules) {
                s.rules = settings.rules;
                s.handoffNotifyUserIds = settings.handoffNotifyUserIds;
            }
            if (options.shop)
                s.shop = settings.shop;
        });
        if (options.knowledge) {
            // Copied on the new account's writer: a document is cut into
            // passages and indexed as it is stored.
            auto copy = [store = owned->store(), faqs = source->faqs(), documents = source->documents()] {
                for (FAQItem item : faqs) {
                    item.id.reset();
                    (void)store->saveFAQ(item);
                }
                for (KnowledgeDocument document : documents) {
                    document.id.reset();
                    (void)store->saveDocument(document);
                }
            };
            QFuture<void> copying = QtConcurrent::run(&writer(owned->accountId()), std::move(copy));
            co_await copying;
            if (gone(self))
                co_return std::nullopt;
        }
        owned->reloadKnowledge();
    }

    const QString id = owned->accountId();
    addRuntime(std::move(owned));
    // Among the runtimes now, where the check finds it.
    claim.reset();
    selectAccount(id);
    m_log.info(appCategory, QStringLiteral("已新增帳號「") + rt->account().name + QStringLiteral("」（webhook 路徑 /")
                                + rt->account().webhookPath() + QStringLiteral("）"));

    if (m_isServiceRunning) {
        co_await ensureProcessor(rt.data());
        // Nor a webhook for an account whose deletion began meanwhile.
        if (!self || !rt || m_deleting.contains(rt->accountId()))
            co_return std::nullopt;
        if (const auto url = m_tunnelState.publicURL())
            co_await syncWebhook(rt.data(), *url);
    } else {
        co_await startService();
    }
    co_return std::nullopt;
}

QCoro::Task<> AppModel::deleteAccount(AccountRuntime *runtime)
{
    QPointer<AppModel> self(this);
    if (!runtime || !m_runtimes.contains(runtime) || m_deleting.contains(runtime->accountId()))
        co_return;
    const QString id = runtime->accountId();
    const QString name = runtime->account().name;
    // A second delete of the same account (a repeated click while the processor
    // finishes the event in hand) must neither remove the folder under the
    // running processor nor touch the runtime after the first has removed it.
    m_deleting.insert(id);

    m_routes->remove(id);
    runtime->endSyncs();
    runtime->cancelRecords();
    if (auto host = runtime->takeProcessorHost()) {
        co_await ProcessorHost::retire(std::move(host), m_options.timings.processorStopPatience);
        if (!self)
            co_return;
    }
    // The keyring's deletions are awaited: the window stays live while the
    // keyring answers. The account is found again after each wait, since
    // another flow (a reset) may have taken it meanwhile.
    const AccountRuntime *found = this->runtime(id);
    if (!found) {
        m_deleting.remove(id);
        co_return;
    }
    const KeychainStore keychain = found->keychain();
    QCoro::Task<> deleting = deleteCredentials(keychain);
    co_await deleting;
    if (gone(self))
        co_return;
    m_deleting.remove(id);
    if (!this->runtime(id))
        co_return;
    m_routes->pendingSecret(id)->set(std::nullopt);
    if (const auto subscription = m_runtimeSubscriptions.take(id))
        QObject::disconnect(subscription);
    for (qsizetype i = m_runtimes.size() - 1; i >= 0; --i) {
        if (m_runtimes[i]->accountId() == id)
            m_runtimes.takeAt(i)->deleteLater();
    }
    markChanged(Aspect::Accounts);
    if (!m_snapshot) {
        // The list's file and the folder's move to the trash are disk work,
        // done on the account's writer behind what is still queued there (a
        // settings write after the move would find no folder and fail).
        AccountRegistry *registry = m_registry.get();
        const QFuture<void> removing = QtConcurrent::run(&writer(id), [registry, id] {
            (void)registry->remove(id);
            QFile::moveToTrash(AppPaths::accountDirectory(id));
        });
        co_await removing;
        if (gone(self))
            co_return;
    }
    m_log.info(appCategory, QStringLiteral("已刪除帳號「") + name + QStringLiteral("」，資料已移到垃圾桶"));

    if (!m_runtimes.isEmpty()) {
        if (m_currentId == id) {
            m_currentId.clear();
            selectAccount(m_runtimes.first()->accountId());
        }
        m_routes->setDefaultId(m_runtimes.first()->accountId());
        co_return;
    }

    co_await stopService();
    if (!self)
        co_return;
    if (auto added = m_registry->addInMemory(firstAccountName)) {
        // Disk work, as an addition's: the list's file and the account's files
        // off the GUI thread.
        const LineAccount blankAccount = *added;
        QCoro::Task<ListedAndOpened> opening = listAndOpen(blankAccount);
        ListedAndOpened files = co_await opening;
        if (gone(self))
            co_return;
        if (Expected<AccountRuntime::Opened> &opened = files.opened) {
            auto created = AccountRuntime::assemble(blankAccount, m_snapshot, std::move(*opened), m_accountEnvironment);
            AccountRuntime *blank = created.get();
            addRuntime(std::move(created));
            blank->markCredentialsLoaded();
        }
    }
    m_currentId.clear();
    if (!m_runtimes.isEmpty())
        selectAccount(m_runtimes.first()->accountId());
    markChanged(Aspect::Accounts);
    setSelectedPage(Page::Overview);
    setShowSetupWizard(true);
}

QCoro::Task<> AppModel::refreshBotInfos()
{
    QPointer<AppModel> self(this);
    QList<QPointer<AccountRuntime>> accounts;
    for (AccountRuntime *rt : std::as_const(m_runtimes))
        accounts.append(rt);
    for (const QPointer<AccountRuntime> &rt : accounts) {
        if (!rt)
            continue;
        if (rt->hasCredentials() && !rt->botInfo()) {
            const std::shared_ptr<LineClient> line = rt->line();
            const auto info = co_await line->botInfo();
            if (!self)
                co_return;
            if (!rt)
                continue;
            rt->setBotInfo(info ? std::optional<LineBotInfo>(*info) : std::nullopt);
        }
        if (rt->botInfo() && rt->account().name == firstAccountName)
            renameAccount(*rt, rt->botInfo()->displayName);
    }
}

void AppModel::installSnapshotRuntimes(std::vector<std::unique_ptr<AccountRuntime>> runtimes)
{
    const QString first = runtimes.empty() ? QString() : runtimes.front()->accountId();
    for (auto &runtime : runtimes)
        addRuntime(std::move(runtime));
    m_currentId = first;
    markChanged(Aspect::Accounts);
}

} // namespace OstrelApp
