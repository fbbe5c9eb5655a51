#pragma once

// The quick-reply buttons of the current account: when they are attached to the
// assistant's replies, the buttons as LINE shows them (each with its small cross
// to remove it), and an add row of a caption and the text a tap sends. Edits go
// into the working copy; the page's save bar saves or reverts them. A button is
// changed by removing it and adding it again; new ones go to the end.

#include "app/ui/Card.h"
#include "core/line/QuickReply.h"

#include <QList>
#include <QUuid>

class QComboBox;
class QLineEdit;

namespace OstrelApp {

class AppModel;
class FlowLayout;
class KitButton;
class TextLabel;

// One button of the preview, in the brand green on a capsule.
class QuickReplyChip final : public QWidget
{
    Q_OBJECT

public:
    QuickReplyChip(const QUuid &id, const QString &label, const QString &sends, QWidget *parent = nullptr);

    const QUuid &id() const { return m_id; }
    TextLabel *label() const { return m_label; }
    KitButton *removeButton() const { return m_remove; }

Q_SIGNALS:
    void removeRequested(const QUuid &id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QUuid m_id;
    TextLabel *m_label;
    KitButton *m_remove;
};

class QuickReplyCard final : public Card
{
    Q_OBJECT

public:
    explicit QuickReplyCard(AppModel &model, QWidget *parent = nullptr);

    QComboBox *modePicker() const { return m_mode; }
    QWidget *preview() const { return m_preview; }
    QList<QuickReplyChip *> chips() const;
    QLineEdit *labelField() const { return m_newLabel; }
    QLineEdit *textField() const { return m_newText; }
    KitButton *addButton() const { return m_add; }

    // Adds the typed button (as the add button does, when it is enabled).
    void add();

private:
    void refresh();
    void rebuildChips(const QList<Ostrel::QuickReply> &items, const QString &keyword);
    void updateAddButton();

    AppModel &m_model;
    QComboBox *m_mode;
    QWidget *m_preview;
    FlowLayout *m_flow;
    QLineEdit *m_newLabel;
    QLineEdit *m_newText;
    KitButton *m_add;
    // What the chips show: the buttons and the keyword filled in.
    QList<Ostrel::QuickReply> m_shownItems;
    QString m_shownKeyword;
    bool m_built = false;
};

} // namespace OstrelApp
