#include "app/pages/Knowledge/GapsSection.h"

#include "app/model/AppModel.h"
#include "app/pages/Knowledge/FAQEditor.h"
#include "app/pages/Knowledge/KnowledgeSupport.h"
#include "app/ui/Callout.h"
#include "app/ui/EmptyState.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/FlowLayout.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TagChip.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::FAQItem;
using Ostrel::GapGroup;

namespace {

// The count over "次" on a faint orange square.
class CountBadge : public FilledPanel
{
public:
    CountBadge(qsizetype count, QWidget *parent)
        : FilledPanel(namedColor(NamedColor::Orange).withOpacity(0.12), 10, parent)
    {
        setFixedSize(44, 44);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(2);
        m_count = new TextLabel(QString::number(count), 20, QFont::Bold, namedColor(NamedColor::PrimaryText), this);
        m_count->setObjectName(QStringLiteral("gapCount"));
        m_count->setAlignment(Qt::AlignCenter);
        column->addWidget(m_count);
        auto *unit = new TextLabel(QObject::tr("次"), 10, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
        unit->setAlignment(Qt::AlignCenter);
        column->addWidget(unit);
    }
    TextLabel *count() const { return m_count; }

private:
    TextLabel *m_count;
};

} // namespace

QString GapCard::lastAskedText(const GapGroup &gap)
{
    QSet<QString> customers;
    for (const Ostrel::GapItem &item : gap.items)
        customers.insert(item.userId);
    return tr("最近一次 ") + KnowledgeText::stamp(gap.latest()) + QStringLiteral("・") + QString::number(customers.size())
           + tr(" 位顧客問過");
}

GapCard::GapCard(const GapGroup &gap, std::function<void()> onConvert, std::function<void()> onIgnore, QWidget *parent)
    : Card(parent)
    , m_gap(gap)
{
    setObjectName(QStringLiteral("gapCard"));
    auto *content = new QWidget(this);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    auto *badge = new CountBadge(gap.count(), content);
    m_count = badge->count();
    row->addWidget(badge, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *headline = new TextLabel(gap.representative, 14, QFont::DemiBold, namedColor(NamedColor::PrimaryText), content);
    headline->setObjectName(QStringLiteral("gapQuestion"));
    headline->setWordWrap(true);
    texts->addWidget(headline);
    const QStringList variants = gap.variants();
    if (variants.size() >= 2) {
        m_chips = new QWidget(content);
        m_chips->setObjectName(QStringLiteral("gapChips"));
        auto *flow = new FlowLayout(5, m_chips);
        for (qsizetype i = 1; i < variants.size() && i <= chipLimit; ++i)
            flow->addWidget(new TagChip(variants.at(i), namedColor(NamedColor::SecondaryText), false, m_chips));
        texts->addWidget(m_chips);
    }
    m_last = new TextLabel(lastAskedText(gap), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), content);
    m_last->setObjectName(QStringLiteral("gapLastAsked"));
    m_last->setWordWrap(true);
    texts->addWidget(m_last);
    row->addLayout(texts, 1);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    m_convert = new KitButton(tr("轉成 FAQ"), KitButton::Style::Prominent, content);
    m_convert->setObjectName(QStringLiteral("convertGap"));
    m_convert->setSymbol(QStringLiteral("plus.bubble"));
    m_convert->setTint(Theme::line());
    buttons->addWidget(m_convert, 0, Qt::AlignHCenter);
    m_ignore = new KitButton(tr("忽略"), KitButton::Style::Borderless, content);
    m_ignore->setObjectName(QStringLiteral("ignoreGap"));
    m_ignore->setLabelFont(KitFont::font(12));
    m_ignore->setLabelColor(namedColor(NamedColor::SecondaryText));
    buttons->addWidget(m_ignore, 0, Qt::AlignHCenter);
    buttons->addStretch(1);
    row->addLayout(buttons);
    body()->addWidget(content);

    connect(m_convert, &KitButton::clicked, this, [onConvert] {
        if (onConvert)
            onConvert();
    });
    connect(m_ignore, &KitButton::clicked, this, [onIgnore] {
        if (onIgnore)
            onIgnore();
    });
}

QStringList GapCard::chipTexts() const
{
    QStringList texts;
    if (m_chips) {
        for (const TagChip *chip : m_chips->findChildren<TagChip *>(QString(), Qt::FindDirectChildrenOnly))
            texts << chip->text();
    }
    return texts;
}

GapsSection::GapsSection(AppModel &model, ResultSink showResult, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_showResult(std::move(showResult))
{
    setObjectName(QStringLiteral("gapsSection"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    auto *hint = new Callout(
        tr("AI 答不出來、回了「查無資料」的問題會集中在這裡，相似的問法會合併。按「轉成 FAQ」會把最常見的問法帶入問題、其他問法帶入同義問法，你只要填答案，之後就會自動回。"),
        QStringLiteral("lightbulb.fill"), namedColor(NamedColor::Orange), this);
    hint->setObjectName(QStringLiteral("gapsHint"));
    stack->addWidget(hint);
    auto *host = new QWidget(this);
    m_listHost = new QVBoxLayout(host);
    m_listHost->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(host);
    refresh();
}

void GapsSection::refresh()
{
    const AccountRuntime *rt = m_model.currentOrNull();
    const QList<GapGroup> gaps = rt ? rt->gaps() : QList<GapGroup>();
    if (m_built && gaps == m_shown && m_model.currentId() == m_shownAccount)
        return;
    m_built = true;
    m_shown = gaps;
    m_shownAccount = m_model.currentId();
    rebuild();
}

void GapsSection::rebuild()
{
    if (m_list) {
        m_list->hide();
        m_list->deleteLater();
    }
    m_cards.clear();
    m_empty = nullptr;
    m_header = nullptr;
    m_refresh = nullptr;
    m_list = new QWidget(m_listHost->parentWidget());
    auto *column = new QVBoxLayout(m_list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    m_listHost->addWidget(m_list);
    if (m_shown.isEmpty()) {
        auto *card = new Card(m_list);
        card->setObjectName(QStringLiteral("gapsEmptyCard"));
        m_empty = new EmptyState(QStringLiteral("checkmark.seal.fill"), tr("目前沒有待補的問題"),
                                 tr("顧客問到知識庫沒有的內容時，會自動出現在這裡。"), card);
        m_empty->setObjectName(QStringLiteral("gapsEmpty"));
        card->body()->addWidget(m_empty);
        column->addWidget(card);
        return;
    }
    const AccountRuntime *rt = m_model.currentOrNull();
    auto *header = new QHBoxLayout;
    m_header = new TextLabel(QString::number(m_shown.size()) + tr(" 組・共 ") + QString::number(rt ? rt->openGapCount() : 0)
                                 + tr(" 次提問"),
                             12.5, QFont::Normal, namedColor(NamedColor::SecondaryText), m_list);
    m_header->setObjectName(QStringLiteral("gapsHeader"));
    header->addWidget(m_header);
    header->addStretch(1);
    m_refresh = new KitButton(QString(), KitButton::Style::Borderless, m_list);
    m_refresh->setObjectName(QStringLiteral("refreshGaps"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setLabelColor(namedColor(NamedColor::SecondaryText));
    header->addWidget(m_refresh);
    column->addLayout(header);
    connect(m_refresh, &KitButton::clicked, this, [this] {
        if (AccountRuntime *current = m_model.currentOrNull())
            current->reloadGaps();
    });
    auto *cards = new QVBoxLayout;
    cards->setSpacing(10);
    for (const GapGroup &gap : m_shown) {
        auto *card = new GapCard(
            gap, [this, gap] { convert(gap); },
            [this, gap] {
                // The group of the account shown when pressed, written off the GUI thread.
                QCoro::Task<std::optional<QString>> ignoring = m_model.ignoreGap(m_shownAccount, gap);
                if (m_showResult)
                    m_showResult(std::move(ignoring));
                else
                    QCoro::connect(std::move(ignoring), this, [](const std::optional<QString> &) {});
            },
            m_list);
        cards->addWidget(card);
        m_cards << card;
    }
    column->addLayout(cards);
}

void GapsSection::convert(const GapGroup &gap)
{
    if (m_editor)
        return;
    m_editing = GapEdit{QUuid::createUuid(), gap, m_model.faqDraft(gap)};
    const GapGroup pressed = gap;
    // The conversion belongs to the account whose gap was pressed.
    AppModel *model = &m_model;
    const QString accountId = m_model.currentId();
    m_editor = new FAQEditor(
        m_editing->draft,
        [model, accountId, pressed](const FAQItem &item) { return model->resolveGap(accountId, pressed, item); }, this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_editor, &QDialog::finished, this, [this] { m_editing.reset(); });
    m_editor->open();
}

} // namespace OstrelApp
