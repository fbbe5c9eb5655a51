#include "app/pages/Knowledge/DocumentEditor.h"

#include "app/pages/Knowledge/KnowledgeSupport.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::KnowledgeDocument;

DocumentEditor::DocumentEditor(const KnowledgeDocument &document, SaveAction onSave,
                               QWidget *parent)
    : RecordEditorSheet(document, std::move(onSave), QStringLiteral("documentEditor"),
                        QSize(sheetWidth, sheetHeight), QStringLiteral("doc.text.fill"), namedColor(NamedColor::Orange),
                        parent)
{
    setWindowTitle(tr("文件標題"));
    m_title = new QLineEdit(document.title);
    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setPlaceholderText(tr("文件標題"));
    m_title->setFrame(false);
    m_title->setFont(KitFont::font(17, QFont::Bold));
    m_title->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    headerRow()->addWidget(m_title, 1);
    m_count = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_count->setObjectName(QStringLiteral("characterCount"));
    headerRow()->addWidget(m_count);

    auto *body = new FilledPanel(Theme::field(), 0, this);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(16, 16, 16, 16);
    m_content = new QPlainTextEdit;
    m_content->setObjectName(QStringLiteral("contentField"));
    m_content->setPlainText(document.content);
    m_content->setFrameShape(QFrame::NoFrame);
    m_content->setFont(KitFont::font(13));
    m_content->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_content->viewport()->setAutoFillBackground(false);
    bodyColumn->addWidget(m_content);

    auto *hint = new TextLabel(tr("用「# 標題」分段，系統會依段落切塊；「# 系統指令」段落會套用到回覆規則。"), 11.5,
                               QFont::Normal, namedColor(NamedColor::SecondaryText));
    hint->setObjectName(QStringLiteral("editorHint"));
    hint->setWordWrap(true);
    footerRow()->addWidget(hint, 1);
    setContent(body, tr("儲存並重建索引"));

    auto followText = [this] {
        m_count->setText(KnowledgeText::characterCount(m_edited.content));
        refreshSaveButton();
    };
    connect(m_title, &QLineEdit::textChanged, this, [this, followText](const QString &text) {
        m_edited.title = text;
        followText();
    });
    connect(m_content, &QPlainTextEdit::textChanged, this, [this, followText] {
        m_edited.content = m_content->toPlainText();
        followText();
    });
    followText();
}

bool DocumentEditor::canSave() const
{
    return !KnowledgeText::isBlank(m_edited.title) && !KnowledgeText::isBlank(m_edited.content);
}

} // namespace OstrelApp
