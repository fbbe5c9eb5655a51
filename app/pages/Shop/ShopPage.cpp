#include "app/pages/Shop/ShopPage.h"

#include "app/model/PageCatalogue.h"
#include "app/pages/SettingsEdit.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FormRow.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::AppSettings;
using Ostrel::ShopProfile;

namespace {

QLineEdit *makeField(const char *name, const QString &placeholder)
{
    auto *field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(placeholder);
    FieldStyle::apply(field, false);
    return field;
}

} // namespace

ShopPage::ShopPage(AppModel &model, QWidget *parent)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::Shop), true, nullptr, parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("page-shop"));

    auto *basics = new Card(Card::Header{tr("基本資料"), tr("這些資訊每次回覆都會提供給 AI，顧客問到時可以直接回答"),
                                         QStringLiteral("info.circle.fill"), namedColor(NamedColor::Pink)});
    basics->setObjectName(QStringLiteral("shopBasicsCard"));
    m_name = makeField("shopName", tr("例如：山嵐咖啡 大安店"));
    m_hours = makeField("shopHours", tr("例如：週二至週日 9:00–20:00，週一公休"));
    m_address = makeField("shopAddress", tr("例如：台北市大安區復興南路一段 123 號"));
    m_phone = makeField("shopPhone", tr("例如：02-2700-1234"));
    m_website = makeField("shopWebsite", QStringLiteral("https://"));
    m_extra = new GrowingTextEdit(80, std::nullopt, false);
    m_extra->setObjectName(QStringLiteral("shopExtra"));
    m_extra->setTabChangesFocus(true);

    basics->addRow(new FormRow(tr("店名"), std::nullopt, FormRow::Alignment::Top, m_name));
    basics->addRow(new CardDivider(18));
    basics->addRow(new FormRow(tr("營業時間"), tr("含公休日"), FormRow::Alignment::Top, m_hours));
    basics->addRow(new CardDivider(18));
    basics->addRow(new FormRow(tr("地址"), std::nullopt, FormRow::Alignment::Top, m_address));
    basics->addRow(new CardDivider(18));
    basics->addRow(new FormRow(tr("電話"), std::nullopt, FormRow::Alignment::Top, m_phone));
    basics->addRow(new CardDivider(18));
    basics->addRow(new FormRow(tr("官網"), std::nullopt, FormRow::Alignment::Top, m_website));
    basics->addRow(new CardDivider(18));
    basics->addRow(new FormRow(tr("其他補充"), tr("簡短的固定資訊，例如停車、付款方式。較長的內容請放知識庫"),
                               FormRow::Alignment::Top, m_extra));
    addContent(basics);

    auto *previewCard = new Card(Card::Header{tr("AI 看到的內容"), tr("預覽每次提供給模型的店家資訊"),
                                              QStringLiteral("eye.fill"), namedColor(NamedColor::Gray)});
    previewCard->setObjectName(QStringLiteral("shopPreviewCard"));
    auto *box = new QWidget;
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(16, 16, 16, 16);
    m_preview = new TextLabel;
    m_preview->setObjectName(QStringLiteral("shopPreview"));
    m_preview->setFont(KitFont::monospaced(12.5));
    m_preview->setWordWrap(true);
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    boxLayout->addWidget(m_preview);
    previewCard->addRow(box);
    addContent(previewCard);

    // Each field edits its own member of the profile, exactly as typed.
    auto bind = [this](QLineEdit *field, QString ShopProfile::*member) {
        connect(field, &QLineEdit::textEdited, this, [this, member](const QString &text) {
            SettingsEdit::edit(m_model, [&](AppSettings &s) { s.shop.*member = text; });
        });
    };
    bind(m_name, &ShopProfile::name);
    bind(m_hours, &ShopProfile::businessHours);
    bind(m_address, &ShopProfile::address);
    bind(m_phone, &ShopProfile::phone);
    bind(m_website, &ShopProfile::website);
    connect(m_extra, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_extra->toPlainText();
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.shop.extra = text; });
    });

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            refresh();
    });
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_model.currentId() && (aspects & AccountRuntime::Aspect::Settings))
            refresh();
    });
    refresh();
}

void ShopPage::refresh()
{
    if (!m_model.currentOrNull())
        return;
    const ShopProfile &shop = m_model.settings().shop;
    SettingsEdit::show(m_name, shop.name);
    SettingsEdit::show(m_hours, shop.businessHours);
    SettingsEdit::show(m_address, shop.address);
    SettingsEdit::show(m_phone, shop.phone);
    SettingsEdit::show(m_website, shop.website);
    SettingsEdit::show(m_extra, shop.extra);
    if (shop.isEmpty()) {
        m_preview->setText(tr("尚未填寫任何店家資訊"));
        m_preview->setColor(namedColor(NamedColor::TertiaryText));
        m_preview->setTextInteractionFlags(Qt::NoTextInteraction);
    } else {
        m_preview->setText(shop.promptText());
        m_preview->setColor(namedColor(NamedColor::PrimaryText));
        m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
}

} // namespace OstrelApp
