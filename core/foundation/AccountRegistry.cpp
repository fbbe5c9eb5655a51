#include "core/foundation/AccountRegistry.h"

#include "core/foundation/EventLog.h"
#include "core/util/Files.h"
#include "core/util/Instant.h"
#include "core/util/Json.h"
#include "core/util/ThreadWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <set>

namespace Ostrel {

namespace {

std::optional<QList<LineAccount>> decodeList(const QByteArray &bytes)
{
    const auto array = Json::parseArray(bytes);
    if (!array)
        return std::nullopt;
    QList<LineAccount> list;
    QSet<QString> ids;
    for (const auto &element : *array) {
        auto account = LineAccount::fromJson(element);
        if (!account)
            return std::nullopt;
        // Two entries with one identifier would share one folder, database and
        // keychain items; the first is the one every lookup finds, so it is the
        // one kept. The file is rewritten without the rest at the next change.
        if (ids.contains(account->id)) {
            EventLog::shared().warning(QStringLiteral("app"),
                                       QStringLiteral("帳號清單中的帳號 %1 重複出現，只保留第一筆（略過「%2」）")
                                           .arg(account->id, account->name));
            continue;
        }
        ids.insert(account->id);
        list.append(std::move(*account));
    }
    return list;
}

int firstFreeColor(const QList<LineAccount> &list)
{
    std::set<int> used;
    for (const auto &account : list)
        used.insert(account.colorIndex);
    for (int i = 0; i < AccountRegistry::colorCount; ++i) {
        if (!used.count(i))
            return i;
    }
    return int(list.size());
}

QString newAccountId(const QList<LineAccount> &list)
{
    for (;;) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().remove(u'-').left(8);
        const bool taken = std::any_of(list.begin(), list.end(), [&](const auto &a) { return a.id == id; });
        if (!taken)
            return id;
    }
}

// The shop's name in an account's settings file, read leniently: the file may be
// damaged too, and only this one value is wanted.
QString shopName(const QString &settingsFile)
{
    const auto bytes = Files::readAll(settingsFile);
    if (!bytes)
        return {};
    const Json::Lenient settings(*bytes);
    return settings.child(u"shop").value(u"name").toString().trimmed();
}

Error saveError(const QString &reason)
{
    return Error{QStringLiteral("無法儲存帳號清單：%1").arg(reason)};
}

} // namespace

AccountRegistry::AccountRegistry(QString path) : m_path(std::move(path))
{
    QFile file(m_path);
    if (!file.exists()) {
        // An older installation's database still in the support folder means the
        // move into the account "default" has not happened or not finished: that
        // is the migration's to do, from an empty list, not a lost list's.
        const QString support = QFileInfo(m_path).path();
        for (const auto *suffix : {u"", u"-wal", u"-shm", u"-journal"}) {
            if (QFileInfo::exists(support + u"/ostrel.sqlite" + QStringView(suffix)))
                return;
        }
        rebuildFromFolders();
        if (m_list.isEmpty())
            return;
        auto &log = EventLog::shared();
        log.warning(QStringLiteral("app"),
                    QStringLiteral("找不到帳號清單，已依帳號資料夾重建 %1 個帳號").arg(m_list.size()));
        if (auto saved = persist(); !saved)
            log.error(QStringLiteral("app"), saved.error().message);
        return;
    }
    if (file.open(QIODevice::ReadOnly)) {
        if (auto list = decodeList(file.readAll())) {
            m_list = std::move(*list);
            return;
        }
    }
    recoverFromDamagedFile();
}

void AccountRegistry::recoverFromDamagedFile()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString aside = m_path + u".damaged-" + stamp;
    const bool kept = QFile::rename(m_path, aside);
    m_writesRefused = !kept;
    rebuildFromFolders();

    auto &log = EventLog::shared();
    log.error(QStringLiteral("app"),
              kept ? QStringLiteral("帳號清單無法讀取，已另存為 %1，並依帳號資料夾重建 %2 個帳號")
                         .arg(QFileInfo(aside).fileName())
                         .arg(m_list.size())
                   : QStringLiteral("帳號清單無法讀取，也無法另存；已依帳號資料夾重建 %1 個帳號，為保留原內容，帳號變更暫不寫入")
                         .arg(m_list.size()));
    if (!m_list.isEmpty() && kept) {
        if (auto saved = persist(); !saved)
            log.error(QStringLiteral("app"), saved.error().message);
    }
}

