#include "app/pages/Forward/ForwardPage.h"

#include "app/model/AccountPalette.h"
#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/SettingsEdit.h"
#include "app/ui/ViewClock.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/FormRow.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/RelativeDescription.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/Spinner.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Stepper.h"
#include "app/ui/Switch.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/settings/ForwardSettings.h"
#include "core/util/Text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <cmath>

namespace OstrelApp {

using Ostrel::AppSettings;
using Ostrel::ForwardSettings;

namespace {

// One hint line: "・" and the text, small and secondary, wrapping.
QWidget *bullet(const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new TextLabel(QStringLiteral("・"), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText)), 0,
                      Qt::AlignTop);
    auto *label = new TextLabel(text, 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

QWidget *hintBox(const QStringList &lines)
{
    auto *box = new FilledPanel(Theme::field(), 10);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    for (const QString &line : lines)
        column->addWidget(bullet(line));
    return box;
}

QWidget *padded(QWidget *content, int horizontal = 18, int vertical = 14, int spacing = 12)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(horizontal, vertical, horizontal, vertical);
    column->setSpacing(spacing);
    if (content)
        column->addWidget(content);
    return box;
}

class Dot final : public QWidget
{
public:
    Dot()
    {
        setFixedSize(8, 8);
    }
    void setColor(const DynamicColor &color)
    {
        m_color = color;
        update();
    }
    const DynamicColor &color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color.resolve());
        painter.drawEllipse(QRectF(0, 0, 8, 8));
    }

private:
    DynamicColor m_color;
};

} // namespace

// ---- one address ------------------------------------------------------------

ForwardUrlRow::ForwardUrlRow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("forwardUrlRow"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 9, 8, 9);
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    m_dot = new Dot;
    m_dot->setObjectName(QStringLiteral("forwardDot"));
    top->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_address = new ElidedLabel(QString(), 12.5);
    m_address->setObjectName(QStringLiteral("forwardAddress"));
    m_address->setFont(KitFont::monospaced(12.5));
    m_address->setElideMode(Qt::ElideMiddle);
    top->addWidget(m_address, 1, Qt::AlignVCenter);
    m_test = new KitButton(tr("測試"));
    m_test->setObjectName(QStringLiteral("testForward"));
    m_test->setControlSize(KitButton::Size::Small);
    m_test->setMinimumWidth(std::max(36, m_test->sizeHint().width()));
    auto *spinner = new Spinner(12, m_test);
    m_testSpinner = spinner;
    top->addWidget(m_test, 0, Qt::AlignVCenter);
    m_delete = new KitButton(QString(), KitButton::Style::Borderless);
    m_delete->setObjectName(QStringLiteral("deleteForward"));
    m_delete->setSymbol(QStringLiteral("trash"));
    m_delete->setLabelColor(namedColor(NamedColor::Red));
    m_delete->setAccessibleName(tr("刪除這個轉發網址"));
    top->addWidget(m_delete, 0, Qt::AlignVCenter);
    column->addLayout(top);
    m_status = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_status->setObjectName(QStringLiteral("forwardStatus"));
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    m_testText = new TextLabel(QString(), 11.5);
    m_testText->setObjectName(QStringLiteral("forwardTestResult"));
    m_testText->setWordWrap(true);
    m_testText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_testText);

    connect(m_test, &KitButton::clicked, this, &ForwardUrlRow::testClicked);
    connect(m_delete, &KitButton::clicked, this, &ForwardUrlRow::deleteClicked);
}

QString ForwardUrlRow::statusLine(const State &state, const QDateTime &now)
{
    if (!state.saved)
        return tr("尚未儲存，按下方「儲存」後才會開始轉發");
    if (!state.status)
        return tr("等待第一則訊息");
    const Ostrel::ForwardTargetStatus &s = *state.status;
    QString text = tr("今天轉發 ") + QString::number(s.forwardedToday) + tr(" 則・失敗 ") + QString::number(s.failedToday)
                   + tr(" 則");
    if (s.lastLatencyMs)
        text += tr("・上次 ") + QString::number(*s.lastLatencyMs) + QStringLiteral(" ms");
    if (s.consecutiveFailures >= 1)
        text += tr("・連續失敗 ") + QString::number(s.consecutiveFailures) + tr(" 次：") + s.lastError.value_or(QString());
    else if (s.lastSuccessAt)
        text += tr("・上次成功 ") + relativeDescription(s.lastSuccessAt, now);
    return text;
}

