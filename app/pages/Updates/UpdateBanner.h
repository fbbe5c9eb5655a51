#pragma once

// The overview's notice of a newer version: its number, the running one, and
// the button that opens the updates page.

#include "core/update/UpdateManifest.h"

#include <QWidget>

namespace OstrelApp {

class AppModel;
class KitButton;
class TextLabel;

class UpdateAvailableBanner final : public QWidget
{
    Q_OBJECT

public:
    UpdateAvailableBanner(AppModel &model, const Ostrel::UpdateManifest &manifest, QWidget *parent = nullptr);

    const QString &version() const { return m_version; }
    TextLabel *titleLabel() const { return m_title; }
    TextLabel *detailLabel() const { return m_detail; }
    KitButton *openButton() const { return m_open; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_version;
    TextLabel *m_title;
    TextLabel *m_detail;
    KitButton *m_open;
};

} // namespace OstrelApp
