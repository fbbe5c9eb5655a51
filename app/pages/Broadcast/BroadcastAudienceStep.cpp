/*
 * Lets the user choose who receives a broadcast: all friends, a list of customers, or friends
 * picked by attributes. The broadcast itself lives in the editor: refresh reads it and builds the
 * section for its target again, and the controls write their changes back through the editor's
 * edit function. The list's summary row with its search field, and the card of customers, are
 * built once in the constructor and are taken out of the section and put back around each rebuild.
 * Typing in the search field redraws just the customer rows, through refreshCustomerList, which
 * buildList also calls as its last step.
 */
#include "app/pages/Broadcast/BroadcastSteps.h"

#include "app/model/AppModel.h"
#include "app/pages/Broadcast/BroadcastText.h"
#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FlowLayout.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/RelativeDescription.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/broadcast/BroadcastPlanner.h"
#include "core/store/CustomerNote.h"

#include <QDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;
using BroadcastUi::text;

namespace {

// Limits how many row widgets one redraw creates; customers beyond it still count in the audience.
// The notice at the end of refreshCustomerList spells out 300 in its text, so the two must change
// together.
constexpr int maxListed = 300;
// The order here is the order of the segments. The constructor makes the labels from it, a click
// turns an index into a target through it, and refresh turns the target back into an index, so a
// target missing here could not be chosen or shown as selected.
const QList<BroadcastTarget> targets{BroadcastTarget::AllFriends, BroadcastTarget::List, BroadcastTarget::Attributes};

// The mark has a label of its own, aligned to the top, so the text beside it keeps a straight left
// edge however tall it becomes.
QWidget *bullet(const QString &line)
{
    QHBoxLayout *row = nullptr;
    QWidget *w = BroadcastUi::row(row, 6);
    row->addWidget(text(QStringLiteral("・"), 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText), false), 0,
                   Qt::AlignTop);
    row->addWidget(text(line, 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText)), 1);
    return w;
}

// The fixed 96 px label makes the contents of successive conditions start at the same x, though
// each row is a layout of its own. Top alignment keeps the label beside the first line when chips
// flow over several.
QWidget *conditionRow(const QString &label, QWidget *content)
{
    QHBoxLayout *row = nullptr;
    QWidget *w = BroadcastUi::row(row, 12);
    auto *l = text(label, 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    l->setFixedWidth(96);
    row->addWidget(l, 0, Qt::AlignTop);
    row->addWidget(content, 1);
    return w;
}

// Hands back two things: the card, which the caller still has to place in a layout, and through
// the reference `content` the layout inside it, to which the caller adds its rows.
Card *plainCard(QVBoxLayout *&content, int spacing)
{
    auto *card = new Card;
    card->addRow(BroadcastUi::column(content, spacing, 16));
    return card;
}

// Toggle chips over a list of values, appending at the end or removing every
// copy, written back through `set`.
QWidget *chips(const QList<std::pair<QString, QString>> &options, const QStringList &selection,
               const std::function<void(QStringList)> &set)
{
    auto *w = new QWidget;
    auto *flow = new FlowLayout(6, w);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const auto &[value, face] : options) {
        const bool on = selection.contains(value);
        auto *chip = new ToggleChip(face, value, on);
        chip->setObjectName(QStringLiteral("chip-") + value);
        // The handler works on copies of the selection and tick taken when the chip was built,
        // because the caller's list may be gone by the time of a click. The chips therefore have
        // to be built again after each change. With A and B selected, a click on B passes on A
        // alone, and a click on C passes on A, B, C.
        QObject::connect(chip, &ToggleChip::clicked, chip, [selection, value, on, set] {
            QStringList next = selection;
            if (on)
                next.removeAll(value);
            else
                next.append(value);
            set(next);
        });
        flow->addWidget(chip);
    }
    return w;
}

// For tags the stored value and the text on the chip are the same, unlike the genders or phone
// types, which store a code and show a word.
QList<std::pair<QString, QString>> plain(const QStringList &tags)
{
    QList<std::pair<QString, QString>> out;
    for (const QString &t : tags)
        out.append({t, t});
    return out;
}

