#include "app/pages/Knowledge/FAQCard.h"

#include "app/ui/ConfirmDialog.h"
#include "app/ui/FlowLayout.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "app/ui/TagChip.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::FAQItem;

namespace {

// "Q" or "A" in white on a 20 px rounded square of a gradient.
class LetterBadge : public QWidget
{
public:
    LetterBadge(QChar letter, DynamicColor color, QWidget *parent)
        : QWidget(parent)
        , m_letter(letter)
        , m_color(std::move(color))
    {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        QPainterPath path;
        path.addRoundedRect(box, 5, 5);
        painter.fillPath(path, KitPaint::gradient(m_color.resolve(), box));
        painter.setPen(Qt::white);
        painter.setFont(KitFont::font(11, QFont::Black));
        painter.drawText(box, Qt::AlignCenter, QString(m_letter));
    }

private:
    QChar m_letter;
    DynamicColor m_color;
};

} // namespace

FAQCard::FAQCard(const FAQItem &item, std::function<void()> onEdit, std::function<void()> onDelete,
                 std::function<void()> onToggle, QWidget *parent)
    : Card(parent)
    , m_item(item)
    , m_onEdit(std::move(onEdit))
    , m_onDelete(std::move(onDelete))
    , m_onToggle(std::move(onToggle))
{
    setObjectName(QStringLiteral("faqCard"));
    auto *content = new QWidget(this);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);

    auto *left = new QVBoxLayout;
    left->setSpacing(10);
    auto *questionRow = new QHBoxLayout;
    questionRow->setSpacing(8);
    questionRow->addWidget(new LetterBadge(u'Q', namedColor(NamedColor::Orange), content), 0, Qt::AlignTop);
    m_question = new TextLabel(item.question, 14, QFont::DemiBold,
                               namedColor(item.enabled ? NamedColor::PrimaryText : NamedColor::SecondaryText), content);
    m_question->setObjectName(QStringLiteral("faqQuestion"));
    m_question->setWordWrap(true);
    questionRow->addWidget(m_question);
    if (!item.enabled) {
        m_disabled = new StatusPill(tr("已停用"), namedColor(NamedColor::Gray), false, content);
        m_disabled->setObjectName(QStringLiteral("disabledPill"));
        questionRow->addWidget(m_disabled, 0, Qt::AlignTop);
    }
    questionRow->addStretch(1);
    left->addLayout(questionRow);

    const QStringList aliases = item.aliasList();
    if (!aliases.isEmpty()) {
        m_chips = new QWidget(content);
        m_chips->setObjectName(QStringLiteral("aliasChips"));
        auto *flow = new FlowLayout(5, m_chips);
        flow->setContentsMargins(28, 0, 0, 0);
        for (const QString &alias : aliases)
            flow->addWidget(new TagChip(alias, namedColor(NamedColor::SecondaryText), false, m_chips));
        left->addWidget(m_chips);
    }

    auto *answerRow = new QHBoxLayout;
    answerRow->setSpacing(8);
    answerRow->addWidget(new LetterBadge(u'A', Theme::line(), content), 0, Qt::AlignTop);
    // Always in full, however long: it wraps and is never cut short.
    m_answer = new TextLabel(item.answer, 13, QFont::Normal, namedColor(NamedColor::PrimaryText).withOpacity(0.85),
                             content);
    m_answer->setObjectName(QStringLiteral("faqAnswer"));
    m_answer->setWordWrap(true);
    m_answer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    answerRow->addWidget(m_answer, 1);
    left->addLayout(answerRow);
    row->addLayout(left, 1);
    row->addSpacing(8);

    auto *right = new QVBoxLayout;
    right->setSpacing(10);
    m_switch = new Switch(content);
    m_switch->setObjectName(QStringLiteral("faqSwitch"));
    m_switch->setChecked(item.enabled);
    right->addWidget(m_switch, 0, Qt::AlignRight);
    m_actions = new QWidget(content);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(4);
    auto iconButton = [this](const QString &symbol, const QString &tip, const char *name) {
        auto *button = new KitButton(QString(), KitButton::Style::Borderless, m_actions);
        button->setObjectName(QString::fromLatin1(name));
        button->setSymbol(symbol);
        button->setToolTip(tip);
        button->setLabelColor(namedColor(NamedColor::SecondaryText));
        return button;
    };
    m_edit = iconButton(QStringLiteral("pencil"), tr("編輯"), "editFaq");
    m_delete = iconButton(QStringLiteral("trash"), tr("刪除"), "deleteFaq");
    actions->addWidget(m_edit);
    actions->addWidget(m_delete);
    auto *fade = new QGraphicsOpacityEffect(m_actions);
    fade->setOpacity(restingOpacity);
    m_actions->setGraphicsEffect(fade);
    right->addWidget(m_actions, 0, Qt::AlignRight);
    right->addStretch(1);
    row->addLayout(right);
    body()->addWidget(content);

    // The switch shows the stored state: it changes only once the list reloads.
    connect(m_switch, &Switch::clicked, this, [this] {
        m_switch->setChecked(m_item.enabled);
        if (m_onToggle)
            m_onToggle();
    });
    connect(m_edit, &KitButton::clicked, this, [this] {
        if (m_onEdit)
            m_onEdit();
    });
    connect(m_delete, &KitButton::clicked, this, &FAQCard::confirmDelete);
}

QStringList FAQCard::chipTexts() const
{
    QStringList texts;
    if (m_chips) {
        for (const TagChip *chip : m_chips->findChildren<TagChip *>(QString(), Qt::FindDirectChildrenOnly))
            texts << chip->text();
    }
    return texts;
}

qreal FAQCard::actionsOpacity() const
{
    return static_cast<QGraphicsOpacityEffect *>(m_actions->graphicsEffect())->opacity();
}

void FAQCard::confirmDelete()
{
    ConfirmDialog::Request request;
    request.title = tr("刪除這筆 FAQ？");
    request.message = m_item.question;
    request.action = tr("刪除");
    request.destructive = true;
    ConfirmDialog::ask(this, request, [this] {
        if (m_onDelete)
            m_onDelete();
    });
}

void FAQCard::mouseDoubleClickEvent(QMouseEvent *event)
{
    Card::mouseDoubleClickEvent(event);
    if (m_onEdit)
        m_onEdit();
}

void FAQCard::enterEvent(QEnterEvent *event)
{
    Card::enterEvent(event);
    setHovering(true);
}

void FAQCard::leaveEvent(QEvent *event)
{
    Card::leaveEvent(event);
    setHovering(false);
}

void FAQCard::setHovering(bool hovering)
{
    m_hovering = hovering;
    static_cast<QGraphicsOpacityEffect *>(m_actions->graphicsEffect())->setOpacity(hovering ? 1.0 : restingOpacity);
}

} // namespace OstrelApp
