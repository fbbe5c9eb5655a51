#include "app/pages/Knowledge/FAQEditor.h"

#include "app/pages/Knowledge/KnowledgeSupport.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FormRow.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Switch.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::FAQItem;

FAQEditor::FAQEditor(const FAQItem &item, SaveAction onSave, QWidget *parent)
    : RecordEditorSheet(item, std::move(onSave), QStringLiteral("faqEditor"),
                        QSize(sheetWidth, sheetHeight), QStringLiteral("questionmark.bubble.fill"),
                        namedColor(NamedColor::Orange), parent)
{
    // The entry's id never changes here, so neither does the title.
    const QString title = item.id ? tr("編輯 FAQ") : tr("新增 FAQ");
    setWindowTitle(title);
    m_title = new TextLabel(title, 17, QFont::Bold);
    m_title->setObjectName(QStringLiteral("editorTitle"));
    headerRow()->addWidget(m_title);
    headerRow()->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("editorScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *form = new QWidget;
    auto *rows = new QVBoxLayout(form);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    m_question = new QLineEdit(item.question);
    m_question->setObjectName(QStringLiteral("questionField"));
    m_question->setPlaceholderText(tr("例如：營業時間是幾點？"));
    FieldStyle::apply(m_question, false);
    rows->addWidget(new FormRow(tr("問題"), tr("顧客最常用的問法"), FormRow::Alignment::Top, m_question));
    rows->addWidget(new CardDivider(0));

    m_aliases = new TagEditor(item.aliasList(), tr("例如：幾點開門"), namedColor(NamedColor::Orange));
    m_aliases->setObjectName(QStringLiteral("aliasEditor"));
    rows->addWidget(new FormRow(tr("同義問法"), tr("其他說法越多，越容易命中"), FormRow::Alignment::Top, m_aliases));
    rows->addWidget(new CardDivider(0));

    m_answer = new QPlainTextEdit;
    m_answer->setObjectName(QStringLiteral("answerField"));
    m_answer->setPlainText(item.answer);
    EditorStyle::apply(m_answer, 110, false);
    rows->addWidget(new FormRow(tr("標準答案"), tr("命中時會原封不動回給顧客"), FormRow::Alignment::Top, m_answer));
    rows->addWidget(new CardDivider(0));

    m_enabled = new Switch;
    m_enabled->setObjectName(QStringLiteral("enabledSwitch"));
    m_enabled->setChecked(item.enabled);
    auto *switchBox = new QWidget;
    auto *switchRow = new QHBoxLayout(switchBox);
    switchRow->setContentsMargins(0, 0, 0, 0);
    switchRow->addWidget(m_enabled);
    switchRow->addStretch(1);
    rows->addWidget(new FormRow(tr("啟用"), std::nullopt, FormRow::Alignment::Center, switchBox));
    rows->addStretch(1);
    scroll->setWidget(form);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    form->setAutoFillBackground(false);

    footerRow()->addStretch(1);
    setContent(scroll, tr("儲存"));

    // Only an edit of the tag list rewrites the aliases: untouched, they go
    // back exactly as they came, blank lines and indentation included.
    connect(m_question, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_edited.question = text;
        refreshSaveButton();
    });
    connect(m_aliases, &TagEditor::tagsEdited, this,
            [this](const QStringList &tags) { m_edited.aliases = tags.join(u'\n'); });
    connect(m_answer, &QPlainTextEdit::textChanged, this, [this] {
        m_edited.answer = m_answer->toPlainText();
        refreshSaveButton();
    });
    connect(m_enabled, &Switch::toggled, this, [this](bool on) { m_edited.enabled = on; });
    m_aliases->input()->installEventFilter(this);
}

bool FAQEditor::canSave() const
{
    return !KnowledgeText::isBlank(m_edited.question) && !KnowledgeText::isBlank(m_edited.answer);
}

bool FAQEditor::keepsReturn(QWidget *focus) const
{
    // Return in the answer is a new line.
    return focus == m_answer;
}

bool FAQEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the alias field adds what it holds and goes no further: the
    // field would pass the key on to the sheet, which would save.
    if (watched == m_aliases->input() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_aliases->add();
            return true;
        }
    }
    return EditorSheet::eventFilter(watched, event);
}

} // namespace OstrelApp
