// The column of rows kept by id: a row that stays is the same widget wherever
// it moves, a row whose id has gone is deleted, new ids get new rows, and the
// column takes no room while it is empty.
#include "app/ui/KeyedRows.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

struct Column
{
    int made = 0;
    QWidget window;
    KeyedRows *rows = new KeyedRows(
        10,
        [this](const QString &id, QWidget *column) {
            ++made;
            auto *label = new QLabel(id, column);
            label->setObjectName(QStringLiteral("row-") + id);
            return label;
        },
        &window);

    QStringList order() const
    {
        QStringList out;
        for (QWidget *each : rows->rows())
            out.append(each->objectName().mid(4));
        return out;
    }
};

TEST(KeyedRowsTest, RowsThatStayAreTheSameWidgetsInTheNewOrder)
{
    Column c;
    c.window.show();
    c.rows->sync({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(c.made, 3);
    EXPECT_EQ(c.order(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QPointer<QWidget> a = c.rows->row(QStringLiteral("a"));
    QPointer<QWidget> b = c.rows->row(QStringLiteral("b"));
    QPointer<QWidget> gone = c.rows->row(QStringLiteral("c"));
    ASSERT_TRUE(a && b && gone);
    EXPECT_EQ(a->parentWidget(), c.rows);

    c.rows->sync({QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("a")});
    EXPECT_EQ(c.made, 4) << "only the new id gets a new row";
    EXPECT_EQ(c.order(), (QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("a")}));
    EXPECT_EQ(c.rows->row(QStringLiteral("a")), a.data());
    EXPECT_EQ(c.rows->rowAs<QLabel>(QStringLiteral("b")), b.data());
    EXPECT_EQ(c.rows->row(QStringLiteral("c")), nullptr);
    ASSERT_TRUE(gone) << "a row that went is deleted later, never under its own signal";
    EXPECT_FALSE(gone->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(c.rows->row(QStringLiteral("d"))->isVisible());
}

TEST(KeyedRowsTest, AnEmptyColumnIsHiddenAndShownAgainWithRows)
{
    Column c;
    c.window.show();
    c.rows->sync({QStringLiteral("a")});
    EXPECT_TRUE(c.rows->isVisible());
    c.rows->sync({});
    EXPECT_FALSE(c.rows->isVisible());
    EXPECT_TRUE(c.rows->rows().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(c.rows->findChildren<QLabel *>().isEmpty());
    c.rows->sync({QStringLiteral("a")});
    EXPECT_TRUE(c.rows->isVisible());
    EXPECT_EQ(c.made, 2) << "a row deleted once is made anew";
}

} // namespace
