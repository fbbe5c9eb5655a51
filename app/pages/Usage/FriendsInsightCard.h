#pragma once

// The card "好友": yesterday's friend counts with the change over a week and a
// month, and the friends' shares by gender, phone, age, time since adding the
// account and area. Shown, it starts the day's read of the insights; a read
// that failed says why with "重試" instead of reading for ever. It belongs to
// the account it was made for.

#include "app/pages/Usage/ShareBars.h"
#include "app/ui/Card.h"
#include "core/line/LineDemographics.h"

class QVBoxLayout;

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class KitButton;
class TextLabel;

class FriendsInsightCard final : public Card
{
    Q_OBJECT

public:
    FriendsInsightCard(AppModel &model, AccountRuntime &rt, QWidget *parent = nullptr);

    // The areas by share, at most eight, then "其他" with the rest and "未知".
    static QList<ShareBars::Item> topAreas(const QList<Ostrel::LineDemographics::Item> &areas);
    // The five dimensions in the card's order, each (title, items).
    static QList<std::pair<QString, QList<ShareBars::Item>>> dimensions(const Ostrel::LineDemographics &demographics);

    const QString &accountId() const { return m_accountId; }
    // The five numbers' texts, in order.
    QStringList numbers() const;
    // The line in place of the bars (reading, too few friends, a failure); absent otherwise.
    TextLabel *demographicsNote() const { return m_note; }
    KitButton *retryButton() const { return m_retry; }
    QList<ShareBars *> bars() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    AppModel &m_model;
    QString m_accountId;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    TextLabel *m_note = nullptr;
    KitButton *m_retry = nullptr;
    bool m_retrying = false;
};

} // namespace OstrelApp
