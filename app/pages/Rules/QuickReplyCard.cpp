/*
 * Shows when quick-reply buttons are attached and which buttons the current account has, and turns
 * each change made here into an edit of that account's settings. Data runs in a circle: a handler
 * changes the settings through SettingsEdit::edit, and refresh, run once at construction and again
 * when the model reports a relevant change, copies the settings back into the mode box and the
 * chips. The handlers never touch the chips themselves. A chip holds a button's id and its texts
 * with the keyword already filled in, and only asks for its removal by signal.
 */
#include "app/pages/Rules/QuickReplyCard.h"

#include "app/model/AppModel.h"
#include "app/pages/SettingsEdit.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/FlowLayout.h"
#include "app/ui/FormRow.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::AppSettings;
using Ostrel::QuickReply;
using Ostrel::QuickReplySettings;

namespace {

const QString keywordPlaceholder = QStringLiteral("{關鍵字}");

// The text comes in by value, so the stored button keeps its placeholder and only the chip shows
// the keyword. Every occurrence is replaced: with the keyword 真人, "找{關鍵字}" becomes "找真人". An empty
// keyword simply drops the placeholder.
QString filled(QString text, const QString &keyword)
{
    return text.replace(keywordPlaceholder, keyword);
}

} // namespace

// Both texts arrive with the keyword filled in, so they can differ from what is stored; the id is
// what ties the chip to its entry in the settings. The text a tap sends appears only in the
// tooltip.
QuickReplyChip::QuickReplyChip(const QUuid &id, const QString &label, const QString &sends, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
{
    setObjectName(QStringLiteral("quickReplyChip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(4);
    m_label = new TextLabel(label, 12, QFont::Medium, Theme::line(), this);
    m_label->setObjectName(QStringLiteral("quickReplyLabel"));
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    m_remove = new KitButton(QString(), KitButton::Style::Plain, this);
    m_remove->setObjectName(QStringLiteral("quickReplyRemove"));
    m_remove->setSymbol(QStringLiteral("xmark"));
    m_remove->setSymbolSize(8.5);
    m_remove->setLabelColor(Theme::line());
    m_remove->setAccessibleName(tr("移除"));
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
    setToolTip(tr("送出：") + sends);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_remove, &KitButton::clicked, this, [this] { Q_EMIT removeRequested(m_id); });
}

void QuickReplyChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 1.2 px pen, which keeps the whole outline inside the widget; drawn on
    // the bare rect, its outer half would be clipped.
    const QRectF body = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    QPainterPath capsule;
    capsule.addRoundedRect(body, body.height() / 2, body.height() / 2);
    painter.fillPath(capsule, Theme::card().resolve());
    painter.setPen(QPen(Theme::line().withOpacity(0.6).resolve(), 1.2));
    painter.drawPath(capsule);
}

QuickReplyCard::QuickReplyCard(AppModel &model, QWidget *parent)
    : Card(Card::Header{tr("快速回覆按鈕"), tr("顯示在 LINE 回覆下方，顧客點一下就送出對應文字，不用打字"),
                        QStringLiteral("rectangle.grid.1x2.fill"), Theme::line()},
           parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("quickReplyCard"));
    m_mode = new QComboBox;
    m_mode->setObjectName(QStringLiteral("quickReplyMode"));
    m_mode->setFont(KitFont::font(13));
    m_mode->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each entry carries its mode as item data. Reading and selecting both go through that data,
    // so the order of the entries can change without touching the handlers.
    for (const QuickReplySettings::Mode mode :
         {QuickReplySettings::Mode::Always, QuickReplySettings::Mode::GreetingAndNoAnswer, QuickReplySettings::Mode::Off})
        m_mode->addItem(QuickReplySettings::modeLabel(mode), int(mode));
    addRow(new FormRow(tr("何時附上"), std::nullopt, FormRow::Alignment::Center, m_mode));
    addRow(new CardDivider(18));

    auto *buttons = new QWidget;
    buttons->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(buttons);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_preview = new FilledPanel(Theme::chatBackground(), 10, buttons);
    m_preview->setObjectName(QStringLiteral("quickReplyPreview"));
    m_flow = new FlowLayout(6, m_preview);
    m_flow->setContentsMargins(10, 10, 10, 10);
    column->addWidget(m_preview);

    auto *adding = new QHBoxLayout;
    adding->setSpacing(8);
    m_newLabel = new QLineEdit(buttons);
    m_newLabel->setObjectName(QStringLiteral("quickReplyNewLabel"));
    m_newLabel->setPlaceholderText(tr("按鈕文字"));
    FieldStyle::apply(m_newLabel, false);
    m_newLabel->setFixedWidth(140);
    adding->addWidget(m_newLabel);
    m_newText = new QLineEdit(buttons);
    m_newText->setObjectName(QStringLiteral("quickReplyNewText"));
    m_newText->setPlaceholderText(tr("顧客點了會送出的內容"));
    FieldStyle::apply(m_newText, false);
    adding->addWidget(m_newText, 1);
    m_add = new KitButton(QString(), KitButton::Style::Bordered, buttons);
    m_add->setObjectName(QStringLiteral("quickReplyAdd"));
    m_add->setSymbol(QStringLiteral("plus"));
    m_add->setAccessibleName(tr("新增"));
    adding->addWidget(m_add, 0, Qt::AlignVCenter);
    column->addLayout(adding);
    addRow(new FormRow(tr("按鈕"), tr("最多 13 顆，按鈕文字最長 20 字。{關鍵字} 會換成第一個轉人工關鍵字"),
                             FormRow::Alignment::Top, buttons));

    // activated fires only for a choice made by the user, so the setCurrentIndex in refresh does
    // not come back as an edit.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        const auto mode = QuickReplySettings::Mode(m_mode->itemData(index).toInt());
        SettingsEdit::edit(m_model, [mode](AppSettings &s) { s.quickReplies.mode = mode; });
    });
    // Only the caption decides whether a button can be added, as the text is optional; that is why
    // the text field has no such connection.
    connect(m_newLabel, &QLineEdit::textChanged, this, &QuickReplyCard::updateAddButton);
    connect(m_newLabel, &QLineEdit::returnPressed, this, &QuickReplyCard::add);
    connect(m_newText, &QLineEdit::returnPressed, this, &QuickReplyCard::add);
    connect(m_add, &KitButton::clicked, this, &QuickReplyCard::add);
    // The current account's working settings: another account's changes, or
    // this one's conversations and counts, leave the fields alone.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            refresh();
    });
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_model.currentId() && (aspects & AccountRuntime::Aspect::Settings))
            refresh();
    });
    refresh();
}

