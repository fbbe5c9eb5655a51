/*
 * Builds the keep-awake card and ties it to the model in both directions. The constructor creates
 * the rows, connects the signals and then calls refresh(). A toggled switch only calls a setter on
 * the AppModel; what the card shows comes back through refresh(), which runs on the model's change
 * signal and on two signals of its PowerAssertion. The card therefore holds widget pointers but no
 * keep-awake state of its own. The duration buttons listen to the model by themselves, so
 * refresh() leaves them alone.
 */
#include "app/pages/Accounts/KeepAwakeCard.h"

#include "app/model/AppModel.h"
#include "app/pages/Accounts/KeepAwakeDurationButtons.h"
#include "app/ui/Callout.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FormRow.h"
#include "app/ui/IconView.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::PowerAssertion;

KeepAwakeCard::KeepAwakeCard(AppModel &model, QWidget *parent)
    : Card(Card::Header{tr("保持喚醒"), tr("讓這台電腦不會因為閒置而睡眠，才能持續接收 LINE 訊息"),
                        QStringLiteral("cup.and.saucer.fill"), namedColor(NamedColor::Brown)},
           parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("keepAwakeCard"));
    // The text and colour given here are placeholders until refresh() sets both.
    m_pill = new StatusPill(QString(), Theme::line(), true);
    m_pill->setObjectName(QStringLiteral("keepAwakePill"));
    setAccessory(m_pill);

    m_keepAwake = new Switch;
    m_keepAwake->setObjectName(QStringLiteral("keepAwakeSwitch"));
    auto *first = new FormRow(tr("保持喚醒"), QString(), FormRow::Alignment::Center, m_keepAwake);
    // The row creates this label and the card only keeps a pointer to it, so that refresh() can
    // rewrite the text while the row stays in place.
    m_help = first->help();
    m_help->setObjectName(QStringLiteral("keepAwakeHelp"));
    addRow(first);
    addRow(new CardDivider(18));

    m_durations = new KeepAwakeDurationButtons(model, KeepAwakeDurationButtons::standardOptions());
    addRow(new FormRow(tr("持續時間"), tr("時間到會自動關閉"), FormRow::Alignment::Center, m_durations));
    addRow(new CardDivider(18));

    m_display = new Switch;
    m_display->setObjectName(QStringLiteral("keepDisplaySwitch"));
    addRow(new FormRow(tr("螢幕也保持開啟"), tr("預設允許螢幕關閉以省電，服務仍會運作"), FormRow::Alignment::Center,
                       m_display));
    addRow(new CardDivider(18));

    // What the desktop lets us hold.
    auto *support = new QWidget;
    auto *supportRow = new QHBoxLayout(support);
    supportRow->setContentsMargins(18, 12, 18, 12);
    supportRow->setSpacing(8);
    supportRow->addWidget(new IconView(QStringLiteral("desktopcomputer"), 13, namedColor(NamedColor::SecondaryText)), 0,
                          Qt::AlignTop);
    // Left empty here because its two lines depend on the power layer, and wrapped because a
    // failure reason can make them long.
    m_support = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_support->setObjectName(QStringLiteral("keepAwakeSupport"));
    m_support->setWordWrap(true);
    supportRow->addWidget(m_support, 1);
    addRow(support);
    addRow(new CardDivider(0));

    auto *warning = new QWidget;
    auto *warningBox = new QVBoxLayout(warning);
    warningBox->setContentsMargins(16, 16, 16, 16);
    warningBox->addWidget(new Callout(tr("筆電闔上螢幕時，若沒有接外接螢幕與電源，系統仍可能依電源設定強制睡眠，這是系統限制。"
                                         "長時間當客服使用，建議改用桌上型電腦，並在 BIOS／UEFI 設定中開啟「斷電後自動開機」。"),
                                      QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Orange)));
    addRow(warning);

    connect(m_keepAwake, &Switch::toggled, this, [this](bool on) { m_model.setKeepAwake(on); });
    connect(m_display, &Switch::toggled, this, [this](bool on) { m_model.setKeepDisplayAwake(on); });
    // Aspects are flags and one signal may carry several, hence the bit test. Changes that touch
    // neither of these two don't concern the card.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (AppModel::Aspect::KeepAwake | AppModel::Aspect::Global))
            refresh();
    });
    // What the desktop can hold and what is held now are reported by the power layer, separately
    // from the model's own signal. Without these two connections the support text could keep an
    // outdated wording.
    connect(&m_model.power(), &PowerAssertion::availabilityChanged, this, [this] { refresh(); });
    connect(&m_model.power(), &PowerAssertion::assertionsChanged, this, [this] { refresh(); });
    // Has to come after the widgets exist, since refresh() uses them without null checks.
    refresh();
    // Probing comes after the connections, so an answer that arrives at once still reaches
    // refresh(). Snapshot mode skips it and shows fixed support text instead.
    if (!m_model.snapshotMode())
        m_model.power().probe();
}

