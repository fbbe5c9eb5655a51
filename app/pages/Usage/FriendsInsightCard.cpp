/*
 * Fills a card with one account's friend numbers and share bars from what the model holds.
 * rebuild() is the one place that makes the content: it clears everything and starts again at
 * construction, when the model reports changed insights or credentials, and around a manual retry.
 * The card keeps the account's id and looks the runtime up on each use, as the account may be gone
 * by then. showEvent() asks for a refresh but ignores its completion, so new data arrive through
 * accountChanged.
 */
#include "app/pages/Usage/FriendsInsightCard.h"

#include "app/model/AppModel.h"
#include "app/pages/Usage/InsightNumber.h"
#include "app/pages/Usage/InsightRows.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// Keeps the order and shares of the items; the raw key stays beside the label made from it.
QList<ShareBars::Item> labelled(const QList<LineDemographics::Item> &items, QString (*label)(const QString &))
{
    QList<ShareBars::Item> result;
    for (const LineDemographics::Item &item : items)
        result << ShareBars::Item{item.key, label(item.key), item.percentage};
    return result;
}

} // namespace

// "unknown" is set apart first, so however large it is, it takes none of the eight places and does
// not count towards the rest. With ten known areas, the ninth at 1.5 and the tenth at 0.5 become
// one bar of 2.
QList<ShareBars::Item> FriendsInsightCard::topAreas(const QList<LineDemographics::Item> &areas)
{
    QList<LineDemographics::Item> known;
    for (const LineDemographics::Item &item : areas) {
        if (item.key != u"unknown")
            known << item;
    }
    // Stable, so areas with equal shares stay in the order they came.
    std::stable_sort(known.begin(), known.end(),
                     [](const auto &a, const auto &b) { return a.percentage > b.percentage; });
    QList<ShareBars::Item> result;
    for (qsizetype i = 0; i < std::min<qsizetype>(8, known.size()); ++i)
        result << ShareBars::Item{known.at(i).key, known.at(i).key, known.at(i).percentage};
    double rest = 0;
    for (qsizetype i = 8; i < known.size(); ++i)
        rest += known.at(i).percentage;
    // Leftover areas that are all at zero get no bar.
    if (known.size() > 8 && rest > 0)
        result << ShareBars::Item{tr("其他"), tr("其他"), rest};
    const auto unknown = std::find_if(areas.begin(), areas.end(), [](const auto &item) { return item.key == u"unknown"; });
    if (unknown != areas.end())
        result << ShareBars::Item{QStringLiteral("unknown"), tr("未知"), unknown->percentage};
    return result;
}

QList<std::pair<QString, QList<ShareBars::Item>>> FriendsInsightCard::dimensions(const LineDemographics &d)
{
    QList<LineDemographics::Item> ages = d.ages;
    std::stable_sort(ages.begin(), ages.end(), [](const auto &a, const auto &b) {
        return LineDemographics::ageOrder(a.key) < LineDemographics::ageOrder(b.key);
    });
    QList<LineDemographics::Item> periods = d.periods;
    const auto rank = [](const QString &key) {
        const qsizetype at = LineDemographics::periodOrder().indexOf(key);
        // indexOf() gives -1 for a key outside the list, which would sort it first; 99 puts it
        // behind the listed ones.
        return at < 0 ? qsizetype(99) : at;
    };
    std::stable_sort(periods.begin(), periods.end(),
                     [&rank](const auto &a, const auto &b) { return rank(a.key) < rank(b.key); });
    // Genders and phones keep the order they came in; ages and periods use the sorted copies.
    return {
        {tr("性別"), labelled(d.genders, &LineDemographics::genderLabel)},
        {tr("手機"), labelled(d.appTypes, &LineDemographics::appLabel)},
        {tr("年齡"), labelled(ages, &LineDemographics::ageLabel)},
        {tr("加入多久"), labelled(periods, &LineDemographics::periodLabel)},
        {tr("地區（前 8 名）"), topAreas(d.areas)},
    };
}

FriendsInsightCard::FriendsInsightCard(AppModel &model, AccountRuntime &rt, QWidget *parent)
    : Card(Header{tr("好友"), tr("LINE 的統計，每天更新一次，顯示到昨天。好友屬性只有比例，看不出是哪一位"),
                  QStringLiteral("person.3.fill"), namedColor(NamedColor::Teal)},
           parent)
    , m_model(model)
    , m_accountId(rt.accountId())
{
    setObjectName(QStringLiteral("friendsInsightCard"));
    m_content = new QWidget;
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(16, 16, 16, 16);
    m_contentLayout->setSpacing(16);
    addRow(m_content);
    const QString id = m_accountId;
    connect(&m_model, &AppModel::accountChanged, this, [this, id](const QString &changed, AccountRuntime::Aspects aspects) {
        using A = AccountRuntime::Aspect;
        // Credentials matter as well, because rebuild() chooses its note by whether the secret and
        // the token are there.
        if (changed == id && (aspects & (AccountRuntime::Aspects(A::Insights) | A::Credentials)))
            rebuild();
    });
    rebuild();
}

