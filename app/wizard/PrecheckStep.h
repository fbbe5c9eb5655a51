#pragma once

// The wizard's first step: three readiness questions, each answered "是" or
// "不確定"; an unsure answer opens numbered instructions (and, for the LINE
// account, a link to its web console). The answers only guide the user and
// change the label of the wizard's next button.

#include "app/wizard/WizardKit.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace OstrelApp {

class Callout;
class IconView;
class SegmentedControl;
class SetupWizardView;

// One question's card.
class PrecheckQuestion final : public QWidget
{
public:
    struct Link
    {
        QString title;
        QUrl url;
    };

    PrecheckQuestion(const QString &question, const QStringList &howTo, std::optional<Link> link,
                     std::function<void(bool)> answered, QWidget *parent = nullptr);
    void setAnswer(std::optional<bool> answer);

    IconView *symbol() const { return m_symbol; }
    SegmentedControl *picker() const { return m_picker; }
    // Shown while the answer is "不確定".
    QWidget *howTo() const { return m_howTo; }

private:
    IconView *m_symbol;
    SegmentedControl *m_picker;
    TintedBox *m_howTo;
};

class PrecheckStep final : public QWidget
{
public:
    explicit PrecheckStep(SetupWizardView &wizard, QWidget *parent = nullptr);

    PrecheckQuestion *question(int index) const { return m_questions.at(index); }
    Callout *unsureCallout() const { return m_callout; }

private:
    void refresh();

    SetupWizardView &m_wizard;
    QList<PrecheckQuestion *> m_questions;
    Callout *m_callout;
};

} // namespace OstrelApp