// Each folder named like an account becomes one. The shop's name in the
// account's settings is the name the user knows it by; without one, the account
// gets a recognisable placeholder the user can rename.
void AccountRegistry::rebuildFromFolders()
{
    const QString accountsDir = QFileInfo(m_path).path() + u"/accounts";
    QStringList ids = QDir(accountsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ids.erase(std::remove_if(ids.begin(), ids.end(), [](const QString &id) { return !LineAccount::isValidId(id); }),
              ids.end());
    // The account that took over the older installation keeps its place at the front.
    std::stable_partition(ids.begin(), ids.end(), [](const QString &id) { return id == LineAccount::legacyId; });
    for (const QString &id : ids) {
        const QString folder = accountsDir + u'/' + id;
        LineAccount account;
        account.id = id;
        account.name = shopName(folder + u"/settings.json");
        if (account.name.isEmpty())
            account.name = id == LineAccount::legacyId ? legacyAccountName : QStringLiteral("帳號 %1").arg(id);
        account.colorIndex = firstFreeColor(m_list);
        const QFileInfo info(folder);
        const QDateTime born = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
        account.createdAt = born.isValid() ? born.toUTC() : Instant::now();
        m_list.append(account);
    }
}

void AccountRegistry::refuseWrites(bool refused)
{
    QMutexLocker locker(&m_lock);
    m_retired = refused;
}

Result AccountRegistry::refusal() const
{
    if (m_retired)
        return unexpected(saveError(QStringLiteral("資料已被還原的備份取代，程式結束前不再寫入帳號清單")));
    if (!m_writesRefused)
        return {};
    return unexpected(saveError(QStringLiteral("原有的帳號清單無法讀取也無法另存，為保留其內容，暫不寫入")));
}

QList<LineAccount> AccountRegistry::accounts() const
{
    QMutexLocker locker(&m_lock);
    return m_list;
}

std::optional<LineAccount> AccountRegistry::account(const QString &id) const
{
    QMutexLocker locker(&m_lock);
    for (const auto &account : m_list) {
        if (account.id == id)
            return account;
    }
    return std::nullopt;
}

Expected<LineAccount> AccountRegistry::add(const QString &name)
{
    auto added = addInMemory(name);
    if (!added)
        return added;
    if (auto saved = save(); !saved)
        return unexpected(saved.error());
    return added;
}

Result AccountRegistry::update(const LineAccount &account)
{
    if (!this->account(account.id))
        return {};
    if (auto updated = updateInMemory(account); !updated)
        return updated;
    return save();
}

Result AccountRegistry::remove(const QString &id)
{
    if (auto removed = removeInMemory(id); !removed)
        return removed;
    return save();
}

Expected<LineAccount> AccountRegistry::addInMemory(const QString &name)
{
    QMutexLocker locker(&m_lock);
    if (auto refused = refusal(); !refused)
        return unexpected(refused.error());
    LineAccount account;
    account.colorIndex = firstFreeColor(m_list);
    account.id = newAccountId(m_list);
    account.name = name;
    account.createdAt = Instant::now();
    m_list.append(account);
    return account;
}

Result AccountRegistry::updateInMemory(const LineAccount &account)
{
    QMutexLocker locker(&m_lock);
    auto it = std::find_if(m_list.begin(), m_list.end(), [&](const auto &a) { return a.id == account.id; });
    if (it == m_list.end())
        return {};
    if (auto refused = refusal(); !refused)
        return refused;
    *it = account;
    return {};
}

Result AccountRegistry::removeInMemory(const QString &id)
{
    QMutexLocker locker(&m_lock);
    if (auto refused = refusal(); !refused)
        return refused;
    m_list.removeIf([&](const LineAccount &a) { return a.id == id; });
    return {};
}

Result AccountRegistry::save()
{
    // The list is taken once this save's turn has come, so a save that waited
    // for another writes what was changed meanwhile too, never an older list.
    QMutexLocker writing(&m_writeLock);
    QList<LineAccount> list;
    {
        QMutexLocker locker(&m_lock);
        if (auto refused = refusal(); !refused)
            return refused;
        list = m_list;
    }
    return write(list);
}

Expected<bool> AccountRegistry::migrateLegacyIfNeeded(const QString &supportDirectory)
{
    QMutexLocker locker(&m_lock);
    if (!m_list.isEmpty())
        return false;
    if (auto refused = refusal(); !refused)
        return unexpected(refused.error());

    LineAccount account{LineAccount::legacyId, legacyAccountName, 0, Instant::now()};
    const QString accountDir = supportDirectory + u"/accounts/" + account.id;
    Files::ensureDirectory(accountDir);

    bool movedAny = false;
    const QString oldDatabase = supportDirectory + u"/ostrel.sqlite";
    const QString newDatabase = accountDir + u"/ostrel.sqlite";
    if (QFileInfo::exists(oldDatabase) && !QFileInfo::exists(newDatabase)) {
        for (const auto *suffix : {u"", u"-wal", u"-shm", u"-journal"}) {
            const QString from = oldDatabase + QStringView(suffix);
            if (!QFileInfo::exists(from))
                continue;
            Files::ensureDirectory(accountDir);
            const QString to = newDatabase + QStringView(suffix);
            if (!QFile::rename(from, to))
                return unexpected(Error{QStringLiteral("無法搬移舊版資料庫 %1").arg(QFileInfo(from).fileName())});
        }
        movedAny = true;
    }

    const QString oldSettings = supportDirectory + u"/settings.json";
    const QString newSettings = accountDir + u"/settings.json";
    if (QFileInfo::exists(oldSettings) && !QFileInfo::exists(newSettings)) {
        if (!QFile::copy(oldSettings, newSettings))
            return unexpected(Error{QStringLiteral("無法複製舊版設定檔")});
        QFile::setPermissions(newSettings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        movedAny = true;
    }

    m_list = {account};
    if (auto saved = persist(); !saved)
        return unexpected(saved.error());
    return movedAny;
}

Result AccountRegistry::persist()
{
    return write(m_list);
}

Result AccountRegistry::write(const QList<LineAccount> &list)
{
    if (ThreadWatch::onWatchedThread())
        ThreadWatch::unitRan("accounts file write", QFileInfo(m_path).fileName());
    QJsonArray array;
    for (const auto &account : list)
        array.append(account.toJson());
    if (auto written = Files::writeAtomically(m_path, Json::prettyEscapingSlashes(array)); !written)
        return unexpected(saveError(written.error()));
    return {};
}

} // namespace Ostrel
