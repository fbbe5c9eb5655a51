// The file operations of the pages: the conversations CSV, the backup archive
// of the support folder and its restore. The views choose the paths.

#include "app/model/AppModel.h"
#include "app/ui/SourceLabel.h"
#include "core/backup/SupportBackup.h"
#include "core/errors/ErrorText.h"
#include "core/foundation/AppPaths.h"
#include "core/util/CsvFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString exportCategory = QStringLiteral("export");
const QString backupCategory = QStringLiteral("backup");

QString roleLabel(const QString &role)
{
    if (role == u"user")
        return QStringLiteral("顧客");
    if (role == u"staff")
        return QStringLiteral("店家");
    return QStringLiteral("AI");
}

QString keychainPrefix(const QString &accountId)
{
    return accountId == u"default" ? QString() : accountId;
}

} // namespace

QString AppModel::suggestedExportName(const std::optional<QString> &userId) const
{
    const AccountRuntime &rt = current();
    return rt.account().name + QStringLiteral("-對話-") + (userId ? rt.customerName(*userId) : QStringLiteral("全部"))
           + u'-' + KnowledgeStore::dayKey(QDateTime::currentDateTime()) + QStringLiteral(".csv");
}

QString AppModel::suggestedBackupName() const
{
    return QStringLiteral("Vorsk-備份-") + KnowledgeStore::dayKey(QDateTime::currentDateTime()) + QStringLiteral(".zip");
}