DynamicColor ForwardUrlRow::dotColor() const
{
    return static_cast<Dot *>(m_dot)->color();
}

void ForwardUrlRow::setState(const State &state)
{
    m_url = state.url;
    m_address->setText(state.url);
    m_address->setToolTip(state.url);
    m_test->setAccessibleName(tr("測試 ") + state.url);
    DynamicColor dot = Theme::line();
    DynamicColor statusColor = namedColor(NamedColor::SecondaryText);
    if (!state.saved) {
        dot = namedColor(NamedColor::Orange);
        statusColor = dot;
    } else if (!state.status) {
        dot = namedColor(NamedColor::Gray);
    } else if (state.status->consecutiveFailures > 0) {
        dot = namedColor(NamedColor::Red);
        statusColor = dot;
    }
    static_cast<Dot *>(m_dot)->setColor(dot);
    m_status->setText(statusLine(state, ViewClock::now()));
    m_status->setColor(statusColor);

    m_test->setEnabled(!state.anyTesting);
    m_test->setText(state.testing ? QString() : tr("測試"));
    m_testSpinner->setVisible(state.testing);
    m_testSpinner->move((m_test->width() - m_testSpinner->width()) / 2,
                        (m_test->sizeHint().height() - m_testSpinner->height()) / 2);
    m_testText->setVisible(state.test.has_value());
    if (state.test) {
        const Ostrel::ForwardAttemptResult &r = *state.test;
        if (r.ok) {
            m_testText->setText(tr("測試成功（") + r.message + tr("，") + QString::number(r.latencyMs) + tr(" ms）"));
            m_testText->setColor(Theme::line());
        } else {
            m_testText->setText(tr("測試失敗：") + r.message);
            m_testText->setColor(namedColor(NamedColor::Red));
        }
    }
}

void ForwardUrlRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::separator().resolve(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// ---- the page ----------------------------------------------------------------

ForwardPage::ForwardPage(AppModel &model, QWidget *parent)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::Forward), true, nullptr, parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("page-forward"));
    m_accountId = model.currentId();
    m_noteBox = new QWidget;
    m_noteBox->setObjectName(QStringLiteral("accountNoteBox"));
    auto *noteLayout = new QVBoxLayout(m_noteBox);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    m_note = new Callout(QString(), QStringLiteral("person.crop.circle"), namedColor(NamedColor::Blue));
    m_note->setObjectName(QStringLiteral("accountNote"));
    noteLayout->addWidget(m_note);
    addContent(m_noteBox);
    addContent(makePowerWarning());
    m_detected = makeDetectedCard();
    addContent(m_detected);
    m_urlsCard = makeUrlsCard();
    addContent(m_urlsCard);
    addContent(makeKeywordCard());
    addContent(makeDivisionCard());
    addContent(makeAlertCard());

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects
            & (AppModel::Aspect::Accounts | AppModel::Aspect::KeepAwake | AppModel::Aspect::Global
               | AppModel::Aspect::LoginItem))
            refresh();
    });
    // The current account's name, forwarding settings and the addresses' last outcomes.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_model.currentId()
            && (aspects
                & (AccountRuntime::Aspect::Account | AccountRuntime::Aspect::Settings
                   | AccountRuntime::Aspect::Forwarding)))
            refresh();
    });
    refresh();
}

