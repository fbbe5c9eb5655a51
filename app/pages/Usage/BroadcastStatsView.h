#pragma once

// What LINE counts of one sent broadcast: delivered, opened, clicked and played,
// the addresses clicked, and when it was read. Shown, it reads them once unless
// this run has them already; its button reads them again. A failed read shows
// why under the header; statistics read before stay in view. 420 px wide. The
// broadcast engine is only read.

#include "core/broadcast/Broadcast.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class KitButton;
class Spinner;
class TextLabel;

class BroadcastStatsView final : public QWidget
{
    Q_OBJECT

public:
    BroadcastStatsView(AppModel &model, AccountRuntime &rt, Ostrel::Broadcast broadcast, QWidget *parent = nullptr);

    // " 45%" for 9 of 20; empty without a count or with fewer than one delivered.
    static QString rate(std::optional<qint64> count, qint64 delivered);
    // "12 人・15 次", "—" for a missing count.
    static QString clickText(const std::optional<qint64> &unique, const std::optional<qint64> &all);

    void load();
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    KitButton *refreshButton() const { return m_refresh; }
    TextLabel *errorLabel() const { return m_errorLabel; }
    // The numbers' titles and values, in order ("送達 20", …).
    QStringList numbers() const;
    // The click rows' texts ("https://… 12 人・15 次").
    QStringList clickRows() const;

Q_SIGNALS:
    void loaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    AppModel &m_model;
    QString m_accountId;
    Ostrel::Broadcast m_broadcast;
    std::optional<QString> m_error;
    bool m_loading = false;
    bool m_askedOnce = false;
    KitButton *m_refresh = nullptr;
    TextLabel *m_errorLabel = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
};

} // namespace OstrelApp
