#pragma once

// Edits a list of tags: the chips (or "尚未設定" while there are none) over a
// field and an add button. The input is split at "、", ",", "，" and line feeds,
// each piece trimmed of spaces and tabs; empty pieces and pieces already in the
// list (or earlier in the same input) are skipped; the rest are appended in
// order with one change of the list. Removing a chip removes every entry equal
// to it. The editor never adds an empty or repeated tag, and does not repair a
// list given to it that has them.

#include "app/ui/DynamicColor.h"

#include <QStringList>
#include <QWidget>

class QLineEdit;

namespace OstrelApp {

class FlowLayout;
class KitButton;
class TextLabel;

class TagEditor : public QWidget
{
    Q_OBJECT

public:
    TagEditor(const QStringList &tags, const QString &placeholder, DynamicColor tint, QWidget *parent = nullptr);

    const QStringList &tags() const { return m_tags; }
    // Replaces the list (the caller's own change): no signal.
    void setTags(const QStringList &tags);

    // The list after adding `input` to `tags`.
    static QStringList added(const QStringList &tags, const QString &input);
    // `text` trimmed of the Unicode space separators and the tab at both ends.
    static QString trimmed(const QString &text);

    QLineEdit *input() const { return m_input; }
    KitButton *addButton() const { return m_add; }

public Q_SLOTS:
    void add();

Q_SIGNALS:
    // Once per change the user made.
    void tagsEdited(const QStringList &tags);

private:
    void rebuildChips();
    void remove(const QString &tag);
    void updateAddButton();

    QStringList m_tags;
    DynamicColor m_tint;
    TextLabel *m_empty;
    QWidget *m_chips;
    FlowLayout *m_flow;
    QLineEdit *m_input;
    KitButton *m_add;
};

} // namespace OstrelApp
