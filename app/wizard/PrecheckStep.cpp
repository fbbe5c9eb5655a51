#include "app/wizard/PrecheckStep.h"

#include "app/ui/ChecklistItem.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/wizard/SetupWizardView.h"
#include "app/wizard/WizardKit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

// The number of an instruction line, white on an orange circle.
class StepNumber final : public QWidget
{
public:
    explicit StepNumber(int number, QWidget *parent = nullptr) : QWidget(parent), m_number(number)
    {
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(namedColor(NamedColor::Orange).resolve());
        painter.drawEllipse(QRectF(rect()));
        painter.setFont(KitFont::font(11, QFont::Bold));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
};

} // namespace

PrecheckQuestion::PrecheckQuestion(const QString &question, const QStringList &howTo, std::optional<Link> link,
                                   std::function<void(bool)> answered, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new Card;
    outer->addWidget(card);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_symbol = new IconView(QString(), 18);
    m_symbol->setObjectName(QStringLiteral("answerSymbol"));
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto *text = new TextLabel(question, 13.5, QFont::Medium);
    text->setWordWrap(true);
    row->addWidget(text, 1, Qt::AlignVCenter);
    m_picker = new SegmentedControl({QStringLiteral("是"), QStringLiteral("不確定")});
    m_picker->setObjectName(QStringLiteral("answerPicker"));
    m_picker->setFixedWidth(140);
    row->addWidget(m_picker, 0, Qt::AlignVCenter);
    column->addLayout(row);

    m_howTo = new TintedBox(namedColor(NamedColor::Orange), 0.08, 9);
    m_howTo->setObjectName(QStringLiteral("howTo"));
    m_howTo->column()->setContentsMargins(12, 12, 12, 12);
    m_howTo->column()->setSpacing(6);
    for (int i = 0; i < howTo.size(); ++i) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new StepNumber(i + 1), 0, Qt::AlignTop);
        auto *lineText = new TextLabel(howTo.at(i), 12.5);
        lineText->setWordWrap(true);
        line->addWidget(lineText, 1, Qt::AlignTop);
        m_howTo->column()->addLayout(line);
    }
    if (link && link->url.isValid() && !link->url.isEmpty()) {
        KitButton *open = webLink(link->title + QStringLiteral(" ↗"), link->url, 12);
        open->setObjectName(QStringLiteral("howToLink"));
        m_howTo->column()->addWidget(open, 0, Qt::AlignLeft);
    }
    column->addWidget(m_howTo);
    card->addRow(content);

    // The segments only ever write an answer: once answered, a question stays answered.
    connect(m_picker, &SegmentedControl::activated, this, [answered](int index) {
        if (index == 0 || index == 1)
            answered(index == 0);
    });
    setAnswer(std::nullopt);
}

void PrecheckQuestion::setAnswer(std::optional<bool> answer)
{
    if (!answer) {
        m_symbol->setSymbol(QStringLiteral("circle"));
        m_symbol->setColor(namedColor(NamedColor::SecondaryText));
    } else if (*answer) {
        m_symbol->setSymbol(QStringLiteral("checkmark.circle.fill"));
        m_symbol->setColor(Theme::line());
    } else {
        m_symbol->setSymbol(QStringLiteral("questionmark.circle.fill"));
        m_symbol->setColor(namedColor(NamedColor::Orange));
    }
    m_picker->setCurrentIndex(!answer ? -1 : (*answer ? 0 : 1));
    m_howTo->setVisible(answer == false);
}

PrecheckStep::PrecheckStep(SetupWizardView &wizard, QWidget *parent) : QWidget(parent), m_wizard(wizard)
{
    setObjectName(QStringLiteral("precheckStep"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    const QUrl manager = QUrl(LineConsoles::officialAccountManager);
    auto add = [&](const QString &question, const QStringList &howTo, std::optional<PrecheckQuestion::Link> link,
                   std::optional<bool> WizardState::*answer) {
        auto *card = new PrecheckQuestion(question, howTo, std::move(link), [this, answer](bool yes) {
            m_wizard.update([&](WizardState &s) { s.*answer = yes; });
        });
        card->setObjectName(QStringLiteral("question%1").arg(m_questions.size() + 1));
        m_questions.append(card);
        column->addWidget(card);
    };
    add(QStringLiteral("你這台電腦是 64 位元的 Linux 桌面（例如 Debian 12 以上）嗎？"),
        {QStringLiteral("打開終端機，輸入  cat /etc/os-release  看系統名稱與版本。"),
         QStringLiteral("再輸入  uname -m，顯示 x86_64 或 aarch64 就是 64 位元。"),
         QStringLiteral("只有文字介面、沒有桌面的伺服器無法顯示Vorsk的視窗。")},
        std::nullopt, &WizardState::q1);
    add(QStringLiteral("本機模型伺服器已經啟動、模型載入完成了嗎？"),
        {QStringLiteral("安裝本機模型伺服器（例如 llama.cpp server 或 Ollama），並下載一個會說繁體中文的模型。"),
         QStringLiteral("啟動伺服器並等模型載入完成；第一次下載模型需要一段時間與網路。"),
         QStringLiteral("下一步Vorsk會自動檢查，連不上的話會告訴你。")},
        std::nullopt, &WizardState::q2);
    add(QStringLiteral("你的 LINE 官方帳號已經開通 Messaging API 了嗎？"),
        {QStringLiteral("用電腦到 ") + manager.host()
             + QStringLiteral(" 登入官方帳號 → 右上角「設定」→ 左側「Messaging API」。"),
         QStringLiteral("如果顯示「啟用 Messaging API」按鈕，按下去照步驟建立 Provider（名稱隨便取）。"),
         QStringLiteral("啟用後會出現 Channel ID 與「Channel secret」，代表完成。")},
        PrecheckQuestion::Link{QStringLiteral("開啟 LINE Official Account Manager"), manager}, &WizardState::q3);

    m_callout = new Callout(
        QStringLiteral("先照上面的說明處理，處理好再回來。沒問題的也可以直接下一步，App 之後會再檢查一次。"),
        QStringLiteral("info.circle.fill"), namedColor(NamedColor::Blue));
    m_callout->setObjectName(QStringLiteral("unsureCallout"));
    column->addWidget(m_callout);

    connect(&m_wizard, &SetupWizardView::stateChanged, this, [this] { refresh(); });
    refresh();
}

void PrecheckStep::refresh()
{
    const WizardState &s = m_wizard.state();
    m_questions.at(0)->setAnswer(s.q1);
    m_questions.at(1)->setAnswer(s.q2);
    m_questions.at(2)->setAnswer(s.q3);
    m_callout->setVisible(s.q1 == false || s.q2 == false || s.q3 == false);
}

} // namespace OstrelApp
