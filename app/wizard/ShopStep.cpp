#include "app/wizard/ShopStep.h"

#include "app/model/AppModel.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FormRow.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/wizard/SetupWizardView.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

QLineEdit *field(const char *name, const QString &placeholder)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    FieldStyle::apply(edit, false);
    return edit;
}

} // namespace

ShopStep::ShopStep(SetupWizardView &wizard, QWidget *parent)
    : QWidget(parent)
    , m_wizard(wizard)
    , m_app(wizard.model())
{
    setObjectName(QStringLiteral("shopStep"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *shop = new Card;
    m_name = field("shopName", QStringLiteral("例如：山嵐咖啡"));
    m_hours = field("shopHours", QStringLiteral("例如：週二至週日 9:00–20:00，週一公休"));
    m_address = field("shopAddress", QString());
    m_phone = field("shopPhone", QString());
    const std::pair<QString, QLineEdit *> shopRows[] = {
        {QStringLiteral("店名"), m_name},
        {QStringLiteral("營業時間"), m_hours},
        {QStringLiteral("地址"), m_address},
        {QStringLiteral("電話"), m_phone},
    };
    for (const auto &[label, edit] : shopRows) {
        if (edit != m_name)
            shop->addRow(new CardDivider(18));
        shop->addRow(new FormRow(label, std::nullopt, FormRow::Alignment::Center, edit));
    }
    column->addWidget(shop);

    auto *faq = new Card;
    m_question = field("faqQuestion", QStringLiteral("例如：可以刷卡嗎？"));
    m_question->setText(wizard.state().firstFAQQuestion);
    faq->addRow(new FormRow(QStringLiteral("第一筆常見問題"), std::nullopt, FormRow::Alignment::Center, m_question));
    faq->addRow(new CardDivider(18));
    m_answer = field("faqAnswer", QStringLiteral("例如：可以，接受信用卡與 LINE Pay"));
    m_answer->setText(wizard.state().firstFAQAnswer);
    faq->addRow(new FormRow(QStringLiteral("標準答案"), std::nullopt, FormRow::Alignment::Center, m_answer));
    column->addWidget(faq);
    column->addWidget(wizard.faqFailureCallout(this));

    auto *note = new TextLabel(QStringLiteral("之後可到「知識庫」匯入菜單、價目表等文件，AI 會從裡面找答案。"), 12,
                               QFont::Normal, namedColor(NamedColor::SecondaryText));
    note->setWordWrap(true);
    column->addWidget(note);

    // Every keystroke goes into the account's unsaved settings.
    auto bind = [this](QLineEdit *edit, QString Ostrel::ShopProfile::*member) {
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString &text) {
            if (!m_app.currentOrNull())
                return;
            Ostrel::AppSettings edited = m_app.settings();
            edited.shop.*member = text;
            m_app.setSettings(edited);
        });
    };
    bind(m_name, &Ostrel::ShopProfile::name);
    bind(m_hours, &Ostrel::ShopProfile::businessHours);
    bind(m_address, &Ostrel::ShopProfile::address);
    bind(m_phone, &Ostrel::ShopProfile::phone);
    connect(m_question, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_wizard.update([&](WizardState &s) { s.firstFAQQuestion = text; }); });
    connect(m_answer, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_wizard.update([&](WizardState &s) { s.firstFAQAnswer = text; }); });
    // The current account's shop profile, edited elsewhere too.
    connect(&m_app, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            refresh();
    });
    connect(&m_app, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_app.currentId() && (aspects & AccountRuntime::Aspect::Settings))
            refresh();
    });
    refresh();
}

void ShopStep::refresh()
{
    const AccountRuntime *rt = m_app.currentOrNull();
    if (!rt)
        return;
    const Ostrel::ShopProfile &shop = rt->settings().shop;
    // Only a change from elsewhere is written back; the field being typed in keeps its cursor.
    const std::pair<QLineEdit *, const QString *> fields[] = {
        {m_name, &shop.name}, {m_hours, &shop.businessHours}, {m_address, &shop.address}, {m_phone, &shop.phone}};
    for (const auto &[edit, value] : fields) {
        if (edit->text() != *value)
            edit->setText(*value);
    }
}

} // namespace OstrelApp
