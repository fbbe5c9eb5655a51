#pragma once

// One design of the rich-menu list: its thumbnail, name with the status pill
// (and "有未發佈的修改" when a published design was edited since), the summary,
// when it was published, its first blocking finding, the step of an operation
// under way, and the actions its status allows. Drawn again in place by
// `display`, so a press, the thumbnail and the menu survive a change.

#include "app/ui/Card.h"
#include "core/richmenu/RichMenuDesign.h"

#include <QPointer>

class QAction;
class QMenu;

namespace OstrelApp {

class KitButton;
class RichMenuThumb;
class Spinner;
class StatusPill;
class TextLabel;

class RichMenuRow : public Card
{
    Q_OBJECT

public:
    static constexpr int thumbWidth = 220;

    enum class Action { Edit, Preview, Publish, Republish, Unpublish, Duplicate, Delete };
    Q_ENUM(Action)

    struct State
    {
        Ostrel::RichMenuDesign design;
        QString photoDir;
        QString issueLine;         // empty: no blocking finding
        bool hasChanges = false;   // published and edited since
        bool canPublish = false;   // no blocking finding, credentials stored
        bool actionsEnabled = true;
        QString step;              // the operation under way (empty: none)
    };

    explicit RichMenuRow(QWidget *parent = nullptr);

    void display(const State &state);
    const Ostrel::RichMenuDesign &design() const { return m_state.design; }

    KitButton *button(Action action) const;
    QAction *menuAction(Action action) const;
    RichMenuThumb *thumb() const { return m_thumb; }
    TextLabel *stepLabel() const { return m_step; }
    QWidget *stepRow() const { return m_stepRow; }
    StatusPill *statusPill() const { return m_status; }
    StatusPill *changesPill() const { return m_changes; }
    TextLabel *issueLabel() const { return m_issue; }
    TextLabel *publishedLabel() const { return m_published; }
    TextLabel *summaryLabel() const { return m_summary; }

Q_SIGNALS:
    void actionRequested(OstrelApp::RichMenuRow::Action action, const QString &designId);
    // Each new step shown (empty: the step row went).
    void stepChanged(const QString &step);

private:
    KitButton *addButton(const QString &name, const QString &label, Action action, bool prominent);

    State m_state;
    RichMenuThumb *m_thumb;
    TextLabel *m_name;
    StatusPill *m_status;
    StatusPill *m_changes;
    TextLabel *m_summary;
    TextLabel *m_published;
    QWidget *m_issueRow;
    TextLabel *m_issue;
    QWidget *m_stepRow;
    Spinner *m_spinner;
    TextLabel *m_step;
    QWidget *m_actions;
    KitButton *m_edit;
    KitButton *m_preview;
    KitButton *m_republish;
    KitButton *m_unpublish;
    KitButton *m_publish;
    KitButton *m_more;
    QMenu *m_menu;
    QAction *m_duplicate;
    QAction *m_delete;
};

} // namespace OstrelApp
