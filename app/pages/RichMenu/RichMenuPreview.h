#pragma once

// The designer's phone preview: each tab of the design as the renderer draws
// it for LINE, at the width of a phone, above the chat bar with the menu's
// chat-bar text, on the chat background. Built from a copy of the design; it
// changes nothing and closes with "關閉" or Escape.

#include "core/richmenu/RichMenuDesign.h"

#include <QDialog>

namespace OstrelApp {

class RichMenuPreview : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 460;
    static constexpr int sheetHeight = 880;

    RichMenuPreview(Ostrel::RichMenuDesign design, const QString &photoDir, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace OstrelApp
