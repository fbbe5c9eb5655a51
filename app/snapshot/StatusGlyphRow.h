#pragma once

// The tray's status drawing for running, degraded, error and not configured, side
// by side and enlarged, on the grey of the appearance: the picture of the status
// icon in the documentation. It needs no model.

#include "app/model/OverallStatus.h"

#include <QList>
#include <QWidget>

namespace OstrelApp {

class StatusGlyphRow final : public QWidget
{
    Q_OBJECT

public:
    static inline const QList<OverallStatus> statuses{OverallStatus::Running, OverallStatus::Degraded,
                                                      OverallStatus::Error, OverallStatus::NotConfigured};
    static constexpr int glyphWidth = 80;
    static constexpr int glyphHeight = 72;
    static constexpr int spacing = 14;
    static constexpr int padding = 16;

    explicit StatusGlyphRow(bool dark, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const bool m_dark;
};

} // namespace OstrelApp
