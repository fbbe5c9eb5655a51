/*
 * Shows whether the quota covers the broadcast being edited and lets the user decide what happens
 * if it does not. refresh throws the whole column away and builds it again from the editor's
 * broadcast and check, so the step holds no copy of either. The controls do not touch the widgets
 * around them: they write to the broadcast through m_editor.edit, and the column shows the result
 * when refresh next runs. The target decides what a shortage offers: two policies for attributes,
 * a switch to the list for all friends, and three policies for the list.
 */
#include "app/pages/Broadcast/BroadcastSteps.h"

#include "app/model/AppModel.h"
#include "app/pages/Broadcast/BroadcastText.h"
#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;
using BroadcastUi::text;

namespace {

// Plain digits without group separators, whatever the locale: 12000 gives "12000".
QString n(qint64 v)
{
    return QString::number(v);
}

// Takes the value as text, so that a question mark or "unlimited" can stand where a number is not
// known or does not apply. The widget has no parent until the caller adds it to a layout.
QWidget *bigNumber(const QString &value, const QString &caption)
{
    QVBoxLayout *col = nullptr;
    QWidget *w = BroadcastUi::column(col, 2);
    auto *v = text(value, 28, QFont::Bold, namedColor(NamedColor::PrimaryText), false);
    v->setObjectName(QStringLiteral("bigNumber"));
    col->addWidget(v);
    col->addWidget(text(caption, 12, QFont::Normal, namedColor(NamedColor::SecondaryText), false));
    return w;
}

// Anything but Abort gets the random wording. The attribute card passes only Abort and Random, so
// Ordered needs no text of its own here.
QString attributeTitle(ShortagePolicy p)
{
    return p == ShortagePolicy::Abort ? QObject::tr("人數超過額度就整批不發") : QObject::tr("由 LINE 隨機挑出剛好夠發的人數");
}

QString attributeHelp(ShortagePolicy p)
{
    return p == ShortagePolicy::Abort ? QObject::tr("LINE 實際算出的人數比可用額度多時，整批取消，什麼都不會送出。")
                                      : QObject::tr("每個人機會一樣。沒挑到的人不會留下名單，之後不能續發。");
}

// Wording for the list target, where people left out are kept for a later send; the attribute
// texts say the opposite, so the two sets must not be mixed.
QString listHelp(ShortagePolicy p)
{
    switch (p) {
    case ShortagePolicy::Abort:
        return QObject::tr("回去把對象縮小，或等下個月額度重置。這次什麼都不會送出。");
    case ShortagePolicy::Ordered:
        return QObject::tr("排在前面的先收到，沒發到的名單會留著，下個月可以續發。");
    case ShortagePolicy::Random:
        return QObject::tr("每個人機會一樣，適合抽獎或限量優惠。沒抽到的名單會留著，下個月可以續發。");
    }
    // Reached only by a value outside the three policies. Leaving out a default label lets the
    // compiler warn when a policy is added.
    return {};
}

} // namespace

// Sets up only the frame. m_column is the part that refresh clears and fills, and the stretch
// below keeps it at the top.
BroadcastQuotaStep::BroadcastQuotaStep(BroadcastEditor &editor, QWidget *parent) : BroadcastStep(editor, parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 22, 22, 22);
    outer->setSpacing(0);
    outer->addWidget(BroadcastUi::column(m_column, 16));
    outer->addStretch(1);
}

QStringList BroadcastQuotaStep::texts() const
{
    return textsIn(this);
}

