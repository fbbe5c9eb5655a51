/*
 * Edits a list of tags shown as removable chips, with a line below for new ones. Input runs
 * through added(), which splits, trims and drops duplicates; a chip's cross leads to remove().
 * Both store the new list in m_tags, rebuild the chips from it and then emit tagsEdited, though
 * add() stops early when nothing is new. setTags() rebuilds without the signal, so an owner can
 * load tags without hearing its own change back.
 */
#include "app/ui/TagEditor.h"

#include "app/ui/FieldStyle.h"
#include "app/ui/FlowLayout.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TagChip.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

bool isTrimmed(QChar c)
{
    // Covers every Unicode space separator, the full-width space of Chinese text included, but not
    // the newline, at which added() splits.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Canonically equivalent texts are the same tag; nothing else is folded.
QString canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

} // namespace

TagEditor::TagEditor(const QStringList &tags, const QString &placeholder, DynamicColor tint, QWidget *parent)
    : QWidget(parent)
    , m_tags(tags)
    , m_tint(std::move(tint))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    m_empty = new TextLabel(tr("尚未設定"), 12, QFont::Normal, namedColor(NamedColor::TertiaryText), this);
    m_empty->setObjectName(QStringLiteral("tagsEmpty"));
    column->addWidget(m_empty);
    m_chips = new QWidget(this);
    m_chips->setObjectName(QStringLiteral("tagChips"));
    m_flow = new FlowLayout(6, m_chips);
    column->addWidget(m_chips);

    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("tagInput"));
    m_input->setPlaceholderText(placeholder);
    FieldStyle::apply(m_input, false);
    inputRow->addWidget(m_input, 1);
    m_add = new KitButton(QString(), KitButton::Style::Bordered, this);
    m_add->setObjectName(QStringLiteral("tagAdd"));
    m_add->setSymbol(QStringLiteral("plus"));
    inputRow->addWidget(m_add, 0, Qt::AlignVCenter);
    column->addLayout(inputRow);

    connect(m_input, &QLineEdit::returnPressed, this, &TagEditor::add);
    connect(m_input, &QLineEdit::textChanged, this, &TagEditor::updateAddButton);
    connect(m_add, &KitButton::clicked, this, &TagEditor::add);
    rebuildChips();
    updateAddButton();
}

void TagEditor::setTags(const QStringList &tags)
{
    m_tags = tags;
    rebuildChips();
}

QString TagEditor::trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmed(text.at(start)))
        ++start;
    while (end > start && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QStringList TagEditor::added(const QStringList &tags, const QString &input)
{
    static const QRegularExpression separators(QStringLiteral("[、,，\\n]"));
    QStringList seen;
    for (const QString &tag : tags)
        seen.append(canonical(tag));
    QStringList result = tags;
    for (const QString &piece : input.split(separators)) {
        const QString tag = trimmed(piece);
        // With "a" present, the input "a、 b,,b" splits into "a", " b", "" and "b", and only one
        // "b" is added.
        if (tag.isEmpty() || seen.contains(canonical(tag)))
            continue;
        seen.append(canonical(tag));
        result.append(tag);
    }
    return result;
}

void TagEditor::add()
{
    const QStringList next = added(m_tags, m_input->text());
    // Cleared even when nothing is added, so input of known tags does not linger.
    m_input->clear();
    // added() only appends, so an equal size means an equal list.
    if (next.size() == m_tags.size())
        return;
    m_tags = next;
    rebuildChips();
    Q_EMIT tagsEdited(m_tags);
}

void TagEditor::remove(const QString &tag)
{
    // The tag refers to the text inside the clicked chip; it stays valid through the rebuild
    // because chips are deleted later.
    QStringList next = m_tags;
    next.removeAll(tag);
    m_tags = next;
    rebuildChips();
    Q_EMIT tagsEdited(m_tags);
}

void TagEditor::updateAddButton()
{
    // A text of spaces alone keeps the button off; Return still reaches add(), which then finds
    // nothing to add.
    m_add->setEnabled(!trimmed(m_input->text()).isEmpty());
}

void TagEditor::rebuildChips()
{
    // Later, not now: the chip whose button asked for this is still in its click.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        if (QWidget *chip = item->widget()) {
            // Hidden at once, as the deletion waits for the event loop.
            chip->hide();
            chip->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it leaves the widget alone.
        delete item;
    }
    for (const QString &tag : std::as_const(m_tags)) {
        auto *chip = new TagChip(tag, m_tint, true, m_chips);
        connect(chip, &TagChip::removeRequested, this, &TagEditor::remove);
        m_flow->addWidget(chip);
    }
    // Either the note or the chips are shown, never both.
    m_empty->setVisible(m_tags.isEmpty());
    m_chips->setVisible(!m_tags.isEmpty());
}

} // namespace OstrelApp
