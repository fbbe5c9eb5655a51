#include "app/pages/Knowledge/KnowledgePage.h"

#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/Knowledge/DocumentEditor.h"
#include "app/pages/Knowledge/DocumentsSection.h"
#include "app/pages/Knowledge/FAQCard.h"
#include "app/pages/Knowledge/FAQEditor.h"
#include "app/pages/Knowledge/GapsSection.h"
#include "app/pages/Knowledge/KnowledgeSupport.h"
#include "app/pages/Knowledge/KnowledgeTester.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/EmptyState.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::FAQItem;
using Ostrel::KnowledgeDocument;

namespace {

const KnowledgePage::Section allSections[] = {KnowledgePage::Section::Faq, KnowledgePage::Section::Docs,
                                              KnowledgePage::Section::Gaps, KnowledgePage::Section::Test};

SegmentedControl *makeSwitch()
{
    QStringList labels;
    for (const KnowledgePage::Section section : allSections)
        labels << KnowledgePage::rawValue(section);
    auto *control = new SegmentedControl(labels);
    control->setObjectName(QStringLiteral("sectionSwitch"));
    control->setFixedWidth(KnowledgePage::switchWidth);
    control->setCurrentIndex(0);
    return control;
}

// The search box: the magnifier and a borderless field on the field surface.
class SearchBox : public FilledPanel
{
public:
    explicit SearchBox(QWidget *parent)
        : FilledPanel(Theme::field(), FieldStyle::radius, Theme::border(), parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(FieldStyle::horizontalInset, 0, FieldStyle::horizontalInset, 0);
        row->setSpacing(6);
        row->addWidget(new IconView(QStringLiteral("magnifyingglass"), 12, namedColor(NamedColor::SecondaryText), this));
        m_field = new QLineEdit(this);
        m_field->setFrame(false);
        m_field->setFont(KitFont::font(FieldStyle::fontSize));
        m_field->setTextMargins(0, FieldStyle::verticalInset, 0, FieldStyle::verticalInset);
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        m_field->setPalette(palette);
        row->addWidget(m_field, 1);
        setMaximumWidth(KnowledgePage::searchWidth);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QLineEdit *field() const { return m_field; }

private:
    QLineEdit *m_field;
};

} // namespace

QString KnowledgePage::rawValue(Section section)
{
    switch (section) {
    case Section::Faq:
        return tr("常見問題");
    case Section::Docs:
        return tr("參考文件");
    case Section::Gaps:
        return tr("待補問題");
    case Section::Test:
        return tr("測試問答");
    }
    return QString();
}

std::optional<KnowledgePage::Section> KnowledgePage::sectionFromRaw(const QString &raw)
{
    for (const Section section : allSections) {
        if (rawValue(section) == raw)
            return section;
    }
    return std::nullopt;
}

KnowledgePage::KnowledgePage(AppModel &model, QWidget *parent)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::Knowledge), false, makeSwitch(), parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("page-knowledge"));
    m_switch = findChild<SegmentedControl *>(QStringLiteral("sectionSwitch"));
    connect(m_switch, &SegmentedControl::activated, this,
            [this](int index) { setSection(allSections[std::clamp(index, 0, 3)]); });
    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            followModel();
    });
    // The current account's FAQs, documents and their imports, and open gaps.
    connect(&model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_model.currentId() && (aspects & (AccountRuntime::Aspect::Knowledge | AccountRuntime::Aspect::Gaps)))
            followModel();
    });
    // Cards are made as the list comes into view.
    connect(scrollArea()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_section == Section::Faq && value >= scrollArea()->verticalScrollBar()->maximum() - 600)
            appendCards();
    });
    // Why the last change of an entry from its card (on, off, deleted) did not take.
    m_writeFailure = Callout::failure(QString());
    m_writeFailure->setObjectName(QStringLiteral("faqWriteFailure"));
    m_writeFailure->hide();
    addContent(m_writeFailure);
    refreshSegments();
    buildSection();
}

void KnowledgePage::setSection(Section section)
{
    m_switch->setCurrentIndex(int(section));
    if (section == m_section && m_sectionWidget)
        return;
    m_section = section;
    buildSection();
}

