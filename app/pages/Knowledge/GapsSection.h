#pragma once

// The open knowledge gaps of the current account: customers' questions the
// assistant found no answer for, similar wordings grouped. Each group can
// become an FAQ entry (the editor opens with its wordings, so only the answer
// is left to write) or be ignored; either way its questions leave the list.

#include "app/pages/Knowledge/FAQEditor.h"
#include "app/ui/Card.h"
#include "core/store/FAQItem.h"
#include "core/store/GapGroup.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class EmptyState;
class KitButton;
class TextLabel;

// One group: its count, its headline question with the other wordings as chips,
// when it was last asked and by how many customers, and the two actions.
class GapCard final : public Card
{
    Q_OBJECT

public:
    static constexpr int chipLimit = 6;

    GapCard(const Ostrel::GapGroup &gap, std::function<void()> onConvert, std::function<void()> onIgnore,
            QWidget *parent = nullptr);

    const Ostrel::GapGroup &gap() const { return m_gap; }
    QStringList chipTexts() const;
    TextLabel *countLabel() const { return m_count; }
    TextLabel *lastAskedLabel() const { return m_last; }
    KitButton *convertButton() const { return m_convert; }
    KitButton *ignoreButton() const { return m_ignore; }

    // "最近一次 …・N 位顧客問過".
    static QString lastAskedText(const Ostrel::GapGroup &gap);

private:
    Ostrel::GapGroup m_gap;
    TextLabel *m_count;
    TextLabel *m_last;
    QWidget *m_chips = nullptr;
    KitButton *m_convert;
    KitButton *m_ignore;
};

class GapsSection final : public QWidget
{
    Q_OBJECT

public:
    // One conversion under way: the group as it was when the button was pressed.
    struct GapEdit
    {
        QUuid id;
        Ostrel::GapGroup gap;
        Ostrel::FAQItem draft;
    };

    // Where a dismissal's outcome goes: the page says why one was refused.
    using ResultSink = std::function<void(QCoro::Task<std::optional<QString>> &&task)>;

    GapsSection(AppModel &model, ResultSink showResult, QWidget *parent = nullptr);
    // Without a page around it (screenshot mode): a refusal is only logged.
    explicit GapsSection(AppModel &model, QWidget *parent = nullptr) : GapsSection(model, {}, parent) {}

    // Rebuilds the list when the groups changed.
    void refresh();

    QList<GapCard *> cards() const { return m_cards; }
    EmptyState *emptyState() const { return m_empty; }
    TextLabel *headerLabel() const { return m_header; }
    KitButton *refreshButton() const { return m_refresh; }
    // The editor of the conversion under way, while open.
    FAQEditor *editor() const { return m_editor; }
    const std::optional<GapEdit> &editing() const { return m_editing; }

    void convert(const Ostrel::GapGroup &gap);

private:
    void rebuild();

    AppModel &m_model;
    ResultSink m_showResult;
    QVBoxLayout *m_listHost;
    QWidget *m_list = nullptr;
    QList<GapCard *> m_cards;
    EmptyState *m_empty = nullptr;
    TextLabel *m_header = nullptr;
    KitButton *m_refresh = nullptr;
    QPointer<FAQEditor> m_editor;
    std::optional<GapEdit> m_editing;
    QList<Ostrel::GapGroup> m_shown;
    QString m_shownAccount;
    bool m_built = false;
};

} // namespace OstrelApp
