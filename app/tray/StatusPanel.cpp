#include "app/tray/StatusPanel.h"

#include "app/tray/OverallStatusText.h"
#include "app/tray/StatusIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

bool isDark(const QWidget &widget)
{
    return widget.palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

StatusPanel::StatusPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("statusPanel"));
    setWindowTitle(QStringLiteral("Vorsk"));
    setMinimumWidth(280);

    m_dot = new QLabel(this);
    m_dot->setObjectName(QStringLiteral("statusDot"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("statusText"));
    QFont strong = m_text->font();
    strong.setBold(true);
    m_text->setFont(strong);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("statusDetail"));
    m_detail->setWordWrap(true);

    m_service = new QPushButton(QStringLiteral("啟動服務"), this);
    m_service->setObjectName(QStringLiteral("serviceButton"));
    connect(m_service, &QPushButton::clicked, this, &StatusPanel::serviceToggleRequested);

    auto *quit = new QPushButton(QStringLiteral("結束 Vorsk"), this);
    quit->setObjectName(QStringLiteral("quitButton"));
    connect(quit, &QPushButton::clicked, this, &StatusPanel::quitRequested);

    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(m_dot);
    statusRow->addWidget(m_text, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(statusRow);
    layout->addWidget(m_detail);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_service);
    buttons->addStretch(1);
    buttons->addWidget(quit);
    layout->addLayout(buttons);
}

void StatusPanel::setStatus(OverallStatus status, const QString &detail)
{
    const bool dark = isDark(*this);
    const QImage icon = StatusIcon::image(statusColor(overallStatusColor(status), dark), statusLabelColor(dark),
                                          devicePixelRatioF());
    QPixmap pixmap = QPixmap::fromImage(icon);
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    m_dot->setPixmap(pixmap);
    m_text->setText(overallStatusText(status));
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
}

void StatusPanel::setServiceRunning(bool running, bool canStart)
{
    m_service->setText(running ? QStringLiteral("停止服務") : QStringLiteral("啟動服務"));
    m_service->setEnabled(running || canStart);
}

QString StatusPanel::statusText() const
{
    return m_text->text();
}

} // namespace OstrelApp
