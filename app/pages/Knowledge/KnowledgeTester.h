#pragma once

// The answer tester: a question typed as a customer would ask it goes through
// the account's real answer step (FAQ match, document questions, intent,
// retrieval and the model when it is up) without anything going to LINE, and a
// card shows what the assistant would have done: the reply, the kind of
// decision, the source, the intent, the time taken and the processor's notes.
// The newest ten results are kept while the section is shown.

#include "app/ui/Card.h"
#include "core/processor/ProcessingOutcome.h"

#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class KitButton;
class Spinner;
class StatusPill;
class TextLabel;

// One result: the question on the right, the reply beside the sparkles badge,
// then the facts and the notes.
class TestResultCard final : public Card
{
    Q_OBJECT

public:
    TestResultCard(const QString &question, const Ostrel::ProcessingOutcome &outcome, QWidget *parent = nullptr);

    const QString &question() const { return m_question; }
    const Ostrel::ProcessingOutcome &outcome() const { return m_outcome; }
    TextLabel *replyLabel() const { return m_reply; }
    // The kind, the source and (with an intent) the intent.
    QList<StatusPill *> pills() const { return m_pills; }
    TextLabel *elapsedLabel() const { return m_elapsed; }
    // One per note.
    QList<TextLabel *> noteLabels() const { return m_notes; }

private:
    QString m_question;
    Ostrel::ProcessingOutcome m_outcome;
    TextLabel *m_reply;
    TextLabel *m_elapsed;
    QList<StatusPill *> m_pills;
    QList<TextLabel *> m_notes;
};

class KnowledgeTester final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int resultLimit = 10;
    static const QStringList &samples();

    explicit KnowledgeTester(AppModel &model, QWidget *parent = nullptr);

    QLineEdit *questionField() const { return m_field; }
    KitButton *sendButton() const { return m_send; }
    QList<KitButton *> sampleChips() const { return m_chips; }
    bool isRunning() const { return m_running; }
    const QList<std::pair<QString, Ostrel::ProcessingOutcome>> &results() const { return m_results; }
    QList<TestResultCard *> resultCards() const;
    // Shown while there are no results.
    Card *placeholder() const { return m_placeholder; }

    // Send, Return and the chips: one test at a time of the trimmed question.
    void run();
    // A result as a finished test adds it (screenshot mode shows some).
    void addResult(const QString &question, const Ostrel::ProcessingOutcome &outcome);

Q_SIGNALS:
    void testFinished();

private:
    void refreshControls();
    void rebuildResults();
    QString trimmedQuestion() const;

    AppModel &m_model;
    QLineEdit *m_field;
    KitButton *m_send;
    Spinner *m_spinner;
    QList<KitButton *> m_chips;
    QVBoxLayout *m_resultsLayout;
    Card *m_placeholder = nullptr;
    bool m_running = false;
    QList<std::pair<QString, Ostrel::ProcessingOutcome>> m_results;
};

} // namespace OstrelApp
