#pragma once

// The statistics of one sent broadcast in a sheet: the account's
// `BroadcastStatsView` for it, and "關閉" (also Escape) under it. It belongs to
// the account it was opened for; the page closes it when another is shown.

#include "core/broadcast/Broadcast.h"

#include <QDialog>

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class BroadcastStatsView;
class KitButton;

class BroadcastStatsSheet final : public QDialog
{
    Q_OBJECT

public:
    BroadcastStatsSheet(AppModel &model, AccountRuntime &rt, const Ostrel::Broadcast &broadcast,
                        QWidget *parent = nullptr);

    const QString &broadcastId() const { return m_broadcastId; }
    BroadcastStatsView *statsView() const { return m_view; }
    KitButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_broadcastId;
    BroadcastStatsView *m_view = nullptr;
    KitButton *m_close = nullptr;
};

} // namespace OstrelApp
