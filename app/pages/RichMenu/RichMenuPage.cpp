/*
 * Swaps one of three section widgets into a holder under a segmented picker and keeps it on the
 * current account. A section change goes through showSection(), which replaces the view and clears
 * the remembered account id, and then followAccount(), which hands the new view its account; the
 * order matters, because an unchanged id ends followAccount() early. Signals from the model also
 * end in followAccount(), so it must cope with being called when nothing has changed.
 */
#include "app/pages/RichMenu/RichMenuPage.h"

#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/RichMenu/DeckLibrarySection.h"
#include "app/pages/RichMenu/MediaSpaceSection.h"
#include "app/pages/RichMenu/RichMenuListSection.h"
#include "app/ui/Callout.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"

#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// In the order of the enum: the picker is set with int(section) but read back as an index into
// this array, so the two orders must stay equal (Menus 0, Decks 1, Media 2).
constexpr std::array sections{RichMenuPage::Section::Menus, RichMenuPage::Section::Decks, RichMenuPage::Section::Media};

} // namespace

QString RichMenuPage::label(Section section)
{
    switch (section) {
    case Section::Menus:
        return QStringLiteral("選單");
    case Section::Decks:
        return QStringLiteral("回覆內容庫");
    case Section::Media:
        return QStringLiteral("圖片空間");
    }
    return {};
}

std::optional<RichMenuPage::Section> RichMenuPage::sectionFromLabel(const QString &text)
{
    // Compares with the exact label text, so a label changed in label() no longer matches text
    // saved or passed in its old form.
    for (const Section s : sections) {
        if (label(s) == text)
            return s;
    }
    return std::nullopt;
}

RichMenuPage::RichMenuPage(AppModel &model, QWidget *parent, Section section)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::RichMenu), false, nullptr, parent)
    , m_model(model)
    , m_section(section)
{
    m_callout = new Callout(QString(), QStringLiteral("person.crop.circle"), namedColor(NamedColor::Blue), this);
    m_callout->setObjectName(QStringLiteral("accountCallout"));
    addContent(m_callout);

    QStringList labels;
    for (const Section s : sections)
        labels.append(label(s));
    m_picker = new SegmentedControl(labels, this);
    m_picker->setObjectName(QStringLiteral("sectionPicker"));
    m_picker->setAccessibleName(tr("圖文選單的區塊"));
    m_picker->setMaximumWidth(pickerMaxWidth);
    // Set before the picker is connected, so the first selection cannot come back through
    // setSection() while the page is half built.
    m_picker->setCurrentIndex(int(section));
    addContent(m_picker);
    contentLayout()->setAlignment(m_picker, Qt::AlignLeft);

    m_holder = new QWidget(this);
    auto *holder = new QVBoxLayout(m_holder);
    holder->setContentsMargins(0, 0, 0, 0);
    addContent(m_holder);
    contentLayout()->addStretch(1);

    connect(m_picker, &SegmentedControl::activated, this, [this](int index) {
        if (index >= 0 && index < int(sections.size()))
            setSection(sections[std::size_t(index)]);
    });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            followAccount();
    });
    // The callout shows the account's name, so a change to the current account itself counts too;
    // other accounts are ignored.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId == m_accountId && (aspects & AccountRuntime::Aspect::Account))
            followAccount();
    });
    showSection();
    followAccount();
}

void RichMenuPage::setSection(Section section)
{
    m_picker->setCurrentIndex(int(section));
    // m_view is a QPointer and turns null if the view is destroyed; the same section is then built
    // again instead of being taken as shown.
    if (section == m_section && m_view)
        return;
    m_section = section;
    showSection();
    followAccount();
}

void RichMenuPage::showSection()
{
    // A section shown again starts from its own state.
    if (m_view) {
        // Deletion waits for the event loop, so the old view is hidden now; otherwise both
        // sections would show in the holder until then.
        m_view->hide();
        m_view->deleteLater();
    }
    QWidget *view = nullptr;
    switch (m_section) {
    case Section::Menus:
        view = new RichMenuListSection(m_model, m_holder);
        break;
    case Section::Media:
        view = new MediaSpaceSection(m_model, m_holder);
        break;
    case Section::Decks:
        view = new DeckLibrarySection(m_model, m_holder);
        break;
    }
    m_view = view;
    m_holder->layout()->addWidget(view);
    // Forgets the account so that the followAccount() call after this one does not stop at the
    // unchanged id and leave the new section without an account.
    m_accountId.clear();
}

void RichMenuPage::followAccount()
{
    AccountRuntime *rt = m_model.currentOrNull();
    const QString id = rt ? rt->accountId() : QString();
    m_callout->setVisible(m_model.runtimes().size() >= 2 && rt);
    // Done before the early return below, so a renamed account gets its new name here although its
    // id is the same.
    if (rt)
        m_callout->setText(tr("以下是「") + rt->account().name + tr("」的圖文選單，每個官方帳號各自設定。"));
    if (id == m_accountId)
        return;
    m_accountId = id;
    // One view exists at a time, so at most one of these three casts succeeds.
    if (auto *list = listSection())
        list->setAccount(id);
    if (auto *decks = qobject_cast<DeckLibrarySection *>(m_view.data()))
        decks->setAccount(id);
    if (auto *media = qobject_cast<MediaSpaceSection *>(m_view.data()))
        media->setAccount(id);
}

RichMenuListSection *RichMenuPage::listSection() const
{
    // Null while the decks or the image space are shown; editor() and openEditor() then return
    // null as well.
    return qobject_cast<RichMenuListSection *>(m_view.data());
}

RichMenuEditor *RichMenuPage::editor() const
{
    if (auto *list = listSection())
        return list->editor();
    return nullptr;
}

RichMenuEditor *RichMenuPage::openEditor(const RichMenuDesign &design)
{
    if (auto *list = listSection())
        return list->openEditor(design);
    return nullptr;
}

} // namespace OstrelApp
