#pragma once

// The image space of the current account: the pictures deck cards show live
// at fixed public addresses at the image host. Enabled once per account; then
// its usage (read again when shown), uploads (each picture decoded and written
// afresh before it goes, with the step and the size it went with shown) and the
// uploaded pictures with their address and deletion, which names the deck
// cards that still use a picture. Whether the account is paired is read from
// the keyring off the GUI thread.

#include "core/store/MediaAsset.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class Callout;
class Card;
class KitButton;
class Spinner;
class TextLabel;
class UsageBar;

class MediaSpaceSection : public QWidget
{
    Q_OBJECT

public:
    // The files chosen in the open panel, in its order (tests replace it).
    using OpenPanel = std::function<QStringList(QWidget *parent)>;
    static void setOpenPanel(OpenPanel panel);
    static constexpr int tileColumns = 5;

    explicit MediaSpaceSection(AppModel &model, QWidget *parent = nullptr);

    void setAccount(const QString &accountId);

    bool isPaired() const { return m_paired; }
    bool isUploading() const { return m_uploading; }
    Card *enableCard() const { return m_enableCard; }
    Card *usageCard() const { return m_usageCard; }
    Card *assetsCard() const { return m_assetsCard; }
    KitButton *enableButton() const { return m_enable; }
    KitButton *uploadButton() const { return m_upload; }
    KitButton *refreshButton() const { return m_refresh; }
    TextLabel *usageLine() const { return m_usage; }
    TextLabel *checkedLine() const { return m_checked; }
    TextLabel *enableError() const { return m_enableError; }
    TextLabel *usageError() const { return m_usageError; }
    TextLabel *uploadStep() const { return m_step; }
    TextLabel *emptyAssets() const { return m_emptyAssets; }
    Callout *messageCallout() const { return m_message; }
    UsageBar *usageBar() const { return m_bar; }
    // The tiles in list order, by address.
    QStringList tileAddresses() const;
    KitButton *deleteButton(const QString &url) const;

    void pickAndUpload();
    void askToDelete(const QString &url);

private:
    void readPairing();
    void redraw();
    void redrawAssets();
    void setMessage(const std::optional<QString> &text);

    AppModel &m_model;
    QString m_accountId;
    bool m_paired = false;
    bool m_uploading = false;
    quint64 m_pairingRead = 0;
    Card *m_enableCard;
    TextLabel *m_enableError;
    KitButton *m_enable;
    Spinner *m_enableSpinner;
    Card *m_usageCard;
    KitButton *m_refresh;
    UsageBar *m_bar;
    TextLabel *m_usage;
    TextLabel *m_checked;
    TextLabel *m_usageError;
    KitButton *m_upload;
    Spinner *m_uploadSpinner;
    TextLabel *m_step;
    Card *m_assetsCard;
    TextLabel *m_emptyAssets;
    QWidget *m_grid;
    QGridLayout *m_gridLayout;
    QHash<QString, QWidget *> m_tiles;
    QHash<QString, KitButton *> m_deletes;
    Callout *m_message;
};

// The usage bar: a determinate bar of min(ratio, 1), red above 0.9.
class UsageBar : public QWidget
{
    Q_OBJECT

public:
    explicit UsageBar(QWidget *parent = nullptr);
    void setRatio(double ratio);
    double value() const { return m_value; }
    bool isAlarming() const { return m_alarm; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0;
    bool m_alarm = false;
};

} // namespace OstrelApp
