#include "app/pages/RichMenu/RichMenuPage.h"

#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/RichMenu/RichMenuEditor.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/EmptyState.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "core/richmenu/RichMenuTemplates.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

constexpr int rowInset = 18;

QWidget *row(QWidget *parent, const QString &title, const QString &detail, KitButton *button)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(rowInset, 12, rowInset, 12);
    layout->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new TextLabel(title, 13, QFont::DemiBold, namedColor(NamedColor::PrimaryText), line);
    name->setWordWrap(true);
    texts->addWidget(name);
    auto *more = new TextLabel(detail, 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), line);
    more->setWordWrap(true);
    texts->addWidget(more);
    layout->addLayout(texts, 1);
    button->setParent(line);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    return line;
}

} // namespace

RichMenuPage::RichMenuPage(AppModel &model, QWidget *parent)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::RichMenu), false, nullptr, parent)
    , m_model(model)
{

    auto *templates = new Card({tr("從範本新增"), tr("挑一個範本開始設計，儲存前都可以再改。"),
                                QStringLiteral("rectangle.grid.2x2.fill"), namedColor(NamedColor::Cyan)});
    templates->setObjectName(QStringLiteral("templatesCard"));
    const QList<RichMenuTemplates::Template> &all = RichMenuTemplates::all();
    for (int i = 0; i < all.size(); ++i) {
        const RichMenuTemplates::Template &entry = all[i];
        if (i > 0)
            templates->addRow(new CardDivider(rowInset));
        auto *button = new KitButton(tr("用這個範本"));
        button->setObjectName(QStringLiteral("template-") + entry.id);
        button->setAccessibleName(tr("用範本「") + entry.name + tr("」新增"));
        const auto make = entry.make;
        connect(button, &KitButton::clicked, this, [this, make] { openEditor(make()); });
        templates->addRow(row(templates, entry.name, entry.summary, button));
    }
    addContent(templates);

    m_stored = new Card({tr("已儲存的選單"), std::nullopt, QStringLiteral("rectangle.grid.2x2"), namedColor(NamedColor::Blue)});
    m_stored->setObjectName(QStringLiteral("storedCard"));
    m_empty = new EmptyState(QStringLiteral("rectangle.grid.2x2"), tr("還沒有儲存的圖文選單"),
                             tr("從上面的範本新增一個，儲存後會出現在這裡。"));
    m_stored->addRow(m_empty);
    addContent(m_stored);
    contentLayout()->addStretch(1);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            followAccount();
    });
    followAccount();
}

void RichMenuPage::followAccount()
{
    AccountRuntime *rt = m_model.currentOrNull();
    const QString id = rt ? rt->accountId() : QString();
    if (id == m_accountId && m_runtimeConnection)
        return;
    m_accountId = id;
    disconnect(m_runtimeConnection);
    if (rt) {
        m_runtimeConnection = connect(rt, &AccountRuntime::changed, this, [this](AccountRuntime::Aspects aspects) {
            if (aspects & AccountRuntime::Aspect::RichMenus)
                refresh();
        });
    }
    refresh();
}

void RichMenuPage::refresh()
{
    for (QWidget *each : std::as_const(m_rows)) {
        each->hide();
        each->deleteLater();
    }
    m_rows.clear();
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    const QList<RichMenuDesign> designs = rt ? rt->richMenus() : QList<RichMenuDesign>();
    m_empty->setVisible(designs.isEmpty());
    for (int i = 0; i < designs.size(); ++i) {
        const RichMenuDesign &design = designs[i];
        if (i > 0) {
            auto *divider = new CardDivider(rowInset);
            m_stored->addRow(divider);
            m_rows.append(divider);
        }
        auto *button = new KitButton(tr("編輯"));
        button->setObjectName(QStringLiteral("edit-") + design.id);
        const QString name = design.name.isEmpty() ? tr("未命名選單") : design.name;
        button->setAccessibleName(tr("編輯「") + name + tr("」"));
        const QString designId = design.id;
        connect(button, &KitButton::clicked, this, [this, designId] {
            const AccountRuntime *owner = m_model.runtime(m_accountId);
            if (!owner)
                return;
            for (const RichMenuDesign &stored : owner->richMenus()) {
                if (stored.id == designId) {
                    openEditor(stored);
                    return;
                }
            }
        });
        const QString detail = QString::number(design.tabs.size()) + tr(" 個分頁・") + label(design.size);
        QWidget *line = row(m_stored, name, detail, button);
        m_stored->addRow(line);
        m_rows.append(line);
    }
}

RichMenuEditor *RichMenuPage::editor() const
{
    return m_editor;
}

RichMenuEditor *RichMenuPage::openEditor(const RichMenuDesign &design)
{
    if (m_accountId.isEmpty())
        return nullptr;
    if (m_editor)
        return m_editor;
    // Parented to the page: it goes with the page, and the window asks about its edits first.
    auto *editor = new RichMenuEditor(m_model, m_accountId, design, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    editor->open();
    return editor;
}

} // namespace OstrelApp
