#pragma once

// A menu-style picker: a bordered button showing the chosen entry that drops
// down the entries, each with its symbol when it has one.

#include "app/ui/KitButton.h"

#include <QList>

class QMenu;

namespace OstrelApp {

class MenuPicker final : public KitButton
{
    Q_OBJECT

public:
    struct Entry
    {
        QString text;
        QString symbol; // may be empty
    };

    MenuPicker(QList<Entry> entries, int current, QWidget *parent = nullptr);

    int currentIndex() const { return m_current; }
    const QList<Entry> &entries() const { return m_entries; }
    // Chooses as a pick from the menu does.
    void choose(int index);
    QMenu *menu() const { return m_menu; }

Q_SIGNALS:
    void chosen(int index);

private:
    void showCurrent();

    QList<Entry> m_entries;
    int m_current;
    QMenu *m_menu;
};

} // namespace OstrelApp