// A customer of the list: the tick, name, first three tags, bookings and the
// last activity; the whole row ticks or unticks.
class CustomerTickRow final : public QAbstractButton
{
public:
    // The row keeps its own copies of the customer and of the current time, so it can repaint
    // after the list it was built from is gone. Its tick is fixed as well: a click does not change
    // it here, and a changed tick is shown by building a new row.
    CustomerTickRow(const CustomerSummary &c, bool ticked, const QDateTime &now, QWidget *parent = nullptr)
        : QAbstractButton(parent), m_customer(c), m_ticked(ticked), m_now(now)
    {
        setObjectName(QStringLiteral("customer-") + c.userId);
        setCursor(Qt::PointingHandCursor);
        // Tab focus without click focus means that ticking customers with the mouse does not take
        // the keyboard away from the search field.
        setFocusPolicy(Qt::TabFocus);
        // The button is not checkable and its tick is just painted, so the accessible name is what
        // tells a screen reader whether the customer is ticked.
        setAccessibleName(BroadcastText::customerName(c.displayName, c.userId) + (ticked ? tr("，已勾選") : tr("，未勾選")));
        setFixedHeight(36);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool ticked() const { return m_ticked; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(14, 0, -14, 0);
        const QRectF mark(r.left(), r.center().y() - 8, 16, 16);
        if (m_ticked) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::line().resolve());
            p.drawEllipse(mark);
            p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF a(mark.left() + 4.2, mark.center().y() + 0.2), b(mark.left() + 7, mark.bottom() - 4.5),
                c(mark.right() - 3.8, mark.top() + 5);
            p.drawPolyline(QList<QPointF>{a, b, c});
        } else {
            p.setPen(QPen(namedColor(NamedColor::Gray).withOpacity(0.5).resolve(), 1.3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(mark);
        }
        qreal x = mark.right() + 10;
        const QFont nameFont = KitFont::font(13);
        p.setFont(nameFont);
        p.setPen(namedColor(NamedColor::PrimaryText).resolve());
        const QString name = BroadcastText::customerName(m_customer.displayName, m_customer.userId);
        const QFontMetricsF nm(nameFont);
        // The trailing texts first, so the name yields room to them.
        const QFont small = KitFont::font(11.5);
        const QFontMetricsF sm(small);
        const QString when = relativeDescription(m_customer.lastActiveAt, m_now);
        // The time gets a fixed 90 px at the right edge, so the times, and the booking counts
        // ending 10 px before them, line up from row to row.
        const QRectF whenBox(r.right() - 90, r.top(), 90, r.height());
        qreal end = whenBox.left() - 10;
        QString bookings;
        if (m_customer.bookingCount >= 1)
            bookings = tr("預約 ") + QString::number(m_customer.bookingCount) + tr(" 次");
        const qreal bookingWidth = bookings.isEmpty() ? 0 : sm.horizontalAdvance(bookings);
        // From here on `end` is the right limit for the name and the tags. A gap of 10 px is taken
        // off along with the booking text, and neither when there is no text.
        end -= bookingWidth + (bookings.isEmpty() ? 0 : 10);
        // The name gets the room up to `end`, at most 220 px and at least 40. In a row 500 px
        // wide, x is 40 and the time starts at 396; a 40 px booking text moves `end` from 386 to
        // 336, which leaves 296, so the name is elided at 220.
        const QString shownName = nm.elidedText(name, Qt::ElideRight, std::max<qreal>(40, std::min<qreal>(end - x, 220)));
        p.drawText(QRectF(x, r.top(), nm.horizontalAdvance(shownName) + 1, r.height()), Qt::AlignVCenter, shownName);
        x += nm.horizontalAdvance(shownName) + 10;
        const QFont chipFont = KitFont::font(11, QFont::Medium);
        const QFontMetricsF cm(chipFont);
        p.setFont(chipFont);
        for (int i = 0; i < std::min<qsizetype>(3, m_customer.tags.size()); ++i) {
            const QString tag = m_customer.tags.at(i);
            const qreal w = cm.horizontalAdvance(tag) + 16;
            // Stops at the first tag that does not fit instead of trying the next, so the chips
            // shown are the customer's first tags in their order, without gaps. The width w
            // already includes 8 px of padding on both sides.
            if (x + w > end)
                break;
            const QRectF chip(x, r.center().y() - 10, w, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(namedColor(NamedColor::Blue).withOpacity(0.13).resolve());
            p.drawRoundedRect(chip, 10, 10);
            p.setPen(namedColor(NamedColor::Blue).resolve());
            p.drawText(chip, Qt::AlignCenter, tag);
            x += w + 6;
        }
        p.setFont(small);
        if (!bookings.isEmpty()) {
            p.setPen(namedColor(NamedColor::SecondaryText).resolve());
            // Uses the same 10 px gap and width that were subtracted from `end` above; if these
            // differ, the booking text runs into the chips.
            p.drawText(QRectF(whenBox.left() - 10 - bookingWidth, r.top(), bookingWidth + 1, r.height()),
                       Qt::AlignVCenter, bookings);
        }
        p.setPen(namedColor(NamedColor::TertiaryText).resolve());
        p.drawText(whenBox, Qt::AlignVCenter | Qt::AlignRight, when);
        // The row paints itself completely, so it also has to draw the focus ring that a style
        // would otherwise provide.
        if (hasFocus()) {
            p.setPen(QPen(namedColor(NamedColor::Blue).resolve(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
        }
    }

private:
    CustomerSummary m_customer;
    bool m_ticked;
    QDateTime m_now;
};

} // namespace

// Builds what stays for the life of the step: the target picker, the empty section, and the
// summary row and customer card, which wait hidden. Nothing of the broadcast besides the search
// text is read here, so the step shows its audience once refresh has run.
BroadcastAudienceStep::BroadcastAudienceStep(BroadcastEditor &editor, QWidget *parent) : BroadcastStep(editor, parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    QStringList labels;
    for (BroadcastTarget t : targets)
        labels << label(t);
    m_target = new SegmentedControl(labels);
    m_target->setObjectName(QStringLiteral("targetPicker"));
    m_target->setAccessibleName(tr("對象"));
    m_target->setMaximumWidth(420);
    // The handler changes the broadcast and does not build the new section itself; that is left to
    // refresh. The index is checked because it is used directly to read from `targets`.
    connect(m_target, &SegmentedControl::activated, this, [this](int index) {
        if (index >= 0 && index < targets.size())
            m_editor.edit([&](Broadcast &b) { b.target = targets.at(index); });
    });
    column->addWidget(m_target, 0, Qt::AlignLeft);
    QWidget *section = BroadcastUi::column(m_section, 14);
    section->setObjectName(QStringLiteral("audienceSection"));
    column->addWidget(section);
    column->addStretch(1);

    // The list's summary row lives as long as the step, so the search keeps
    // its focus and text while the rest is drawn again.
    QHBoxLayout *summary = nullptr;
    m_summaryRow = BroadcastUi::row(summary, 10);
    m_summaryRow->setObjectName(QStringLiteral("listSummary"));
    m_matchCount = text(QString(), 14, QFont::DemiBold, namedColor(NamedColor::PrimaryText), false);
    m_matchCount->setObjectName(QStringLiteral("matchCount"));
    m_excluded = text(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), false);
    m_excluded->setObjectName(QStringLiteral("excludedCount"));
    // Starts with the text kept in the editor, so a step that is created anew continues the same
    // search.
    m_search = new QLineEdit(m_editor.search());
    m_search->setObjectName(QStringLiteral("customerSearch"));
    m_search->setPlaceholderText(tr("搜尋名稱或標籤"));
    FieldStyle::apply(m_search);
    m_search->setFixedWidth(170);
    // Just the rows are redrawn, not the section. The search narrows what is listed but not who
    // receives the broadcast, so the match count in the summary row is left alone.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &typed) {
        m_editor.search() = typed;
        refreshCustomerList();
    });
    m_tagButton = new KitButton(tr("把這些人加上標籤…"), KitButton::Style::Bordered);
    m_tagButton->setObjectName(QStringLiteral("tagAudience"));
    connect(m_tagButton, &KitButton::clicked, this, [this] {
        // The tagging form, over the editor.
        auto *form = new QDialog(this);
        form->setObjectName(QStringLiteral("tagForm"));
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->setWindowModality(Qt::WindowModal);
        QVBoxLayout *col = nullptr;
        auto *outer = new QVBoxLayout(form);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(BroadcastUi::column(col, 10, 16));
        // The number is taken once, when the form opens, and is not updated while it stays open.
        col->addWidget(text(tr("替這 ") + QString::number(m_editor.audience().size()) + tr(" 位加上標籤"), 13, QFont::DemiBold));
        // The draft tag lives in the editor and follows each keystroke, so a form closed without
        // applying shows the same text when opened again.
        auto *field = new QLineEdit(m_editor.newTag());
        field->setObjectName(QStringLiteral("newTag"));
        field->setPlaceholderText(tr("例如：常客"));
        FieldStyle::apply(field);
        field->setFixedWidth(220);
        col->addWidget(field);
        QHBoxLayout *suggested = nullptr;
        col->addWidget(BroadcastUi::row(suggested, 6));
        for (const QString &tag : CustomerNote::suggestedTags().mid(0, 4)) {
            auto *b = new KitButton(tag, KitButton::Style::Bordered);
            b->setControlSize(KitButton::Size::Small);
            // Setting the text emits textChanged like typing does, so a suggested tag also updates
            // the draft and enables the apply button.
            connect(b, &KitButton::clicked, field, [field, tag] { field->setText(tag); });
            suggested->addWidget(b);
        }
        suggested->addStretch(1);
        auto *apply = new KitButton(tr("加上標籤"), KitButton::Style::Prominent);
        apply->setObjectName(QStringLiteral("applyTag"));
        apply->setTint(Theme::line());
        // The first state has to be set by hand, because textChanged is not emitted for the text
        // the field was created with. Blanks alone do not count as a tag.
        apply->setEnabled(!field->text().trimmed().isEmpty());
        connect(field, &QLineEdit::textChanged, form, [this, apply](const QString &t) {
            m_editor.newTag() = t;
            apply->setEnabled(!t.trimmed().isEmpty());
        });
        connect(apply, &KitButton::clicked, form, [this, form, field] {
            // The tag is copied from the field first, then the draft is cleared, so the next form
            // starts empty. The tag is passed on as typed, including blanks around it; trimming is
            // used here just to decide whether the button is enabled.
            const QString tag = field->text();
            m_editor.newTag().clear();
            m_editor.tagAudience(tag);
            form->accept();
        });
        col->addWidget(apply, 0, Qt::AlignLeft);
        // open returns at once, unlike exec, so what happens to the tag has to be done in the
        // handlers connected above and not after this call.
        form->open();
    });
    summary->addWidget(m_matchCount);
    summary->addWidget(m_excluded, 1);
    summary->addWidget(m_search);
    summary->addWidget(m_tagButton);
    // Until buildList places it, the row is in no layout. The parent gives it an owner and keeps
    // it from becoming a window of its own, and hiding it keeps it from being drawn over the step.
    m_summaryRow->setParent(this);
    m_summaryRow->hide();

    auto *listCard = new Card(this);
    listCard->setObjectName(QStringLiteral("customerList"));
    // Keeps the layout inside the card apart from the card itself: refreshCustomerList empties and
    // fills this layout, while refresh and buildList move, hide and show the card.
    m_listBody = listCard->body();
    m_listCard = listCard;
    m_listCard->hide();
}

// Starts from the widget that holds the section, so the target picker above it is not included.
QStringList BroadcastAudienceStep::texts() const
{
    return textsIn(m_section->parentWidget());
}

// Draws the whole step from the editor's broadcast and can be run at any time after the
// constructor. The order matters: the kept widgets are taken out, the section is cleared, and then
// the builder of the current target fills it.
void BroadcastAudienceStep::refresh()
{
    const Broadcast &b = m_editor.broadcast();
    m_target->setCurrentIndex(int(targets.indexOf(b.target)));
    // The kept list widgets leave the section before it is cleared.
    m_section->removeWidget(m_summaryRow);
    m_section->removeWidget(m_listCard);
    // Taking a widget out of a layout leaves it visible as a child where it was, so both are
    // hidden here. buildList shows them again; for the other two targets they stay hidden.
    m_summaryRow->hide();
    m_listCard->hide();
    BroadcastUi::clear(m_section);
    // A new target needs a case here as well as an entry in `targets`, or its section stays empty.
    switch (b.target) {
    case BroadcastTarget::AllFriends:
        buildAllFriends(m_section);
        break;
    case BroadcastTarget::List:
        buildList(m_section);
        break;
    case BroadcastTarget::Attributes:
        buildAttributes(m_section);
        break;
    }
}

// Shows an estimate and the limits of this target; there is nothing to set. Without a runtime the
// section is left empty.
void BroadcastAudienceStep::buildAllFriends(QVBoxLayout *into)
{
    AccountRuntime *rt = m_editor.runtime();
    if (!rt)
        return;
    AppModel &model = m_editor.model();
    QVBoxLayout *content = nullptr;
    Card *card = plainCard(content, 8);
    card->setObjectName(QStringLiteral("friendsEstimate"));
    QHBoxLayout *estimate = nullptr;
    content->addWidget(BroadcastUi::row(estimate, 6));
    const std::optional<qint64> count = model.estimatedFriendCount(rt);
    estimate->addWidget(text(tr("大約"), 13, QFont::Normal, namedColor(NamedColor::SecondaryText), false), 0, Qt::AlignBottom);
    // An unknown count is shown as a question mark, which keeps it apart from a real count of 0.
    auto *number = text(count ? QString::number(*count) : QStringLiteral("？"), 26, QFont::Bold,
                        namedColor(NamedColor::PrimaryText), false);
    number->setObjectName(QStringLiteral("friendEstimate"));
    estimate->addWidget(number, 0, Qt::AlignBottom);
    estimate->addWidget(text(tr("位好友會收到"), 13, QFont::Normal, namedColor(NamedColor::SecondaryText), false), 0,
                        Qt::AlignBottom);
    estimate->addStretch(1);
    const qint64 known = model.reachableCustomerCount(rt);
    // Two things can be absent, the statistics as a whole and the reach within them; both end as
    // nullopt and so choose the second explanation below.
    const std::optional<qint64> reach = rt->followerStats() ? rt->followerStats()->targetedReaches : std::nullopt;
    // The first wording tells the user that the larger of the two figures is the estimate, and the
    // second that the known customers are. The number above comes from estimatedFriendCount, so a
    // change to how that function counts has to be matched in this text.
    auto *explanation =
        text(reach ? QString(tr("LINE 昨天的統計是 ") + QString::number(*reach) + tr(" 位收得到訊息；Vorsk認識的有 ")
                             + QString::number(known) + tr(" 位。兩個取比較大的當作估計。"))
                   : QString(tr("LINE 的好友統計還讀不到，先用Vorsk認識的 ") + QString::number(known) + tr(" 位估計，實際可能更多。")),
             12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    explanation->setObjectName(QStringLiteral("friendExplanation"));
    content->addWidget(explanation);
    into->addWidget(card);

    QVBoxLayout *bullets = nullptr;
    into->addWidget(BroadcastUi::column(bullets, 6));
    bullets->addWidget(bullet(tr("所有沒有封鎖的好友都會收到，包含Vorsk不認識的人（接手之前就加入、之後沒傳過訊息的）。")));
    bullets->addWidget(bullet(tr("不能挑人，也不能用「{顧客名稱}」。")));
    bullets->addWidget(bullet(tr("額度不夠時 LINE 會整批拒絕，不能只發一部分。要只發一部分，請改用「Vorsk名單」。")));
    // The editor's issues are shown for this target and for the attributes; buildList does not
    // draw them.
    for (const QString &issue : m_editor.issues())
        into->addWidget(new Callout(issue, QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Orange)));
}

void BroadcastAudienceStep::buildList(QVBoxLayout *into)
{
    AccountRuntime *rt = m_editor.runtime();
    if (!rt)
        return;
    const Broadcast &b = m_editor.broadcast();
    // The mode is stored as the presence of the manual list, not its content: a manual list with
    // nobody in it is still manual mode.
    const bool manual = b.filter.manual.has_value();

    // Mode: conditions or a hand-picked list.
    auto *mode = new SegmentedControl({tr("用條件篩選"), tr("手動挑選")});
    mode->setObjectName(QStringLiteral("listMode"));
    mode->setAccessibleName(tr("挑選方式"));
    mode->setCurrentIndex(manual ? 1 : 0);
    connect(mode, &SegmentedControl::activated, this, [this](int index) {
        const bool toManual = index == 1;
        // A click on the segment already active changes nothing. Without this check it would
        // replace the manual list with a newly gathered one and count as an edit.
        if (toManual == m_editor.broadcast().filter.manual.has_value())
            return;
        // Gathered before the edit, since the audience is worked out from the filter that the edit
        // changes. The manual list thus starts with the people the conditions select at this
        // moment, and the user adds or removes from there.
        QStringList picked;
        if (toManual) {
            for (const CustomerSummary &c : m_editor.audience())
                picked << c.userId;
        }
        m_editor.edit([&](Broadcast &x) {
            if (toManual) {
                x.filter.manual = picked;
                // In manual mode the list alone says who is ticked, so the exceptions to the
                // conditions are dropped. Switching back drops the manual list in turn; the
                // conditions were not touched by either switch and apply again, with nobody
                // unticked.
                x.filter.unchecked.clear();
            } else {
                x.filter.manual.reset();
            }
        });
    });
    into->addWidget(mode, 0, Qt::AlignLeft);

    if (!manual) {
        QVBoxLayout *rows = nullptr;
        Card *card = plainCard(rows, 12);
        card->setObjectName(QStringLiteral("listConditions"));
        const QStringList tags = m_editor.tagChoices();
        // Wraps a change to the filter into an edit of the broadcast. The handlers below capture
        // it by value because they run long after this function has returned.
        const auto setFilter = [this](const std::function<void(AudienceFilter &)> &change) {
            m_editor.edit([&](Broadcast &x) { change(x.filter); });
        };
        if (!tags.isEmpty()) {
            QVBoxLayout *tagColumn = nullptr;
            QWidget *tagBox = BroadcastUi::column(tagColumn, 6);
            tagColumn->addWidget(chips(plain(tags), b.filter.tags, [setFilter](QStringList next) {
                setFilter([&](AudienceFilter &f) { f.tags = next; });
            }));
            // With a single tag, any and all select the same customers, so the choice appears from
            // the second tag on. The stored match is kept when it is hidden.
            if (b.filter.tags.size() >= 2) {
                auto *match = new ValuePicker;
                match->setObjectName(QStringLiteral("tagMatch"));
                match->addChoice(label(TagMatch::Any), int(TagMatch::Any));
                match->addChoice(label(TagMatch::All), int(TagMatch::All));
                match->select(int(b.filter.tagMatch));
                connect(match, &ValuePicker::picked, this, [setFilter](const QVariant &v) {
                    setFilter([&](AudienceFilter &f) { f.tagMatch = TagMatch(v.toInt()); });
                });
                tagColumn->addWidget(match, 0, Qt::AlignLeft);
            }
            rows->addWidget(conditionRow(tr("有這些標籤"), tagBox));
            rows->addWidget(conditionRow(tr("沒有這些標籤"), chips(plain(tags), b.filter.excludeTags, [setFilter](QStringList next) {
                setFilter([&](AudienceFilter &f) { f.excludeTags = next; });
            })));
        } else {
            rows->addWidget(text(tr("還沒有任何顧客被貼標籤。可以先用下面的互動、預約條件挑人，再按「把這些人加上標籤」。"), 12,
                                 QFont::Normal, namedColor(NamedColor::SecondaryText)));
        }
        // Builds one picker of whole numbers and returns it in a row whose stretch keeps it at its
        // own width. `current` should be among the choices, and `set` receives the chosen number,
        // whose meaning is up to the condition.
        const auto picker = [this](const QString &name, const QList<std::pair<QString, int>> &choices, int current,
                                   const std::function<void(int)> &set) {
            auto *p = new ValuePicker;
            p->setObjectName(name);
            for (const auto &[label, value] : choices)
                p->addChoice(label, value);
            p->select(current);
            connect(p, &ValuePicker::picked, this, [set](const QVariant &v) { set(v.toInt()); });
            QHBoxLayout *r = nullptr;
            QWidget *w = BroadcastUi::row(r, 0);
            r->addWidget(p);
            r->addStretch(1);
            return w;
        };
        // Folds two optional fields into one signed number for the picker: active within 7 days
        // becomes 7, inactive for over 30 days becomes -30, and neither becomes 0. If both were
        // set, the first would be shown.
        const int activity = b.filter.activeWithinDays ? *b.filter.activeWithinDays
                             : b.filter.inactiveOverDays ? -*b.filter.inactiveOverDays
                                                         : 0;
        rows->addWidget(conditionRow(
            tr("互動"), picker(QStringLiteral("activity"),
                                {{tr("不限"), 0},
                                 {tr("最近 7 天內有互動"), 7},
                                 {tr("最近 30 天內有互動"), 30},
                                 {tr("最近 90 天內有互動"), 90},
                                 {tr("超過 30 天沒互動"), -30},
                                 {tr("超過 90 天沒互動"), -90},
                                 {tr("超過 180 天沒互動"), -180}},
                                activity, [setFilter](int v) {
                                    // Turns the signed number back and writes both fields, so a
                                    // choice made here leaves at most one of them set. Picking -30
                                    // clears activeWithinDays and sets inactiveOverDays to 30; 0
                                    // clears both.
                                    setFilter([&](AudienceFilter &f) {
                                        f.activeWithinDays = v > 0 ? std::optional<int>(v) : std::nullopt;
                                        f.inactiveOverDays = v < 0 ? std::optional<int>(-v) : std::nullopt;
                                    });
                                })));
        QList<std::pair<QString, int>> bookingChoices;
        for (BookingCondition c : {BookingCondition::Ignore, BookingCondition::HasBooked, BookingCondition::HasConfirmed,
                                   BookingCondition::NeverBooked})
            bookingChoices.append({label(c), int(c)});
        rows->addWidget(conditionRow(tr("預約"), picker(QStringLiteral("booking"), bookingChoices, int(b.filter.booking), [setFilter](int v) {
                                         setFilter([&](AudienceFilter &f) { f.booking = BookingCondition(v); });
                                     })));
        // The picker's 0 stands for no limit and is stored as an absent value. This is the reverse
        // of value_or(0) in the two conditions below, which is why 0 cannot be offered there as a
        // number of days.
        const auto optionalDays = [](int v) { return v == 0 ? std::nullopt : std::optional<int>(v); };
        rows->addWidget(conditionRow(
            tr("認識的時間"),
            picker(QStringLiteral("firstSeen"),
                   {{tr("不限"), 0}, {tr("最近 7 天才認識"), 7}, {tr("最近 30 天才認識"), 30}, {tr("最近 90 天才認識"), 90}},
                   b.filter.firstSeenWithinDays.value_or(0), [setFilter, optionalDays](int v) {
                       setFilter([&](AudienceFilter &f) { f.firstSeenWithinDays = optionalDays(v); });
                   })));
        rows->addWidget(conditionRow(
            tr("最近收過群發"),
            picker(QStringLiteral("notBroadcast"),
                   {{tr("不限"), 0}, {tr("7 天內收過的不發"), 7}, {tr("14 天內收過的不發"), 14}, {tr("30 天內收過的不發"), 30}},
                   b.filter.notBroadcastWithinDays.value_or(0), [setFilter, optionalDays](int v) {
                       setFilter([&](AudienceFilter &f) { f.notBroadcastWithinDays = optionalDays(v); });
                   })));
        into->addWidget(card);
    }

    // The summary row and the list, kept across redraws.
    const QList<CustomerSummary> audience = m_editor.audience();
    // Counts over all customers of the account, whatever the conditions or the mode. Of 200
    // customers, 12 with an excluded reason give 188 eligible and 12 excluded, and those 12 are
    // not part of the matches counted beside them.
    const qint64 eligible = std::count_if(rt->customers().cbegin(), rt->customers().cend(),
                                          [](const CustomerSummary &c) { return !c.excludedReason(); });
    const qint64 excluded = rt->customers().size() - eligible;
    m_matchCount->setText((manual ? tr("已挑選 ") : tr("符合條件 ")) + QString::number(audience.size()) + tr(" 位"));
    m_excluded->setText(excluded >= 1 ? tr("另有 ") + QString::number(excluded) + tr(" 位是黑名單、已封鎖或勿擾，不會收到") : QString());
    // The form behind this button tags the audience, so it stays closed to the user while there is
    // nobody to tag.
    m_tagButton->setEnabled(!audience.isEmpty());
    // Put back after the conditions on each rebuild, because their place in the section depends on
    // what was built before them. They have to be shown explicitly, as refresh hid them.
    into->addWidget(m_summaryRow);
    m_summaryRow->show();
    into->addWidget(m_listCard);
    m_listCard->show();
    refreshCustomerList();
}

// Fills the customer card in three stages: the candidates of the current mode, those of them that
// fit the search, and a row for each up to the limit. It touches nothing outside the card, so it
// can run on every keystroke while the search field keeps its focus.
void BroadcastAudienceStep::refreshCustomerList()
{
    AccountRuntime *rt = m_editor.runtime();
    // The search field's signal leads here without going through buildList, so the account and the
    // target are checked again.
    if (!rt || m_editor.broadcast().target != BroadcastTarget::List)
        return;
    const Broadcast &b = m_editor.broadcast();
    const bool manual = b.filter.manual.has_value();
    const QDateTime now = m_editor.model().broadcastNow();
    QList<CustomerSummary> before;
    // Manual mode lists everyone who may receive a message, not just those picked, so that others
    // can be ticked too. The most recently active come first, and the stable sort keeps customers
    // with equal times in their given order.
    if (manual) {
        for (const CustomerSummary &c : rt->customers()) {
            if (!c.excludedReason())
                before << c;
        }
        std::stable_sort(before.begin(), before.end(),
                         [](const CustomerSummary &x, const CustomerSummary &y) { return x.lastActiveAt > y.lastActiveAt; });
    } else {
        // Works on a copy of the filter without the exceptions. Otherwise a customer would vanish
        // from the list on being unticked and could not be ticked again; this way the row stays,
        // with an empty mark.
        AudienceFilter all = b.filter;
        all.unchecked.clear();
        before = BroadcastPlanner::audience(rt->customers(), all, now);
    }
    QList<CustomerSummary> shown;
    const QString &search = m_editor.search();
    if (search.isEmpty()) {
        shown = before;
    } else {
        for (const CustomerSummary &c : before) {
            // The name or any one tag has to contain the text, in upper or lower case. The text is
            // used as typed, so a blank at its end is part of the search. The user id is not
            // searched, even where it has to serve for a missing name.
            const bool hit = c.displayName.contains(search, Qt::CaseInsensitive)
                             || std::any_of(c.tags.cbegin(), c.tags.cend(),
                                            [&](const QString &t) { return t.contains(search, Qt::CaseInsensitive); });
            if (hit)
                shown << c;
        }
    }
    // The ids in m_listed describe the rows in the card, so both are emptied together, also when
    // no row follows.
    BroadcastUi::clear(m_listBody);
    m_listed.clear();
    if (shown.isEmpty()) {
        // Two reasons for an empty card are told apart: nobody fits the conditions, or some do but
        // the search hides them. `before` answers this because it was taken before the search.
        auto *empty = text(before.isEmpty() ? tr("沒有符合條件的顧客。") : tr("找不到符合搜尋的顧客。"), 12.5, QFont::Normal,
                           namedColor(NamedColor::SecondaryText));
        empty->setObjectName(QStringLiteral("listEmpty"));
        empty->setContentsMargins(18, 18, 18, 18);
        m_listBody->addWidget(empty);
        return;
    }
    for (int i = 0; i < std::min<qsizetype>(maxListed, shown.size()); ++i) {
        const CustomerSummary &c = shown.at(i);
        // The two modes store opposite things: the manual list names who is in, the unchecked list
        // who is out. With A in the manual list, A alone is ticked; with A in the unchecked list,
        // everyone listed but A is.
        const bool ticked = manual ? b.filter.manual->contains(c.userId) : !b.filter.unchecked.contains(c.userId);
        auto *row = new CustomerTickRow(c, ticked, now);
        // `c` refers into a list that ends with this function, so the click handler needs its own
        // copy of the id.
        const QString id = c.userId;
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            m_editor.edit([&](Broadcast &x) {
                // Looks at the filter as it is at the moment of the click and not at the tick the
                // row was drawn with, so the click reverses the state actually stored.
                if (x.filter.manual) {
                    if (x.filter.manual->contains(id))
                        x.filter.manual->removeAll(id);
                    else
                        x.filter.manual->append(id);
                } else if (x.filter.unchecked.contains(id)) {
                    // Removing the id from the exceptions ticks the customer again; adding it
                    // below unticks. The conditions themselves do not change.
                    x.filter.unchecked.removeAll(id);
                } else {
                    x.filter.unchecked.append(id);
                }
            });
        });
        m_listBody->addWidget(row);
        m_listBody->addWidget(new CardDivider(0));
        // Added along with its row, so the ids stand in the order of the rows on screen and go no
        // further than the limit.
        m_listed << c.userId;
    }
    // With 345 customers to show, 300 rows are listed and this line tells of the other 45. With
    // exactly 300 it does not appear. The number counts customers that fit the search, when there
    // is one.
    if (shown.size() > maxListed) {
        auto *more = text(tr("只列出前 300 位，其餘 ") + QString::number(shown.size() - maxListed) + tr(" 位一樣會算在內。"),
                          11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
        more->setObjectName(QStringLiteral("listMore"));
        more->setContentsMargins(12, 12, 12, 12);
        m_listBody->addWidget(more);
    }
}

