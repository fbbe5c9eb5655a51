#include "app/wizard/ConsoleStep.h"

#include "app/model/AppModel.h"
#include "app/ui/ChecklistItem.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/ManualChecklistItem.h"
#include "app/ui/NamedColor.h"
#include "app/ui/OutcomeDisplay.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/wizard/ConsoleIllustration.h"
#include "app/wizard/SetupWizardView.h"
#include "app/wizard/WizardKit.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace OstrelApp {

ConsoleStep::ConsoleStep(SetupWizardView &wizard, QWidget *parent)
    : QWidget(parent)
    , m_wizard(wizard)
    , m_app(wizard.model())
{
    setObjectName(QStringLiteral("consoleStep"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new ConsoleIllustration(ConsoleIllustration::Kind::ResponseSettings));

    auto *checklist = new Card;
    auto *items = new QWidget;
    auto *itemColumn = new QVBoxLayout(items);
    itemColumn->setContentsMargins(18, 18, 18, 18);
    itemColumn->setSpacing(14);
    m_webhookItem = new ChecklistItem(
        std::nullopt, QStringLiteral("LINE Developers Console → Messaging API → Webhook settings → 開啟「Use webhook」"),
        QStringLiteral("服務啟動後會自動確認"),
        ChecklistLink{QStringLiteral("開啟 Developers Console"), LineConsoles::developersConsole});
    m_webhookItem->setObjectName(QStringLiteral("webhookItem"));
    itemColumn->addWidget(m_webhookItem);
    m_responseItem = new ManualChecklistItem(
        m_app.manualChecklist(), responseItemKey,
        QStringLiteral("LINE Official Account Manager → 設定 → 回應設定：回應方式選「手動聊天」，關閉「自動回應訊息」"),
        QStringLiteral("做完後用下面的方式驗證，Vorsk會自動幫你打勾。"),
        ChecklistLink{QStringLiteral("開啟 Official Account Manager"), LineConsoles::officialAccountManager});
    m_responseItem->setObjectName(QStringLiteral("responseItem"));
    itemColumn->addWidget(m_responseItem);
    checklist->addRow(items);
    column->addWidget(checklist);

    auto *verification = new Card(Card::Header{QStringLiteral("自動驗證"),
                                               QStringLiteral("用手機對你的官方帳號傳一句「測試」"),
                                               QStringLiteral("iphone.radiowaves.left.and.right"),
                                               namedColor(NamedColor::Blue)});
    verification->setObjectName(QStringLiteral("verificationCard"));
    const WaitingColumn states = waitingColumn(QStringLiteral("caught"));
    m_waiting = states.waiting;
    m_caught = states.result;
    QVBoxLayout *const caught = states.resultColumn;
    auto *heard = new QHBoxLayout;
    heard->setSpacing(10);
    heard->addWidget(new IconView(QStringLiteral("checkmark.circle.fill"), 20, Theme::line()), 0, Qt::AlignVCenter);
    auto *heardTexts = new QVBoxLayout;
    heardTexts->setSpacing(2);
    heardTexts->addWidget(new TextLabel(QStringLiteral("收到了！LINE 已經把訊息送進Vorsk。"), 13, QFont::DemiBold));
    m_summary = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_summary->setObjectName(QStringLiteral("caughtSummary"));
    m_summary->setWordWrap(true);
    heardTexts->addWidget(m_summary);
    heard->addLayout(heardTexts, 1);
    caught->addLayout(heard);
    auto *question = new TextLabel(QStringLiteral("請看手機：這則訊息是不是只收到一則回覆？"), 13);
    question->setWordWrap(true);
    caught->addWidget(question);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_one = new KitButton(QStringLiteral("只有一則 ✓"), KitButton::Style::Prominent);
    m_one->setObjectName(QStringLiteral("oneReply"));
    m_one->setTint(Theme::line());
    buttons->addWidget(m_one);
    m_two = new KitButton(QStringLiteral("收到兩則"), KitButton::Style::Bordered);
    m_two->setObjectName(QStringLiteral("twoReplies"));
    buttons->addWidget(m_two);
    buttons->addStretch(1);
    caught->addLayout(buttons);
    m_done = new Callout(QStringLiteral("LINE 後台設定完成。"), QStringLiteral("checkmark.circle.fill"), Theme::line());
    m_done->setObjectName(QStringLiteral("consoleDone"));
    caught->addWidget(m_done);
    m_double = new Callout(QStringLiteral("多出來的那則是 LINE 的「自動回應訊息」。到 Official Account Manager → 設定 → "
                                          "回應設定，把「自動回應訊息」關掉，再傳一次測試。"),
                           QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Orange));
    m_double->setObjectName(QStringLiteral("doubleReply"));
    caught->addWidget(m_double);
    verification->addRow(states.row);
    column->addWidget(verification);

    connect(m_one, &KitButton::clicked, this, &ConsoleStep::answerOneReply);
    connect(m_two, &KitButton::clicked, this, &ConsoleStep::answerTwoReplies);
    // The current account's webhook as LINE reports it, the message caught and the service.
    connect(&m_app, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (AppModel::Aspect::Accounts | AppModel::Aspect::Verification | AppModel::Aspect::Service))
            refresh();
    });
    connect(&m_app, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_app.currentId() && (aspects & AccountRuntime::Aspect::Sync))
            refresh();
    });
    connect(&m_wizard, &SetupWizardView::stateChanged, this, [this] { refresh(); });
    refresh();
}

void ConsoleStep::answerOneReply()
{
    m_wizard.update([](WizardState &s) { s.doubleReplyAnswer = true; });
    // As the user's own tick: stored at once, no unsaved edit.
    m_app.setManualChecklistStep(responseItemKey, true);
}

void ConsoleStep::answerTwoReplies()
{
    m_wizard.update([](WizardState &s) { s.doubleReplyAnswer = false; });
}

void ConsoleStep::refresh()
{
    const AccountRuntime *rt = m_app.currentOrNull();
    std::optional<bool> webhookActive;
    if (rt && rt->lineSync().is(LineSyncState::Kind::Synced))
        webhookActive = rt->lineSync().webhookActive();
    m_webhookItem->setDone(webhookActive);
    m_webhookItem->setDetail(!webhookActive   ? QStringLiteral("服務啟動後會自動確認")
                             : *webhookActive ? QStringLiteral("Vorsk已從 LINE 確認開啟 ✓")
                                              : QStringLiteral("LINE 回報尚未開啟"));

    const auto &record = m_app.verificationRecord();
    m_waiting->setVisible(!record);
    m_caught->setVisible(record.has_value());
    m_waiting->text()->setText(m_app.isServiceRunning() ? QStringLiteral("等待訊息中… 傳送後幾秒內會出現在這裡。")
                                                        : QStringLiteral("服務尚未啟動，請回上一步按「啟動服務」。"));
    if (record) {
        QString summary = u'「' + record->question + QStringLiteral("」→ ") + outcomeDisplay(record->outcome.kind).label;
        // Before any FAQ exists the fallback is the expected answer: the
        // message arrived and was answered, which is what this step checks.
        if (record->outcome.kind == Ostrel::ProcessingOutcome::Kind::NoAnswer)
            summary += QStringLiteral("：訊息有送到，也回了備用訊息，這是正常的，還沒有常見問題可以回答。下一步「店家資訊」填好第一筆常見問題後就會用它回覆。");
        m_summary->setText(summary);
    }
    const auto answer = m_wizard.state().doubleReplyAnswer;
    m_done->setVisible(answer == true);
    m_double->setVisible(answer == false);
}

} // namespace OstrelApp
