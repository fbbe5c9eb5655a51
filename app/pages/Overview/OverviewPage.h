#pragma once

// The dashboard of the current account: the support banner, the status card,
// every account at a glance when there are several, the public webhook address
// with its outside check, the account's card as LINE describes it, today's
// figures and sends, the latest handled messages and the
// event log. Everything is read from the model; the page's only state of its
// own is the log's "warnings only" switch, which starts off each time.

#include "app/ui/PageScaffold.h"

#include <QList>

class QGridLayout;
class QVBoxLayout;

namespace OstrelApp {

class AccountInfoCard;
class AccountsOverviewCard;
class AppModel;
class Card;
class CopyButton;
class ElidedLabel;
class HeroCard;
class KitButton;
class StatTile;
class StatusPill;
class Switch;
class TextLabel;
class TodaySendsSection;
class UpdateAvailableBanner;
class WhatsNewCard;

class OverviewPage final : public PageScaffold
{
    Q_OBJECT

public:
    static constexpr int recentLimit = 8;
    static constexpr int logLimit = 14;

    explicit OverviewPage(AppModel &model, QWidget *parent = nullptr);

    // Shown while a newer version is offered, and while the running version's
    // release notes have not been dismissed.
    UpdateAvailableBanner *updateBanner() const { return m_banner; }
    WhatsNewCard *whatsNewCard() const { return m_whatsNew; }
    HeroCard *heroCard() const { return m_hero; }
    // Both for the current account, made anew when another one becomes current.
    AccountInfoCard *accountInfoCard() const { return m_accountInfo; }
    TodaySendsSection *todaySends() const { return m_todaySends; }
    // Absent while there is only one account.
    AccountsOverviewCard *accountsCard() const { return m_accounts; }
    TextLabel *urlTitle() const { return m_urlTitle; }
    // The address, shown while the tunnel has one.
    ElidedLabel *urlLabel() const { return m_url; }
    TextLabel *noUrlLabel() const { return m_noUrl; }
    CopyButton *copyButton() const { return m_copy; }
    // Absent before the first outside check.
    StatusPill *healthPill() const { return m_health; }
    KitButton *checkButton() const { return m_check; }
    QList<StatTile *> statTiles() const { return m_tiles; }
    Card *recentCard() const { return m_recentCard; }
    Card *logCard() const { return m_logCard; }
    Switch *warningsOnlySwitch() const { return m_warningsOnly; }
    bool warningsOnly() const { return m_warningsOnlyOn; }

private:
    QWidget *makeUrlCard();
    QWidget *makeStats();
    void refresh();
    void refreshAccounts();
    void refreshInsightViews();
    void refreshUpdates();
    void refreshUrl();
    void refreshRecent();
    void refreshLog();

    AppModel &m_model;
    QWidget *m_updateBox = nullptr;
    QString m_updateKey;
    UpdateAvailableBanner *m_banner = nullptr;
    WhatsNewCard *m_whatsNew = nullptr;
    HeroCard *m_hero = nullptr;
    AccountInfoCard *m_accountInfo = nullptr;
    QWidget *m_sendsBox = nullptr;
    TodaySendsSection *m_todaySends = nullptr;
    AccountsOverviewCard *m_accounts = nullptr;
    QWidget *m_urlCard = nullptr;
    TextLabel *m_urlTitle = nullptr;
    ElidedLabel *m_url = nullptr;
    TextLabel *m_noUrl = nullptr;
    CopyButton *m_copy = nullptr;
    QWidget *m_urlLine = nullptr;
    StatusPill *m_health = nullptr;
    KitButton *m_check = nullptr;
    QList<StatTile *> m_tiles;
    Card *m_recentCard = nullptr;
    QVBoxLayout *m_recentBody = nullptr;
    QString m_recentShown; // what the rows were built from
    Card *m_logCard = nullptr;
    QVBoxLayout *m_logBody = nullptr;
    QString m_logShown;
    Switch *m_warningsOnly = nullptr;
    bool m_warningsOnlyOn = false;
};

} // namespace OstrelApp
