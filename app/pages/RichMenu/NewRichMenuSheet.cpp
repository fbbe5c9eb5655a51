/*
 * Lets the user pick a starting template for a new rich menu and hands a fresh design to the
 * callback given at construction. The sheet lays out one TemplateCard per template; a click on a
 * card goes to select(), which records the id in m_selected and moves the highlight. The confirm
 * button and the Return key both end in confirm(), which builds the design from the selected id,
 * closes the sheet and then calls back. Cancelling closes it without a call.
 */
#include "app/pages/RichMenu/NewRichMenuSheet.h"

#include "app/pages/RichMenu/RichMenuThumb.h"
#include "app/ui/FillWidget.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/richmenu/RichMenuTemplates.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

constexpr int cardInset = 10;
constexpr int columns = 3;
constexpr int gap = 14;

} // namespace

// The thumbnail and labels let mouse events through, so a click anywhere on the card reaches the
// button itself. The thumbnail is as wide as the card less the inset on both sides, which makes it
// fit the column exactly.
TemplateCard::TemplateCard(const QString &name, const QString &summary, const RichMenuDesign &design, QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(name);
    setFixedWidth(cardWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(cardInset, cardInset, cardInset, cardInset);
    column->setSpacing(8);
    m_thumb = new RichMenuThumb(cardWidth - 2 * cardInset, this);
    m_thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_thumb->setDesign(design, 0, QString());
    column->addWidget(m_thumb);
    auto *title = new TextLabel(name, 14, QFont::DemiBold, namedColor(NamedColor::PrimaryText), this);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(title);
    auto *more = new TextLabel(summary, 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
    more->setWordWrap(true);
    more->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(more);
    column->addStretch(1);
}

// The width is the fixed one; the height comes from the layout, so a longer summary makes a taller
// card.
QSize TemplateCard::sizeHint() const
{
    return {cardWidth, layout()->sizeHint().height()};
}

void TemplateCard::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

// Paints the whole card, since QAbstractButton draws nothing of its own. Selection and keyboard
// focus are shown separately, so a card can have either, both or neither.
void TemplateCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = m_selected ? 2 : 1;
    // A pen is centred on its path, so the frame is moved in by half the pen's width: 1 px for the
    // 2 px line of a selected card, 0.5 px otherwise. Without this the outer half would be cut off
    // at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath shape;
    shape.addRoundedRect(frame, 12, 12);
    QColor fill = m_selected ? Theme::line().resolve() : Theme::card().resolve();
    if (m_selected)
        fill.setAlphaF(0.12);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(m_selected ? Theme::line().resolve() : Theme::border().resolve(), width));
    painter.drawPath(shape);
    // The ring lies inside the frame with a smaller radius, so it stays visible next to the
    // selection outline.
    if (hasFocus()) {
        painter.setPen(QPen(namedColor(NamedColor::Blue).resolve(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 10, 10);
    }
}

// Builds the sheet with the first template selected, so there is something to confirm from the
// start. An empty callback is allowed; confirm() then just closes the sheet.
NewRichMenuSheet::NewRichMenuSheet(std::function<void(RichMenuDesign)> created, QWidget *parent)
    : QDialog(parent)
    , m_created(std::move(created))
{
    setObjectName(QStringLiteral("newRichMenuSheet"));
    setWindowTitle(tr("新增圖文選單"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(2);
    header->addWidget(new TextLabel(tr("新增圖文選單"), 17, QFont::Bold, namedColor(NamedColor::PrimaryText), this));
    header->addWidget(new TextLabel(tr("選一個最接近的範本，之後文字、圖示、版型與按鈕動作都能改。"), 12, QFont::Normal,
                                    namedColor(NamedColor::SecondaryText), this));
    column->addLayout(header);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("templateScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto *grid = new QWidget;
    auto *cards = new QGridLayout(grid);
    cards->setContentsMargins(20, 0, 20, 14);
    cards->setHorizontalSpacing(gap);
    cards->setVerticalSpacing(gap);
    const QList<RichMenuTemplates::Template> &all = RichMenuTemplates::all();
    // make() is called here just for the thumbnail; confirm() calls it again for the design that
    // is handed out. Cards run row by row: index 4 goes to row 1, column 1.
    for (int i = 0; i < all.size(); ++i) {
        const RichMenuTemplates::Template &entry = all[i];
        auto *card = new TemplateCard(entry.name, entry.summary, entry.make(), grid);
        card->setObjectName(QStringLiteral("template-") + entry.id);
        const QString id = entry.id;
        connect(card, &QAbstractButton::clicked, this, [this, id] { select(id); });
        cards->addWidget(card, i / columns, i % columns, Qt::AlignTop);
        m_cards.append({entry.id, card});
    }
    // Rounds up to the first row below the cards and lets it take the spare height, so the cards
    // stay at the top. With 7 templates, (7 + 2) / 3 is 3, and the cards fill rows 0 to 2.
    cards->setRowStretch(int((all.size() + columns - 1) / columns), 1);
    scroll->setWidget(grid);
    column->addWidget(scroll, 1);

    auto *divider = new FillWidget(Theme::separator(), this);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(10);
    footer->addStretch(1);
    m_cancel = new KitButton(tr("取消"), KitButton::Style::Bordered, this);
    m_cancel->setObjectName(QStringLiteral("cancelTemplate"));
    connect(m_cancel, &KitButton::clicked, this, &QDialog::reject);
    footer->addWidget(m_cancel);
    m_confirm = new KitButton(tr("使用這個範本"), KitButton::Style::Prominent, this);
    m_confirm->setObjectName(QStringLiteral("useTemplate"));
    m_confirm->setTint(Theme::line());
    connect(m_confirm, &KitButton::clicked, this, &NewRichMenuSheet::confirm);
    footer->addWidget(m_confirm);
    column->addLayout(footer);

    if (!all.isEmpty())
        select(all.first().id);
    // Focus starts on the confirm button, so Return accepts the first template straight away.
    m_confirm->setFocus();
}

// Return and Enter are handled here and not passed on, because QDialog would otherwise press its
// own default button. Other keys go to QDialog, where Escape rejects the sheet.
void NewRichMenuSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return presses the focused button; on a card or the confirm button it confirms.
        if (focusWidget() == m_cancel) {
            m_cancel->click();
            return;
        }
        confirm();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Each card is compared with the new id, which clears the old highlight and sets the new one in a
// single pass. Cards whose state stays the same do not repaint.
void NewRichMenuSheet::select(const QString &templateId)
{
    m_selected = templateId;
    for (const auto &[id, card] : std::as_const(m_cards))
        card->setSelected(id == templateId);
}

// Null for an id that has no card.
TemplateCard *NewRichMenuSheet::card(const QString &templateId) const
{
    for (const auto &[id, card] : m_cards) {
        if (id == templateId)
            return card;
    }
    return nullptr;
}

// Finds the template by id again and builds a new design from it. If no template matches, the
// sheet still closes but nothing is handed out.
void NewRichMenuSheet::confirm()
{
    std::optional<RichMenuDesign> design;
    for (const RichMenuTemplates::Template &entry : RichMenuTemplates::all()) {
        if (entry.id == m_selected) {
            design = entry.make();
            break;
        }
    }
    // Closed first: the presenter may open the designer over the window.
    accept();
    // The design is already a local value, so it does not depend on the closed sheet. The callback
    // is tested because calling an empty std::function throws.
    if (design && m_created)
        m_created(*design);
}

} // namespace OstrelApp
