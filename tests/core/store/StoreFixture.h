#pragma once

// A KnowledgeStore on a real database file in a throw-away folder, with a clock
// the test moves by hand.

#include "core/store/KnowledgeStore.h"

#include "TempHome.h"

#include <QTimeZone>

#include <optional>

#include <gtest/gtest.h>

namespace TestSupport {

class StoreFixture : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        m_now = QDateTime(QDate(2024, 5, 6), QTime(12, 0), QTimeZone::utc());
        auto opened = Ostrel::KnowledgeStore::open(databasePath(), [this] { return m_now; });
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
        store = std::move(opened).value();
    }

    QString databasePath() const { return path(QStringLiteral("ostrel.sqlite")); }
    QDateTime now() const { return m_now; }
    void setNow(const QDateTime &instant) { m_now = instant; }
    void advanceSeconds(qint64 seconds) { m_now = m_now.addSecs(seconds); }

    // Saves a document (a new one, or the one `id` names) stamped with the test's clock.
    Ostrel::KnowledgeDocument saveDocument(Ostrel::KnowledgeStore &into, const QString &title, const QString &content,
                                           std::optional<qint64> id = std::nullopt)
    {
        Ostrel::KnowledgeDocument document;
        document.id = id;
        document.title = title;
        document.content = content;
        document.createdAt = now();
        auto saved = into.saveDocument(document);
        EXPECT_TRUE(saved) << (saved ? std::string() : saved.error().message.toStdString());
        return saved ? *saved : document;
    }

    Ostrel::KnowledgeDocument saveDocument(const QString &title, const QString &content,
                                           std::optional<qint64> id = std::nullopt)
    {
        return saveDocument(*store, title, content, id);
    }

    // Reads one integer with SQL of the test's own.
    qint64 scalar(const QString &sql)
    {
        auto value = store->dbQueue().read([&](Ostrel::SqlConnection &db) {
            Ostrel::SqlStatement statement = db.prepare(sql);
            return statement.step() ? statement.int64(0) : qint64(-1);
        });
        EXPECT_TRUE(value) << sql.toStdString();
        return value.valueOr(-1);
    }

    std::shared_ptr<Ostrel::KnowledgeStore> store;

private:
    QDateTime m_now;
};

} // namespace TestSupport
