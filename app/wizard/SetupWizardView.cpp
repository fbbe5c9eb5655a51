#include "app/wizard/SetupWizardView.h"

#include "app/model/AccountRuntime.h"
#include "app/model/AppModel.h"
#include "app/ui/AppIconView.h"
#include "app/ui/Callout.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/wizard/ConnectionStep.h"
#include "app/wizard/ConsoleStep.h"
#include "app/wizard/CredentialsStep.h"
#include "app/wizard/EnvironmentStep.h"
#include "app/wizard/LiveTestStep.h"
#include "app/wizard/PrecheckStep.h"
#include "app/wizard/ShopStep.h"
#include "app/wizard/WizardKit.h"

#include "core/store/FAQItem.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

namespace {

// One step of the rail: its badge (a check for a past step, the number
// otherwise) and its label, on a card-coloured plate for the current step.
class RailRow final : public QWidget
{
public:
    RailRow(const SetupWizardView &wizard, int index, QWidget *parent)
        : QWidget(parent)
        , m_wizard(wizard)
        , m_index(index)
    {
        setObjectName(QStringLiteral("railRow%1").arg(index));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10 + badgeSize + 10, 7, 10, 7);
        row->setSpacing(10);
        m_label = new TextLabel(SetupWizardView::railLabels().at(index), 13);
        row->addWidget(m_label, 1, Qt::AlignVCenter);
        setMinimumHeight(badgeSize + 14);
        refresh();
    }

