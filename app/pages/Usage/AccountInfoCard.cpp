/*
 * Shows one account's official-account data and rebuilds its whole content from the model whenever
 * that data changes. The account is kept by id and looked up again on each use, so a runtime that
 * is gone leaves an empty card. Showing the card starts an unforced read, and the refresh and
 * retry buttons go through the forced one, which keeps its own busy flag. Both reads are
 * asynchronous: data returns by way of the model's change signal, and the forced read also
 * rebuilds when it finishes. A rebuild discards the old rows, so pointers into them are valid only
 * until the next one.
 */
#include "app/pages/Usage/AccountInfoCard.h"

#include "app/model/AppModel.h"
#include "app/pages/Usage/InsightNumber.h"
#include "app/pages/Usage/InsightRows.h"
#include "app/ui/Avatar.h"
#include "app/ui/CopyButton.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/RemotePicture.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// The account's picture in a 54 px circle; the initials stand in until it
// has come, and for good when there is none.
class BotPicture final : public QWidget
{
public:
    // The initials are a child widget covering the full 54 px square, and children paint above
    // their parent. The picture drawn by paintEvent can therefore only show once that child is
    // hidden.
    BotPicture(const QString &name, const std::optional<QString> &address)
    {
        setFixedSize(54, 54);
        auto *fallback = new Avatar(name, 54, this);
        fallback->setGeometry(rect());
        m_fallback = fallback;
        if (address) {
            // The load may finish after the widget has gone, because a rebuild discards it. The
            // guarded pointer turns a late answer into a no-op.
            QPointer<BotPicture> self(this);
            // A null picture, as after a failed load, leaves the initials standing and m_picture
            // null.
            RemotePicture::load(*address, this, [self](const QPixmap &picture) {
                if (!self || picture.isNull())
                    return;
                self->m_picture = picture;
                self->m_fallback->hide();
                self->update();
            });
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        if (!m_picture.isNull()) {
            // The circular clip is meant for the picture alone; restoring the painter lets the
            // ring be drawn without it.
            painter.save();
            painter.setClipPath(circle);
            RemotePicture::drawFilling(painter, QRectF(rect()), m_picture);
            painter.restore();
        }
        painter.setPen(QPen(Theme::border().resolve(), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 px pen is centred on its outline, so the ellipse is inset by half a pixel. It runs
        // from 0.5 to 53.5 and the stroke stays inside the 54 px widget.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QPixmap m_picture;
    QWidget *m_fallback = nullptr;
};

// With 120 used of a limit of 200 this gives "120/200"; without a limit it gives just "120".
QString quotaText(const LineQuota &quota)
{
    return quota.limit ? QString::number(quota.used) + u'/' + QString::number(*quota.limit)
                       : QString::number(quota.used);
}

} // namespace

AccountInfoCard::AccountInfoCard(AppModel &model, AccountRuntime &rt, QWidget *parent)
    : Card(Header{tr("官方帳號"), tr("LINE 提供的帳號資料；好友數是前一天的統計，每天更新一次"),
                  QStringLiteral("person.crop.square.fill"), Theme::line()},
           parent)
    , m_model(model)
    , m_accountId(rt.accountId())
{
    setObjectName(QStringLiteral("accountInfoCard"));
    m_refresh = new KitButton(QString(), KitButton::Style::Borderless);
    m_refresh->setObjectName(QStringLiteral("refreshInsights"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setToolTip(tr("重新讀取"));
    m_refresh->setAccessibleName(tr("重新讀取"));
    setAccessory(m_refresh);
    // A direct connection works here because this button is the card's accessory and lies outside
    // m_content, so the rebuild that its click triggers does not delete it.
    connect(m_refresh, &KitButton::clicked, this, &AccountInfoCard::forceRefresh);

    // The container and its layout live as long as the card. A rebuild empties and refills the
    // layout but never replaces it.
    m_content = new QWidget;
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(16, 16, 16, 16);
    m_contentLayout->setSpacing(14);
    addRow(m_content);

    const QString id = m_accountId;
    // The model signals changes of any account, so those of other ids are dropped first.
    connect(&m_model, &AppModel::accountChanged, this, [this, id](const QString &changed, AccountRuntime::Aspects aspects) {
        if (changed != id)
            return;
        using A = AccountRuntime::Aspect;
        // Only these aspects feed the card. Credentials count because they enable the refresh
        // button and choose the placeholder text.
        if (aspects & (AccountRuntime::Aspects(A::BotInfo) | A::Insights | A::Quota | A::Credentials))
            rebuild();
    });
    rebuild();
}

// Looks the account up by id each time instead of keeping the constructor's reference. Callers
// must handle null, which means that the model has no runtime for the id.
AccountRuntime *AccountInfoCard::runtime() const
{
    return m_model.runtime(m_accountId);
}

// Runs at each showing, not only the first. The continuation is empty, so whatever the read brings
// reaches the card through accountChanged.
void AccountInfoCard::showEvent(QShowEvent *event)
{
    Card::showEvent(event);
    // The day's read; the refresh itself decides whether LINE is asked.
    if (AccountRuntime *rt = runtime())
        QCoro::connect(m_model.refreshInsights(rt, false), this, [] {});
}

// Shared by the header button and the retry button. A call while a forced read is running, or
// without a runtime, does nothing.
void AccountInfoCard::forceRefresh()
{
    AccountRuntime *rt = runtime();
    if (!rt || m_refreshing)
        return;
    // Set before the rebuild, so that the rebuild already disables the refresh button and takes
    // away the failure row and its retry button.
    m_refreshing = true;
    rebuild();
    QPointer<AccountInfoCard> self(this);
    QCoro::connect(m_model.refreshInsights(rt, true), this, [self] {
        if (!self)
            return;
        // The flag belongs to the card and not to the model, so no model signal announces its
        // change. The rebuild after it is what enables the button again.
        self->m_refreshing = false;
        self->rebuild();
    });
}

// The texts come grouped by widget type: plain labels first, then pills, then elided labels.
// Within a group they follow the child order, so the list does not run strictly from top to
// bottom.
QStringList AccountInfoCard::texts() const
{
    QStringList found;
    for (const TextLabel *label : m_content->findChildren<TextLabel *>())
        found << label->text();
    for (const StatusPill *pill : m_content->findChildren<StatusPill *>())
        found << pill->text();
    for (const ElidedLabel *label : m_content->findChildren<ElidedLabel *>())
        found << label->text();
    return found;
}

// Discards the content and builds it anew from the runtime's present state. There are two
// exclusive forms, the account block or a placeholder line, and a failure row may follow either.
void AccountInfoCard::rebuild()
{
    // These three point into the content about to be cleared. They are reset first, so the
    // accessors return null unless this pass creates the widgets again.
    m_retry = nullptr;
    m_placeholder = nullptr;
    m_failure = nullptr;
    InsightRows::clear(m_contentLayout);
    AccountRuntime *rt = runtime();
    if (!rt)
        return;
    const bool credentials = rt->hasSecret() && rt->hasToken();
    // Busy covers forced and unforced reads and governs the texts and the failure row. The refresh
    // button looks at the forced read alone, so it stays usable during an unforced one.
    const bool busy = m_refreshing || rt->insightsRefreshing();
    m_refresh->setEnabled(!m_refreshing && credentials);

    // Account data already known is shown even when credentials are missing or the last read
    // failed.
    if (const std::optional<LineBotInfo> &bot = rt->botInfo()) {
        auto *head = new QHBoxLayout;
        head->setSpacing(14);
        head->addWidget(new BotPicture(bot->displayName, bot->pictureUrl), 0, Qt::AlignVCenter);
        auto *identity = new QVBoxLayout;
        identity->setSpacing(5);
        auto *name = new TextLabel(bot->displayName, 16, QFont::DemiBold);
        name->setObjectName(QStringLiteral("botName"));
        identity->addWidget(name);
        auto *ids = new QHBoxLayout;
        ids->setSpacing(6);
        auto *basic = new TextLabel(bot->basicId, 12.5);
        basic->setFont(KitFont::monospaced(12.5));
        basic->setTextInteractionFlags(Qt::TextSelectableByMouse);
        basic->setObjectName(QStringLiteral("basicId"));
        ids->addWidget(basic);
        auto *copyId = new CopyButton(bot->basicId);
        copyId->setObjectName(QStringLiteral("copyBasicId"));
        ids->addWidget(copyId);
        if (bot->premiumId) {
            auto *premium = new TextLabel(tr("專屬 ID ") + *bot->premiumId, 12, QFont::Normal,
                                          namedColor(NamedColor::SecondaryText));
            premium->setFont(KitFont::monospaced(12));
            premium->setTextInteractionFlags(Qt::TextSelectableByMouse);
            premium->setObjectName(QStringLiteral("premiumId"));
            ids->addWidget(premium);
        }
        ids->addStretch(1);
        identity->addLayout(ids);
        auto *modes = new QHBoxLayout;
        modes->setSpacing(6);
        // The mode "chat" gets the LINE colour; any other mode is orange, so an unfamiliar value
        // falls there as well.
        auto *chat = new StatusPill(tr("回應模式：") + bot->chatModeLabel(),
                                    bot->chatMode == QStringLiteral("chat") ? Theme::line()
                                                                            : namedColor(NamedColor::Orange),
                                    false);
        chat->setObjectName(QStringLiteral("chatModePill"));
        modes->addWidget(chat);
        auto *read = new StatusPill(bot->markAsReadLabel(), namedColor(NamedColor::Gray), false);
        read->setObjectName(QStringLiteral("markAsReadPill"));
        modes->addWidget(read);
        modes->addStretch(1);
        identity->addLayout(modes);
        head->addLayout(identity, 1);
        head->addSpacing(12);

        auto *numbers = new QHBoxLayout;
        numbers->setSpacing(18);
        // When there are no statistics for yesterday, the three figures are still added, each with
        // an empty value, so the row keeps its shape.
        const std::optional<LineFollowerStats> yesterday = InsightRows::yesterday(*rt);
        numbers->addWidget(new InsightNumber(tr("好友"), yesterday ? yesterday->followers : std::nullopt,
                                             std::nullopt, m_model.followerChange(*rt, 8), tr("本週")));
        numbers->addWidget(new InsightNumber(tr("收得到訊息"), yesterday ? yesterday->targetedReaches : std::nullopt));
        numbers->addWidget(new InsightNumber(tr("封鎖"), yesterday ? yesterday->blocks : std::nullopt));
        if (const std::optional<LineQuota> &quota = rt->quota()) {
            // Warns once nothing is left: 200 used of 200 leaves 0 and warns, 199 leaves 1 and
            // does not. Overuse gives a negative rest and warns too, while an account without a
            // limit never does.
            const bool warn = quota->limit && *quota->limit - quota->used < 1;
            auto *number = new InsightNumber(tr("本月額度"), std::nullopt, quotaText(*quota), std::nullopt,
                                             QString(), warn);
            number->setObjectName(QStringLiteral("quotaNumber"));
            numbers->addWidget(number);
        }
        head->addLayout(numbers);
        m_contentLayout->addLayout(head);

        if (const std::optional<QUrl> link = bot->addFriendURL()) {
            // The label and the copy button take the same string, so what is copied is what is
            // displayed.
            const QString full = link->toString();
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(new IconView(QStringLiteral("link"), 11, namedColor(NamedColor::SecondaryText)));
            row->addWidget(new TextLabel(tr("加好友連結"), 12, QFont::Normal, namedColor(NamedColor::SecondaryText)));
            auto *text = new TextLabel(full, 12);
            text->setFont(KitFont::monospaced(12));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text->setObjectName(QStringLiteral("addFriendLink"));
            row->addWidget(text);
            auto *copy = new CopyButton(full);
            copy->setObjectName(QStringLiteral("copyAddFriendLink"));
            row->addWidget(copy);
            row->addStretch(1);
            m_contentLayout->addLayout(row);
        }
    } else {
        // Missing credentials win over the other cases. A failure is named only when no read is
        // running; otherwise the text says that reading is under way, which also covers the time
        // before the first read.
        const QString text = !credentials ? tr("填好 LINE 憑證後會顯示官方帳號的名稱、ID 與好友數。")
                             : rt->insightsFailure() && !busy ? tr("讀不到官方帳號資料。")
                                                              : tr("正在讀取官方帳號資料…");
        m_placeholder = new TextLabel(text, 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
        m_placeholder->setObjectName(QStringLiteral("accountPlaceholder"));
        m_placeholder->setWordWrap(true);
        m_contentLayout->addWidget(m_placeholder);
    }

    // A read that failed says why and offers another try, whatever it left.
    if (credentials && rt->insightsFailure() && !busy) {
        const InsightRows::FailureRow failure = InsightRows::failureRow(*rt->insightsFailure());
        m_failure = failure.text;
        m_failure->setObjectName(QStringLiteral("insightsFailure"));
        m_retry = failure.retry;
        m_retry->setObjectName(QStringLiteral("retryInsights"));
        // forceRefresh rebuilds at once and so removes this very button. Queuing the call lets the
        // button finish delivering its click before that happens.
        connect(m_retry, &KitButton::clicked, this, [this] {
            QMetaObject::invokeMethod(this, [this] { forceRefresh(); }, Qt::QueuedConnection);
        });
        m_contentLayout->addLayout(failure.row);
    }
}

} // namespace OstrelApp
