#pragma once

// A column of row widgets kept by id. Each sync drops the rows whose id has
// gone, makes the rows of new ids and lays every row out in the order given;
// a row that stays is the same widget, so its state (focus, a press under
// way, what it was drawn with) survives the change. The column is hidden
// while it holds no rows, so an empty list takes no room in its parent.

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace OstrelApp {

class KeyedRows : public QWidget
{
    Q_OBJECT

public:
    // Makes the row of an id, parented to the column it is given.
    using RowMaker = std::function<QWidget *(const QString &id, QWidget *column)>;

    KeyedRows(int spacing, RowMaker maker, QWidget *parent = nullptr);

    // The rows become exactly those of ids, in that order.
    void sync(const QStringList &ids);

    QWidget *row(const QString &id) const { return m_rows.value(id); }
    template<class Row> Row *rowAs(const QString &id) const { return qobject_cast<Row *>(row(id)); }
    // The rows in list order.
    QList<QWidget *> rows() const;

private:
    RowMaker m_maker;
    QVBoxLayout *m_layout;
    QHash<QString, QWidget *> m_rows;
};

} // namespace OstrelApp
