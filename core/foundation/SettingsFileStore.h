#pragma once

// The lock-guarded owner of one settings file. Loads the file once (tolerantly),
// hands out copies of the current record to any thread, and writes the whole
// record back atomically on every save. Saves come from the main thread only.
//
// A file that exists but yields only the defaults (not JSON, wrong types) is never
// overwritten silently: before the first save its bytes are kept beside it under a
// timestamped name and a warning is logged.

#include "core/foundation/EventLog.h"
#include "core/foundation/TolerantJson.h"
#include "core/util/Expected.h"
#include "core/util/Files.h"
#include "core/util/Json.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QString>

namespace Ostrel {

template<class T>
class SettingsFileStore
{
    Q_DISABLE_COPY_MOVE(SettingsFileStore)

public:
    // How a store reads its file's bytes: absent when they give nothing usable.
    using Decoder = std::optional<T> (*)(const QByteArray &);

    static std::optional<T> decodeOverDefaults(const QByteArray &bytes) { return TolerantJson::decode(bytes, T{}); }

    explicit SettingsFileStore(QString path, Decoder decode = &decodeOverDefaults) : m_path(std::move(path))
    {
        auto bytes = Files::readAll(m_path);
        if (!bytes)
            return; // missing or unreadable: the defaults, and nothing is written
        m_loadedBytes = *bytes;
        m_fileWasRead = true;
        if (auto decoded = decode(*bytes))
            m_cached = std::move(*decoded);
        else
            m_unusableBytes = *bytes;
    }

    T current() const
    {
        QMutexLocker locker(&m_lock);
        return m_cached;
    }

    Result save(const T &record)
    {
        QMutexLocker locker(&m_lock);
        m_cached = record;
        keepUnusableFileAside();
        if (auto written = Files::writeAtomically(m_path, Json::pretty(record.toJson())); !written)
            return unexpected(Error{QStringLiteral("無法儲存設定：%1").arg(written.error())});
        return {};
    }

    template<class Change>
    Result update(Change &&change)
    {
        T copy = current();
        change(copy);
        return save(copy);
    }

    QString path() const { return m_path; }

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
    void keepUnusableFileAside()
    {
        if (m_unusableBytes.isNull())
            return;
        const QByteArray bytes = std::exchange(m_unusableBytes, QByteArray());
        if (bytes.trimmed().isEmpty())
            return;
        const QString aside =
            m_path + u".unreadable-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const bool kept = Files::writeAtomically(aside, bytes).hasValue();
        EventLog::shared().warning(QStringLiteral("settings"),
                                   kept ? QStringLiteral("設定檔 %1 無法讀取，已改用預設值；原內容另存為 %2")
                                              .arg(QFileInfo(m_path).fileName(), QFileInfo(aside).fileName())
                                        : QStringLiteral("設定檔 %1 無法讀取，已改用預設值；原內容無法另存")
                                              .arg(QFileInfo(m_path).fileName()));
    }

    QString m_path;
    mutable QMutex m_lock;
    T m_cached{};
    QByteArray m_loadedBytes;
    QByteArray m_unusableBytes;
    bool m_fileWasRead = false;
};

} // namespace Ostrel
