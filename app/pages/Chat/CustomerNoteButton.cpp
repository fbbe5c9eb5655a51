/*
 * Shows a customer's note as a capsule and lets staff edit a copy of it in a popup. The button
 * reads the note from the account's runtime and hands a copy to the editor; the editor changes
 * only that draft and returns it through saved, which store passes to the model as an asynchronous
 * task. An editor serves one round: m_finished lets it report a single ending, after which the
 * button deletes it and reads the note again. The text of the custom-tag field is shared state,
 * held by the button and written by the editor through a reference, so it outlives each popup.
 */
#include "app/pages/Chat/CustomerNoteButton.h"

#include "app/model/AppModel.h"
#include "app/pages/Chat/ChatSupport.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FlowLayout.h"
#include "app/ui/IconBadge.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>

namespace OstrelApp {

using Ostrel::CustomerNote;

namespace {

// Blanks of a custom tag: spaces, tabs and other horizontal white space.
QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    // Both loops test start against end first, so a text of blanks alone stops with the two equal
    // and yields an empty string. For a blank, VIP and a tab (5 characters), start ends at 1 and
    // end at 4, and mid(1, 3) returns VIP.
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// A tag chip of the editor: on in the tag's colour, off on the field fill.
class TagToggle : public QAbstractButton
{
public:
    // The state is fixed when the chip is built: a press does not flip m_on. The click leads to
    // toggleTag, which changes the draft and has rebuildChips make new chips from it, so the draft
    // alone decides which chips are on.
    TagToggle(const QString &tag, bool on, QWidget *parent)
        : QAbstractButton(parent)
        , m_on(on)
    {
        setText(tag);
        setObjectName(QStringLiteral("tagChip"));
        setCursor(Qt::PointingHandCursor);
        setFont(KitFont::font(12, on ? QFont::DemiBold : QFont::Normal));
    }
    bool isOn() const { return m_on; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 18, metrics.height() + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        const QColor tint = CustomerTagStyle::color(text()).resolve();
        QColor fill = tint;
        fill.setAlphaF(0.18);
        QColor outline = tint;
        outline.setAlphaF(0.6);
        KitPaint::roundedPanel(painter, box, box.height() / 2, m_on ? fill : Theme::field().resolve(),
                               m_on ? outline : Theme::border().resolve());
        painter.setPen(m_on ? tint : namedColor(NamedColor::PrimaryText).resolve());
        painter.setFont(font());
        painter.drawText(box, Qt::AlignCenter, text());
    }

private:
    bool m_on;
};

} // namespace

// ---- button ----------------------------------------------------------------------

CustomerNoteButton::CustomerNoteButton(AppModel &model, const QString &accountId, const QString &userId,
                                       QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_accountId(accountId)
    , m_userId(userId)
{
    setObjectName(QStringLiteral("customerNoteButton"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(9, 5, 9, 5);
    row->setSpacing(6);
    m_icon = new IconView(QStringLiteral("tag"), 12, namedColor(NamedColor::SecondaryText), this);
    m_title = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
    m_title->setObjectName(QStringLiteral("noteTitle"));
    m_memoIcon = new IconView(QStringLiteral("note.text"), 11, namedColor(NamedColor::Orange), this);
    row->addWidget(m_icon);
    row->addWidget(m_title);
    row->addWidget(m_memoIcon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

// Takes the note from the account's runtime, or an empty one when there is no runtime, so the
// capsule still invites staff to add tags. A draft being edited or saved has no part in it.
void CustomerNoteButton::refresh()
{
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    const CustomerNote note = rt ? rt->note(m_userId) : CustomerNote::empty(m_userId, QDateTime::currentDateTimeUtc());
    m_blocked = note.blocked;
    // Being blocked outranks the rest for the icon, so a blocked customer who also has tags shows
    // the red sign and not the orange tag.
    if (note.blocked) {
        m_icon->setSymbol(QStringLiteral("nosign"));
        m_icon->setColor(namedColor(NamedColor::Red));
    } else if (note.isEmpty()) {
        m_icon->setSymbol(QStringLiteral("tag"));
        m_icon->setColor(namedColor(NamedColor::SecondaryText));
    } else {
        m_icon->setSymbol(QStringLiteral("tag.fill"));
        m_icon->setColor(namedColor(NamedColor::Orange));
    }
    if (note.isEmpty()) {
        m_title->setText(tr("標籤／備忘"));
        m_title->setPixelFont(11.5, QFont::Normal);
        m_title->setColor(namedColor(NamedColor::SecondaryText));
    } else {
        // A blocked customer with the tags VIP and 過敏 reads 黑名單・VIP・過敏. With a memo alone there is
        // nothing to join; the empty title is then hidden below, so that the layout keeps no gap
        // for it and the memo icon stands next to the tag.
        QStringList parts;
        if (note.blocked)
            parts << tr("黑名單");
        parts << note.tags;
        m_title->setText(parts.join(QStringLiteral("・")));
        m_title->setPixelFont(11.5, QFont::Medium);
        m_title->setColor(namedColor(NamedColor::PrimaryText));
    }
    m_title->setVisible(!m_title->text().isEmpty());
    m_memoIcon->setVisible(!note.memo.isEmpty());
    setToolTip(note.memo.isEmpty() ? tr("替這位顧客加標籤或備忘") : note.memo);
    updateGeometry();
    update();
}

QString CustomerNoteButton::title() const
{
    return m_title->text();
}

QString CustomerNoteButton::iconSymbol() const
{
    return m_icon->symbol();
}

QSize CustomerNoteButton::sizeHint() const
{
    return layout()->sizeHint();
}

void CustomerNoteButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(path, m_blocked ? namedColor(NamedColor::Red).withOpacity(0.12).resolve()
                                     : Theme::field().resolve());
}

void CustomerNoteButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openEditor();
    QWidget::mouseReleaseEvent(event);
}

void CustomerNoteButton::openEditor()
{
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    // Without a runtime there is no note to copy into a draft, so the press does nothing, although
    // refresh still shows an empty note in that case.
    if (!rt)
        return;
    openEditorWith(rt->note(m_userId), std::nullopt);
}

void CustomerNoteButton::store(const CustomerNote &draft)
{
    m_saving = true;
    // The draft is captured by value because the editor it came from is deleted while the write
    // may still be running. With this as context, the callback is dropped if the button is
    // destroyed first.
    QCoro::connect(m_model.saveCustomerNote(m_accountId, draft), this, [this, draft](std::optional<QString> failure) {
        m_saving = false;
        refresh();
        // What was typed comes back with the reason.
        if (failure)
            openEditorWith(draft, failure);
    });
}

void CustomerNoteButton::openEditorWith(const CustomerNote &draft, const std::optional<QString> &failure)
{
    // Deletion is deferred because this can run inside the old editor's own saved signal: a save
    // refused at once gets here before save() has emitted finished, and the old editor must still
    // exist for that.
    if (m_editor)
        m_editor->deleteLater();
    m_editor = new CustomerNoteEditor(m_model, m_accountId, draft, m_newTag, this);
    // The constructor leaves the refusal label hidden, so the failure is set after it, and before
    // adjustSize so that the popup's height includes the text.
    if (failure)
        m_editor->showFailure(*failure);
    connect(m_editor, &CustomerNoteEditor::saved, this, &CustomerNoteButton::store);
    // The editor that finished goes, not the one shown now: a save that is
    // refused before its editor has finished (at once, or a write that ended
    // first) has already opened the next one, with what was typed and why.
    connect(m_editor, &CustomerNoteEditor::finished, this, [this, editor = m_editor.data()] {
        editor->deleteLater();
        refresh();
    });
    m_editor->adjustSize();
    // Below the button, kept on its screen.
    QPoint at = mapToGlobal(QPoint(0, height() + 4));
    if (const QScreen *s = screen()) {
        const QRect area = s->availableGeometry();
        // On a screen spanning 0 to 1919, an editor 380 wide starts at 1539 at the latest. The
        // inner max keeps the upper bound from falling below the lower one on a screen narrower
        // than the editor, which std::clamp does not allow.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_editor->width())));
    }
    m_editor->move(at);
    m_editor->show();
    m_editor->activateWindow();
}

// ---- editor ----------------------------------------------------------------------

CustomerNoteEditor::CustomerNoteEditor(AppModel &model, QString accountId, CustomerNote draft, QString &newTag,
                                       QWidget *parent)
    : QWidget(parent, Qt::Popup)
    , m_model(model)
    , m_accountId(std::move(accountId))
    , m_draft(std::move(draft))
    , m_newTag(newTag)
{
    setObjectName(QStringLiteral("customerNoteEditor"));
    // paintEvent draws a rounded panel, so the window itself must be transparent or its square
    // corners would show.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new IconBadge(QStringLiteral("tag.fill"), namedColor(NamedColor::Orange), 24, this));
    header->addWidget(new TextLabel(tr("顧客標籤與備忘"), 13, QFont::DemiBold, namedColor(NamedColor::PrimaryText), this));
    header->addStretch(1);
    column->addLayout(header);

    auto *hint = new TextLabel(tr("AI 回覆時會參考這些資訊（例如 VIP、過敏），但不會把備忘內容說給顧客聽。"), 11,
                               QFont::Normal, namedColor(NamedColor::SecondaryText), this);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto *tags = new QVBoxLayout;
    tags->setSpacing(6);
    tags->addWidget(new TextLabel(tr("標籤"), 11.5, QFont::Medium, namedColor(NamedColor::PrimaryText), this));
    m_chips = new QWidget(this);
    m_flow = new FlowLayout(5, m_chips);
    m_flow->setContentsMargins(0, 0, 0, 0);
    tags->addWidget(m_chips);
    auto *custom = new QHBoxLayout;
    custom->setSpacing(6);
    m_tagField = new QLineEdit(this);
    m_tagField->setObjectName(QStringLiteral("customTag"));
    m_tagField->setPlaceholderText(tr("自訂標籤"));
    FieldStyle::apply(m_tagField, false);
    m_tagField->setText(m_newTag);
    m_add = new KitButton(QString(), KitButton::Style::Bordered, this);
    m_add->setObjectName(QStringLiteral("addTag"));
    m_add->setSymbol(QStringLiteral("plus"));
    custom->addWidget(m_tagField, 1);
    custom->addWidget(m_add);
    tags->addLayout(custom);
    m_refusal = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::Red), this);
    m_refusal->setObjectName(QStringLiteral("tagRefusal"));
    m_refusal->setWordWrap(true);
    m_refusal->hide();
    tags->addWidget(m_refusal);
    column->addLayout(tags);

    // Stores the raw text, blanks included, so the next editor shows the field just as it was
    // left; only the decision whether there is something to add uses the trimmed form.
    auto updateAdd = [this] {
        m_newTag = m_tagField->text();
        m_add->setEnabled(!trimmedBlanks(m_newTag).isEmpty());
    };
    connect(m_tagField, &QLineEdit::textChanged, this, [this, updateAdd] {
        updateAdd();
        m_refusal->hide();
    });
    // Return in the field adds its tag and goes no further (it must not save).
    m_tagField->installEventFilter(this);
    connect(m_add, &KitButton::clicked, this, &CustomerNoteEditor::addTag);
    updateAdd();

    auto *memoBlock = new QVBoxLayout;
    memoBlock->setSpacing(6);
    memoBlock->addWidget(new TextLabel(tr("備忘"), 11.5, QFont::Medium, namedColor(NamedColor::PrimaryText), this));
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("noteMemo"));
    EditorStyle::apply(m_memo, 70, false);
    // Loaded before the signal is connected, so opening the editor does not write the draft; the
    // switch below follows the same order.
    m_memo->setPlainText(m_draft.memo);
    connect(m_memo, &QPlainTextEdit::textChanged, this, [this] { m_draft.memo = m_memo->toPlainText(); });
    memoBlock->addWidget(m_memo);
    column->addLayout(memoBlock);

    auto *blockRow = new QHBoxLayout;
    m_block = new Switch(this);
    m_block->setObjectName(QStringLiteral("blockSwitch"));
    m_block->setChecked(m_draft.blocked);
    connect(m_block, &Switch::toggled, this, [this](bool on) { m_draft.blocked = on; });
    auto *blockText = new QVBoxLayout;
    blockText->setSpacing(1);
    blockText->addWidget(new TextLabel(tr("黑名單：AI 不回覆這位顧客"), 12.5, QFont::Normal,
                                       namedColor(NamedColor::PrimaryText), this));
    blockText->addWidget(new TextLabel(tr("來訊只會通知店家，不會自動回覆"), 11, QFont::Normal,
                                       namedColor(NamedColor::SecondaryText), this));
    blockRow->addWidget(m_block, 0, Qt::AlignVCenter);
    blockRow->addLayout(blockText, 1);
    column->addLayout(blockRow);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancelButton = new KitButton(tr("取消"), KitButton::Style::Bordered, this);
    cancelButton->setObjectName(QStringLiteral("cancelNote"));
    auto *saveButton = new KitButton(tr("儲存"), KitButton::Style::Prominent, this);
    saveButton->setObjectName(QStringLiteral("saveNote"));
    saveButton->setTint(Theme::line());
    connect(cancelButton, &KitButton::clicked, this, &CustomerNoteEditor::cancel);
    connect(saveButton, &KitButton::clicked, this, &CustomerNoteEditor::save);
    buttons->addWidget(cancelButton);
    buttons->addWidget(saveButton);
    column->addLayout(buttons);

    rebuildChips();
}

// Merges the suggested tags, the tags of the account's customers and those of the draft. The
// draft's share gives a tag just added its chip before anything is stored; if the tag comes from
// nowhere else, switching it off also removes the chip.
QStringList CustomerNoteEditor::chipTags() const
{
    QStringList tags = CustomerNote::suggestedTags();
    // Every tag the account's customers carry, as published (no reading here).
    if (const AccountRuntime *rt = m_model.runtime(m_accountId)) {
        for (const CustomerNote &note : rt->customerNotes())
            tags += note.tags;
    }
    tags += m_draft.tags;
    // By character codes, not the locale's collation.
    std::sort(tags.begin(), tags.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    // std::unique drops only neighbouring equals, so the sort must come first. Comparing codes
    // puts VIP before vip, as V is 0x56 and v is 0x76.
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    return tags;
}

// Replaces the chips with new ones made from the draft. toggleTag and addTag both end here, since
// a chip cannot change its own state.
void CustomerNoteEditor::rebuildChips()
{
    // takeAt hands over the layout item, which is deleted at once, but not the widget. The widget
    // waits for the event loop because toggleTag may be running inside the click of one of these
    // very chips.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (const QString &tag : chipTags()) {
        auto *chip = new TagToggle(tag, m_draft.tags.contains(tag), m_chips);
        connect(chip, &QAbstractButton::clicked, this, [this, tag] { toggleTag(tag); });
        m_flow->addWidget(chip);
    }
    m_chips->updateGeometry();
    adjustSize();
}

void CustomerNoteEditor::toggleTag(const QString &tag)
{
    if (m_draft.tags.contains(tag))
        m_draft.tags.removeAll(tag);
    else
        m_draft.tags.append(tag);
    rebuildChips();
}

void CustomerNoteEditor::addTag()
{
    const QString text = m_tagField->text();
    const QString tag = trimmedBlanks(text);
    if (tag.isEmpty()) {
        // Blanks alone are no tag; an empty field is simply nothing to add.
        if (!text.isEmpty()) {
            m_refusal->setText(tr("標籤不能只有空白。"));
            m_refusal->show();
        }
        return;
    }
    // Tags are stored joined by commas: a comma in a tag would split it into
    // several on the next reading, so such a tag is refused, not split.
    if (tag.contains(u',') || tag.contains(u'，')) {
        m_refusal->setText(tr("標籤不能含有逗號，請改用其他符號或分成兩個標籤。"));
        m_refusal->show();
        return;
    }
    m_refusal->hide();
    if (!m_draft.tags.contains(tag))
        m_draft.tags.append(tag);
    m_tagField->clear();
    m_newTag.clear();
    rebuildChips();
}

void CustomerNoteEditor::showFailure(const QString &text)
{
    m_refusal->setText(text);
    m_refusal->show();
}

QString CustomerNoteEditor::refusal() const
{
    // isHidden tells whether the label was hidden explicitly, while isVisible would also be false
    // before the popup is shown; a failure set by openEditorWith is thus reported from the start.
    return m_refusal->isHidden() ? QString() : m_refusal->text();
}

// Ends the round with the draft. saved goes out before finished, as finished makes the button
// delete this editor; a second press finds m_finished set and stores nothing.
void CustomerNoteEditor::save()
{
    if (m_finished)
        return;
    // Set before hide(), because hide() leads to hideEvent, which would take an unfinished editor
    // for a cancelled one and emit finished ahead of saved, and then a second time.
    m_finished = true;
    const CustomerNote draft = m_draft;
    hide();
    Q_EMIT saved(draft);
    Q_EMIT finished();
}

void CustomerNoteEditor::cancel()
{
    if (m_finished)
        return;
    m_finished = true;
    hide();
    Q_EMIT finished();
}

bool CustomerNoteEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tagField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            addTag();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CustomerNoteEditor::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    // Return saves, except in the custom-tag field (which adds its tag) and the memo.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() != m_memo) {
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CustomerNoteEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KitPaint::roundedPanel(painter, QRectF(rect()), 12, Theme::card().resolve(), Theme::border().resolve());
}

void CustomerNoteEditor::hideEvent(QHideEvent *event)
{
    // A click outside closes the popup: the same as cancelling.
    QWidget::hideEvent(event);
    // save and cancel set the flag before hiding, so only a closing from elsewhere gets through.
    // finished without saved leaves the stored note as it was.
    if (!m_finished) {
        m_finished = true;
        Q_EMIT finished();
    }
}

} // namespace OstrelApp
