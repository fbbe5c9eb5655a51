#include "app/wizard/CredentialsStep.h"

#include <QScrollArea>

#include "app/model/AppModel.h"
#include "app/ui/ChecklistItem.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FormRow.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/wizard/ConsoleIllustration.h"
#include "app/wizard/SetupWizardView.h"
#include "app/wizard/WizardKit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

CredentialsStep::CredentialsStep(SetupWizardView &wizard, QWidget *parent)
    : QWidget(parent)
    , m_wizard(wizard)
    , m_app(wizard.model())
{
    setObjectName(QStringLiteral("credentialsStep"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new ConsoleIllustration(ConsoleIllustration::Kind::Credentials));

    auto *card = new Card;
    m_secret = new QLineEdit;
    m_secret->setObjectName(QStringLiteral("secretField"));
    m_secret->setEchoMode(QLineEdit::Password);
    FieldStyle::apply(m_secret, true);
    m_secret->setText(wizard.state().secret);
    card->addRow(new FormRow(QStringLiteral("Channel Secret"), QStringLiteral("Basic settings 分頁，32 個英數字"),
                             FormRow::Alignment::Top, m_secret));
    card->addRow(new CardDivider(18));
    m_token = new QLineEdit;
    m_token->setObjectName(QStringLiteral("tokenField"));
    m_token->setEchoMode(QLineEdit::Password);
    FieldStyle::apply(m_token, true);
    m_token->setText(wizard.state().token);
    card->addRow(new FormRow(QStringLiteral("Channel Access Token"),
                             QStringLiteral("Messaging API 分頁最下方，按 Issue 產生的長字串"), FormRow::Alignment::Top,
                             m_token));
    column->addWidget(card);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_verify = new KitButton(QStringLiteral("儲存並驗證"), KitButton::Style::Prominent);
    m_verify->setObjectName(QStringLiteral("verifyAndSave"));
    m_verify->setTint(Theme::line());
    m_verify->setFixedWidth(std::max(96, m_verify->sizeHint().width()));
    m_spinner = new Spinner(14, m_verify);
    m_spinner->setObjectName(QStringLiteral("verifying"));
    row->addWidget(m_verify, 0, Qt::AlignVCenter);
    m_result = new QWidget;
    m_result->setObjectName(QStringLiteral("credentialResult"));
    auto *result = new QHBoxLayout(m_result);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(6);
    m_resultSymbol = new IconView(QString(), 12.5);
    result->addWidget(m_resultSymbol, 0, Qt::AlignTop);
    m_resultText = new TextLabel(QString(), 12.5);
    m_resultText->setObjectName(QStringLiteral("credentialMessage"));
    m_resultText->setWordWrap(true);
    m_resultText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result->addWidget(m_resultText, 1);
    row->addWidget(m_result, 1, Qt::AlignVCenter);
    row->addStretch(0);
    KitButton *console = webLink(QStringLiteral("開啟 LINE Developers Console ↗"), QUrl(LineConsoles::developersConsole));
    console->setObjectName(QStringLiteral("openDevelopersConsole"));
    row->addWidget(console, 0, Qt::AlignVCenter);
    column->addLayout(row);

    connect(m_secret, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_wizard.update([&](WizardState &s) { s.secret = text; }); });
    connect(m_token, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_wizard.update([&](WizardState &s) { s.token = text; }); });
    connect(m_verify, &KitButton::clicked, this, [this] { verify(m_wizard); });
    connect(&m_wizard, &SetupWizardView::stateChanged, this, [this] { refresh(); });
    // The current account's stored credentials (the placeholders, the result line).
    connect(&m_app, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            refresh();
    });
    connect(&m_app, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_app.currentId() && (aspects & AccountRuntime::Aspect::Credentials))
            refresh();
    });
    m_shownResult = wizard.state().credentialMessage;
    refresh();
}

