/*
 * A titled text editor with optional help and a row of chips that add placeholders to the end of
 * the text. Typing and chip clicks leave by the same route: a chip inserts into the editor's
 * document, the editor reports the change, and textEdited carries the full text out. Text set
 * through setText() is not reported, so an owner can show stored text without receiving it back as
 * an edit. The chips live only in the flow layout, which setPlaceholders() empties and refills.
 */
#include "app/pages/Rules/TemplateEditor.h"

#include "app/ui/FlowLayout.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

// A placeholder chip: its text in the monospaced face, mint on a pale mint
// capsule.
class PlaceholderChip final : public KitButton
{
public:
    // The class has no Q_OBJECT, so tr() uses a base class's translation context and chips() casts
    // to KitButton.
    explicit PlaceholderChip(const QString &placeholder, QWidget *parent = nullptr)
        : KitButton(placeholder, KitButton::Style::Plain, parent)
    {
        setObjectName(QStringLiteral("placeholderChip"));
        setLabelFont(KitFont::monospaced(11.5));
        setLabelColor(namedColor(NamedColor::Mint));
        setToolTip(tr("點一下加到結尾"));
        setAccessibleName(placeholder);
        setAccessibleDescription(tr("點一下加到結尾"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Leaves 8 pixels on either side of the text and 3 above and below, so text 70 wide and 15
    // high gives 86 by 21. The font must match the one in paintEvent(), or the text no longer fits
    // its capsule.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(KitFont::monospaced(11.5));
        return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 6};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Draws the whole chip without calling the base class, so a change of font or colour in the
    // constructor alone does not show here.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(rect());
        QPainterPath capsule;
        // A radius of half the height makes the ends full semicircles.
        capsule.addRoundedRect(body, body.height() / 2, body.height() / 2);
        const DynamicColor mint = namedColor(NamedColor::Mint);
        painter.fillPath(capsule, mint.withOpacity(0.14).resolve());
        if (hasFocus()) {
            painter.setPen(QPen(mint.resolve(), 1.5));
            painter.drawPath(capsule);
        }
        painter.setFont(KitFont::monospaced(11.5));
        painter.setPen(mint.resolve());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

TemplateEditor::TemplateEditor(const QString &title, const std::optional<QString> &help, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("templateEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title = new TextLabel(title, 13, QFont::Medium);
    m_title->setObjectName(QStringLiteral("templateTitle"));
    titleRow->addWidget(m_title, 0, Qt::AlignBaseline);
    if (help) {
        m_help = new TextLabel(*help, 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
        m_help->setObjectName(QStringLiteral("templateHelp"));
        m_help->setWordWrap(true);
        titleRow->addWidget(m_help, 1, Qt::AlignBaseline);
    } else {
        // Takes the place of the help text, so the title stays at the left.
        titleRow->addStretch(1);
    }
    column->addLayout(titleRow);
    m_chips = new QWidget;
    m_chips->setObjectName(QStringLiteral("placeholderChips"));
    m_flow = new FlowLayout(5, m_chips);
    column->addWidget(m_chips);
    m_editor = new GrowingTextEdit(84, std::nullopt, false);
    m_editor->setObjectName(QStringLiteral("templateText"));
    m_editor->setTabChangesFocus(true);
    m_editor->setAccessibleName(title);
    column->addWidget(m_editor);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { Q_EMIT textEdited(m_editor->toPlainText()); });
}

void TemplateEditor::setText(const QString &text)
{
    // setPlainText() resets the caret and the undo history, so text that is already there, such as
    // the user's own typing coming back, is left alone.
    if (m_editor->toPlainText() == text)
        return;
    const QSignalBlocker blocker(m_editor);
    m_editor->setPlainText(text);
}

QString TemplateEditor::text() const
{
    return m_editor->toPlainText();
}

void TemplateEditor::setPlaceholders(const QStringList &placeholders)
{
    // An unchanged list keeps the existing chips, and with them any keyboard focus.
    if (placeholders == m_placeholders && m_flow->count() == placeholders.size())
        return;
    m_placeholders = placeholders;
    // takeAt() hands over the layout item but not its widget, so both are deleted, the widget
    // first because it is reached through the item. An empty layout returns null and ends the
    // loop.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &placeholder : placeholders) {
        auto *chip = new PlaceholderChip(placeholder, m_chips);
        connect(chip, &KitButton::clicked, this, [this, placeholder] { append(placeholder); });
        m_flow->addWidget(chip);
    }
    m_chips->setVisible(!placeholders.isEmpty());
}

// Follows the order of the placeholders. The pointers last only until the chips are next rebuilt.
QList<KitButton *> TemplateEditor::chips() const
{
    QList<KitButton *> result;
    for (int i = 0; i < m_flow->count(); ++i) {
        if (auto *chip = qobject_cast<KitButton *>(m_flow->itemAt(i)->widget()))
            result << chip;
    }
    return result;
}

// Adds a space only where the text does not already end in one or in a line break: "Hi" gives "Hi
// {x}", while "Hi " and empty text get the placeholder alone.
QString TemplateEditor::appended(const QString &text, const QString &placeholder)
{
    const bool bare = text.isEmpty() || text.endsWith(u'\n') || text.endsWith(u' ');
    return text + (bare ? QString() : QStringLiteral(" ")) + placeholder;
}

void TemplateEditor::append(const QString &placeholder)
{
    // Through the editor's own undo history, so 復原 takes the chip back.
    QTextCursor cursor(m_editor->document());
    cursor.movePosition(QTextCursor::End);
    const QString current = m_editor->toPlainText();
    // Inserts only the new tail: for "Hi" the joined text is "Hi {x}", and mid(2) leaves " {x}".
    // The separate cursor leaves a selection in the editor unreplaced.
    cursor.insertText(appended(current, placeholder).mid(current.size()));
}

} // namespace OstrelApp
