#include "app/pages/Knowledge/KnowledgeTester.h"

#include "app/model/AppModel.h"
#include "app/ui/CardDivider.h"
#include "app/ui/EmptyState.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/IconBadge.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/OutcomeDisplay.h"
#include "app/ui/SourceLabel.h"
#include "app/ui/Spinner.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/util/Text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

using Ostrel::ProcessingOutcome;

namespace {

// A text on a rounded fill, as wide as its text up to the room it is given.
class Bubble : public FilledPanel
{
public:
    Bubble(const QString &text, const DynamicColor &fill, QWidget *parent)
        : FilledPanel(fill, 14, parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 8);
        m_label = new TextLabel(text, 13.5, QFont::Normal, namedColor(NamedColor::PrimaryText), this);
        m_label->setWordWrap(true);
        layout->addWidget(m_label);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }
    TextLabel *label() const { return m_label; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(m_label->font());
        int longest = 0;
        for (const QString &line : m_label->text().split(u'\n'))
            longest = std::max(longest, metrics.horizontalAdvance(line));
        const int width = std::max(1, longest + 2);
        return QSize(width + 24, m_label->heightForWidth(width) + 16);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return m_label->heightForWidth(std::max(1, width - 24)) + 16; }

private:
    TextLabel *m_label;
};

// A sample question: its text on a capsule of the field colour.
class SampleChip : public KitButton
{
public:
    SampleChip(const QString &text, QWidget *parent)
        : KitButton(text, KitButton::Style::Plain, parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(KitFont::font(11.5));
        return QSize(metrics.horizontalAdvance(text()) + 18 + 1, metrics.height() + 6);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        QPainterPath path;
        path.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(path, Theme::field().resolve());
        painter.setFont(KitFont::font(11.5));
        painter.setPen(namedColor(NamedColor::PrimaryText).resolve());
        painter.drawText(box, Qt::AlignCenter, text());
    }
};

} // namespace

TestResultCard::TestResultCard(const QString &question, const ProcessingOutcome &outcome, QWidget *parent)
    : Card(parent)
    , m_question(question)
    , m_outcome(outcome)
{
    setObjectName(QStringLiteral("testResultCard"));
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *questionRow = new QHBoxLayout;
    questionRow->addSpacing(60);
    questionRow->addStretch(1);
    auto *asked = new Bubble(question, Theme::field(), content);
    asked->label()->setObjectName(QStringLiteral("testQuestion"));
    questionRow->addWidget(asked);
    column->addLayout(questionRow);

    auto *replyRow = new QHBoxLayout;
    replyRow->setSpacing(8);
    replyRow->addWidget(new IconBadge(QStringLiteral("sparkles"), Theme::line(), 26, content), 0, Qt::AlignTop);
    auto *reply = new Bubble(outcome.replyText ? *outcome.replyText : tr("（不回覆）"), Theme::line().withOpacity(0.12),
                             content);
    m_reply = reply->label();
    m_reply->setObjectName(QStringLiteral("testReply"));
    m_reply->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    replyRow->addWidget(reply);
    replyRow->addStretch(1);
    replyRow->addSpacing(60);
    column->addLayout(replyRow);
    column->addWidget(new CardDivider(0, content));

    auto *facts = new QHBoxLayout;
    facts->setSpacing(8);
    const OutcomeDisplay display = outcomeDisplay(outcome.kind);
    m_pills << new StatusPill(display.label, display.color, true, content);
    m_pills << new StatusPill(tr("來源：") + sourceLabel(outcome.source), namedColor(NamedColor::SecondaryText), false,
                              content);
    if (outcome.intent)
        m_pills << new StatusPill(tr("意圖：") + intentLabel(*outcome.intent), namedColor(NamedColor::SecondaryText), false, content);
    for (StatusPill *pill : m_pills)
        facts->addWidget(pill);
    facts->addStretch(1);
    facts->addWidget(new IconView(QStringLiteral("timer"), 11.5, namedColor(NamedColor::SecondaryText), content));
    m_elapsed = new TextLabel(QString::asprintf("%.1f", outcome.elapsed) + tr(" 秒"), 11.5, QFont::Normal,
                              namedColor(NamedColor::SecondaryText), content);
    m_elapsed->setObjectName(QStringLiteral("testElapsed"));
    facts->addWidget(m_elapsed);
    column->addLayout(facts);

    if (!outcome.notes.isEmpty()) {
        auto *notes = new QVBoxLayout;
        notes->setSpacing(3);
        for (const QString &note : outcome.notes) {
            auto *line = new QHBoxLayout;
            line->setSpacing(4);
            line->addWidget(new IconView(QStringLiteral("chevron.right"), 11, namedColor(NamedColor::SecondaryText),
                                         content),
                            0, Qt::AlignTop);
            auto *label = new TextLabel(note, 11, QFont::Normal, namedColor(NamedColor::SecondaryText), content);
            label->setObjectName(QStringLiteral("testNote"));
            label->setWordWrap(true);
            line->addWidget(label, 1);
            m_notes << label;
            notes->addLayout(line);
        }
        column->addLayout(notes);
    }
    body()->addWidget(content);
}