// Builds from top to bottom: figures, other sends under way, the verdict or shortage choices, then
// overage. It stops early without a runtime, leaving the column empty, and without a budget,
// leaving only a warning and a button to read again.
void BroadcastQuotaStep::refresh()
{
    BroadcastUi::clear(m_column);
    AccountRuntime *rt = m_editor.runtime();
    if (!rt)
        return;
    const Broadcast &b = m_editor.broadcast();
    const BroadcastCheck check = m_editor.check();
    if (!check.budget) {
        m_column->addWidget(new Callout(tr("還沒讀到 LINE 的訊息額度，沒辦法檢查。請確認網路與 LINE 連線。"),
                                        QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Orange)));
        auto *again = new KitButton(tr("重新讀取"), KitButton::Style::Bordered);
        again->setObjectName(QStringLiteral("rereadQuota"));
        // The runtime may be gone by the time of the click, so it is held by a guarded pointer and
        // tested first. The model is a plain pointer and therefore has to outlive the button.
        QPointer<AccountRuntime> runtime(rt);
        AppModel *model = &m_editor.model();
        connect(again, &KitButton::clicked, this, [model, runtime] {
            if (runtime)
                model->refreshBroadcastContext(runtime);
        });
        auto *row = new QHBoxLayout;
        row->addWidget(again);
        row->addStretch(1);
        m_column->addLayout(row);
        return;
    }
    // Refers into check, so check has to stay in scope for as long as budget is used.
    const QuotaBudget &budget = *check.budget;
    const bool limited = budget.limit.has_value();
    // Falls back to 0 when there is no available figure, so 0 alone does not mean used up; read it
    // together with limited.
    const qint64 free = budget.available().value_or(0);

    QHBoxLayout *figures = nullptr;
    m_column->addWidget(BroadcastUi::row(figures, 28));
    // An unknown need shows as a question mark, not as 0, which would look like nobody is to be
    // reached. The caption calls the number approximate for every target but the list.
    figures->addWidget(bigNumber(check.need ? n(*check.need) : QStringLiteral("？"),
                                 b.target == BroadcastTarget::List ? tr("要發的人數（則數）") : tr("大約要發的人數（則數）")));
    figures->addWidget(bigNumber(limited ? n(free) : tr("不限"), tr("可用於群發")));
    if (limited)
        figures->addWidget(bigNumber(n(budget.remaining().value_or(0)), tr("本月剩餘（含保留 ") + n(budget.reserve) + tr(" 則）")));
    figures->addStretch(1);
    // What the account's other sends under way will still take is already out
    // of the free count: two sends never plan on the same messages.
    if (budget.committed > 0) {
        auto *running = new Callout(tr("這個帳號還有其他群發正在發送，大約還會用掉 ") + n(budget.committed)
                                        + tr(" 則，已先從「可用於群發」扣掉。"),
                                    QStringLiteral("info.circle.fill"), namedColor(NamedColor::Blue));
        running->setObjectName(QStringLiteral("runningSends"));
        m_column->addWidget(running);
    }

    // Captures only this and is copied into each row's handler, so it still works after refresh
    // has returned.
    const auto setShortage = [this](ShortagePolicy p) { m_editor.edit([&](Broadcast &x) { x.shortage = p; }); };
    if (check.enough) {
        // With 500 free and a need of 120 this shows 380. The lower bound keeps a need above the
        // free count from showing as negative: 100 free and 150 needed gives 0. An unknown need
        // counts as 0.
        const QString left = limited ? n(std::max<qint64>(0, free - check.need.value_or(0))) : tr("不限");
        auto *ok = new Callout(tr("額度夠。發完之後，可用於群發的還剩大約 ") + left + tr(" 則。"),
                               QStringLiteral("checkmark.circle.fill"), Theme::line());
        ok->setObjectName(QStringLiteral("quotaEnough"));
        m_column->addWidget(ok);
    } else if (b.target == BroadcastTarget::Attributes) {
        // LINE picks the recipients for this target, so there is no list to put in order, and only
        // cancelling or a random pick is offered.
        QVBoxLayout *section = nullptr;
        m_column->addWidget(BroadcastUi::column(section, 12));
        section->addWidget(new Callout(tr("大約符合 ") + n(check.need.value_or(0)) + tr(" 位，可用於群發的只有 ")
                                           + n(limited ? free : 0) + tr(" 則。請選擇要怎麼處理。"),
                                       QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Orange)));
        auto *card = new Card;
        card->setObjectName(QStringLiteral("shortageCard"));
        for (ShortagePolicy p : {ShortagePolicy::Abort, ShortagePolicy::Random}) {
            auto *row = new PolicyRow(attributeTitle(p), attributeHelp(p), b.shortage == p);
            // The policy's number is part of the object name, so reordering the enumerators
            // changes the names by which the rows are found.
            row->setObjectName(QStringLiteral("policy-%1").arg(int(p)));
            connect(row, &PolicyRow::clicked, this, [setShortage, p] { setShortage(p); });
            card->addRow(row);
            // Only between the two rows, not after the last.
            if (p == ShortagePolicy::Abort)
                card->addRow(new CardDivider(0));
        }
        section->addWidget(card);
        // Ordered can be stored here if it was chosen for the list before the target was changed.
        // Neither row is then marked; the stored value is left alone and this line says how it
        // will be treated.
        if (b.shortage == ShortagePolicy::Ordered) {
            section->addWidget(text(tr("依好友屬性發送不能照順序發，會當成「隨機挑」。"), 12, QFont::Normal, namedColor(NamedColor::Orange)));
        } else if (b.shortage == ShortagePolicy::Abort) {
            section->addWidget(text(tr("人數是估計的，實際可能比較少，所以照樣可以送出。LINE 算出來真的超過時會整批取消，不會用掉額度。"),
                                    12, QFont::Normal, namedColor(NamedColor::SecondaryText)));
        }
    } else if (b.target == BroadcastTarget::AllFriends) {
        m_column->addWidget(new Callout(tr("額度不夠發給全部好友。LINE 不能只發給一部分好友，要只發一部分，請改用「Vorsk名單」，再選擇照順序發或隨機抽。"),
                                        QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Orange)));
        // No policies are offered for this target, since LINE cannot send to only some of all
        // friends. The way on is to change the target.
        auto *toList = new KitButton(tr("改用Vorsk名單"), KitButton::Style::Prominent);
        toList->setObjectName(QStringLiteral("switchToList"));
        toList->setTint(Theme::line());
        connect(toList, &KitButton::clicked, this, [this] {
            // The target is changed before the step is, so the audience step is entered with the
            // list already set.
            m_editor.edit([](Broadcast &x) { x.target = BroadcastTarget::List; });
            m_editor.goTo(BroadcastEditor::Step::Audience);
        });
        auto *row = new QHBoxLayout;
        row->addWidget(toList);
        row->addStretch(1);
        m_column->addLayout(row);
    } else {
        // The remaining target, the list, where the people are known. That allows a chosen order
        // and keeping those left out for a later send.
        QVBoxLayout *section = nullptr;
        m_column->addWidget(BroadcastUi::column(section, 12));
        section->addWidget(new Callout(tr("額度不夠：要發 ") + n(check.need.value_or(0)) + tr(" 位，可用於群發的只有 ")
                                           + n(limited ? free : 0) + tr(" 則。請選擇要怎麼處理。"),
                                       QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Orange)));
        auto *card = new Card;
        card->setObjectName(QStringLiteral("shortageCard"));
        for (ShortagePolicy p : {ShortagePolicy::Abort, ShortagePolicy::Ordered, ShortagePolicy::Random}) {
            auto *row = new PolicyRow(label(p), listHelp(p), b.shortage == p);
            row->setObjectName(QStringLiteral("policy-%1").arg(int(p)));
            connect(row, &PolicyRow::clicked, this, [setShortage, p] { setShortage(p); });
            card->addRow(row);
            // The order controls sit under the Ordered row only while that policy is chosen.
            // Choosing another hides them, but setShortage writes only the policy, leaving order
            // and priority tag as they were.
            if (p == ShortagePolicy::Ordered && b.shortage == ShortagePolicy::Ordered) {
                QVBoxLayout *block = nullptr;
                QWidget *orderBox = BroadcastUi::column(block, 8);
                // The left margin indents the block so that it reads as part of the row above it.
                orderBox->setContentsMargins(39, 0, 0, 12);
                QHBoxLayout *orderRow = nullptr;
                block->addWidget(BroadcastUi::row(orderRow, 10));
                orderRow->addWidget(text(tr("順序"), 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText), false));
                auto *order = new ValuePicker;
                order->setObjectName(QStringLiteral("sendOrder"));
                for (SendOrder o : {SendOrder::RecentFirst, SendOrder::DormantFirst, SendOrder::TagFirst, SendOrder::OldestFirst})
                    order->addChoice(label(o), int(o));
                // Selected before the handler is connected, so that showing the stored order
                // cannot be taken for a new choice by the user.
                order->select(int(b.order));
                // The order travels through the picker as an int. Casting it back gives a valid
                // order because the loop above is the only source of choices.
                connect(order, &ValuePicker::picked, this,
                        [this](const QVariant &v) { m_editor.edit([&](Broadcast &x) { x.order = SendOrder(v.toInt()); }); });
                orderRow->addWidget(order);
                // A tag is asked for only when the order puts tagged people first; the other
                // orders do not show it.
                if (b.order == SendOrder::TagFirst) {
                    auto *tag = new ValuePicker;
                    tag->setObjectName(QStringLiteral("priorityTag"));
                    // The first entry stands for no tag, so picking it clears a tag chosen
                    // earlier.
                    tag->addChoice(tr("選擇標籤"), QString());
                    for (const QString &t : m_editor.tagChoices())
                        tag->addChoice(t, t);
                    tag->select(b.priorityTag);
                    connect(tag, &ValuePicker::picked, this, [this](const QVariant &v) {
                        m_editor.edit([&](Broadcast &x) { x.priorityTag = v.toString(); });
                    });
                    orderRow->addWidget(tag);
                }
                orderRow->addStretch(1);
                block->addWidget(text(help(b.order), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText)));
                card->addRow(orderBox);
            }
            // Added after the order block, so that the block stays joined to its own row. Random
            // comes last and gets no divider.
            if (p != ShortagePolicy::Random)
                card->addRow(new CardDivider(0));
        }
        section->addWidget(card);
        // The two policies that send to a part of the list get the planned and held counts; Abort
        // gets a line saying that the next step stays closed.
        if (b.shortage != ShortagePolicy::Abort) {
            // Without a split nobody is counted as held.
            const qint64 held = check.split ? check.split->hold.size() : 0;
            auto *note = new Callout(tr("這次發給 ") + n(BroadcastText::plannedCount(check)) + tr(" 位，還有 ") + n(held)
                                         + tr(" 位沒發到。沒發到的名單會留著，下個月額度重置後可以按「續發」，只發給他們，不會重複。"),
                                     QStringLiteral("info.circle.fill"), namedColor(NamedColor::Blue));
            note->setObjectName(QStringLiteral("splitNote"));
            section->addWidget(note);
        } else {
            section->addWidget(text(tr("選「先不發」時不能進到下一步。請回上一步把對象縮小，或改選下面兩種。"), 12, QFont::Normal,
                                    namedColor(NamedColor::SecondaryText)));
        }
    }

    // Overage only where the plan allows it: the engine counts it nowhere else.
    if (budget.canOverage()) {
        // Stands outside the shortage branches, so the switch is there for every target, and also
        // when the quota is enough and the user wants to turn it off again.
        QVBoxLayout *content = nullptr;
        auto *card = new Card;
        card->setObjectName(QStringLiteral("overageCard"));
        card->addRow(BroadcastUi::column(content, 6, 16));
        QHBoxLayout *toggleRow = nullptr;
        content->addWidget(BroadcastUi::row(toggleRow, 10));
        auto *toggle = new Switch;
        toggle->setObjectName(QStringLiteral("allowOverage"));
        // Set before the handler is connected, so that showing the stored value does not write it
        // back as an edit.
        toggle->setChecked(b.allowOverage);
        toggle->setAccessibleName(tr("允許超過每月則數（會另外計費）"));
        connect(toggle, &Switch::toggled, this, [this](bool on) { m_editor.edit([&](Broadcast &x) { x.allowOverage = on; }); });
        toggleRow->addWidget(toggle);
        toggleRow->addWidget(text(tr("允許超過每月則數（會另外計費）"), 13, QFont::Normal, namedColor(NamedColor::PrimaryText), false));
        toggleRow->addStretch(1);
        content->addWidget(text(tr("高用量方案超過每月則數後，LINE 會依加購費率另外收費。這個開關只對這一筆群發有效，不會被記住。"), 11.5,
                                QFont::Normal, namedColor(NamedColor::SecondaryText)));
        m_column->addWidget(card);
    } else if (b.allowOverage && limited) {
        // Allowed earlier on a plan that no longer lets it: said, not counted.
        auto *gone = new Callout(tr("這筆群發之前允許超過每月則數，但目前的方案不能超過，所以這次只會用可用於群發的則數。"),
                                 QStringLiteral("info.circle.fill"), namedColor(NamedColor::Blue));
        gone->setObjectName(QStringLiteral("overageNotAllowed"));
        m_column->addWidget(gone);
    }
}

} // namespace OstrelApp
