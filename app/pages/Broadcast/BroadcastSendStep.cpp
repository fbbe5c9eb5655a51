/*
 * Draws the last step of the broadcast editor: a summary, a test send and the choice of time on
 * the left, a preview on the right. Everything shown is read from the editor during refresh(), and
 * what the user clicks or picks goes straight back to it through sendTest(), setSendLater() and
 * setSchedule(). The step itself keeps no copy of these choices. The summary and test cards are
 * thrown away and rebuilt on a redraw, while the time card survives and only has its contents
 * updated. Its parts are found again by object name, so the names set when it is built must match
 * the lookups at the end of refresh().
 */
#include "app/pages/Broadcast/BroadcastSteps.h"

#include "app/model/AppModel.h"
#include "app/pages/Broadcast/BroadcastPreview.h"
#include "app/pages/Broadcast/BroadcastText.h"
#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "app/ui/Card.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/TextLabel.h"
#include "core/settings/AppSettings.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;
using BroadcastUi::text;

namespace {

// The fixed label width makes the values of separate rows line up in one column, although each row
// is a widget with a layout of its own. The value takes the remaining width and wraps, and the
// label stays at the top beside a long value.
QWidget *summaryRow(const QString &label, const QString &value)
{
    QHBoxLayout *row = nullptr;
    QWidget *w = BroadcastUi::row(row, 12);
    auto *l = text(label, 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText), false);
    l->setFixedWidth(120);
    row->addWidget(l, 0, Qt::AlignTop);
    auto *v = text(value, 13, QFont::Normal, namedColor(NamedColor::PrimaryText));
    v->setObjectName(QStringLiteral("summaryValue"));
    // The value can hold a filter's or attribute summary, so it is shown literally; with automatic
    // detection, text that looks like markup would be rendered.
    v->setTextFormat(Qt::PlainText);
    row->addWidget(v, 1);
    return w;
}

} // namespace

// The cards take the spare width and the preview keeps its 330 pixels. column() fills in m_cards,
// so the layout is ready for the first refresh().
BroadcastSendStep::BroadcastSendStep(BroadcastEditor &editor, QWidget *parent) : BroadcastStep(editor, parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(20);
    row->addWidget(BroadcastUi::column(m_cards, 16), 1, Qt::AlignTop);
    m_preview = new BroadcastPreview;
    m_preview->setFixedWidth(330);
    row->addWidget(m_preview, 0, Qt::AlignTop);
}

QStringList BroadcastSendStep::texts() const
{
    // The parent of the cards' layout is the left column, so the texts of the preview beside it
    // are not included.
    return textsIn(m_cards->parentWidget());
}

