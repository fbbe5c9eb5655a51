// The file operations of the pages: the conversations CSV, the backup archive
// of the support folder and its restore. The views choose the paths.

#include "app/model/AppModel.h"
#include "app/ui/SourceLabel.h"
#include "core/backup/SupportBackup.h"
#include "core/foundation/AppPaths.h"
#include "core/util/CsvFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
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

std::optional<QString> AppModel::exportConversations(const std::optional<QString> &userId, const QString &path)
{
    AccountRuntime *rt = currentOrNull();
    if (!rt)
        return QStringLiteral("沒有帳號");
    const QList<ConversationMessage> messages = rt->store()->exportMessages(userId);
    QStringList lines{QStringLiteral("時間,顧客,LINE userId,角色,內容,來源")};
    for (const ConversationMessage &m : messages) {
        const QString time = m.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        lines << QStringList{CsvFile::field(time), CsvFile::field(rt->customerName(m.userId)),
                             CsvFile::field(m.userId), CsvFile::field(roleLabel(m.role)), CsvFile::field(m.text),
                             CsvFile::field(sourceLabel(m.source))}
                     .join(u',');
    }
    if (auto failed = CsvFile::write(path, lines))
        return failed;
    m_log.info(exportCategory, QStringLiteral("已匯出 ") + QString::number(messages.size()) + QStringLiteral(" 則對話到 ")
                                   + QFileInfo(path).fileName());
    return std::nullopt;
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
    // The keyring, the copies and the compression block: all off the GUI thread.
    auto work = [support, path, includeCredentials, keychains]() -> std::optional<QString> {
        std::optional<SupportBackup::CredentialMap> credentials;
        if (includeCredentials) {
            credentials.emplace();
            for (const auto &[id, keychain] : keychains)
                credentials->insert(id, {keychain.get(KeychainStore::Key::ChannelSecret).value_or(QString()),
                                         keychain.get(KeychainStore::Key::ChannelAccessToken).value_or(QString())});
        }
        return SupportBackup::writeArchive(support, path, credentials);
    };
    QFuture<std::optional<QString>> running = QtConcurrent::run(std::move(work));
    const std::optional<QString> failed = co_await running;
    if (!self)
        co_return failed;
    if (failed)
        co_return failed;
    m_log.info(backupCategory, QStringLiteral("已匯出備份到 ") + QFileInfo(path).fileName()
                                   + (includeCredentials ? QStringLiteral("（含憑證）") : QString()));
    co_return std::nullopt;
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
    if (!self) {
        SupportBackup::discard(staged.value());
        co_return std::nullopt;
    }

    const bool wasRunning = m_isServiceRunning;
    co_await stopService();
    if (!self) {
        SupportBackup::discard(staged.value());
        co_return std::nullopt;
    }
    const QString aside = QFileInfo(support).absolutePath() + QStringLiteral("/Vorsk-還原前-")
                          + QString::number(QDateTime::currentSecsSinceEpoch());
    const std::optional<QString> swapped = SupportBackup::swapIn(staged.value(), support, aside);
    SupportBackup::discard(staged.value());
    if (swapped) {
        // The data is as it was: the service goes on as before.
        if (wasRunning)
            startService();
        co_return swapped;
    }

    if (const std::optional<SupportBackup::CredentialMap> credentials = staged.value().credentials) {
        // The map itself, not the optional: g++ 12 at -O3 takes the optional's
        // copy inside the task for one that may be unset.
        auto store = [map = *credentials] {
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const KeychainStore keychain(AppPaths::bundleIdentifier, keychainPrefix(it.key()));
                if (!it->channelSecret.isEmpty())
                    (void)keychain.set(it->channelSecret, KeychainStore::Key::ChannelSecret);
                if (!it->channelAccessToken.isEmpty())
                    (void)keychain.set(it->channelAccessToken, KeychainStore::Key::ChannelAccessToken);
            }
        };
        QFuture<void> storing = QtConcurrent::run(std::move(store));
        co_await storing;
        if (!self)
            co_return std::nullopt;
    }
    m_log.info(backupCategory, QStringLiteral("已還原備份，原資料保留在 ") + QFileInfo(aside).fileName());

    if (m_options.relaunch) {
        m_options.relaunch();
    } else {
        // The program's path travels as an argument of the shell, never inside
        // the command text, so no character of it can change the command.
        QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 1; exec \"$0\""),
                                                            QCoreApplication::applicationFilePath()});
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    co_return std::nullopt;
}

} // namespace OstrelApp