    void refresh()
    {
        const int step = m_wizard.step();
        m_label->setPixelFont(13, m_index == step ? QFont::DemiBold : QFont::Normal);
        m_label->setColor(m_index <= step ? namedColor(NamedColor::PrimaryText)
                                          : namedColor(NamedColor::SecondaryText));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int step = m_wizard.step();
        if (m_index == step) {
            QPainterPath plate;
            plate.addRoundedRect(QRectF(rect()), 8, 8);
            painter.fillPath(plate, Theme::card().resolve());
        }
        const QRectF badge(10, (height() - badgeSize) / 2.0, badgeSize, badgeSize);
        QColor fill = Theme::field().resolve();
        if (m_index < step)
            fill = Theme::line().resolve();
        else if (m_index == step)
            fill = Theme::line().withOpacity(0.15).resolve();
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(badge);
        if (m_index < step) {
            // The check, drawn as two strokes in white.
            QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            const QPointF c = badge.center();
            QPainterPath check;
            check.moveTo(c + QPointF(-4.5, 0.2));
            check.lineTo(c + QPointF(-1.3, 3.4));
            check.lineTo(c + QPointF(4.6, -3.2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(check);
        } else {
            painter.setFont(KitFont::font(12, QFont::DemiBold));
            painter.setPen(m_index == step ? Theme::line().resolve()
                                           : namedColor(NamedColor::SecondaryText).resolve());
            painter.drawText(badge, Qt::AlignCenter, QString::number(m_index + 1));
        }
    }

private:
    static constexpr int badgeSize = 26;
    const SetupWizardView &m_wizard;
    int m_index;
    TextLabel *m_label;
};

} // namespace

const QStringList &SetupWizardView::railLabels()
{
    static const QStringList labels{
        QStringLiteral("開始前確認"), QStringLiteral("環境與權限"), QStringLiteral("LINE 憑證"),
        QStringLiteral("啟動連線"),   QStringLiteral("LINE 後台"),  QStringLiteral("店家資訊"),
        QStringLiteral("實際測試"),
    };
    return labels;
}

const QStringList &SetupWizardView::titles()
{
    static const QStringList texts{
        QStringLiteral("三個問題，確認你有需要的東西"),
        QStringLiteral("確認這台電腦可以當 AI 客服"),
        QStringLiteral("連接你的 LINE 官方帳號"),
        QStringLiteral("建立對外連線"),
        QStringLiteral("到 LINE 後台完成兩個開關"),
        QStringLiteral("告訴 AI 你的店"),
        QStringLiteral("用手機實際測一次"),
    };
    return texts;
}

const QStringList &SetupWizardView::subtitles()
{
    static const QStringList texts{
        QStringLiteral("答不出來的，點「不確定」會直接告訴你怎麼查。"),
        QStringLiteral("需要本機模型伺服器與 cloudflared，接著會請你允許通知。"),
        QStringLiteral("貼上 LINE Developers Console 的兩個參數，只會存在這台電腦的鑰匙圈。"),
        QStringLiteral("啟動後會取得公開網址，並自動寫入 LINE 的 Webhook 設定。"),
        QStringLiteral("這兩個開關沒有 API 可以代勞。做完後傳一則訊息給官方帳號，Vorsk會自動幫你確認。"),
        QStringLiteral("填寫基本資料與第一筆常見問題，之後都可以再修改。"),
        QStringLiteral("傳一句話給你的官方帳號，看 AI 怎麼回。看到回覆就代表全部設定完成。"),
    };
    return texts;
}

SetupWizardView::SetupWizardView(AppModel &model, int step, Answers answers, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("setupWizard"));
    setWindowTitle(QStringLiteral("開始使用Vorsk"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    m_state.step = std::clamp(step, 0, stepCount - 1);
    m_state.q1 = answers.q1;
    m_state.q2 = answers.q2;
    m_state.q3 = answers.q3;

    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    // The rail.
    m_rail = new FillWidget(Theme::page(), this);
    m_rail->setObjectName(QStringLiteral("rail"));
    m_rail->setFixedWidth(210);
    auto *rail = new QVBoxLayout(m_rail);
    rail->setContentsMargins(18, 18, 18, 18);
    rail->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(new AppIconView(30), 0, Qt::AlignVCenter);
    titleRow->addWidget(new TextLabel(QStringLiteral("開始使用Vorsk"), 15, QFont::Bold), 1, Qt::AlignVCenter);
    rail->addLayout(titleRow);
    rail->addSpacing(18);
    for (int i = 0; i < stepCount; ++i) {
        auto *row = new RailRow(*this, i, m_rail);
        m_railRows.append(row);
        rail->addWidget(row);
    }
    rail->addStretch(1);
    // True to what the app does: the credentials step holds until they are
    // stored, and what the other steps set can be set on the pages later.
    auto *note = new TextLabel(QStringLiteral("除了「LINE 憑證」，每一步都可以先跳過，之後在 App 裡補。"), 11, QFont::Normal,
                               namedColor(NamedColor::TertiaryText));
    note->setWordWrap(true);
    rail->addWidget(note);
    columns->addWidget(m_rail);

    auto *separator = new FillWidget(Theme::separator(), this);
    separator->setFixedWidth(1);
    columns->addWidget(separator);

    // The main pane.
    auto *pane = new FillWidget(Theme::card(), this);
    auto *paneColumn = new QVBoxLayout(pane);
    paneColumn->setContentsMargins(0, 0, 0, 0);
    paneColumn->setSpacing(0);
    m_scroll = new QScrollArea(pane);
    m_scroll->setObjectName(QStringLiteral("wizardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(28, 28, 28, 28);
    innerColumn->setSpacing(18);
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    m_counter = new TextLabel(QString(), 11.5, QFont::DemiBold, Theme::line());
    m_counter->setObjectName(QStringLiteral("stepCounter"));
    header->addWidget(m_counter);
    m_title = new TextLabel(QString(), 21, QFont::Bold);
    m_title->setObjectName(QStringLiteral("stepTitle"));
    m_title->setWordWrap(true);
    header->addWidget(m_title);
    m_subtitle = new TextLabel(QString(), 13, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_subtitle->setObjectName(QStringLiteral("stepSubtitle"));
    m_subtitle->setWordWrap(true);
    header->addWidget(m_subtitle);
    innerColumn->addLayout(header);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    innerColumn->addLayout(m_content);
    innerColumn->addStretch(1);
    m_scroll->setWidget(inner);
    paneColumn->addWidget(m_scroll, 1);
    auto *footerLine = new FillWidget(Theme::separator(), pane);
    footerLine->setFixedHeight(1);
    paneColumn->addWidget(footerLine);

    auto *footer = new QWidget(pane);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 16, 16, 16);
    m_later = new KitButton(QStringLiteral("稍後再設定"), KitButton::Style::Borderless);
    m_later->setObjectName(QStringLiteral("later"));
    m_later->setLabelColor(namedColor(NamedColor::SecondaryText));
    m_later->setControlSize(KitButton::Size::Large);
    footerRow->addWidget(m_later);
    footerRow->addStretch(1);
    m_back = new KitButton(QStringLiteral("上一步"), KitButton::Style::Bordered);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setControlSize(KitButton::Size::Large);
    footerRow->addWidget(m_back);
    m_next = new KitButton(QStringLiteral("下一步"), KitButton::Style::Prominent);
    m_next->setObjectName(QStringLiteral("next"));
    m_next->setTint(Theme::line());
    m_next->setControlSize(KitButton::Size::Large);
    footerRow->addWidget(m_next);
    m_finish = new KitButton(QStringLiteral("完成設定"), KitButton::Style::Prominent);
    m_finish->setObjectName(QStringLiteral("finish"));
    m_finish->setTint(Theme::line());
    m_finish->setControlSize(KitButton::Size::Large);
    footerRow->addWidget(m_finish);
    paneColumn->addWidget(footer);
    columns->addWidget(pane, 1);

    connect(m_later, &KitButton::clicked, this, [this] { finish(false); });
    connect(m_back, &KitButton::clicked, this, &SetupWizardView::back);
    connect(m_next, &KitButton::clicked, this, &SetupWizardView::next);
    connect(m_finish, &KitButton::clicked, this, [this] { finish(true); });
    // The next button's gate on the credentials step: the current account's
    // stored credentials.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            refreshFrame();
    });
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_model.currentId() && (aspects & AccountRuntime::Aspect::Credentials))
            refreshFrame();
    });
    connect(this, &SetupWizardView::stateChanged, this, [this] { refreshFrame(); });

    showStep();
}