void FriendsInsightCard::showEvent(QShowEvent *event)
{
    Card::showEvent(event);
    if (AccountRuntime *rt = m_model.runtime(m_accountId))
        QCoro::connect(m_model.refreshInsights(rt, false), this, [] {});
}

// Reads the texts back from the widgets, so it reports what the card shows. While the account has
// no runtime the list is empty.
QStringList FriendsInsightCard::numbers() const
{
    QStringList texts;
    for (const InsightNumber *number : m_content->findChildren<InsightNumber *>())
        texts << number->valueLabel()->text();
    return texts;
}

QList<ShareBars *> FriendsInsightCard::bars() const
{
    return m_content->findChildren<ShareBars *>();
}

void FriendsInsightCard::rebuild()
{
    // Dropped before clear() removes the widgets behind them, so the accessors do not hand out
    // stale pointers. They stay null unless a branch below sets them.
    m_note = nullptr;
    m_retry = nullptr;
    InsightRows::clear(m_contentLayout);
    AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!rt)
        return;

    auto *numbers = new QHBoxLayout;
    numbers->setSpacing(28);
    const std::optional<LineFollowerStats> yesterday = InsightRows::yesterday(*rt);
    numbers->addWidget(new InsightNumber(tr("好友"), yesterday ? yesterday->followers : std::nullopt));
    numbers->addWidget(new InsightNumber(tr("收得到訊息"), yesterday ? yesterday->targetedReaches : std::nullopt));
    numbers->addWidget(new InsightNumber(tr("封鎖"), yesterday ? yesterday->blocks : std::nullopt));
    auto *week = new InsightNumber(tr("本週增減"), std::nullopt,
                                   InsightNumber::signedChange(m_model.followerChange(*rt, 8)));
    week->setToolTip(tr("和一週前比"));
    numbers->addWidget(week);
    numbers->addWidget(new InsightNumber(tr("一個月"), std::nullopt,
                                         InsightNumber::signedChange(m_model.followerChange(*rt, 31))));
    numbers->addStretch(1);
    m_contentLayout->addLayout(numbers);

    const bool credentials = rt->hasSecret() && rt->hasToken();
    // Covers this card's own retry and a read started elsewhere. While either runs, a stored
    // failure gives way to the reading note.
    const bool busy = m_retrying || rt->insightsRefreshing();
    const DynamicColor secondary = namedColor(NamedColor::SecondaryText);
    bool placed = false;
    // The cases go by what is known: shares, shares that LINE withholds, a failure, then a read
    // still awaited. Data come before failure, so bars already held stay up when a later read
    // fails. With neither data nor credentials there is no note at all.
    if (const std::optional<LineDemographics> &d = rt->demographics(); d && d->available) {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(22);
        grid->setVerticalSpacing(18);
        int i = 0;
        for (const auto &[title, items] : dimensions(*d)) {
            // Two to a row: the five dimensions land at (0,0), (0,1), (1,0), (1,1) and (2,0).
            grid->addWidget(new ShareBars(title, items), i / 2, i % 2, Qt::AlignTop);
            ++i;
        }
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        m_contentLayout->addLayout(grid);
    } else if (d) {
        m_note = new TextLabel(tr("收得到訊息的好友不到 20 人時，LINE 不提供好友屬性。"), 12, QFont::Normal, secondary);
    } else if (credentials && rt->insightsFailure() && !busy) {
        // The read failed and nothing was read before: say why and offer another try.
        const InsightRows::FailureRow failure = InsightRows::failureRow(tr("讀不到好友屬性：") + *rt->insightsFailure());
        m_note = failure.text;
        m_note->setObjectName(QStringLiteral("demographicsNote"));
        m_retry = failure.retry;
        m_retry->setObjectName(QStringLiteral("retryFriends"));
        connect(m_retry, &KitButton::clicked, this, [this] {
            AccountRuntime *runtime = m_model.runtime(m_accountId);
            // The button lives on until the queued rebuild() runs, so a second click can still
            // arrive and is dropped here.
            if (!runtime || m_retrying)
                return;
            // Set before the refresh starts, so a rebuild() it triggers already counts as busy.
            m_retrying = true;
            QPointer<FriendsInsightCard> self(this);
            QCoro::connect(m_model.refreshInsights(runtime, true), this, [self] {
                if (!self)
                    return;
                // Cleared first, since rebuild() reads it to choose between the failure and the
                // reading note.
                self->m_retrying = false;
                self->rebuild();
            });
            // Queued, because a direct rebuild() would remove the button while its own clicked
            // signal is still being delivered.
            QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
        });
        m_contentLayout->addLayout(failure.row);
        // The note already sits in the failure's row, so the common placing below must not add it
        // to the layout again.
        placed = true;
    } else if (credentials) {
        m_note = new TextLabel(tr("正在讀取好友屬性…"), 12, QFont::Normal, secondary);
    }
    if (m_note && !placed) {
        m_note->setObjectName(QStringLiteral("demographicsNote"));
        m_note->setWordWrap(true);
        m_contentLayout->addWidget(m_note);
    }
    m_contentLayout->addWidget(new TextLabel(tr("「未知」是沒有提供資料、或 LINE 推測不出來的好友。"), 11,
                                             QFont::Normal, namedColor(NamedColor::TertiaryText)));
}

} // namespace OstrelApp
