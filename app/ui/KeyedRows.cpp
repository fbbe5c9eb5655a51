#include "app/ui/KeyedRows.h"

#include <QSet>
#include <QVBoxLayout>

namespace OstrelApp {

KeyedRows::KeyedRows(int spacing, RowMaker maker, QWidget *parent)
    : QWidget(parent)
    , m_maker(std::move(maker))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
}

void KeyedRows::sync(const QStringList &ids)
{
    setVisible(!ids.isEmpty());
    const QSet<QString> present(ids.begin(), ids.end());
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!present.contains(it.key())) {
            // Later: the row may be the sender of the signal that led here.
            it.value()->hide();
            it.value()->deleteLater();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // The layout in list order; rows that stay are the same widgets.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    for (const QString &id : ids) {
        QWidget *r = m_rows.value(id);
        if (!r) {
            r = m_maker(id, this);
            m_rows.insert(id, r);
        }
        m_layout->addWidget(r);
        r->show();
    }
}

QList<QWidget *> KeyedRows::rows() const
{
    QList<QWidget *> out;
    out.reserve(m_layout->count());
    for (int i = 0; i < m_layout->count(); ++i) {
        if (QWidget *w = m_layout->itemAt(i)->widget())
            out.append(w);
    }
    return out;
}

} // namespace OstrelApp