QWidget *ForwardPage::makePowerWarning()
{
    const DynamicColor orange = namedColor(NamedColor::Orange);
    m_power = new FilledPanel(orange.withOpacity(0.10), 14, orange.withOpacity(0.35));
    m_power->setObjectName(QStringLiteral("powerWarning"));
    auto *row = new QHBoxLayout(m_power);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    row->addWidget(new IconView(QStringLiteral("exclamationmark.triangle.fill"), 18, orange), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    auto *title = new TextLabel(tr("轉發是由這台電腦執行的：電腦休眠、關機或斷網時，原本的服務也會收不到任何訊息"), 13,
                                QFont::DemiBold);
    title->setWordWrap(true);
    column->addWidget(title);
    auto *detail = new TextLabel(tr("開啟轉發後，請務必打開「保持喚醒」並設為無限期，電腦不要關機、筆電不要闔上，並接上電源與穩定的網路。"
                                    "建議也在「系統」頁開啟「登入時自動啟動」。"),
                                 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    detail->setWordWrap(true);
    column->addWidget(detail);
    auto *pills = new QHBoxLayout;
    pills->setSpacing(8);
    m_keepAwakePill = new StatusPill(QString(), Theme::line(), true);
    m_keepAwakePill->setObjectName(QStringLiteral("forwardKeepAwakePill"));
    pills->addWidget(m_keepAwakePill, 0, Qt::AlignVCenter);
    m_keepAwakeButton = new KitButton(tr("立即開啟保持喚醒（無限期）"), KitButton::Style::Prominent);
    m_keepAwakeButton->setObjectName(QStringLiteral("keepAwakeNow"));
    m_keepAwakeButton->setTint(orange);
    m_keepAwakeButton->setControlSize(KitButton::Size::Small);
    pills->addWidget(m_keepAwakeButton, 0, Qt::AlignVCenter);
    m_loginPill = new StatusPill(QString(), Theme::line(), true);
    m_loginPill->setObjectName(QStringLiteral("forwardLoginItemPill"));
    pills->addWidget(m_loginPill, 0, Qt::AlignVCenter);
    pills->addStretch(1);
    column->addLayout(pills);
    row->addLayout(column, 1);
    connect(m_keepAwakeButton, &KitButton::clicked, this, [this] { m_model.setKeepAwake(true); });
    return m_power;
}

Card *ForwardPage::makeDetectedCard()
{
    auto *card = new Card(Card::Header{tr("偵測到原本的 Webhook"), tr("Vorsk接手前，這個官方帳號的 Webhook 是填這個網址"),
                                       QStringLiteral("sparkle.magnifyingglass"), namedColor(NamedColor::Cyan)});
    card->setObjectName(QStringLiteral("detectedCard"));
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(10);
    m_detectedAddress = new TextLabel(QString(), 12.5);
    m_detectedAddress->setObjectName(QStringLiteral("detectedAddress"));
    m_detectedAddress->setFont(KitFont::monospaced(12.5));
    m_detectedAddress->setWordWrap(true);
    m_detectedAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detectedAddress->setMaximumHeight(
        int(std::ceil(2 * QFontMetricsF(m_detectedAddress->font()).lineSpacing())) + 1);
    row->addWidget(m_detectedAddress, 1, Qt::AlignVCenter);
    m_acceptDetected = new KitButton(tr("加入轉發"), KitButton::Style::Prominent);
    m_acceptDetected->setObjectName(QStringLiteral("acceptDetected"));
    m_acceptDetected->setTint(Theme::line());
    row->addWidget(m_acceptDetected, 0, Qt::AlignVCenter);
    m_dismissDetected = new KitButton(tr("不是這個"), KitButton::Style::Plain);
    m_dismissDetected->setObjectName(QStringLiteral("dismissDetected"));
    row->addWidget(m_dismissDetected, 0, Qt::AlignVCenter);
    card->addRow(content);

    connect(m_acceptDetected, &KitButton::clicked, this, [this] {
        if (!m_model.currentOrNull())
            return;
        const QString detected = m_model.current().savedSettings().forward.detectedPreviousURL;
        if (detected.isEmpty())
            return;
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.forward.urls.append(detected); });
    });
    connect(m_dismissDetected, &KitButton::clicked, this, [this] {
        if (AccountRuntime *rt = m_model.currentOrNull())
            m_model.dismissDetectedWebhook(*rt);
    });
    return card;
}