void KnowledgePage::refreshSegments()
{
    QStringList labels;
    const AccountRuntime *rt = m_model.currentOrNull();
    const qsizetype open = rt ? rt->openGapCount() : 0;
    for (const Section section : allSections) {
        QString label = rawValue(section);
        if (section == Section::Gaps && open > 0)
            label += u' ' + QString::number(open);
        labels << label;
    }
    if (labels != m_switch->segments()) {
        m_switch->setSegments(labels);
        m_switch->setCurrentIndex(int(m_section));
    }
}

void KnowledgePage::followModel()
{
    refreshSegments();
    switch (m_section) {
    case Section::Faq:
        refreshFaqList(false);
        break;
    case Section::Docs:
        if (m_docs)
            m_docs->refresh();
        break;
    case Section::Gaps:
        if (m_gaps)
            m_gaps->refresh();
        break;
    case Section::Test:
        break;
    }
}

void KnowledgePage::buildSection()
{
    if (m_sectionWidget) {
        m_sectionWidget->hide();
        m_sectionWidget->deleteLater();
    }
    m_sectionWidget = nullptr;
    m_searchField = nullptr;
    m_count = nullptr;
    m_add = nullptr;
    m_list = nullptr;
    m_faqEmpty = nullptr;
    m_docs = nullptr;
    m_gaps = nullptr;
    m_tester = nullptr;
    switch (m_section) {
    case Section::Faq:
        m_sectionWidget = buildFaqSection();
        break;
    case Section::Docs:
        m_docs = new DocumentsSection(
            m_model, [this](const KnowledgeDocument &document) { editDocument(document); }, column());
        m_sectionWidget = m_docs;
        break;
    case Section::Gaps:
        m_gaps = new GapsSection(
            m_model, [this](QCoro::Task<std::optional<QString>> &&task) { showResult(std::move(task)); }, column());
        m_sectionWidget = m_gaps;
        break;
    case Section::Test:
        m_tester = new KnowledgeTester(m_model, column());
        m_sectionWidget = m_tester;
        break;
    }
    addContent(m_sectionWidget);
    if (m_section == Section::Faq)
        refreshFaqList(true);
}

QWidget *KnowledgePage::buildFaqSection()
{
    auto *section = new QWidget(column());
    section->setObjectName(QStringLiteral("faqSection"));
    auto *stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(10);
    auto *search = new SearchBox(section);
    m_searchField = search->field();
    m_searchField->setObjectName(QStringLiteral("faqSearch"));
    m_searchField->setPlaceholderText(tr("搜尋問題或答案"));
    m_searchField->setText(m_search);
    toolbar->addWidget(search, 1);
    m_count = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText), section);
    m_count->setObjectName(QStringLiteral("faqCount"));
    toolbar->addWidget(m_count);
    toolbar->addStretch(1);
    m_add = new KitButton(tr("新增 FAQ"), KitButton::Style::Prominent, section);
    m_add->setObjectName(QStringLiteral("addFaq"));
    m_add->setSymbol(QStringLiteral("plus"));
    m_add->setTint(Theme::line());
    toolbar->addWidget(m_add);
    stack->addLayout(toolbar);

    auto *hint = new Callout(
        tr("顧客的問題和 FAQ 夠相似時，會直接回覆標準答案，不經過 AI 生成，最快也最準。常被問的問題建議都放在這裡，並多加幾種同義問法。"),
        QStringLiteral("info.circle.fill"), namedColor(NamedColor::Blue), section);
    hint->setObjectName(QStringLiteral("faqHint"));
    stack->addWidget(hint);

    auto *list = new QWidget(section);
    list->setObjectName(QStringLiteral("faqList"));
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    stack->addWidget(list);

    connect(m_searchField, &QLineEdit::textChanged, this, &KnowledgePage::setSearch);
    connect(m_add, &KitButton::clicked, this, &KnowledgePage::newFAQ);
    return section;
}

void KnowledgePage::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    if (m_searchField && m_searchField->text() != text)
        m_searchField->setText(text);
    refreshFaqList(false);
}

QList<FAQItem> KnowledgePage::filteredFAQs() const
{
    const AccountRuntime *rt = m_model.currentOrNull();
    if (!rt)
        return {};
    if (m_search.isEmpty())
        return rt->faqs();
    QList<FAQItem> passing;
    for (const FAQItem &item : rt->faqs()) {
        if (KnowledgeText::matches(item.question, m_search) || KnowledgeText::matches(item.answer, m_search)
            || KnowledgeText::matches(item.aliases, m_search))
            passing << item;
    }
    return passing;
}

