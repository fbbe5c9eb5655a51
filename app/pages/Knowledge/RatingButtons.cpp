#include "app/pages/Knowledge/RatingButtons.h"

#include "app/model/AppModel.h"
#include "app/pages/Knowledge/FAQEditor.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

using Ostrel::FAQItem;

RatingButtons::RatingButtons(AppModel &model, const Ostrel::ConversationMessage &message, QWidget *parent,
                             const QString &accountId)
    : QWidget(parent)
    , m_model(model)
    , m_accountId(accountId.isEmpty() ? model.currentId() : accountId)
    , m_message(message)
{
    setObjectName(QStringLiteral("ratingButtons"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto button = [this](const QString &tip, const char *name) {
        auto *b = new KitButton(QString(), KitButton::Style::Plain, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(tip);
        b->setSymbolSize(11);
        b->setControlSize(KitButton::Size::Small);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    m_up = button(tr("回覆得好"), "rateUp");
    m_down = button(tr("回覆不好，修正知識庫"), "rateDown");
    row->addWidget(m_up);
    row->addWidget(m_down);
    connect(m_up, &KitButton::clicked, this, &RatingButtons::pressUp);
    connect(m_down, &KitButton::clicked, this, &RatingButtons::pressDown);
    // The ratings are the account's customers' data: only its own changes count.
    connect(&model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_accountId && (aspects & AccountRuntime::Aspect::Customers))
            refresh();
    });
    refresh();
}

int RatingButtons::rating() const
{
    if (m_pending)
        return *m_pending;
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!m_message.id || !rt)
        return 0;
    return rt->ratings().value(*m_message.id, 0);
}

void RatingButtons::refresh()
{
    const int value = rating();
    m_up->setSymbol(value == 1 ? QStringLiteral("hand.thumbsup.fill") : QStringLiteral("hand.thumbsup"));
    m_up->setLabelColor(value == 1 ? Theme::line() : namedColor(NamedColor::SecondaryText));
    m_down->setSymbol(value == -1 ? QStringLiteral("hand.thumbsdown.fill") : QStringLiteral("hand.thumbsdown"));
    m_down->setLabelColor(value == -1 ? namedColor(NamedColor::Red) : namedColor(NamedColor::SecondaryText));
}

void RatingButtons::write(int value)
{
    if (!m_message.id)
        return;
    // Shown at once; the stored value again once the last press is published.
    m_pending = value;
    const quint64 write = ++m_writes;
    refresh();
    QCoro::connect(m_model.rate(m_accountId, m_message, value), this, [this, write] {
        if (write != m_writes)
            return;
        m_pending.reset();
        refresh();
    });
}

void RatingButtons::pressUp()
{
    write(rating() == 1 ? 0 : 1);
}

void RatingButtons::pressDown()
{
    // Down never clears a rating: a reply already rated down only opens the sheet.
    if (!(m_message.id && rating() == -1))
        write(-1);
    if (m_fix || m_drafting)
        return;
    m_drafting = true;
    // The customer's question before the reply is read off the GUI thread first.
    QCoro::connect(m_model.faqDraft(m_accountId, m_message), this, [this](const FAQItem &draft) {
        m_drafting = false;
        if (m_fix)
            return;
        AppModel *model = &m_model;
        // The sheet belongs to the account whose reply was rated, whichever is
        // current when it saves.
        const QString accountId = m_accountId;
        // Over the window: the thread may rebuild this row while the sheet is open.
        m_fix = new FAQEditor(
            draft, [model, accountId](const FAQItem &item) { return model->saveFAQ(accountId, item); }, window());
        m_fix->setAttribute(Qt::WA_DeleteOnClose);
        m_fix->open();
    });
}

} // namespace OstrelApp
