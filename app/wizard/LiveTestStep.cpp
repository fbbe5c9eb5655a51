#include "app/wizard/LiveTestStep.h"

#include "app/model/AppModel.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/IconBadge.h"
#include "app/ui/NamedColor.h"
#include "app/ui/OutcomeDisplay.h"
#include "app/ui/SourceLabel.h"
#include "app/ui/StatusPill.h"
#include "app/ui/SupportLink.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/wizard/SetupWizardView.h"
#include "app/wizard/WizardKit.h"

#include <QHBoxLayout>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace OstrelApp {

LiveTestStep::LiveTestStep(SetupWizardView &wizard, QWidget *parent) : QWidget(parent), m_app(wizard.model())
{
    setObjectName(QStringLiteral("liveTestStep"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *card = new Card(Card::Header{QStringLiteral("現在用手機傳一句話給你的官方帳號"),
                                       QStringLiteral("例如「你們幾點開？」或你剛才填的常見問題"),
                                       QStringLiteral("iphone"), Theme::line()});
    const WaitingColumn states = waitingColumn(QStringLiteral("result"));
    m_waiting = states.waiting;
    m_result = states.result;
    QVBoxLayout *const result = states.resultColumn;
    auto *chat = new QVBoxLayout;
    chat->setSpacing(10);
    auto *customerRow = new QHBoxLayout;
    customerRow->addSpacing(60);
    customerRow->addStretch(1);
    m_customer = new Bubble(QString(), Theme::field(), 1.0);
    m_customer->setObjectName(QStringLiteral("customerBubble"));
    customerRow->addWidget(m_customer, 0);
    chat->addLayout(customerRow);
    auto *replyRow = new QHBoxLayout;
    replyRow->setSpacing(8);
    replyRow->addWidget(new IconBadge(QStringLiteral("sparkles"), Theme::line(), 26), 0, Qt::AlignTop);
    m_reply = new Bubble(QString(), Theme::line(), 0.12);
    m_reply->setObjectName(QStringLiteral("replyBubble"));
    replyRow->addWidget(m_reply, 0, Qt::AlignTop);
    replyRow->addStretch(1);
    replyRow->addSpacing(60);
    chat->addLayout(replyRow);
    auto *facts = new QHBoxLayout;
    facts->setSpacing(8);
    m_pill = new StatusPill(QString(), Theme::line(), true);
    m_pill->setObjectName(QStringLiteral("outcomePill"));
    facts->addWidget(m_pill, 0, Qt::AlignVCenter);
    m_elapsed = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    facts->addWidget(m_elapsed, 0, Qt::AlignVCenter);
    m_delivery = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_delivery->setObjectName(QStringLiteral("delivery"));
    facts->addWidget(m_delivery, 0, Qt::AlignVCenter);
    facts->addStretch(1);
    chat->addLayout(facts);
    result->addLayout(chat);
    auto *success = new Callout(QStringLiteral("成功！手機上應該已經收到這則回覆。回得不理想沒關係，到「知識庫」補資料，"
                                               "或在對話頁按 👎 直接改成 FAQ。"),
                                QStringLiteral("checkmark.circle.fill"), Theme::line());
    success->setObjectName(QStringLiteral("successCallout"));
    result->addWidget(success);
    card->addRow(states.row);
    column->addWidget(card);
    column->addWidget(wizard.faqFailureCallout(this));

    // Where the status shows depends on the desktop: a tray icon where there is
    // a tray, else the main window's status (which opens at every start then).
    const QString where = QSystemTrayIcon::isSystemTrayAvailable() ? QStringLiteral("系統匣的圖示")
                                                                    : QStringLiteral("主視窗右上角的狀態");
    column->addWidget(new Callout(QStringLiteral("之後有任何狀況，") + where
                                      + QStringLiteral("會變色，並用通知與 LINE 推播告訴你該怎麼做。"),
                                  QStringLiteral("info.circle.fill"), namedColor(NamedColor::Blue)));
    column->addSpacing(2);
    auto *support = new SupportLink(QStringLiteral("Vorsk免費開放。喜歡的話，歡迎到 YouTube 頻道加入會員支持開發"));
    support->setObjectName(QStringLiteral("supportLink"));
    column->addWidget(support, 0, Qt::AlignLeft);

    // The message caught and the service; nothing of an account's data.
    connect(&m_app, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (AppModel::Aspect::Verification | AppModel::Aspect::Service))
            refresh();
    });
    refresh();
}

void LiveTestStep::refresh()
{
    const auto &record = m_app.verificationRecord();
    m_waiting->setVisible(!record);
    m_result->setVisible(record.has_value());
    m_waiting->text()->setText(m_app.isServiceRunning() ? QStringLiteral("等待訊息中… 收到後 AI 的回覆會即時顯示在這裡。")
                                                        : QStringLiteral("服務尚未啟動，請回到「啟動連線」那一步。"));
    if (!record)
        return;
    m_customer->setText(record->question);
    const QString reply = record->outcome.replyText.value_or(QString());
    m_reply->setText(reply.isEmpty() ? QStringLiteral("（這則沒有回覆）") : reply);
    const OutcomeDisplay display = outcomeDisplay(record->outcome.kind);
    m_pill->setText(display.label);
    m_pill->setColor(display.color);
    m_elapsed->setText(QString::asprintf("%.1f", record->outcome.elapsed) + QStringLiteral(" 秒"));
    const QString via = record->deliveredViaText();
    m_delivery->setText(via == u"reply" ? QStringLiteral("已用 Reply 回覆（免費）") : deliveryLabel(via));
}

} // namespace OstrelApp