void SetupWizardView::update(const std::function<void(WizardState &)> &change)
{
    change(m_state);
    Q_EMIT stateChanged();
}

QString SetupWizardView::nextLabel() const
{
    if (m_state.step == 0 && m_state.q1 == true && m_state.q2 == true && m_state.q3 == true)
        return QStringLiteral("都準備好了，下一步");
    return QStringLiteral("下一步");
}

bool SetupWizardView::canAdvance() const
{
    if (m_state.step >= stepCount - 1)
        return false;
    if (m_state.step != credentialsStep)
        return true;
    // Stored credentials lead on, also after a failed check of new values: a
    // value is stored only once it has passed its check, so the stored ones are
    // still the ones in force. Not while a check is under way.
    return m_model.hasCredentials() && !m_state.busy;
}

void SetupWizardView::next()
{
    if (canAdvance())
        setStep(m_state.step + 1);
}

void SetupWizardView::back()
{
    if (m_state.step > 0)
        setStep(m_state.step - 1);
}

void SetupWizardView::setStep(int step)
{
    const int old = m_state.step;
    if (step == old)
        return;
    m_state.step = step;
    // The shop's information and the first FAQ are the owner's data, not a
    // draft: in force before the live test, so that its answer uses them, and
    // kept if the owner goes no further.
    if (old == shopStep && step > old)
        applyShopStep();
    // The wait for the first webhook message runs while the console step or the
    // live test is shown; every entry starts a fresh one.
    if (step == consoleStep)
        m_model.startVerification();
    else if (old == consoleStep)
        m_model.stopVerification();
    if (step == liveTestStep)
        m_model.startVerification();
    else if (old == liveTestStep)
        m_model.stopVerification();
    showStep();
    Q_EMIT stateChanged();
}

void SetupWizardView::showStep()
{
    if (m_body) {
        QWidget *old = m_body.data();
        m_content->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
        // Should the wizard go before the deferred delete, the old step goes
        // with it: it refers to the wizard and still hears the model.
        connect(this, &QObject::destroyed, old, [old] { delete old; });
    }
    QWidget *body = nullptr;
    switch (m_state.step) {
    case 0:
        body = new PrecheckStep(*this);
        break;
    case 1:
        body = new EnvironmentStep(*this);
        break;
    case 2:
        body = new CredentialsStep(*this);
        break;
    case 3:
        body = new ConnectionStep(*this);
        break;
    case 4:
        body = new ConsoleStep(*this);
        break;
    case 5:
        body = new ShopStep(*this);
        break;
    default:
        body = new LiveTestStep(*this);
        break;
    }
    m_body = body;
    m_content->addWidget(body);
    body->show();
    m_scroll->verticalScrollBar()->setValue(0);
    refreshFrame();
}