Card *ForwardPage::makeUrlsCard()
{
    auto *card = new Card(Card::Header{tr("轉發網址"), tr("沒填就不轉發；填了之後，LINE 送來的每一則事件都會同步轉過去"),
                                       QStringLiteral("arrow.triangle.branch"), namedColor(NamedColor::Cyan)});
    card->setObjectName(QStringLiteral("urlsCard"));
    auto *content = padded(nullptr);
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    column->addWidget(hintBox({
        tr("填入你原本在 LINE Developers Console「Webhook URL」欄位使用的網址，例如聊天機器人平台、會員集點或 CRM 系統給你的網址。"),
        tr("Vorsk啟動後會把 LINE 的 Webhook 改成自己的網址，原本的網址就被取代了。填在這裡，原本的服務才會繼續收到訊息。"),
        tr("轉發的內容與簽章完全不改，原本的服務用同一組 Channel secret 驗證，不需要做任何設定。"),
        tr("只接受 https 開頭的網址。轉發失敗會自動重試 2 次（3 秒、15 秒後）。"),
        tr("有些平台會定期把 Webhook 改回自己的網址，遇到這種情況Vorsk會收不到訊息。若發現Vorsk沒有回覆，請到 LINE 連線頁按「重新同步」。"),
    }));
    m_rowsBox = new QWidget;
    m_rowsBox->setObjectName(QStringLiteral("forwardRows"));
    auto *rows = new QVBoxLayout(m_rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    column->addWidget(m_rowsBox);
    m_empty = new TextLabel(tr("目前沒有轉發，所有訊息只由Vorsk處理。"), 12.5, QFont::Normal,
                            namedColor(NamedColor::SecondaryText));
    m_empty->setObjectName(QStringLiteral("noForwards"));
    column->addWidget(m_empty);

    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_add = new QLineEdit;
    m_add->setObjectName(QStringLiteral("newForwardURL"));
    m_add->setAccessibleName(tr("新增轉發網址"));
    m_add->setPlaceholderText(QStringLiteral("https://…"));
    FieldStyle::apply(m_add, true);
    addRow->addWidget(m_add, 1);
    m_addButton = new KitButton(tr("新增"));
    m_addButton->setObjectName(QStringLiteral("addForward"));
    addRow->addWidget(m_addButton);
    column->addLayout(addRow);
    m_addErrorLine = new QWidget;
    m_addErrorLine->setObjectName(QStringLiteral("addForwardError"));
    auto *errorRow = new QHBoxLayout(m_addErrorLine);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(6);
    errorRow->addWidget(new IconView(QStringLiteral("exclamationmark.circle"), 12, namedColor(NamedColor::Red)), 0,
                        Qt::AlignVCenter);
    m_addErrorText = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::Red));
    m_addErrorText->setObjectName(QStringLiteral("addForwardErrorText"));
    errorRow->addWidget(m_addErrorText, 1);
    column->addWidget(m_addErrorLine);
    card->addRow(content);

    connect(m_add, &QLineEdit::returnPressed, this, &ForwardPage::addURL);
    connect(m_addButton, &KitButton::clicked, this, &ForwardPage::addURL);
    connect(m_add, &QLineEdit::textChanged, this, [this] {
        m_addButton->setEnabled(!TagEditor::trimmed(m_add->text()).isEmpty());
    });
    return card;
}

