/*
 * Keeps a plain-text editor's fixed height equal to what its wrapped lines need. fit runs at
 * construction, when the document's contents change and when the widget is resized, and sets the
 * height that contentHeight works out; both size hints report that same number to the layout.
 */
#include "app/ui/GrowingTextEdit.h"

#include "app/ui/FieldStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>

#include <cmath>

namespace OstrelApp {

GrowingTextEdit::GrowingTextEdit(int minHeight, std::optional<int> maxHeight, bool monospaced, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_minHeight(minHeight)
    , m_maxHeight(maxHeight)
{
    EditorStyle::apply(this, minHeight, monospaced);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without a maximum the editor is always as tall as its text.
    setVerticalScrollBarPolicy(maxHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(document(), &QTextDocument::contentsChanged, this, &GrowingTextEdit::fit);
    fit();
}

int GrowingTextEdit::contentHeight() const
{
    // The plain-text layout counts in lines; wrapped lines included.
    int lines = 0;
    // A block without a layout, or with no lines laid out yet, counts as one line.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    const int text = int(std::ceil(lines * fontMetrics().lineSpacing())) + 2;
    const int wanted = text + 2 * EditorStyle::inset;
    int height = std::max(m_minHeight, wanted);
    // Applied after the minimum, so a maximum below it wins. Three lines of 17 px give 51 + 2 + 16
    // = 69, cut to 60 under a maximum of 60.
    if (m_maxHeight)
        height = std::min(*m_maxHeight, height);
    return height;
}

QSize GrowingTextEdit::sizeHint() const
{
    return {QPlainTextEdit::sizeHint().width(), contentHeight()};
}

QSize GrowingTextEdit::minimumSizeHint() const
{
    return {QPlainTextEdit::minimumSizeHint().width(), contentHeight()};
}

void GrowingTextEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the lines anew.
    fit();
}

void GrowingTextEdit::fit()
{
    const int height = contentHeight();
    // setFixedHeight can cause a resize, which calls fit again; this test ends that second run
    // once the height is set.
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
        updateGeometry();
    }
}

} // namespace OstrelApp