void SetupWizardView::refreshFrame()
{
    const int step = m_state.step;
    m_counter->setText(QStringLiteral("步驟 %1 / %2").arg(step + 1).arg(stepCount));
    m_title->setText(titles().at(step));
    m_subtitle->setText(subtitles().at(step));
    for (QWidget *row : std::as_const(m_railRows))
        static_cast<RailRow *>(row)->refresh();
    m_back->setVisible(step >= 1);
    const bool last = step >= stepCount - 1;
    m_next->setVisible(!last);
    m_finish->setVisible(last);
    m_next->setText(nextLabel());
    m_next->setEnabled(canAdvance());
}

void SetupWizardView::applyShopStep()
{
    // Exactly as typed: a question of blanks is still a question.
    const std::pair<QString, QString> typed{m_state.firstFAQQuestion, m_state.firstFAQAnswer};
    const AccountRuntime *rt = m_model.currentOrNull();
    if (rt && !typed.first.isEmpty() && !typed.second.isEmpty() && m_state.appliedFAQ != typed) {
        // The entry stored earlier, edited since: replaced, not stored twice.
        const std::optional<std::pair<QString, QString>> replacing = m_state.appliedFAQ;
        m_state.appliedFAQ = typed;
        // Stored off the GUI thread; the save goes on if the sheet closes meanwhile.
        QCoro::connect(m_model.saveFirstFAQ(rt->accountId(), typed.first, typed.second, replacing), this,
                       [this, typed, replacing](const std::optional<QString> &failure) {
                           // A later save asked meanwhile reports for itself.
                           if (m_state.appliedFAQ != typed)
                               return;
                           update([&](WizardState &s) {
                               if (failure)
                                   s.appliedFAQ = replacing;
                               s.faqFailure = failure;
                           });
                       });
    }
    // Off the GUI thread; a refusal shows on the save bar.
    (void)m_model.saveSettings();
}

Callout *SetupWizardView::faqFailureCallout(QWidget *parent)
{
    auto *callout = Callout::failure(QString(), parent);
    callout->setObjectName(QStringLiteral("faqFailure"));
    const auto show = [this, callout] {
        const std::optional<QString> &failure = m_state.faqFailure;
        callout->setText(failure ? *failure + QStringLiteral("（你填的內容都還在，回到「店家資訊」再按「下一步」會再存一次。）")
                                 : QString());
        callout->setVisible(failure.has_value());
    };
    connect(this, &SetupWizardView::stateChanged, callout, show);
    show();
    return callout;
}

void SetupWizardView::finish(bool completed)
{
    if (m_finished)
        return;
    m_finished = true;
    m_model.stopVerification();
    applyShopStep();
    if (completed) {
        m_model.markSetupCompleted();
        // Not waited for: the sheet goes at once, the service comes up after it.
        if (!m_model.isServiceRunning() && m_model.hasCredentials())
            m_model.startService();
    }
    m_model.setShowSetupWizard(false);
    done(completed ? QDialog::Accepted : QDialog::Rejected);
}

void SetupWizardView::dismiss()
{
    if (m_finished)
        return;
    m_finished = true;
    m_model.stopVerification();
    done(QDialog::Rejected);
}

void SetupWizardView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_state.step >= stepCount - 1)
            finish(true);
        else
            next();
        return;
    }
    // No cancel shortcut: the footer's two ways out are the only ones.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void SetupWizardView::closeEvent(QCloseEvent *event)
{
    // Only the footer's two ways out end the sheet. A quit does not need its
    // consent: it leaves the wizard as "稍後再設定" does (TrayController) and
    // ends the event loop in a way no window can refuse.
    if (!m_finished) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void SetupWizardView::reject()
{
    // Only finishing closes the sheet (the main window also ends it when the
    // model no longer asks for it).
    if (m_finished)
        QDialog::reject();
}

} // namespace OstrelApp