Card *ForwardPage::makeKeywordCard()
{
    auto *card = new Card(Card::Header{tr("Vorsk不回應的關鍵字"), tr("例如圖文選單按下去送出的文字，交給原本的服務處理"),
                                       QStringLiteral("text.badge.xmark"), namedColor(NamedColor::Purple)});
    card->setObjectName(QStringLiteral("ignoreCard"));
    auto *content = padded(nullptr);
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    column->addWidget(hintBox({
        tr("顧客傳來的文字符合這些關鍵字時，Vorsk不回覆，也不會列入「等待回覆」，對話紀錄仍會保留。"),
        tr("圖文選單如果設定成「傳送文字」（例如「會員集點」「查詢訂單」），把那些文字加進來，就不會跟原本的服務同時回覆。"),
        tr("沒有使用轉發也能用，例如想讓某些訊息只由店員在 LINE 上親自回覆。"),
    }));
    m_keywords = new TagEditor({}, tr("輸入關鍵字後按 Enter"), namedColor(NamedColor::Purple));
    m_keywords->setObjectName(QStringLiteral("ignoredKeywords"));
    column->addWidget(m_keywords);
    auto *matchRow = new QHBoxLayout;
    matchRow->setSpacing(10);
    matchRow->addWidget(new TextLabel(tr("比對方式"), 12.5), 0, Qt::AlignVCenter);
    m_match = new SegmentedControl({tr("整則訊息完全相同才不回（建議）"), tr("訊息包含關鍵字就不回")});
    m_match->setObjectName(QStringLiteral("ignoreMatch"));
    m_match->setAccessibleName(tr("比對方式"));
    matchRow->addWidget(m_match, 0, Qt::AlignVCenter);
    matchRow->addStretch(1);
    column->addLayout(matchRow);
    m_matchCaption = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_matchCaption->setObjectName(QStringLiteral("ignoreMatchCaption"));
    m_matchCaption->setWordWrap(true);
    column->addWidget(m_matchCaption);
    card->addRow(content);

    connect(m_keywords, &TagEditor::tagsEdited, this, [this](const QStringList &tags) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.forward.ignoredKeywords = tags; });
    });
    connect(m_match, &SegmentedControl::activated, this, [this](int index) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.forward.ignoreContains = index == 1; });
    });
    return card;
}

Card *ForwardPage::makeDivisionCard()
{
    auto *card = new Card(Card::Header{tr("回覆分工"), tr("兩邊同時回覆時，顧客會收到兩則訊息"),
                                       QStringLiteral("person.2.wave.2"), namedColor(NamedColor::Indigo)});
    card->setObjectName(QStringLiteral("divisionCard"));
    card->addRow(padded(hintBox({
        tr("Vorsk只回覆顧客傳來的文字訊息。圖文選單按鈕（postback）、貼圖、圖片、位置等其他事件，Vorsk都不處理，只轉發給原本的服務。"),
        tr("如果原本的服務也會回覆文字訊息，請到它的後台關閉自動回覆，或把它負責的文字加進上方「不回應的關鍵字」。"),
        tr("LINE 每則訊息只能回覆一次。原本的服務先回了，Vorsk就不會再用推播補送，避免重複並節省訊息額度。"),
    })));
    card->addRow(new CardDivider(18));
    m_welcome = new Switch;
    m_welcome->setObjectName(QStringLiteral("welcomeWhenForwarding"));
    m_welcome->setAccessibleName(tr("加入好友時，Vorsk也送歡迎訊息"));
    card->addRow(new FormRow(tr("加入好友時，Vorsk也送歡迎訊息"), tr("有轉發時預設關閉，交給原本的服務；沒有轉發時不受影響"),
                             FormRow::Alignment::Center, m_welcome));
    connect(m_welcome, &Switch::clicked, this, [this](bool on) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.forward.welcomeWhenForwarding = on; });
    });
    return card;
}