// Walks the layout, so the chips come in display order, which is the order of the buttons in the
// settings.
QList<QuickReplyChip *> QuickReplyCard::chips() const
{
    QList<QuickReplyChip *> out;
    for (int i = 0; i < m_flow->count(); ++i) {
        if (auto *chip = qobject_cast<QuickReplyChip *>(m_flow->itemAt(i)->widget()))
            out << chip;
    }
    return out;
}

void QuickReplyCard::add()
{
    // Enter in either field lands here without passing through the add button, so its state is
    // worked out afresh and then serves as the one test for a blank caption, a full list or no
    // account.
    updateAddButton();
    if (!m_add->isEnabled())
        return;
    // The caption exactly as typed; an empty text sends the caption.
    const QString label = m_newLabel->text();
    // Only a truly empty text falls back to the caption: 菜單 with no text sends 菜單, while a text of
    // spaces is kept as typed.
    const QString text = m_newText->text().isEmpty() ? label : m_newText->text();
    SettingsEdit::edit(m_model, [&](AppSettings &s) { s.quickReplies.items.append(QuickReply::make(label, text)); });
    // Clearing the caption also fires textChanged, which disables the add button until something
    // is typed again.
    m_newLabel->clear();
    m_newText->clear();
}

void QuickReplyCard::refresh()
{
    // Without a current account there are no settings to read, so the controls keep what they last
    // showed.
    if (!m_model.currentOrNull())
        return;
    const AppSettings &settings = m_model.settings();
    // A mode missing from the box gives -1, which leaves the box without a selection.
    const int index = m_mode->findData(int(settings.quickReplies.mode));
    if (m_mode->currentIndex() != index)
        m_mode->setCurrentIndex(index);
    rebuildChips(settings.quickReplies.items, settings.rules.primaryHandoffKeyword());
    updateAddButton();
}

// Chips are replaced as a whole, never patched. The handoff keyword counts as part of what is
// shown, because a new keyword changes the captions even when the buttons are the same.
void QuickReplyCard::rebuildChips(const QList<QuickReply> &items, const QString &keyword)
{
    // m_built forces the first pass. The remembered list and keyword start out empty, so an
    // account with neither would otherwise match at once and the empty preview would never be
    // hidden.
    if (m_built && items == m_shownItems && keyword == m_shownKeyword)
        return;
    m_built = true;
    m_shownItems = items;
    m_shownKeyword = keyword;
    // takeAt hands the layout item over to the caller, and deleting an item does not delete its
    // widget, so both are deleted, the widget first while the item can still name it.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QuickReply &item : items) {
        auto *chip = new QuickReplyChip(item.id, filled(item.label, keyword), filled(item.text, keyword), m_preview);
        connect(chip, &QuickReplyChip::removeRequested, this, [this](const QUuid &id) {
            // Matching by id rather than by position or caption removes the right button even if
            // two have the same caption or the list has changed since the chip was built.
            SettingsEdit::edit(m_model, [&](AppSettings &s) {
                s.quickReplies.items.removeIf([&](const QuickReply &r) { return r.id == id; });
            });
        });
        m_flow->addWidget(chip);
    }
    // Without buttons the preview area is left out entirely.
    m_preview->setVisible(!items.isEmpty());
}

void QuickReplyCard::updateAddButton()
{
    // No account counts as full. The account test comes first so that the settings are read only
    // when there is one.
    const bool full = !m_model.currentOrNull() || m_model.settings().quickReplies.items.size() >= QuickReply::maxItems;
    // The caption is trimmed for this test only; add stores it untrimmed.
    m_add->setEnabled(!TagEditor::trimmed(m_newLabel->text()).isEmpty() && !full);
}

} // namespace OstrelApp