// Builds the conditions that LINE applies by itself, then an estimate and the rules of this kind
// of sending. There are no customer rows, since who fits is decided on LINE's side.
void BroadcastAudienceStep::buildAttributes(QVBoxLayout *into)
{
    AccountRuntime *rt = m_editor.runtime();
    if (!rt)
        return;
    AppModel &model = m_editor.model();
    const Broadcast &b = m_editor.broadcast();
    const AttributeFilter &a = b.attributes;
    // Does for the attributes what setFilter does for the list's conditions; the two sets are
    // separate, so tags chosen here do not change the list target's tags.
    const auto setAttributes = [this](const std::function<void(AttributeFilter &)> &change) {
        m_editor.edit([&](Broadcast &x) { change(x.attributes); });
    };

    QVBoxLayout *rows = nullptr;
    Card *card = plainCard(rows, 12);
    card->setObjectName(QStringLiteral("attributeConditions"));
    rows->addWidget(conditionRow(tr("性別"), chips({{QStringLiteral("female"), tr("女性")}, {QStringLiteral("male"), tr("男性")}},
                                                 a.genders, [setAttributes](QStringList next) {
                                                     setAttributes([&](AttributeFilter &f) { f.genders = next; });
                                                 })));
    // Builds a picker for one end of a range. It adds the choice of no limit itself as 0, so the
    // callers pass just the real steps, none of which may be 0, and receive an absent value when
    // that choice is picked.
    const auto boundPicker = [this](const QString &name, const QList<std::pair<QString, int>> &choices,
                                    const std::optional<int> &current, const std::function<void(std::optional<int>)> &set) {
        auto *p = new ValuePicker;
        p->setObjectName(name);
        p->addChoice(tr("不限"), 0);
        for (const auto &[label, value] : choices)
            p->addChoice(label, value);
        p->select(current.value_or(0));
        connect(p, &ValuePicker::picked, this,
                [set](const QVariant &v) { set(v.toInt() == 0 ? std::nullopt : std::optional<int>(v.toInt())); });
        return p;
    };
    const QList<int> &ages = AttributeFilter::ageSteps();
    QList<std::pair<QString, int>> fromAges, toAges;
    // The last step is left out as a start, because no step above it remains to end the range.
    for (int i = 0; i + 1 < ages.size(); ++i)
        fromAges.append({QString::number(ages.at(i)) + tr(" 歲"), ages.at(i)});
    for (int i = 1; i < ages.size(); ++i) {
        // The end of the range is exclusive, so its label shows one year less than the value
        // stored. If the steps were 20, 25 and 30, a start of 20 would offer ends 25 and 30, shown
        // as 24 and 29. Ends at or below the start are not offered; without a start, 0 lets them
        // all through after the first.
        if (ages.at(i) > a.ageFrom.value_or(0))
            toAges.append({QString::number(ages.at(i) - 1) + tr(" 歲"), ages.at(i)});
    }
    QHBoxLayout *ageRow = nullptr;
    QWidget *ageBox = BroadcastUi::row(ageRow, 6);
    ageRow->addWidget(boundPicker(QStringLiteral("ageFrom"), fromAges, a.ageFrom, [setAttributes](std::optional<int> v) {
        setAttributes([&](AttributeFilter &f) { f.ageFrom = v; });
    }));
    ageRow->addWidget(text(tr("到"), 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText), false));
    ageRow->addWidget(boundPicker(QStringLiteral("ageTo"), toAges, a.ageTo, [setAttributes](std::optional<int> v) {
        setAttributes([&](AttributeFilter &f) { f.ageTo = v; });
    }));
    ageRow->addStretch(1);
    rows->addWidget(conditionRow(tr("年齡"), ageBox));
    rows->addWidget(conditionRow(tr("地區"), chips(AttributeFilter::areaNames(), a.areas, [setAttributes](QStringList next) {
                                     setAttributes([&](AttributeFilter &f) { f.areas = next; });
                                 })));
    rows->addWidget(conditionRow(tr("手機"), chips({{QStringLiteral("ios"), QStringLiteral("iPhone")},
                                                    {QStringLiteral("android"), QStringLiteral("Android")}},
                                                   a.appTypes, [setAttributes](QStringList next) {
                                                       setAttributes([&](AttributeFilter &f) { f.appTypes = next; });
                                                   })));
    QList<std::pair<QString, int>> fromDays, toDays;
    // The steps are numbers of days and can serve as either end. The end is again exclusive, but
    // here the label says so in words and shows the step itself. With a start of 30 and steps 7,
    // 30 and 90, the one end offered would be 90.
    for (int d : AttributeFilter::friendSteps()) {
        fromDays.append({QString::number(d) + tr(" 天以上"), d});
        if (d > a.friendFrom.value_or(0))
            toDays.append({tr("未滿 ") + QString::number(d) + tr(" 天"), d});
    }
    QHBoxLayout *friendRow = nullptr;
    QWidget *friendBox = BroadcastUi::row(friendRow, 6);
    friendRow->addWidget(boundPicker(QStringLiteral("friendFrom"), fromDays, a.friendFrom, [setAttributes](std::optional<int> v) {
        setAttributes([&](AttributeFilter &f) { f.friendFrom = v; });
    }));
    friendRow->addWidget(text(tr("而且"), 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText), false));
    friendRow->addWidget(boundPicker(QStringLiteral("friendTo"), toDays, a.friendTo, [setAttributes](std::optional<int> v) {
        setAttributes([&](AttributeFilter &f) { f.friendTo = v; });
    }));
    friendRow->addStretch(1);
    rows->addWidget(conditionRow(tr("加入多久"), friendBox));
    QVBoxLayout *tagColumn = nullptr;
    QWidget *tagBox = BroadcastUi::column(tagColumn, 6);
    const QStringList tags = m_editor.tagChoices();
    // Unlike the list's tag condition, there is no choice between any and all: the hint below
    // states that one of the tags is enough.
    if (!tags.isEmpty()) {
        tagColumn->addWidget(chips(plain(tags), a.tags, [setAttributes](QStringList next) {
            setAttributes([&](AttributeFilter &f) { f.tags = next; });
        }));
    } else {
        tagColumn->addWidget(text(tr("還沒有顧客被貼標籤。"), 12, QFont::Normal, namedColor(NamedColor::SecondaryText)));
    }
    tagColumn->addWidget(text(tr("選填。選了的話，只發給Vorsk名單裡有其中任一個標籤、而且符合上面條件的人。名單要上傳給 LINE 準備，可能要等幾個小時才會發出，好了Vorsk會自動發送。"),
                              11.5, QFont::Normal, namedColor(NamedColor::SecondaryText)));
    rows->addWidget(conditionRow(tr("只發給有標籤的人"), tagBox));
    into->addWidget(card);

    // The estimate.
    QVBoxLayout *est = nullptr;
    Card *estimateCard = plainCard(est, 8);
    estimateCard->setObjectName(QStringLiteral("attributeEstimate"));
    const qint64 estimate = model.estimatedAttributeCount(b, rt);
    QHBoxLayout *estimateRow = nullptr;
    est->addWidget(BroadcastUi::row(estimateRow, 6));
    estimateRow->addWidget(text(tr("大約"), 13, QFont::Normal, namedColor(NamedColor::SecondaryText), false), 0, Qt::AlignBottom);
    auto *number = text(QString::number(estimate), 26, QFont::Bold, namedColor(NamedColor::PrimaryText), false);
    number->setObjectName(QStringLiteral("attributeEstimateNumber"));
    estimateRow->addWidget(number, 0, Qt::AlignBottom);
    estimateRow->addWidget(text(tr("位符合"), 13, QFont::Normal, namedColor(NamedColor::SecondaryText), false), 0, Qt::AlignBottom);
    // Just a warning beside the number; an estimate equal to the minimum does not show it. The
    // text names 50 itself, so it has to follow the constant if that changes.
    if (estimate < BroadcastChecks::minTaggedAudience) {
        auto *pill = new StatusPill(tr("少於 50 位，LINE 不會發送"), namedColor(NamedColor::Orange), false);
        pill->setObjectName(QStringLiteral("fewPill"));
        estimateRow->addWidget(pill, 0, Qt::AlignVCenter);
    }
    estimateRow->addStretch(1);
    QString explanation;
    // Both the demographics and their available flag are needed before the text may say that the
    // figure comes from LINE's proportions. Otherwise it says that no estimate can be made.
    if (rt->demographics() && rt->demographics()->available) {
        QString source;
        // Names the group to which the proportions are applied: the customers with one of the
        // chosen tags, or else the friends that LINE's statistics count as reachable, with a
        // question mark while that count is unknown.
        if (!a.tags.isEmpty()) {
            source = tr("有這些標籤的 ") + QString::number(model.taggedCustomers(a.tags, rt).size()) + tr(" 位顧客");
        } else {
            // The figure read in place: a copy of the optional count through a
            // conditional is what GCC's -O3 takes for maybe uninitialized.
            QString reach = QStringLiteral("？");
            if (const auto &stats = rt->followerStats(); stats && stats->targetedReaches)
                reach = QString::number(*stats->targetedReaches);
            source = tr("收得到訊息的 ") + reach + tr(" 位好友");
        }
        explanation = tr("用 LINE 的好友屬性比例估計（") + source + tr("），假設各條件互不相關，只是大概。實際人數由 LINE 決定，發完才知道。");
    } else {
        explanation = tr("還讀不到 LINE 的好友屬性，沒辦法估計。實際人數由 LINE 決定，發完才知道。");
    }
    est->addWidget(text(explanation, 12, QFont::Normal, namedColor(NamedColor::SecondaryText)));
    into->addWidget(estimateCard);

    QVBoxLayout *bullets = nullptr;
    into->addWidget(BroadcastUi::column(bullets, 6));
    bullets->addWidget(bullet(tr("由 LINE 依好友屬性挑人，Vorsk不會知道是哪幾位，所以不能用「{顧客名稱}」、沒有名單可看，也不能續發。")));
    bullets->addWidget(bullet(tr("屬性未知的好友不會收到。LINE 的屬性資料大約是 3 天前的。")));
    bullets->addWidget(bullet(tr("收得到訊息的好友要至少 100 位才能用；最後符合的人少於 50 位時，LINE 不會發送。")));
    bullets->addWidget(bullet(tr("LINE 會先按全部好友數預留額度，Vorsk會自動把上限設成「可用於群發」的則數，額度才不會不夠。")));
    bullets->addWidget(bullet(tr("成效一樣可以看開封與點擊。")));
    // The issues come last, below the rules, and are read from the editor anew on each rebuild.
    for (const QString &issue : m_editor.issues())
        into->addWidget(new Callout(issue, QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Orange)));
}

} // namespace OstrelApp