const QStringList &KnowledgeTester::samples()
{
    static const QStringList list{QStringLiteral("營業時間是幾點？"), QStringLiteral("可以刷卡嗎"), QStringLiteral("你好"),
                                  QStringLiteral("我要找專人")};
    return list;
}

KnowledgeTester::KnowledgeTester(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("knowledgeTester"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);

    auto *card = new Card(Card::Header{tr("模擬顧客提問"), tr("走完整的回覆流程，但不會傳送到 LINE"),
                                       QStringLiteral("play.bubble.fill"), namedColor(NamedColor::Blue)},
                          this);
    card->setObjectName(QStringLiteral("testInputCard"));
    auto *content = new QWidget(card);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *input = new QHBoxLayout;
    input->setSpacing(10);
    m_field = new QLineEdit(content);
    m_field->setObjectName(QStringLiteral("testQuestionField"));
    m_field->setPlaceholderText(tr("輸入顧客可能會問的問題"));
    FieldStyle::apply(m_field, false);
    input->addWidget(m_field, 1);
    m_send = new KitButton(tr("送出"), KitButton::Style::Prominent, content);
    m_send->setObjectName(QStringLiteral("testSend"));
    m_send->setTint(Theme::line());
    m_send->setFixedWidth(std::max(40 + 24, m_send->sizeHint().width()));
    m_spinner = new Spinner(12, m_send);
    m_spinner->setObjectName(QStringLiteral("testSpinner"));
    input->addWidget(m_send);
    column->addLayout(input);

    auto *sampleRow = new QHBoxLayout;
    sampleRow->setSpacing(6);
    sampleRow->addWidget(new TextLabel(tr("試試看："), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), content));
    for (const QString &sample : samples()) {
        auto *chip = new SampleChip(sample, content);
        chip->setObjectName(QStringLiteral("sampleChip"));
        connect(chip, &KitButton::clicked, this, [this, sample] {
            m_field->setText(sample);
            run();
        });
        m_chips << chip;
        sampleRow->addWidget(chip);
    }
    sampleRow->addStretch(1);
    column->addLayout(sampleRow);
    card->body()->addWidget(content);
    stack->addWidget(card);

    auto *results = new QWidget(this);
    m_resultsLayout = new QVBoxLayout(results);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(20);
    stack->addWidget(results);

    connect(m_field, &QLineEdit::textChanged, this, &KnowledgeTester::refreshControls);
    connect(m_field, &QLineEdit::returnPressed, this, &KnowledgeTester::run);
    connect(m_send, &KitButton::clicked, this, &KnowledgeTester::run);
    refreshControls();
    rebuildResults();
}

QString KnowledgeTester::trimmedQuestion() const
{
    // Spaces and tabs only: the field holds one line.
    return Ostrel::Text::trimmedSpaces(m_field->text());
}

void KnowledgeTester::refreshControls()
{
    m_send->setEnabled(!m_running && !trimmedQuestion().isEmpty());
    // While a test runs the label gives way to the spinner; the width stays.
    m_send->setText(m_running ? QString() : tr("送出"));
    m_spinner->setVisible(m_running);
    m_spinner->move((m_send->width() - m_spinner->width()) / 2, (m_send->sizeHint().height() - m_spinner->height()) / 2);
}

void KnowledgeTester::run()
{
    const QString question = trimmedQuestion();
    if (question.isEmpty() || m_running)
        return;
    m_running = true;
    refreshControls();
    QCoro::connect(m_model.testAnswer(question), this, [this, question](const ProcessingOutcome &outcome) {
        addResult(question, outcome);
        m_field->clear();
        m_running = false;
        refreshControls();
        Q_EMIT testFinished();
    });
}

void KnowledgeTester::addResult(const QString &question, const ProcessingOutcome &outcome)
{
    m_results.prepend({question, outcome});
    if (m_results.size() > resultLimit)
        m_results.removeLast();
    rebuildResults();
}

QList<TestResultCard *> KnowledgeTester::resultCards() const
{
    QList<TestResultCard *> cards;
    for (int i = 0; i < m_resultsLayout->count(); ++i) {
        if (auto *card = qobject_cast<TestResultCard *>(m_resultsLayout->itemAt(i)->widget()))
            cards << card;
    }
    return cards;
}

void KnowledgeTester::rebuildResults()
{
    while (QLayoutItem *item = m_resultsLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_placeholder = nullptr;
    QWidget *host = m_resultsLayout->parentWidget();
    if (m_results.isEmpty()) {
        m_placeholder = new Card(host);
        m_placeholder->setObjectName(QStringLiteral("testPlaceholder"));
        m_placeholder->body()->addWidget(new EmptyState(QStringLiteral("text.bubble"), tr("結果會顯示在這裡"),
                                                        tr("每次測試都會列出回覆內容、判斷類型、資料來源與處理時間。"),
                                                        m_placeholder));
        m_resultsLayout->addWidget(m_placeholder);
        return;
    }
    for (const auto &[question, outcome] : m_results)
        m_resultsLayout->addWidget(new TestResultCard(question, outcome, host));
}

} // namespace OstrelApp
