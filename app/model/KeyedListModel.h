#pragma once

// The base of the application's list models: rows of one record type, each
// with a key of its own (a customer's account and user ID, a message's row).
// A model is handed the whole new list whenever its source changes and turns
// the difference into row-level changes: rows that went are removed, new rows
// inserted (runs of them at once), rows that moved moved, and rows whose record
// changed announced as changed. A view therefore keeps its delegates, its
// current row, its selection and any press under way on a row that stays.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace OstrelApp {

template<class Row>
class KeyedListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    const QList<Row> &rows() const { return m_rows; }
    const Row &rowAt(int row) const { return m_rows.at(row); }
    std::optional<int> rowOfKey(const QString &key) const
    {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (keyOf(m_rows[i]) == key)
                return int(i);
        }
        return std::nullopt;
    }

protected:
    virtual QString keyOf(const Row &row) const = 0;

    // Makes the rows `next` (a key that repeats keeps its first row); true when
    // any row went, came, moved or changed.
    bool setRows(QList<Row> next)
    {
        bool changed = false;
        QSet<QString> nextKeys;
        nextKeys.reserve(next.size());
        for (qsizetype i = 0; i < next.size();) {
            const QString key = keyOf(next[i]);
            if (nextKeys.contains(key)) {
                next.removeAt(i);
                continue;
            }
            nextKeys.insert(key);
            ++i;
        }
        // Rows that went, bottom up, a run at a time.
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            if (nextKeys.contains(keyOf(m_rows[i])))
                continue;
            qsizetype first = i;
            while (first > 0 && !nextKeys.contains(keyOf(m_rows[first - 1])))
                --first;
            beginRemoveRows(QModelIndex(), int(first), int(i));
            m_rows.remove(first, i - first + 1);
            endRemoveRows();
            changed = true;
            i = first;
        }
        QSet<QString> present;
        present.reserve(m_rows.size());
        for (const Row &row : std::as_const(m_rows))
            present.insert(keyOf(row));
        // Then row by row into the new order: in place, moved up, or new.
        for (qsizetype i = 0; i < next.size(); ++i) {
            const QString key = keyOf(next[i]);
            if (i < m_rows.size() && keyOf(m_rows[i]) == key) {
                changed = replaceAt(i, next[i]) || changed;
                continue;
            }
            if (present.contains(key)) {
                qsizetype from = i + 1;
                while (keyOf(m_rows[from]) != key)
                    ++from;
                beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(i));
                m_rows.move(from, i);
                endMoveRows();
                replaceAt(i, next[i]);
                changed = true;
                continue;
            }
            // A run of new rows goes in at once.
            qsizetype end = i + 1;
            while (end < next.size() && !present.contains(keyOf(next[end])))
                ++end;
            beginInsertRows(QModelIndex(), int(i), int(end - 1));
            for (qsizetype k = i; k < end; ++k)
                m_rows.insert(k, next[k]);
            endInsertRows();
            changed = true;
            i = end - 1;
        }
        return changed;
    }

private:
    bool replaceAt(qsizetype i, const Row &row)
    {
        if (m_rows[i] == row)
            return false;
        m_rows[i] = row;
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at);
        return true;
    }

    QList<Row> m_rows;
};

} // namespace OstrelApp
