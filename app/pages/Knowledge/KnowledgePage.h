#pragma once

#include <QCoro/QCoroTask>

// The knowledge page: what the assistant answers from. A segmented switch in
// the header shows one of four sections: the FAQ list (a search box, the
// count, "新增 FAQ", a hint and one card per entry), the reference documents,
// the open knowledge gaps and the answer tester. The page hosts the FAQ editor
// and the document editor, so either opens from any section. It works on the
// current account's local data only; its own state (section, search text) lasts
// as long as the page.

#include "app/pages/Knowledge/DocumentEditor.h"
#include "app/pages/Knowledge/FAQEditor.h"
#include "app/ui/PageScaffold.h"
#include "core/store/FAQItem.h"
#include "core/store/KnowledgeDocument.h"

#include <QPointer>

#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace OstrelApp {

class Callout;

class AppModel;
class DocumentsSection;
class EmptyState;
class FAQCard;
class GapsSection;
class KitButton;
class KnowledgeTester;
class SegmentedControl;
class TextLabel;

class KnowledgePage final : public PageScaffold
{
    Q_OBJECT

public:
    enum class Section { Faq, Docs, Gaps, Test };
    static constexpr int switchWidth = 380;
    static constexpr int searchWidth = 320;
    // Cards are made as the list scrolls to them, this many at a time.
    static constexpr int cardBatch = 30;

    // The section's raw value, which is also its segment's label.
    static QString rawValue(Section section);
    static std::optional<Section> sectionFromRaw(const QString &raw);

    explicit KnowledgePage(AppModel &model, QWidget *parent = nullptr);

    Section section() const { return m_section; }
    void setSection(Section section);
    SegmentedControl *sectionSwitch() const { return m_switch; }

    // The FAQ section (absent while another section is shown).
    const QString &search() const { return m_search; }
    void setSearch(const QString &text);
    QLineEdit *searchField() const { return m_searchField; }
    TextLabel *countLabel() const { return m_count; }
    KitButton *addButton() const { return m_add; }
    // The entries that pass the search, in the runtime's order.
    QList<Ostrel::FAQItem> filteredFAQs() const;
    // The cards made so far, in list order.
    QList<FAQCard *> faqCards() const;
    EmptyState *faqEmptyState() const { return m_faqEmpty; }
    // Makes the next batch of cards now, as scrolling to the end does.
    void showMoreCards();

    DocumentsSection *documentsSection() const { return m_docs; }
    GapsSection *gapsSection() const { return m_gaps; }
    KnowledgeTester *tester() const { return m_tester; }

    // The editors the page hosts, while open.
    FAQEditor *faqEditor() const { return m_faqEditor; }
    DocumentEditor *documentEditor() const { return m_documentEditor; }
    void editFAQ(const Ostrel::FAQItem &item);
    void newFAQ();
    void editDocument(const Ostrel::KnowledgeDocument &document);
    void toggleFAQ(const Ostrel::FAQItem &item);
    void deleteFAQ(const Ostrel::FAQItem &item);
    // Why the last switch or deletion of an entry did not take.
    Callout *writeFailure() const { return m_writeFailure; }

private:
    void showResult(QCoro::Task<std::optional<QString>> &&task);
    void followModel();
    void refreshSegments();
    void buildSection();
    QWidget *buildFaqSection();
    void refreshFaqList(bool force);
    void appendCards();

    AppModel &m_model;
    Section m_section = Section::Faq;
    QString m_search;
    SegmentedControl *m_switch = nullptr;
    QWidget *m_sectionWidget = nullptr;
    QPointer<FAQEditor> m_faqEditor;
    QPointer<DocumentEditor> m_documentEditor;
    Callout *m_writeFailure = nullptr;

    // The FAQ section's parts.
    QLineEdit *m_searchField = nullptr;
    TextLabel *m_count = nullptr;
    KitButton *m_add = nullptr;
    QVBoxLayout *m_list = nullptr;
    EmptyState *m_faqEmpty = nullptr;
    QList<Ostrel::FAQItem> m_listed;
    QString m_listedAccount;
    bool m_listedUnsearched = true;
    int m_made = 0;

    DocumentsSection *m_docs = nullptr;
    GapsSection *m_gaps = nullptr;
    KnowledgeTester *m_tester = nullptr;
};

} // namespace OstrelApp
