#include "app/pages/Usage/MenuPicker.h"

#include "app/ui/IconProvider.h"
#include "app/ui/NamedColor.h"

#include <QMenu>

namespace OstrelApp {

MenuPicker::MenuPicker(QList<Entry> entries, int current, QWidget *parent)
    : KitButton(QString(), KitButton::Style::Bordered, parent)
    , m_entries(std::move(entries))
    , m_current(current)
    , m_menu(new QMenu(this))
{
    for (int i = 0; i < m_entries.size(); ++i) {
        QAction *action = m_menu->addAction(m_entries.at(i).text);
        if (!m_entries.at(i).symbol.isEmpty())
            action->setIcon(QIcon(IconProvider::shared().pixmap(m_entries.at(i).symbol, 14,
                                                                namedColor(NamedColor::SecondaryText).resolve(),
                                                                devicePixelRatioF())));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
    connect(this, &KitButton::clicked, this, [this] {
        m_menu->popup(mapToGlobal(QPoint(0, rect().height())));
    });
    showCurrent();
}

void MenuPicker::choose(int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    const bool changed = index != m_current;
    m_current = index;
    showCurrent();
    if (changed)
        Q_EMIT chosen(index);
}

void MenuPicker::showCurrent()
{
    const QList<QAction *> actions = m_menu->actions();
    for (int i = 0; i < actions.size(); ++i)
        actions[i]->setChecked(i == m_current);
    if (m_current >= 0 && m_current < m_entries.size()) {
        setText(m_entries.at(m_current).text);
        setSymbol(m_entries.at(m_current).symbol);
        setAccessibleName(m_entries.at(m_current).text);
    }
}

} // namespace OstrelApp
