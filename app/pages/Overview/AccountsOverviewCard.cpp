#include "app/pages/Overview/AccountsOverviewCard.h"

#include "app/model/AppModel.h"
#include "app/pages/Overview/AccountOverviewRow.h"
#include "app/ui/CardDivider.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace OstrelApp {

AccountsOverviewCard::AccountsOverviewCard(AppModel &model, QWidget *parent)
    : Card(Card::Header{QCoreApplication::translate("AccountsOverviewCard", "所有官方帳號"),
                        QCoreApplication::translate("AccountsOverviewCard", "全部同時運作中・點一下檢視該帳號"),
                        QStringLiteral("person.2.fill"), namedColor(NamedColor::Indigo)},
           parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("accountsOverviewCard"));
    m_add = new KitButton(QCoreApplication::translate("AccountsOverviewCard", "新增"), KitButton::Style::Bordered);
    m_add->setObjectName(QStringLiteral("addAccount"));
    m_add->setSymbol(QStringLiteral("plus"));
    m_add->setControlSize(KitButton::Size::Small);
    setAccessory(m_add);
    connect(m_add, &KitButton::clicked, this, [this] { m_model.setShowAddAccount(true); });

    m_list = new QWidget(this);
    auto *column = new QVBoxLayout(m_list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    addRow(m_list);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            rebuild();
    });
    rebuild();
}

void AccountsOverviewCard::rebuild()
{
    QStringList ids;
    for (const AccountRuntime *rt : m_model.runtimes())
        ids << rt->accountId();
    if (ids == m_builtIds && m_model.currentId() == m_builtCurrent && !m_rows.isEmpty())
        return;
    m_builtIds = ids;
    m_builtCurrent = m_model.currentId();

    auto *column = static_cast<QVBoxLayout *>(m_list->layout());
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    for (AccountRuntime *rt : m_model.runtimes()) {
        if (!m_rows.isEmpty())
            column->addWidget(new CardDivider(18, m_list));
        auto *row = new AccountOverviewRow(m_model, *rt, rt->accountId() == m_model.currentId(), m_list);
        m_rows << row;
        column->addWidget(row);
    }
}

} // namespace OstrelApp
