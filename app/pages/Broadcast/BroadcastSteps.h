#pragma once

// The four steps of the broadcast editor. Each edits the editor's working copy
// through BroadcastEditor::edit and draws itself again from it and from the
// account's published state whenever the editor redraws; the widgets a user
// types into (the text, the customer search) are kept across redraws, the rest
// is built anew.

#include "app/pages/Broadcast/BroadcastEditor.h"

#include <QPointer>

class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace OstrelApp {

class BroadcastPreview;
class KitButton;
class SegmentedControl;
class TextLabel;
class ValuePicker;

class BroadcastContentStep final : public BroadcastStep
{
    Q_OBJECT

public:
    explicit BroadcastContentStep(BroadcastEditor &editor, QWidget *parent = nullptr);
    void refresh() override;

    QPlainTextEdit *textEditor() const { return m_text; }
    KitButton *insertNameButton() const { return m_insertName; }
    TextLabel *counter() const { return m_counter; }
    ValuePicker *deckPicker() const { return m_deck; }
    QStringList issueTexts() const;
    BroadcastPreview *preview() const { return m_preview; }

private:
    QPlainTextEdit *m_text = nullptr;
    KitButton *m_insertName = nullptr;
    TextLabel *m_counter = nullptr;
    ValuePicker *m_deck = nullptr;
    QVBoxLayout *m_issues = nullptr;
    BroadcastPreview *m_preview = nullptr;
};

class BroadcastAudienceStep final : public BroadcastStep
{
    Q_OBJECT

public:
    explicit BroadcastAudienceStep(BroadcastEditor &editor, QWidget *parent = nullptr);
    void refresh() override;

    SegmentedControl *targetPicker() const { return m_target; }
    // All the texts drawn in the section under the picker (tests).
    QStringList texts() const;
    QLineEdit *searchField() const { return m_search; }
    // The customers listed, in order (tests).
    QStringList listedUserIds() const { return m_listed; }

private:
    void buildAllFriends(QVBoxLayout *into);
    void buildList(QVBoxLayout *into);
    void buildAttributes(QVBoxLayout *into);
    void refreshCustomerList();

    SegmentedControl *m_target = nullptr;
    QVBoxLayout *m_section = nullptr;
    // Kept across redraws of the list section: the search field and its row.
    QWidget *m_summaryRow = nullptr;
    QLineEdit *m_search = nullptr;
    TextLabel *m_matchCount = nullptr;
    TextLabel *m_excluded = nullptr;
    KitButton *m_tagButton = nullptr;
    QVBoxLayout *m_listBody = nullptr;
    QWidget *m_listCard = nullptr;
    QStringList m_listed;
};

class BroadcastQuotaStep final : public BroadcastStep
{
    Q_OBJECT

public:
    explicit BroadcastQuotaStep(BroadcastEditor &editor, QWidget *parent = nullptr);
    void refresh() override;
    QStringList texts() const;

private:
    QVBoxLayout *m_column = nullptr;
};

class BroadcastSendStep final : public BroadcastStep
{
    Q_OBJECT

public:
    explicit BroadcastSendStep(BroadcastEditor &editor, QWidget *parent = nullptr);
    void refresh() override;
    QStringList texts() const;

private:
    QVBoxLayout *m_cards = nullptr;
    BroadcastPreview *m_preview = nullptr;
};

// Every text of a widget's labels and callouts, in order (the steps' tests).
QStringList textsIn(const QWidget *root);

} // namespace OstrelApp
