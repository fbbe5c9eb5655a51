#pragma once

// Under the overview's figures of the day: today's free replies, today's pushes
// and the month's quota as tiles, then today's pushes by kind and yesterday's
// sending counts as LINE reports them. No card of its own.

#include <QWidget>

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class StatTile;
class TextLabel;

class TodaySendsSection final : public QWidget
{
    Q_OBJECT

public:
    TodaySendsSection(AppModel &model, AccountRuntime &rt, QWidget *parent = nullptr);

    const QString &accountId() const { return m_accountId; }
    const QList<StatTile *> &tiles() const { return m_tiles; }
    TextLabel *pushLine() const { return m_pushLine; }
    // Absent before LINE's statistics of yesterday have been read.
    TextLabel *deliveryLine() const { return m_deliveryLine; }

private:
    void refresh();

    AppModel &m_model;
    QString m_accountId;
    QList<StatTile *> m_tiles;
    TextLabel *m_pushLine = nullptr;
    TextLabel *m_deliveryLine = nullptr;
};

} // namespace OstrelApp