// Safe to repeat on a step that is already filled: the old cards are cleared first and the time
// card is put back. The order is to rescue the time card, clear, draw the two rebuilt cards, then
// add the time card again, which keeps it last.
void BroadcastSendStep::refresh()
{
    // The time card's picker keeps its focus: it is built once and moved out
    // while the rest is drawn again.
    auto *timeCard = findChild<Card *>(QStringLiteral("timeCard"));
    // This has to come before clear(), which would otherwise schedule the card for deletion along
    // with the picker in it. Taking it out of the layout leaves its parent alone, so findChild()
    // can still find it on the next redraw.
    if (timeCard)
        m_cards->removeWidget(timeCard);
    BroadcastUi::clear(m_cards);
    AccountRuntime *rt = m_editor.runtime();
    // Without a runtime there are no settings to read for the test card, so nothing is drawn after
    // the clearing.
    if (!rt)
        return;
    const Broadcast &b = m_editor.broadcast();
    const BroadcastCheck check = m_editor.check();
    m_preview->setContent(b.content, m_editor.deck());

    auto *summary = new Card(Card::Header{tr("確認內容"), std::nullopt, QStringLiteral("checklist"), namedColor(NamedColor::Blue)});
    summary->setObjectName(QStringLiteral("summaryCard"));
    QVBoxLayout *rows = nullptr;
    summary->addRow(BroadcastUi::column(rows, 8, 16));
    for (const BroadcastText::Row &r : BroadcastText::summaryRows(b, check))
        rows->addWidget(summaryRow(r.first, r.second));
    m_cards->addWidget(summary);

    auto *test = new Card(Card::Header{tr("先發給我自己看看"), tr("確認手機上的樣子沒問題"), QStringLiteral("iphone"),
                                       namedColor(NamedColor::Indigo)});
    test->setObjectName(QStringLiteral("testCard"));
    QVBoxLayout *testRows = nullptr;
    test->addRow(BroadcastUi::column(testRows, 8, 16));
    // The number of parsed user IDs serves twice in the text below, as recipients and as messages
    // used: three IDs are announced as 3 people and 3 messages. With none, an explanation takes
    // the place of the button.
    const qsizetype owners = AppSettings::parseUserIds(rt->settings().handoffNotifyUserIds).size();
    if (owners == 0) {
        testRows->addWidget(text(tr("還沒有設定通知對象。到「LINE 連線」頁填入你自己的 userId 後，就能先發給自己看。"), 12.5,
                                 QFont::Normal, namedColor(NamedColor::SecondaryText)));
    } else {
        testRows->addWidget(text(tr("會發給「LINE 連線」頁設定的 ") + QString::number(owners) + tr(" 位通知對象，用掉 ")
                                     + QString::number(owners) + tr(" 則。"),
                                 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText)));
        // Label and enabled state are both fixed from isTesting() when the button is built, so a
        // test that starts or ends becomes visible only at the next refresh().
        auto *button = new KitButton(m_editor.isTesting() ? tr("發送中…") : tr("發給我自己"), KitButton::Style::Bordered);
        button->setObjectName(QStringLiteral("sendTest"));
        button->setEnabled(!m_editor.isTesting());
        connect(button, &KitButton::clicked, this, [this] { m_editor.sendTest(); });
        auto *buttonRow = new QHBoxLayout;
        buttonRow->addWidget(button);
        buttonRow->addStretch(1);
        testRows->addLayout(buttonRow);
        if (m_editor.testResult()) {
            auto *result = text(*m_editor.testResult(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
            result->setObjectName(QStringLiteral("testResult"));
            // The result is shown literally, whatever characters it contains.
            result->setTextFormat(Qt::PlainText);
            testRows->addWidget(result);
        }
    }
    m_cards->addWidget(test);

    // Runs on the first complete refresh only; later ones reuse the card. Whatever depends on the
    // current choice is therefore set after this block, not in it.
    if (!timeCard) {
        timeCard = new Card(Card::Header{tr("什麼時候發"), std::nullopt, QStringLiteral("clock.fill"), namedColor(NamedColor::Orange)});
        timeCard->setObjectName(QStringLiteral("timeCard"));
        QVBoxLayout *time = nullptr;
        timeCard->addRow(BroadcastUi::column(time, 10, 16));
        auto *when = new SegmentedControl({tr("立即發送"), tr("排程")});
        when->setObjectName(QStringLiteral("sendWhen"));
        when->setAccessibleName(tr("什麼時候發"));
        // The index follows the order of the labels above: 0 sends now, 1 schedules. The
        // setCurrentIndex() call further down relies on the same order.
        connect(when, &SegmentedControl::activated, this, [this](int index) { m_editor.setSendLater(index == 1); });
        time->addWidget(when, 0, Qt::AlignLeft);
        auto *picker = new QDateTimeEdit;
        picker->setObjectName(QStringLiteral("scheduleTime"));
        picker->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm"));
        picker->setCalendarPopup(true);
        picker->setFont(KitFont::font(13));
        picker->setDateTime(QDateTime(m_editor.scheduleDay(), m_editor.scheduleTime()));
        // Earlier times are not offered; one that passes while the sheet is
        // open is refused when it is applied.
        picker->setMinimumDateTime(QDateTime::currentDateTime());
        // Connected after the initial value and the minimum are set, so building the picker does
        // not call setSchedule().
        connect(picker, &QDateTimeEdit::dateTimeChanged, this,
                [this](const QDateTime &picked) { m_editor.setSchedule(picked.date(), picked.time()); });
        time->addWidget(picker, 0, Qt::AlignLeft);
        auto *note = text(tr("時間到的時候這台電腦要開著、Vorsk要在執行才會發。到時候沒開的話，下次開啟會先問你要不要補發，不會自己發出去。排程發送時會重新檢查額度。"),
                          11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
        note->setObjectName(QStringLiteral("scheduleNote"));
        time->addWidget(note);
        auto *quietBox = new QWidget;
        quietBox->setObjectName(QStringLiteral("quietWarning"));
        auto *quietRow = new QHBoxLayout(quietBox);
        quietRow->setContentsMargins(0, 0, 0, 0);
        quietRow->setSpacing(6);
        quietRow->addWidget(new IconView(QStringLiteral("moon.fill"), 12, namedColor(NamedColor::Orange)), 0, Qt::AlignTop);
        auto *quiet = text(QString(), 12, QFont::Normal, namedColor(NamedColor::Orange));
        quiet->setObjectName(QStringLiteral("quietText"));
        quietRow->addWidget(quiet, 1);
        time->addWidget(quietBox);
        auto *scheduleError = text(QString(), 12, QFont::Normal, namedColor(NamedColor::Red));
        scheduleError->setObjectName(QStringLiteral("scheduleError"));
        time->addWidget(scheduleError);
    }
    m_cards->addWidget(timeCard);
    // The layout has just given the card its parent, so this shows it inside the step and not as a
    // window of its own.
    timeCard->show();

    const bool later = m_editor.sendLater();
    timeCard->findChild<SegmentedControl *>(QStringLiteral("sendWhen"))->setCurrentIndex(later ? 1 : 0);
    timeCard->findChild<QDateTimeEdit *>(QStringLiteral("scheduleTime"))->setVisible(later);
    timeCard->findChild<TextLabel *>(QStringLiteral("scheduleNote"))->setVisible(later);
    const BroadcastEditor::ScheduleChoice choice = m_editor.scheduleInstant();
    auto *scheduleError = timeCard->findChild<TextLabel *>(QStringLiteral("scheduleError"));
    // The error belongs to scheduling alone: with "立即發送" chosen it is emptied and hidden, even if
    // the stored day and time would be refused.
    scheduleError->setText(later && !choice.at ? choice.error : QString());
    scheduleError->setVisible(later && !choice.at);
    // A refused time still has a clock time to judge, so the picked day and time stand in when
    // there is no instant. A past 22:30, for example, can show both the error and the quiet-hour
    // warning.
    const QDateTime moment = later ? choice.at.value_or(QDateTime(m_editor.scheduleDay(), m_editor.scheduleTime(), BroadcastEditor::zone()))
                                   : QDateTime::currentDateTimeUtc();
    const bool quiet = BroadcastText::isQuietHour(moment, BroadcastEditor::zone());
    timeCard->findChild<QWidget *>(QStringLiteral("quietWarning"))->setVisible(quiet);
    // Only the wording depends on the choice; the test for quiet hours above is the same for both.
    // The hours named in these texts are written out separately from that test, so a change to one
    // needs a change to the other.
    timeCard->findChild<TextLabel *>(QStringLiteral("quietText"))
        ->setText(later ? tr("排定的時間在晚上 9 點到早上 9 點之間，可能會打擾到顧客。")
                        : tr("現在是晚上 9 點到早上 9 點之間，立即發送可能會打擾到顧客。"));
}

} // namespace OstrelApp
