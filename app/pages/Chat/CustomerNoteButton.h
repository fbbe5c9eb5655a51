#pragma once

// The capsule in the thread header that summarises a customer's stored note
// (tags, memo, block flag) and opens the editor of a working copy below it.
// Saving stores the copy in the thread's account (through the model, off the
// GUI thread); a save that fails opens the editor again with the copy and the
// reason, so nothing typed is lost. Cancelling or closing the editor otherwise
// stores nothing.

#include "core/store/CustomerNote.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace OstrelApp {

class AppModel;
class FlowLayout;
class IconView;
class KitButton;
class Switch;
class TextLabel;

class CustomerNoteEditor;

class CustomerNoteButton : public QWidget
{
    Q_OBJECT

public:
    CustomerNoteButton(AppModel &model, const QString &accountId, const QString &userId, QWidget *parent = nullptr);

    // Follows the stored note (after every reload).
    void refresh();
    QString title() const;
    QString iconSymbol() const;
    // Loads the stored note into the working copy and opens the editor.
    void openEditor();
    CustomerNoteEditor *editor() const { return m_editor; }
    // A save is being written.
    bool isSaving() const { return m_saving; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void openEditorWith(const Ostrel::CustomerNote &draft, const std::optional<QString> &failure);
    void store(const Ostrel::CustomerNote &draft);

    AppModel &m_model;
    QString m_accountId;
    QString m_userId;
    bool m_blocked = false;
    bool m_saving = false;
    IconView *m_icon;
    TextLabel *m_title;
    IconView *m_memoIcon;
    QPointer<CustomerNoteEditor> m_editor;
    // Text typed into the custom-tag field and never added stays for the next opening.
    QString m_newTag;
};

// The editor popup: tag chips, a custom tag, the memo and the block switch.
class CustomerNoteEditor : public QWidget
{
    Q_OBJECT

public:
    CustomerNoteEditor(AppModel &model, QString accountId, Ostrel::CustomerNote draft, QString &newTag,
                       QWidget *parent = nullptr);

    const Ostrel::CustomerNote &draft() const { return m_draft; }
    // The chips offered, in order.
    QStringList chipTags() const;
    // Turns a chip on or off as a press does.
    void toggleTag(const QString &tag);
    // Adds the custom tag; a refusal shows its reason.
    void addTag();
    QString refusal() const;
    // Shows why the last save did not go through.
    void showFailure(const QString &text);
    void save();
    void cancel();
    QLineEdit *tagField() const { return m_tagField; }
    QPlainTextEdit *memoEditor() const { return m_memo; }
    Switch *blockSwitch() const { return m_block; }

Q_SIGNALS:
    void finished();
    // Save was pressed: the copy to store.
    void saved(const Ostrel::CustomerNote &draft);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildChips();

    AppModel &m_model;
    QString m_accountId;
    Ostrel::CustomerNote m_draft;
    QString &m_newTag;
    QWidget *m_chips;
    FlowLayout *m_flow;
    QLineEdit *m_tagField;
    KitButton *m_add;
    TextLabel *m_refusal;
    QPlainTextEdit *m_memo;
    Switch *m_block;
    bool m_finished = false;
};

} // namespace OstrelApp
