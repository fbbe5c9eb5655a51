#pragma once

// The lock-guarded owner of one settings file. Loads the file once (tolerantly),
// hands out copies of the current record to any thread, and writes the whole
// record back atomically on every save. Saves may come from any thread; an
// update changes the record as it is at its write, under the lock, so one made
// on a worker never undoes a save made meanwhile.
//
// A file that exists but could not be read whole (not JSON, or values the repair had
// to leave out) is never overwritten silently: before the first save its bytes are
// kept beside it under a timestamped name and a warning is logged. While that copy
// cannot be written, every save is refused, so the only copy is never lost.
//
// Nothing is logged while the lock is held: the log calls subscribers on the
// logging thread, and a subscriber may well read the settings.

#include "core/foundation/EventLog.h"
#include "core/foundation/TolerantJson.h"
#include "core/util/Expected.h"
#include "core/util/Files.h"
#include "core/util/Json.h"
#include "core/util/ThreadWatch.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <utility>

namespace Ostrel {

template<class T>
class SettingsFileStore
{
    Q_DISABLE_COPY_MOVE(SettingsFileStore)

public:
    // How a store reads its file's bytes: absent when they give nothing usable; the
    // place of every stored value that could not be kept goes to the list.
    using Decoder = std::optional<T> (*)(const QByteArray &, QStringList *);

    static std::optional<T> decodeOverDefaults(const QByteArray &bytes, QStringList *lost)
    {
        return TolerantJson::decode(bytes, T{}, lost);
    }

    explicit SettingsFileStore(QString path, Decoder decode = &decodeOverDefaults) : m_path(std::move(path))
    {
        if (ThreadWatch::onWatchedThread())
            ThreadWatch::unitRan("settings file read", fileName());
        auto bytes = Files::readAll(m_path);
        if (!bytes)
            return; // missing or unreadable: the defaults, and nothing is written
        m_loadedBytes = *bytes;
        m_fileWasRead = true;
        QStringList lost;
        if (auto decoded = decode(*bytes, &lost)) {
            m_cached = std::move(*decoded);
            if (lost.isEmpty())
                return;
            m_unkeptBytes = *bytes;
            EventLog::shared().warning(QStringLiteral("settings"),
                                       QStringLiteral("設定檔 %1 有 %2 個值無法讀取，已略過或改用預設值：%3")
                                           .arg(fileName())
                                           .arg(lost.size())
                                           .arg(lost.join(QStringLiteral("、"))));
        } else {
            m_unkeptBytes = *bytes;
        }
    }

    T current() const
    {
        QMutexLocker locker(&m_lock);
        return m_cached;
    }

    Result save(const T &record)
    {
        QString warning;
        Result saved = saveLocked(record, warning);
        if (!warning.isEmpty())
            EventLog::shared().warning(QStringLiteral("settings"), warning);
        return saved;
    }

    template<class Change>
    Result update(Change &&change)
    {
        QString warning;
        Result saved = [&] {
            QMutexLocker locker(&m_lock);
            T copy = m_cached;
            change(copy);
            return storeLocked(copy, warning);
        }();
        if (!warning.isEmpty())
            EventLog::shared().warning(QStringLiteral("settings"), warning);
        return saved;
    }

    // The record in memory only, changed at once: readers on any thread see it
    // from now on. writeCurrent() puts it into the file later, off the caller's
    // thread, so the file follows the memory in the order the writes were asked.
    template<class Change>
    void change(Change &&change)
    {
        QMutexLocker locker(&m_lock);
        change(m_cached);
    }

    // Writes the record as it is in memory now.
    Result writeCurrent()
    {
        QString warning;
        Result saved = [&] {
            QMutexLocker locker(&m_lock);
            const T copy = m_cached;
            return storeLocked(copy, warning);
        }();
        if (!warning.isEmpty())
            EventLog::shared().warning(QStringLiteral("settings"), warning);
        return saved;
    }

    QString path() const { return m_path; }

    // While set, a save changes only the copy in memory and writes nothing: the
    // file now belongs to data that took this folder's place (a restore), and
    // this process is ending.
    void refuseWrites(bool refused)
    {
        QMutexLocker locker(&m_lock);
        m_retired = refused;
    }

protected:
    // For stores with a legacy step of their own after loading.
    bool fileWasRead() const { return m_fileWasRead; }
    const QByteArray &loadedBytes() const { return m_loadedBytes; }
    void replaceLoaded(T record)
    {
        QMutexLocker locker(&m_lock);
        m_cached = std::move(record);
    }

private:
    QString fileName() const { return QFileInfo(m_path).fileName(); }

    // Sets `warning` to what is to be logged once the lock is released.
    Result saveLocked(const T &record, QString &warning)
    {
        QMutexLocker locker(&m_lock);
        return storeLocked(record, warning);
    }

    // Caller holds m_lock.
    Result storeLocked(const T &record, QString &warning)
    {
        if (ThreadWatch::onWatchedThread())
            ThreadWatch::unitRan("settings file write", fileName());
        m_cached = record;
        if (m_retired)
            return unexpected(Error{QStringLiteral("無法儲存設定：資料已被還原的備份取代，請等Vorsk重新啟動")});
        if (auto kept = keepUnreadFileAside(warning); !kept)
            return kept;
        if (auto written = Files::writeAtomically(m_path, Json::pretty(record.toJson())); !written)
            return unexpected(Error{QStringLiteral("無法儲存設定：%1").arg(written.error())});
        return {};
    }

    // Caller holds m_lock.
    Result keepUnreadFileAside(QString &warning)
    {
        if (m_unkeptBytes.isNull())
            return {};
        if (m_unkeptBytes.trimmed().isEmpty()) {
            m_unkeptBytes = QByteArray();
            return {};
        }
        const QString aside =
            m_path + u".unreadable-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (auto kept = Files::writeAtomically(aside, m_unkeptBytes); !kept) {
            if (!std::exchange(m_asideFailureLogged, true))
                warning = QStringLiteral("設定檔 %1 無法完整讀取，原內容也無法另存（%2）；為保留原內容，設定不會儲存")
                              .arg(fileName(), kept.error());
            return unexpected(
                Error{QStringLiteral("無法儲存設定：%1 的原內容無法另存（%2）").arg(fileName(), kept.error())});
        }
        m_unkeptBytes = QByteArray();
        warning = QStringLiteral("設定檔 %1 無法完整讀取，未能讀取的部分已改用預設值；原內容另存為 %2")
                      .arg(fileName(), QFileInfo(aside).fileName());
        return {};
    }

    QString m_path;
    mutable QMutex m_lock;
    T m_cached{};
    QByteArray m_loadedBytes;
    QByteArray m_unkeptBytes; // kept aside before the first save
    bool m_fileWasRead = false;
    bool m_asideFailureLogged = false;
    bool m_retired = false;
};

} // namespace Ostrel