QList<FAQCard *> KnowledgePage::faqCards() const
{
    QList<FAQCard *> cards;
    if (!m_list)
        return cards;
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto *card = qobject_cast<FAQCard *>(m_list->itemAt(i)->widget()))
            cards << card;
    }
    return cards;
}

void KnowledgePage::refreshFaqList(bool force)
{
    if (!m_list)
        return;
    const AccountRuntime *rt = m_model.currentOrNull();
    m_count->setText(QString::number(rt ? rt->faqs().size() : 0) + tr(" 筆"));
    const QList<FAQItem> passing = filteredFAQs();
    const QString account = m_model.currentId();
    if (!force && passing == m_listed && account == m_listedAccount && m_listedUnsearched == m_search.isEmpty())
        return;
    m_listed = passing;
    m_listedAccount = account;
    m_listedUnsearched = m_search.isEmpty();
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_faqEmpty = nullptr;
    m_made = 0;
    if (passing.isEmpty()) {
        auto *card = new Card(m_list->parentWidget());
        card->setObjectName(QStringLiteral("faqEmptyCard"));
        m_faqEmpty = m_search.isEmpty()
                         ? new EmptyState(QStringLiteral("questionmark.bubble"), tr("還沒有 FAQ"),
                                          tr("按右上角「新增 FAQ」建立第一筆。"), card)
                         : new EmptyState(QStringLiteral("questionmark.bubble"), tr("找不到符合的 FAQ"), std::nullopt,
                                          card);
        m_faqEmpty->setObjectName(QStringLiteral("faqEmpty"));
        card->body()->addWidget(m_faqEmpty);
        m_list->addWidget(card);
        return;
    }
    appendCards();
}

void KnowledgePage::appendCards()
{
    if (!m_list || m_made >= m_listed.size())
        return;
    const int end = std::min<int>(m_made + cardBatch, int(m_listed.size()));
    for (int i = m_made; i < end; ++i) {
        const FAQItem item = m_listed.at(i);
        auto *card = new FAQCard(
            item, [this, item] { editFAQ(item); }, [this, item] { deleteFAQ(item); },
            [this, item] { toggleFAQ(item); }, m_list->parentWidget());
        m_list->addWidget(card);
    }
    m_made = end;
}

void KnowledgePage::showMoreCards()
{
    appendCards();
}

void KnowledgePage::newFAQ()
{
    FAQItem item;
    item.enabled = true;
    item.createdAt = item.updatedAt = QDateTime::currentDateTimeUtc();
    editFAQ(item);
}

void KnowledgePage::editFAQ(const FAQItem &item)
{
    if (m_faqEditor)
        return;
    // The sheet belongs to the account it was opened for, whichever is current when it saves.
    AppModel *model = &m_model;
    const QString accountId = m_model.currentId();
    m_faqEditor = new FAQEditor(
        item, [model, accountId](const FAQItem &edited) { return model->saveFAQ(accountId, edited); }, this);
    m_faqEditor->setAttribute(Qt::WA_DeleteOnClose);
    m_faqEditor->open();
}

void KnowledgePage::editDocument(const KnowledgeDocument &document)
{
    if (m_documentEditor)
        return;
    AppModel *model = &m_model;
    const QString accountId = m_model.currentId();
    m_documentEditor = new DocumentEditor(
        document,
        [model, accountId](const KnowledgeDocument &edited) { return model->saveDocument(accountId, edited); }, this);
    m_documentEditor->setAttribute(Qt::WA_DeleteOnClose);
    m_documentEditor->open();
}

void KnowledgePage::toggleFAQ(const FAQItem &item)
{
    FAQItem copy = item;
    copy.enabled = !item.enabled;
    showResult(m_model.saveFAQ(m_model.currentId(), copy));
}

void KnowledgePage::deleteFAQ(const FAQItem &item)
{
    if (const AccountRuntime *rt = m_model.currentOrNull())
        showResult(m_model.deleteFAQ(rt->accountId(), item));
}

void KnowledgePage::showResult(QCoro::Task<std::optional<QString>> &&task)
{
    // The entry of the account shown when it was pressed; the list then shows
    // what that account holds.
    const QString accountId = m_model.currentId();
    QCoro::connect(std::move(task), this, [this, accountId](const std::optional<QString> &failure) {
        if (accountId != m_model.currentId())
            return;
        m_writeFailure->setText(failure.value_or(QString()));
        m_writeFailure->setVisible(failure.has_value());
    });
}

} // namespace OstrelApp