QCoro::Task<std::optional<QString>> AppModel::exportConversations(std::optional<QString> userId, QString path,
                                                                  QString accountId)
{
    QPointer<AppModel> self(this);
    AccountRuntime *rt = accountId.isEmpty() ? currentOrNull() : runtime(accountId);
    if (!rt)
        co_return QStringLiteral("沒有帳號");
    // Every message of the account and the file: off the GUI thread, with the
    // names as they are now. A failed read writes no file: a header alone would
    // pass for a conversation without messages.
    struct Written
    {
        qsizetype count = 0;
        std::optional<QString> failure;
        bool readFailed = false;
    };
    auto work = [store = rt->store(), names = rt->displayNames(), userId, path]() -> Written {
        const DatabaseExpected<QList<ConversationMessage>> read = store->exportMessages(userId);
        if (!read)
            return {0, QStringLiteral("無法讀取對話紀錄：") + read.error().message, true};
        const QList<ConversationMessage> &messages = *read;
        QStringList lines{QStringLiteral("時間,顧客,LINE userId,角色,內容,來源")};
        for (const ConversationMessage &m : messages) {
            const QString time = m.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            const QString name = names.value(m.userId);
            lines << QStringList{CsvFile::field(time),
                                 CsvFile::field(name.isEmpty() ? AccountRuntime::fallbackCustomerName(m.userId) : name),
                                 CsvFile::field(m.userId), CsvFile::field(roleLabel(m.role)), CsvFile::field(m.text),
                                 CsvFile::field(sourceLabel(m.source))}
                         .join(u',');
        }
        return {messages.size(), CsvFile::write(path, lines), false};
    };
    QFuture<Written> writing = QtConcurrent::run(std::move(work));
    const Written written = co_await writing;
    if (written.failure) {
        if (written.readFailed && !gone(self))
            m_log.warning(exportCategory, *written.failure);
        co_return written.failure;
    }
    if (!gone(self))
        m_log.info(exportCategory, QStringLiteral("已匯出 ") + QString::number(written.count)
                                       + QStringLiteral(" 則對話到 ") + QFileInfo(path).fileName());
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppModel::exportBackup(QString path, bool includeCredentials)
{
    QPointer<AppModel> self(this);
    QList<std::pair<QString, KeychainStore>> keychains;
    if (includeCredentials) {
        for (const AccountRuntime *rt : std::as_const(m_runtimes))
            keychains.append({rt->accountId(), rt->keychain()});
    }
    const QString support = AppPaths::supportDirectory();
    struct Outcome
    {
        std::optional<QString> failure;
        QString detail; // the keyring's own text, for the log only
        SupportBackup::WriteReport report;
    };
    // The keyring, the copies and the compression block: all off the GUI thread.
    auto work = [support, path, includeCredentials, keychains]() -> Outcome {
        Outcome outcome;
        std::optional<SupportBackup::CredentialMap> credentials;
        if (includeCredentials) {
            credentials.emplace();
            for (const auto &[id, keychain] : keychains) {
                // A secret that could not be read is not an empty one: the backup
                // would say it holds the credentials while it holds nothing.
                const auto secret = keychain.lookup(KeychainStore::Key::ChannelSecret);
                const auto token = keychain.lookup(KeychainStore::Key::ChannelAccessToken);
                if (!secret || !token) {
                    const KeychainStore::KeychainError &error = !secret ? secret.error() : token.error();
                    outcome.failure = QStringLiteral("無法讀取鑰匙圈裡的憑證，備份沒有完成：")
                                      + ErrorText::keychain(error.serviceUnavailable);
                    outcome.detail = error.description();
                    return outcome;
                }
                credentials->insert(id, {secret->value_or(QString()), token->value_or(QString())});
            }
        }
        outcome.failure = SupportBackup::writeArchive(support, path, credentials, &outcome.report);
        return outcome;
    };
    QFuture<Outcome> running = QtConcurrent::run(std::move(work));
    const Outcome outcome = co_await running;
    if (!self)
        co_return outcome.failure;
    if (outcome.failure) {
        m_log.warning(backupCategory, QStringLiteral("備份失敗：") + *outcome.failure
                                          + (outcome.detail.isEmpty() ? QString() : u'（' + outcome.detail + u'）'));
        co_return outcome.failure;
    }
    m_log.info(backupCategory, QStringLiteral("已匯出備份到 ") + QFileInfo(path).fileName()
                                   + (includeCredentials ? QStringLiteral("（含憑證）") : QString()));
    if (const QStringList &left = outcome.report.leftOut; !left.isEmpty()) {
        // A restore refuses an archive past its limits, so these stayed out.
        constexpr qsizetype named = 5;
        QString text = QStringLiteral("備份超過還原的上限（") + QString::number(SupportBackup::Limits().maxEntries)
                       + QStringLiteral(" 個檔案或 16 GB），有 ") + QString::number(left.size())
                       + QStringLiteral(" 個檔案沒有放進備份：") + left.mid(0, named).join(QStringLiteral("、"));
        if (left.size() > named)
            text += QStringLiteral(" 等");
        m_log.warning(backupCategory, text);
    }
    co_return std::nullopt;
}

namespace {

using SupportBackup::CredentialMap;
using SupportBackup::Credentials;

// The credentials of the accounts a restore writes, as the keyring held them
// before: kept under a prefix of their own until the restore has succeeded, so a
// set-aside folder put back can have its credentials back too.
struct KeptCredentials
{
    QString asidePrefix; // "restore-<seconds>"
    CredentialMap previous; // what the keyring held, by account; empty: no item
};

QString asideKeychainPrefix(const QString &aside, const QString &accountId)
{
    return aside + u'.' + accountId;
}

using Key = KeychainStore::Key;

// Keeps the present credentials of the map's accounts aside in the keyring, then
// writes the archive's. On any keyring failure what was written is put back and
// the failure returned: the restore then does not go on.
Expected<KeptCredentials, QString> writeRestoredCredentials(const CredentialMap &restored, const QString &asidePrefix)
{
    KeptCredentials kept;
    kept.asidePrefix = asidePrefix;
    for (auto it = restored.cbegin(); it != restored.cend(); ++it) {
        const KeychainStore present(AppPaths::bundleIdentifier, keychainPrefix(it.key()));
        const auto secret = present.lookup(Key::ChannelSecret);
        const auto token = present.lookup(Key::ChannelAccessToken);
        if (!secret || !token)
            return unexpected(QStringLiteral("無法讀取鑰匙圈裡目前的憑證，沒有還原：")
                              + ErrorText::keychain((!secret ? secret.error() : token.error()).serviceUnavailable));
        kept.previous.insert(it.key(), {secret->value_or(QString()), token->value_or(QString())});
        const KeychainStore aside(AppPaths::bundleIdentifier, asideKeychainPrefix(asidePrefix, it.key()));
        if (*secret && !aside.set(**secret, Key::ChannelSecret))
            return unexpected(QStringLiteral("無法在鑰匙圈另存目前的憑證，沒有還原"));
        if (*token && !aside.set(**token, Key::ChannelAccessToken))
            return unexpected(QStringLiteral("無法在鑰匙圈另存目前的憑證，沒有還原"));
    }
    for (auto it = restored.cbegin(); it != restored.cend(); ++it) {
        const KeychainStore keychain(AppPaths::bundleIdentifier, keychainPrefix(it.key()));
        const bool written = (it->channelSecret.isEmpty() || keychain.set(it->channelSecret, Key::ChannelSecret))
                             && (it->channelAccessToken.isEmpty()
                                 || keychain.set(it->channelAccessToken, Key::ChannelAccessToken));
        if (!written) {
            for (auto back = kept.previous.cbegin(); back != kept.previous.cend(); ++back) {
                const KeychainStore k(AppPaths::bundleIdentifier, keychainPrefix(back.key()));
                if (!back->channelSecret.isEmpty())
                    (void)k.set(back->channelSecret, Key::ChannelSecret);
                if (!back->channelAccessToken.isEmpty())
                    (void)k.set(back->channelAccessToken, Key::ChannelAccessToken);
            }
            return unexpected(QStringLiteral("無法把備份的憑證寫入鑰匙圈，沒有還原"));
        }
    }
    return kept;
}

// After a swap that did not happen: the keyring as it was, and nothing kept aside.
void putBackCredentials(const KeptCredentials &kept, const CredentialMap &restored)
{
    for (auto it = restored.cbegin(); it != restored.cend(); ++it) {
        const KeychainStore keychain(AppPaths::bundleIdentifier, keychainPrefix(it.key()));
        const Credentials before = kept.previous.value(it.key());
        if (before.channelSecret.isEmpty())
            keychain.deleteKey(Key::ChannelSecret);
        else
            (void)keychain.set(before.channelSecret, Key::ChannelSecret);
        if (before.channelAccessToken.isEmpty())
            keychain.deleteKey(Key::ChannelAccessToken);
        else
            (void)keychain.set(before.channelAccessToken, Key::ChannelAccessToken);
        const KeychainStore aside(AppPaths::bundleIdentifier, asideKeychainPrefix(kept.asidePrefix, it.key()));
        aside.deleteKey(Key::ChannelSecret);
        aside.deleteKey(Key::ChannelAccessToken);
    }
}

// The shell waits for this process to end (at most 15 s) before it starts the
// program again: the new instance would otherwise find this one still holding
// the single-instance name and the data lock, and end at once. Paths and the
// process id travel as arguments, never inside the command text.
void startAgainOnceEnded(const QString &program)
{
    QProcess::startDetached(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("i=0; while kill -0 \"$1\" 2>/dev/null && [ $i -lt 150 ]; do sleep 0.1; "
                                            "i=$((i+1)); done; exec \"$0\""),
                             program, QString::number(QCoreApplication::applicationPid())});
}

} // namespace

