#include "app/pages/Accounts/AccountsPage.h"

#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/Accounts/AccountCard.h"
#include "app/ui/Callout.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

KitButton *makeAddButton()
{
    auto *button = new KitButton(QCoreApplication::translate("AccountsPage", "新增官方帳號"),
                                 KitButton::Style::Prominent);
    button->setObjectName(QStringLiteral("addAccount"));
    button->setSymbol(QStringLiteral("plus"));
    button->setTint(Theme::line());
    return button;
}

} // namespace

AccountsPage::AccountsPage(AppModel &model, QWidget *parent)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::Accounts), false, makeAddButton(), parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("page-accounts"));
    m_add = static_cast<KitButton *>(header()->accessory());
    connect(m_add, &KitButton::clicked, this, [this] { m_model.setShowAddAccount(true); });

    m_note = new Callout(tr("這裡的每個官方帳號都會同時運作：各自接收訊息、各自用自己的知識庫與規則自動回覆，互不影響。"
                            "側邊欄的帳號選單只是切換「要檢視與編輯哪一個」，不會停掉其他帳號。"
                            "所有帳號共用這台電腦的本機模型與同一條 Tunnel，模型最多同時處理 2 則、其餘排隊，"
                            "建議一台電腦不超過 5 個帳號。"),
                         QStringLiteral("square.stack.3d.up.fill"), namedColor(NamedColor::Indigo));
    m_note->setObjectName(QStringLiteral("accountsNote"));
    addContent(m_note);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            followAccounts();
    });
    followAccounts();
}

QList<AccountCard *> AccountsPage::cards() const
{
    QList<AccountCard *> out;
    for (const QString &id : m_order)
        out << m_cards.value(id);
    return out;
}

void AccountsPage::followAccounts()
{
    QStringList order;
    for (const AccountRuntime *rt : m_model.runtimes())
        order << rt->accountId();
    if (order == m_order)
        return;
    // Cards of accounts that stay keep their view state (an unsubmitted name).
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!order.contains(it.key())) {
            delete it.value();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    QVBoxLayout *column = contentLayout();
    const int first = column->indexOf(m_note) + 1;
    for (int i = 0; i < order.size(); ++i) {
        AccountCard *card = m_cards.value(order[i]);
        if (!card) {
            card = new AccountCard(m_model, *m_model.runtime(order[i]));
            m_cards.insert(order[i], card);
        }
        column->removeWidget(card);
        column->insertWidget(first + i, card);
    }
    m_order = order;
}

} // namespace OstrelApp