// Describes idle sleep first and the display second, joined by a line break. The two are judged
// separately, so one line can report success while the other gives a reason for failure.
QString KeepAwakeCard::supportText(const AppModel &model)
{
    const PowerAssertion::Availability known = model.power().availability();
    QString system;
    switch (known.system) {
    case PowerAssertion::Support::Unknown:
        system = tr("閒置睡眠：正在確認這個桌面能否阻止…");
        break;
    case PowerAssertion::Support::Available:
        // Available splits in two: already being held, or merely possible while keep-awake is off.
        system = model.power().isActive() ? tr("閒置睡眠：已由 logind 阻止") : tr("閒置睡眠：這個桌面可由 logind 阻止");
        break;
    case PowerAssertion::Support::Unavailable:
        // The reason is placed between two translated pieces, the second of which is just the
        // closing bracket.
        system = tr("閒置睡眠：這個桌面無法阻止（logind 沒有回應：") + known.systemReason + tr("）");
        break;
    }
    QString display;
    switch (known.display) {
    case PowerAssertion::Support::Unknown:
        display = tr("螢幕關閉：正在確認這個桌面能否阻止…");
        break;
    case PowerAssertion::Support::Available:
        display = model.power().isDisplayActive() ? tr("螢幕關閉：已由螢幕保護程式服務阻止")
                                                  : tr("螢幕關閉：這個桌面可由螢幕保護程式服務阻止");
        break;
    case PowerAssertion::Support::Unavailable:
        display = tr("螢幕關閉：這個桌面無法阻止（螢幕保護程式服務沒有回應：") + known.displayReason + tr("）");
        break;
    }
    return system + u'\n' + display;
}

// Rewrites the pill, the help, both switches and the support text from the model. It can run as
// often as needed, because it changes nothing in the model.
void KeepAwakeCard::refresh()
{
    const bool active = m_model.keepAwakeActive();
    m_pill->setText(active ? tr("喚醒中") : tr("關閉"));
    m_pill->setColor(active ? Theme::line() : namedColor(NamedColor::Gray));
    m_help->setText(active ? m_model.keepAwakeLabel() : tr("關閉時，電腦會依系統設定進入睡眠"));
    {
        // Setting the switch from code would otherwise emit toggled and write back to the model.
        // After a click on the one-hour button, for example, that echo would call
        // setKeepAwake(true) without the 3600 seconds.
        const QSignalBlocker quiet(m_keepAwake);
        // The switch needs both the setting and a running keep-awake: with keepAwake true but
        // nothing active it shows off, in step with the pill.
        m_keepAwake->setChecked(m_model.global().keepAwake && active);
    }
    {
        const QSignalBlocker quiet(m_display);
        m_display->setChecked(m_model.global().keepDisplayAwake);
    }
    m_support->setText(m_model.snapshotMode() ? tr("閒置睡眠：這個桌面可由 logind 阻止\n螢幕關閉：這個桌面可由螢幕保護程式服務阻止")
                                              : supportText(m_model));
}

} // namespace OstrelApp