void CredentialsStep::verify(SetupWizardView &wizard)
{
    const WizardState &s = wizard.state();
    if (s.busy || s.secret.isEmpty() || s.token.isEmpty())
        return;
    AppModel &model = wizard.model();
    AccountRuntime *rt = model.currentOrNull();
    if (!rt)
        return;
    wizard.update([](WizardState &state) { state.busy = true; });
    // The values as they are now; typing meanwhile does not change this check.
    // Its answer belongs to the wizard, not to this step: it arrives also after
    // the user moved on, and not at all once the wizard is gone.
    QPointer<SetupWizardView> guard(&wizard);
    QCoro::connect(model.saveAndVerify(rt, s.secret, s.token), &wizard,
                   [guard](const std::optional<QString> &failure) {
                       if (!guard)
                           return;
                       AppModel &m = guard->model();
                       guard->update([&](WizardState &state) {
                           if (failure) {
                               state.credentialMessage = std::pair{QStringLiteral("驗證失敗：") + *failure, false};
                           } else {
                               const AccountRuntime *now = m.currentOrNull();
                               const QString name =
                                   now && now->botInfo() ? now->botInfo()->displayName : QString();
                               state.credentialMessage = std::pair{QStringLiteral("已連接：") + name, true};
                           }
                           state.busy = false;
                       });
                   });
}

void CredentialsStep::refresh()
{
    const WizardState &s = m_wizard.state();
    const AccountRuntime *rt = m_app.currentOrNull();
    // The fields show the wizard's values (which outlive this step).
    if (m_secret->text() != s.secret)
        m_secret->setText(s.secret);
    if (m_token->text() != s.token)
        m_token->setText(s.token);
    const QString stored = QStringLiteral("已儲存・輸入新值可覆蓋");
    m_secret->setPlaceholderText(rt && rt->hasSecret() ? stored : QStringLiteral("貼上 Channel secret"));
    m_token->setPlaceholderText(rt && rt->hasToken() ? stored : QStringLiteral("貼上 Channel access token"));
    // The raw field contents: a field of spaces counts as filled.
    m_verify->setEnabled(!s.busy && !s.secret.isEmpty() && !s.token.isEmpty());
    m_verify->setText(s.busy ? QString() : QStringLiteral("儲存並驗證"));
    m_spinner->setVisible(s.busy);
    if (s.busy)
        m_spinner->start();
    else
        m_spinner->stop();
    const QSize button(m_verify->width(), m_verify->sizeHint().height());
    m_spinner->move((button.width() - m_spinner->width()) / 2, (button.height() - m_spinner->height()) / 2);

    if (s.credentialMessage) {
        const bool ok = s.credentialMessage->second;
        m_resultSymbol->setSymbol(ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.octagon.fill"));
        m_resultSymbol->setColor(ok ? Theme::line() : namedColor(NamedColor::Red));
        m_resultText->setText(s.credentialMessage->first);
        m_resultText->setColor(ok ? Theme::line() : namedColor(NamedColor::Red));
        m_result->setVisible(true);
        // A new result is scrolled into view once laid out: it lies below the
        // illustration and the fields, past the bottom of the pane.
        if (m_shownResult != s.credentialMessage) {
            m_shownResult = s.credentialMessage;
            QMetaObject::invokeMethod(this, [this] {
                if (QScrollArea *scroll = m_wizard.scrollArea())
                    scroll->ensureWidgetVisible(m_result, 0, 28);
            }, Qt::QueuedConnection);
        }
    } else if (m_app.hasCredentials()) {
        m_resultSymbol->setSymbol(QStringLiteral("checkmark.circle"));
        m_resultSymbol->setColor(namedColor(NamedColor::SecondaryText));
        m_resultText->setText(QStringLiteral("已有憑證，可以直接下一步"));
        m_resultText->setColor(namedColor(NamedColor::SecondaryText));
        m_result->setVisible(true);
    } else {
        m_resultText->clear();
        m_result->setVisible(false);
    }
}

} // namespace OstrelApp
