#pragma once

// The small window the tray icon opens: the overall status in words and colour.

#include "app/model/OverallStatus.h"

#include <QWidget>

class QLabel;

namespace OstrelApp {

class StatusPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit StatusPanel(QWidget *parent = nullptr);

    void setStatus(OverallStatus status, const QString &detail);
    QString statusText() const;

Q_SIGNALS:
    void quitRequested();

private:
    QLabel *m_dot = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_detail = nullptr;
};

} // namespace OstrelApp
