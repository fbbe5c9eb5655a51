#pragma once

// The small window the tray icon opens: the overall status in words and colour.

#include "app/model/OverallStatus.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace OstrelApp {

class StatusPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit StatusPanel(QWidget *parent = nullptr);

    void setStatus(OverallStatus status, const QString &detail);
    // The service button reads "停止服務" while the service runs, else "啟動服務";
    // it is off while no account has credentials.
    void setServiceRunning(bool running, bool canStart);
    QString statusText() const;

Q_SIGNALS:
    void quitRequested();
    void serviceToggleRequested();

private:
    QLabel *m_dot = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_detail = nullptr;
    QPushButton *m_service = nullptr;
};

} // namespace OstrelApp