QString AppModel::relaunchProgram(const QProcessEnvironment &environment)
{
    // An AppImage names itself in APPIMAGE; the process runs from its mount.
    const QString image = environment.value(QStringLiteral("APPIMAGE"));
    if (!image.isEmpty() && QFileInfo(image).isFile() && QFileInfo(image).isAbsolute())
        return image;
    return QCoreApplication::applicationFilePath();
}

void AppModel::refuseDataWrites(bool refused)
{
    if (m_globalStore)
        m_globalStore->refuseWrites(refused);
    if (m_registry)
        m_registry->refuseWrites(refused);
    for (AccountRuntime *rt : std::as_const(m_runtimes))
        rt->settingsStore().refuseWrites(refused);
}

QCoro::Task<std::optional<QString>> AppModel::restoreBackup(QString path)
{
    QPointer<AppModel> self(this);
    const QString support = AppPaths::supportDirectory();
    auto unpack = [path, support] { return SupportBackup::stage(path, support); };
    QFuture<Expected<SupportBackup::Staged, QString>> unpacking = QtConcurrent::run(std::move(unpack));
    const Expected<SupportBackup::Staged, QString> staged = co_await unpacking;
    if (!staged)
        co_return staged.error();
    // Whatever happens from here, the unpacked copy (with the credentials) goes.
    struct Discard
    {
        SupportBackup::Staged staged;
        ~Discard() { SupportBackup::discard(staged); }
    } discardStaged{staged.value()};
    if (!self)
        co_return std::nullopt;

    const bool wasRunning = m_isServiceRunning;
    co_await stopService();
    if (!self)
        co_return std::nullopt;
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    const QString aside = QFileInfo(support).absolutePath() + QStringLiteral("/Vorsk-還原前-") + QString::number(seconds);

    // The credentials go into the keyring before the swap: once the data is
    // swapped, this process ends at once, with nothing more to wait for.
    const CredentialMap restored = staged.value().credentials.value_or(CredentialMap());
    std::optional<KeptCredentials> kept;
    if (!restored.isEmpty()) {
        const QString prefix = QStringLiteral("restore-") + QString::number(seconds);
        auto store = [restored, prefix] {
            return writeRestoredCredentials(restored, prefix);
        };
        QFuture<Expected<KeptCredentials, QString>> storing = QtConcurrent::run(std::move(store));
        const Expected<KeptCredentials, QString> written = co_await storing;
        if (!self)
            co_return std::nullopt;
        if (!written) {
            m_log.warning(backupCategory, written.error());
            if (wasRunning)
                startService();
            co_return written.error();
        }
        kept = written.value();
    }

    // From here on nothing of this process is written into the support folder
    // by its path: whatever the swap puts there is the restored data's. Unsaved
    // edits belong to the data set aside; the quit must not ask about them.
    refuseDataWrites(true);
    const std::optional<SupportBackup::SwapFailure> swapped = SupportBackup::swapIn(staged.value(), support, aside, m_options.restoreBetweenRenames);
    if (swapped) {
        // The user reads the sentence; the system's own text goes to the log.
        if (swapped->supportMissing) {
            // No data folder at all: the service stays stopped and the user is
            // told where the data is.
            m_log.error(backupCategory, swapped->logText());
            co_return swapped->message;
        }
        m_log.warning(backupCategory, swapped->logText());
        refuseDataWrites(false);
        if (kept) {
            auto putBack = [kept = *kept, restored] { putBackCredentials(kept, restored); };
            QFuture<void> puttingBack = QtConcurrent::run(std::move(putBack));
            co_await puttingBack;
            if (!self)
                co_return swapped->message;
        }
        // The data is as it was: the service goes on as before.
        if (wasRunning)
            startService();
        co_return swapped->message;
    }

    revertSettings();
    QString done = QStringLiteral("已還原備份，原資料保留在 ") + QFileInfo(aside).fileName();
    if (kept)
        done += QStringLiteral("；原本的憑證另存在鑰匙圈（") + kept->asidePrefix + QStringLiteral("）");
    m_log.info(backupCategory, done);
    if (!staged.value().droppedCredentials.isEmpty())
        m_log.warning(backupCategory, QStringLiteral("備份裡有不屬於任何帳號的憑證，沒有還原：")
                                          + staged.value().droppedCredentials.join(QStringLiteral("、")));
    if (!staged.value().keptSettings.isEmpty())
        m_log.warning(backupCategory, QStringLiteral("備份裡的 Tunnel 程式路徑或更新網址和目前的不同，沿用目前的設定（")
                                          + staged.value().keptSettings.join(QStringLiteral("、")) + QStringLiteral("）"));

    if (m_options.relaunch) {
        m_options.relaunch();
    } else {
        startAgainOnceEnded(relaunchProgram(QProcessEnvironment::systemEnvironment()));
        // The quit every other way out takes, bounded, without waiting for anything of ours.
        Q_EMIT quitRequested();
    }
    co_return std::nullopt;
}

} // namespace OstrelApp