Card *ForwardPage::makeAlertCard()
{
    auto *card = new Card(Card::Header{tr("轉發失敗通知"), tr("轉發連續失敗時，用 LINE 推播通知「LINE 連線」頁設定的通知對象"),
                                       QStringLiteral("bell.badge.fill"), namedColor(NamedColor::Red)});
    card->setObjectName(QStringLiteral("alertCard"));
    m_alert = new Switch;
    m_alert->setObjectName(QStringLiteral("forwardAlert"));
    m_alert->setAccessibleName(tr("轉發失敗通知"));
    card->setAccessory(m_alert);
    m_alertAfter = new Stepper(1, 50, 1);
    m_alertAfter->setObjectName(QStringLiteral("alertAfterFailures"));
    m_alertAfter->setAccessibleName(tr("連續失敗幾次通知"));
    m_alertAfter->setFormatter([](double v) -> QString { return QString::number(int(std::lround(v))) + QStringLiteral(" 次"); });
    m_alertAfter->valueLabel()->setFixedWidth(60);
    m_alertAfter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    card->addRow(new FormRow(tr("連續失敗幾次通知"), tr("每次轉發已含自動重試；失敗後恢復正常也會再通知一次"),
                             FormRow::Alignment::Center, m_alertAfter));
    m_notifyHint = new QWidget;
    m_notifyHint->setObjectName(QStringLiteral("notifyTargetHint"));
    auto *hintColumn = new QVBoxLayout(m_notifyHint);
    hintColumn->setContentsMargins(0, 0, 0, 0);
    hintColumn->setSpacing(0);
    hintColumn->addWidget(new CardDivider(18));
    auto *hintRow = new QHBoxLayout;
    hintRow->setContentsMargins(18, 10, 18, 10);
    hintRow->setSpacing(8);
    hintRow->addWidget(new IconView(QStringLiteral("exclamationmark.circle"), 13, namedColor(NamedColor::Orange)), 0,
                       Qt::AlignVCenter);
    auto *hintText = new TextLabel(tr("尚未設定通知對象，只會跳出這台電腦的通知。"), 12);
    hintText->setWordWrap(true);
    hintRow->addWidget(hintText, 1, Qt::AlignVCenter);
    m_notifyButton = new KitButton(tr("前往設定"));
    m_notifyButton->setObjectName(QStringLiteral("goToNotifyTargets"));
    m_notifyButton->setControlSize(KitButton::Size::Small);
    hintRow->addWidget(m_notifyButton, 0, Qt::AlignVCenter);
    hintColumn->addLayout(hintRow);
    card->addRow(m_notifyHint);

    connect(m_alert, &Switch::clicked, this, [this](bool on) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.forward.alertEnabled = on; });
    });
    connect(m_alertAfter, &Stepper::valueChanged, this, [this](double v) {
        const int count = int(std::lround(v));
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.forward.alertAfterFailures = count; });
    });
    connect(m_notifyButton, &KitButton::clicked, this, [this] { m_model.setSelectedPage(Page::Line); });
    return card;
}

void ForwardPage::addURL()
{
    if (!m_model.currentOrNull())
        return;
    const QString address = Ostrel::Text::trimmedWhitespace(m_add->text());
    if (const std::optional<QString> problem = ForwardSettings::validate(address)) {
        m_addError = *problem;
    } else if (m_model.settings().forward.urls.contains(address)) {
        m_addError = tr("這個網址已經在清單裡");
    } else {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.forward.urls.append(address); });
        m_add->clear();
        m_addError.reset();
    }
    refresh();
}

void ForwardPage::testURL(const QString &url)
{
    AccountRuntime *rt = m_model.currentOrNull();
    if (m_testing || !rt)
        return;
    m_testing = url;
    refreshRows();
    // The test and its result belong to the account it was started for.
    const QString accountId = rt->accountId();
    QCoro::connect(m_model.testForward(url, rt), this, [this, url, accountId](const Ostrel::ForwardAttemptResult &result) {
        if (accountId != m_accountId)
            return;
        m_testResults.insert(url, result);
        m_testing.reset();
        refreshRows();
    });
}

