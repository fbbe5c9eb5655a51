/*
 * Edits one reply message and previews it with the keyword filled in. Typing and setText both
 * reach the editor's textChanged, which redraws the preview; a flag raised during setText keeps
 * the host's own change from being announced as an edit. New rules and a new width redraw the
 * preview too, as it depends on both.
 */
#include "app/ui/MessageRow.h"

#include "app/ui/FieldStyle.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QFontMetricsF>
#include <QVBoxLayout>

#include <cmath>

namespace OstrelApp {

namespace {

const QString keywordPlaceholder = QStringLiteral("{關鍵字}");

// The editor's height for a number of lines of the field type.
int heightForLines(int lines)
{
    // Rounded up so the last line is not clipped: at a line spacing of 16.5, five lines give 83
    // px, plus 2 and the inset above and below.
    const QFontMetricsF metrics(KitFont::font(FieldStyle::fontSize));
    return int(std::ceil(lines * metrics.lineSpacing())) + 2 + 2 * EditorStyle::inset;
}

// Builds the editor above the preview and hands both back through the reference parameters.
QWidget *makeControl(GrowingTextEdit *&editor, TextLabel *&preview)
{
    auto *control = new QWidget;
    control->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(control);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    editor = new GrowingTextEdit(heightForLines(1), heightForLines(MessageRow::maximumLines), false, control);
    editor->setObjectName(QStringLiteral("messageEditor"));
    editor->setTabChangesFocus(true);
    column->addWidget(editor);
    preview = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::SecondaryText), control);
    preview->setObjectName(QStringLiteral("messagePreview"));
    preview->setWordWrap(true);
    // At most two lines; the text itself is cut to fit them when drawn.
    preview->setMaximumHeight(int(std::ceil(2 * QFontMetricsF(preview->font()).lineSpacing())) + 1);
    preview->setTextInteractionFlags(Qt::NoTextInteraction);
    column->addWidget(preview);
    return control;
}

} // namespace

// makeControl assigns m_editor and m_preview while the base class is being constructed. Default
// initialisers on those two members would run afterwards and wipe the pointers.
MessageRow::MessageRow(const QString &label, const std::optional<QString> &help, QWidget *parent)
    : FormRow(label, help, Alignment::Top, makeControl(m_editor, m_preview), parent)
{
    setObjectName(QStringLiteral("messageRow"));
    connect(m_editor, &GrowingTextEdit::textChanged, this, [this] {
        refreshPreview();
        if (!m_settingText)
            Q_EMIT textEdited(m_editor->toPlainText());
    });
    refreshPreview();
}

QString MessageRow::text() const
{
    return m_editor->toPlainText();
}

void MessageRow::setText(const QString &text)
{
    if (m_editor->toPlainText() == text)
        return;
    // The flag works because textChanged arrives while setPlainText is still running.
    m_settingText = true;
    m_editor->setPlainText(text);
    m_settingText = false;
}

void MessageRow::setRules(const Ostrel::ReplyRules &rules)
{
    m_rules = rules;
    refreshPreview();
}

std::optional<QString> MessageRow::previewText(const QString &text, const Ostrel::ReplyRules &rules)
{
    if (!text.contains(keywordPlaceholder))
        return std::nullopt;
    QString filled = text;
    filled.replace(keywordPlaceholder, rules.primaryHandoffKeyword());
    // Windows line ends go first; replacing the bare line feed before them would leave a stray
    // carriage return.
    filled.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    filled.replace(u'\n', QStringLiteral(" ⏎ "));
    filled.replace(QChar(QChar::LineSeparator), QStringLiteral(" ⏎ "));
    filled.replace(QChar(QChar::ParagraphSeparator), QStringLiteral(" ⏎ "));
    return QStringLiteral("預覽：") + filled;
}

void MessageRow::resizeEvent(QResizeEvent *event)
{
    FormRow::resizeEvent(event);
    // A new width cuts the preview anew.
    refreshPreview();
}

void MessageRow::refreshPreview()
{
    const std::optional<QString> shown = previewText(m_editor->toPlainText(), m_rules);
    // A message without the placeholder hides the preview altogether.
    m_preview->setVisible(shown.has_value());
    if (!shown)
        return;
    // Two lines at most, the rest cut with an ellipsis.
    const int width = std::max(1, m_preview->width() > 1 ? m_preview->width() : m_editor->width());
    const QFontMetrics metrics(m_preview->font());
    QString text = *shown;
    const QRect two = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
    if (two.height() > 2 * metrics.lineSpacing() + 1) {
        // Keep whole characters of the first two lines' worth, then the ellipsis.
        text = metrics.elidedText(text, Qt::ElideRight, 2 * width - metrics.averageCharWidth() * 2);
    }
    m_preview->setText(text);
    m_preview->setToolTip(*shown);
}

} // namespace OstrelApp
