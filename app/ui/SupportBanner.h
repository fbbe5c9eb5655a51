#pragma once

// The pink invitation near the top of the overview page, with a button to the
// maker's video channel.

#include <QWidget>

namespace OstrelApp {

class KitButton;

class SupportBanner : public QWidget
{
    Q_OBJECT

public:
    explicit SupportBanner(QWidget *parent = nullptr);

    KitButton *youtubeButton() const { return m_youtube; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KitButton *m_youtube;
};

} // namespace OstrelApp