void ForwardPage::refresh()
{
    AccountRuntime *rt = m_model.currentOrNull();
    if (!rt)
        return;
    if (rt->accountId() != m_accountId) {
        // Another account: its own page state, from the start.
        m_accountId = rt->accountId();
        m_testing.reset();
        m_testResults.clear();
        m_addError.reset();
        m_add->clear();
    }
    const bool several = m_model.runtimes().size() >= 2;
    m_noteBox->setVisible(several);
    if (several) {
        m_note->setText(tr("以下是「") + rt->account().name + tr("」的轉發設定，每個官方帳號各自設定。"));
    }

    const bool awake = m_model.keepAwakeActive();
    m_keepAwakePill->setText(tr("保持喚醒：") + (awake ? m_model.keepAwakeLabel() : tr("未開啟")));
    m_keepAwakePill->setColor(awake ? Theme::line() : namedColor(NamedColor::Red));
    m_keepAwakeButton->setVisible(!awake);
    const bool login = m_model.loginItemEnabled();
    m_loginPill->setText(login ? tr("登入時自動啟動：已開啟") : tr("登入時自動啟動：未開啟"));
    m_loginPill->setColor(login ? Theme::line() : namedColor(NamedColor::Orange));

    const ForwardSettings &forward = m_model.settings().forward;
    const QString detected = rt->savedSettings().forward.detectedPreviousURL;
    m_detected->setVisible(!detected.isEmpty() && !forward.urls.contains(detected));
    m_detectedAddress->setText(detected);

    refreshRows();
    m_addButton->setEnabled(!TagEditor::trimmed(m_add->text()).isEmpty());
    m_addErrorLine->setVisible(m_addError.has_value());
    m_addErrorText->setText(m_addError.value_or(QString()));

    if (m_keywords->tags() != forward.ignoredKeywords)
        m_keywords->setTags(forward.ignoredKeywords);
    m_match->setCurrentIndex(forward.ignoreContains ? 1 : 0);
    m_matchCaption->setText(forward.ignoreContains
                                ? tr("注意：包含比對範圍較大。例如關鍵字「訂單」，顧客問「訂單什麼時候到」也不會回覆。")
                                : tr("例如關鍵字「會員集點」，只有顧客剛好傳「會員集點」四個字才不回覆。英文大小寫與全半形視為相同。"));
    m_welcome->setChecked(forward.welcomeWhenForwarding);
    m_alert->setChecked(forward.alertEnabled);
    if (m_alertAfter->value() != forward.alertAfterFailures) {
        const QSignalBlocker blocker(m_alertAfter);
        m_alertAfter->setValue(forward.alertAfterFailures);
    }
    m_notifyHint->setVisible(AppSettings::parseUserIds(m_model.settings().handoffNotifyUserIds).isEmpty());
}

void ForwardPage::refreshRows()
{
    AccountRuntime *rt = m_model.currentOrNull();
    if (!rt)
        return;
    const QStringList &urls = m_model.settings().forward.urls;
    const QStringList &saved = rt->savedSettings().forward.urls;
    auto *layout = static_cast<QVBoxLayout *>(m_rowsBox->layout());
    // Rows are kept by position and shown again in place; only a change in
    // the number of addresses adds or removes a row.
    while (m_rows.size() > urls.size()) {
        ForwardUrlRow *row = m_rows.takeLast();
        layout->removeWidget(row);
        row->deleteLater();
    }
    while (m_rows.size() < urls.size()) {
        auto *row = new ForwardUrlRow;
        layout->addWidget(row);
        m_rows.append(row);
        connect(row, &ForwardUrlRow::testClicked, this, [this, row] { testURL(row->url()); });
        connect(row, &ForwardUrlRow::deleteClicked, this, [this, row] {
            const int index = int(m_rows.indexOf(row));
            if (index < 0)
                return;
            SettingsEdit::edit(m_model, [&](AppSettings &s) {
                if (index < s.forward.urls.size())
                    s.forward.urls.removeAt(index);
            });
        });
    }
    const auto &statuses = rt->forwardStatuses();
    for (qsizetype i = 0; i < urls.size(); ++i) {
        ForwardUrlRow::State state;
        state.url = urls.at(i);
        state.saved = saved.contains(state.url);
        if (const auto status = statuses.constFind(state.url); status != statuses.constEnd())
            state.status = *status;
        if (const auto test = m_testResults.constFind(state.url); test != m_testResults.constEnd())
            state.test = *test;
        state.testing = m_testing == state.url;
        state.anyTesting = m_testing.has_value();
        m_rows.at(i)->setState(state);
    }
    m_rowsBox->setVisible(!urls.isEmpty());
    m_empty->setVisible(urls.isEmpty());
}

} // namespace OstrelApp
