#pragma once

// Edits one action: what a rich-menu area (or a content-deck card's button)
// does when the customer taps it. A picker of the kinds offered, the chosen
// kind's one-line help, a warning when the kind needs the program running or
// the feature behind it is switched off for the account, and the fields the
// kind uses. Switching kinds writes only the kind: texts, the address, the
// deck and the target tab stay with the action, so going back loses nothing.
//
// The kinds offered leave out a tab switch unless tabs are allowed and the
// design has two or more tabs, and a pass-through unless the account forwards
// to a valid address; an action of a kind not offered keeps it, shows no kind
// as chosen and still shows its fields. The account's settings and decks are
// those of the account the editor belongs to, read whenever it is refreshed.

#include "core/richmenu/RichMenuAction.h"
#include "core/richmenu/RichMenuDesign.h"

#include <QList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace OstrelApp {

class AppModel;
class TextLabel;

class ActionEditor : public QWidget
{
    Q_OBJECT

public:
    ActionEditor(AppModel &model, QString accountId, bool allowTabs, QList<Ostrel::RichMenuActionKind> kinds,
                 QWidget *parent = nullptr);

    // The action and the design whose tabs a switch may target (none for deck
    // buttons); shows them without announcing anything.
    void setAction(const Ostrel::RichMenuAction &action, const std::optional<Ostrel::RichMenuDesign> &design);
    const Ostrel::RichMenuAction &action() const { return m_action; }

    // The kinds the picker lists now, in order.
    QList<Ostrel::RichMenuActionKind> offeredKinds() const;

    QComboBox *kindPicker() const { return m_kind; }
    TextLabel *helpLine() const { return m_help; }
    QWidget *macWarning() const { return m_mac; }
    QLineEdit *textField() const { return m_text; }
    QLineEdit *urlField() const { return m_url; }
    TextLabel *urlError() const { return m_urlError; }
    QComboBox *deckPicker() const { return m_deck; }
    QPlainTextEdit *replyText() const { return m_replyText; }
    TextLabel *replyHint() const { return m_replyHint; }
    QComboBox *tabPicker() const { return m_tab; }
    TextLabel *featureWarning() const { return m_featureWarning; }
    TextLabel *passThroughHint() const { return m_passThroughHint; }

Q_SIGNALS:
    void actionEdited(const Ostrel::RichMenuAction &action);

private:
    void refresh();
    void change(const std::function<void(Ostrel::RichMenuAction &)> &edit);

    AppModel &m_model;
    QString m_accountId;
    bool m_allowTabs;
    QList<Ostrel::RichMenuActionKind> m_kinds;
    Ostrel::RichMenuAction m_action;
    std::optional<Ostrel::RichMenuDesign> m_design;
    QList<Ostrel::RichMenuActionKind> m_offered;
    QComboBox *m_kind;
    TextLabel *m_help;
    QWidget *m_mac;
    QLineEdit *m_text;
    QWidget *m_urlBox;
    QLineEdit *m_url;
    TextLabel *m_urlError;
    QWidget *m_deckBox;
    QComboBox *m_deck;
    QPlainTextEdit *m_replyText;
    TextLabel *m_replyHint;
    QWidget *m_tabBox;
    QComboBox *m_tab;
    QWidget *m_featureRow;
    TextLabel *m_featureWarning;
    TextLabel *m_passThroughHint;
    bool m_refreshing = false;
};

} // namespace OstrelApp
