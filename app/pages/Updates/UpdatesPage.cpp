/*
 * Shows the running version with the state of update checks and downloads, and below it the
 * release notes. The constructor builds the fixed frame; what varies is read from the AppModel in
 * refresh(), which runs once at construction and again on a change signal that carries the Updates
 * or Global aspect. Update actions only call the model, and the page picks up their outcome
 * through that signal. refresh() passes the two variable areas to rebuildStatus() and
 * rebuildNotes(), which remember a text key of what they last showed and replace their widgets
 * only when it differs.
 */
#include "app/pages/Updates/UpdatesPage.h"

#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/Updates/ChangelogViews.h"
#include "app/ui/ViewClock.h"
#include "app/ui/AppLinks.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/RelativeDescription.h"
#include "app/ui/Spinner.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <cmath>

namespace OstrelApp {

namespace {

// Empties a layout and the layouts nested in it, but leaves the outer layout itself in place for
// refilling. Widgets go through deleteLater() because a click on one of them, such as the retry
// button, can be what led to this rebuild, and a sender must not be destroyed while its signal is
// still being delivered.
void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        else if (QLayout *inner = item->layout())
            clear(inner);
        // takeAt() hands the item over to the caller. For a nested layout the item is the layout
        // itself, so it may go only after it has been emptied; for a widget this frees just the
        // wrapper, and a stretch needs nothing more.
        delete item;
    }
}

// The download's progress: a capsule filled in the brand green to the fraction.
class ProgressLine final : public QWidget
{
public:
    explicit ProgressLine(double fraction)
    {
        setObjectName(QStringLiteral("downloadProgress"));
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFraction(fraction);
    }
    void setFraction(double fraction)
    {
        // The clamp keeps the bar inside its box: 1.3 draws as full and -0.2 as empty.
        m_fraction = std::clamp(fraction, 0.0, 1.0);
        setAccessibleName(UpdatesPage::progressText(fraction));
        update();
    }
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF box(rect());
        const qreal r = box.height() / 2;
        painter.setBrush(Theme::line().withOpacity(0.18).resolve());
        painter.drawRoundedRect(box, r, r);
        if (m_fraction > 0) {
            painter.setBrush(Theme::line().resolve());
            // The filled part is at least as wide as it is high, so that its round ends keep their
            // shape. On a bar 300 wide and 6 high, 1% would be 3 pixels and is drawn as 6. Zero
            // draws no fill at all.
            painter.drawRoundedRect(QRectF(box.left(), box.top(), std::max(box.height(), box.width() * m_fraction), box.height()), r, r);
        }
    }

private:
    double m_fraction = 0;
};

// One numbered instruction: the number on a tinted circle, then the text.
QWidget *step(int number, const QString &text)
{
    // The row is created without a parent; the layout that it is added to gives it one.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("installStep"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // A local class cannot carry Q_OBJECT, which is enough here because it only overrides
    // paintEvent and has no signals or slots.
    class Number final : public QWidget
    {
    public:
        explicit Number(int n)
            : m_n(n)
        {
            setFixedSize(18, 18);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::line().withOpacity(0.18).resolve());
            painter.drawEllipse(QRectF(rect()));
            painter.setPen(Theme::line().resolve());
            QFont font = this->font();
            // A fixed pixel size keeps the figure in proportion to the 18-pixel circle, whatever
            // the widget's font size is.
            font.setPixelSize(11);
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(rect(), Qt::AlignCenter, QString::number(m_n));
        }

    private:
        int m_n;
    };
    layout->addWidget(new Number(number), 0, Qt::AlignTop);
    auto *label = new TextLabel(text, 12.5);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

// Turns the model's update state into the card's subtitle. The time comes in as an argument, so
// the relative wording depends on the caller's clock. Available leaves the switch and is put
// together below, while the other states return directly.
QString UpdatesPage::statusLine(const AppModel &model, const QDateTime &now)
{
    const UpdateStatus &status = model.updateStatus();
    switch (status.kind) {
    case UpdateStatus::Kind::Idle:
        return tr("還沒檢查");
    case UpdateStatus::Kind::Checking:
        return tr("正在檢查…");
    case UpdateStatus::Kind::UpToDate:
        // The time of the last check is optional; without it the plain statement is returned.
        if (model.updateCheckedAt())
            return tr("已經是最新版本") + QStringLiteral("・") + relativeDescription(model.updateCheckedAt(), now) + tr("檢查");
        return tr("已經是最新版本");
    case UpdateStatus::Kind::Failed:
        return tr("檢查失敗");
    case UpdateStatus::Kind::Available:
        break;
    }
    // The manifest is checked even in the Available state: without one, the line ends after the
    // prefix. With version 2.1.0 it reads "有新版本 2.1.0", and the bracketed day follows only if the
    // manifest yields one.
    QString line = tr("有新版本 ") + (status.manifest ? status.manifest->version : QString());
    if (status.manifest) {
        if (const std::optional<QString> day = status.manifest->publishedDay())
            line += tr("（") + *day + tr(" 發佈）");
    }
    return line;
}

QString UpdatesPage::sizeText(qint64 bytes)
{
    // Integer division drops the fraction, so 10000000 bytes (about 9.5 units of 1048576) shows as
    // 9, and anything below 1048576 shows as 0.
    return tr("約 ") + QString::number(bytes / 1048576) + tr(" MB，存到「下載項目」");
}

QString UpdatesPage::progressText(double fraction)
{
    // Truncates instead of rounding, so 100% does not appear early: 0.999 still shows 99%.
    return tr("下載中 ") + QString::number(qint64(std::trunc(fraction * 100))) + QStringLiteral("%");
}

// Builds the version card and the notes card once. The boxes for status and notes get only an
// empty layout here, which the rebuild functions fill and clear later.
UpdatesPage::UpdatesPage(AppModel &model, QWidget *parent)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::Updates), false, nullptr, parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("page-updates"));
    m_versionCard = new Card(Card::Header{tr("Vorsk ") + model.appVersion(), QString(), QStringLiteral("checkmark.seal.fill"),
                                          Theme::line()});
    m_versionCard->setObjectName(QStringLiteral("versionCard"));
    auto *accessory = new QWidget;
    auto *accessoryRow = new QHBoxLayout(accessory);
    accessoryRow->setContentsMargins(0, 0, 0, 0);
    m_check = new KitButton(tr("檢查更新"));
    m_check->setObjectName(QStringLiteral("checkForUpdates"));
    m_check->setSymbol(QStringLiteral("arrow.clockwise"));
    accessoryRow->addWidget(m_check);
    // Shares the accessory with the check button; refresh() shows one of the two at a time.
    m_checkSpinner = new Spinner(14);
    m_checkSpinner->setObjectName(QStringLiteral("checkingSpinner"));
    accessoryRow->addWidget(m_checkSpinner);
    m_versionCard->setAccessory(accessory);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    m_statusBox = new QWidget;
    // rebuildStatus() casts this layout to QVBoxLayout without a check, so its type has to stay
    // the same.
    auto *statusColumn = new QVBoxLayout(m_statusBox);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(14);
    column->addWidget(m_statusBox);
    auto *switchRow = new QHBoxLayout;
    switchRow->setSpacing(8);
    m_autoCheck = new Switch;
    m_autoCheck->setObjectName(QStringLiteral("autoCheckUpdates"));
    m_autoCheck->setAccessibleName(tr("啟動時自動檢查更新"));
    switchRow->addWidget(m_autoCheck, 0, Qt::AlignVCenter);
    switchRow->addWidget(new TextLabel(tr("啟動時自動檢查更新"), 12), 0, Qt::AlignVCenter);
    switchRow->addStretch(1);
    column->addLayout(switchRow);
    m_hostHelp = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_hostHelp->setObjectName(QStringLiteral("updateHostHelp"));
    m_hostHelp->setWordWrap(true);
    column->addWidget(m_hostHelp);
    m_versionCard->addRow(content);
    addContent(m_versionCard);

    m_notesCard = new Card(Card::Header{tr("更新記錄"), tr("最近十次更新"), QStringLiteral("clock.arrow.circlepath"),
                                        namedColor(NamedColor::Purple)});
    m_notesCard->setObjectName(QStringLiteral("releaseNotesCard"));
    auto *notes = new QWidget;
    auto *notesColumn = new QVBoxLayout(notes);
    notesColumn->setContentsMargins(18, 18, 18, 18);
    notesColumn->setSpacing(14);
    m_noNotes = new TextLabel(tr("找不到更新記錄。"), 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_noNotes->setObjectName(QStringLiteral("noReleaseNotes"));
    notesColumn->addWidget(m_noNotes);
    m_notesBox = new QWidget;
    auto *entries = new QVBoxLayout(m_notesBox);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(14);
    notesColumn->addWidget(m_notesBox);
    const QUrl website = AppLinks::website();
    QString shown = website.toString(QUrl::RemoveScheme);
    // Removing the scheme leaves the two slashes in front of the host, so they are cut off for
    // display. The link itself opens the full address.
    if (shown.startsWith(QStringLiteral("//")))
        shown = shown.mid(2);
    m_helpLink = new KitButton(tr("完整說明：") + shown, KitButton::Style::Plain);
    m_helpLink->setObjectName(QStringLiteral("releaseNotesLink"));
    m_helpLink->setLabelColor(namedColor(NamedColor::Blue));
    m_helpLink->setLabelFont(KitFont::font(12));
    notesColumn->addWidget(m_helpLink, 0, Qt::AlignLeft);
    m_notesCard->addRow(notes);
    addContent(m_notesCard);

    AppModel *m = &m_model;
    connect(m_check, &KitButton::clicked, this, [m] { m->checkForUpdates(true); });
    connect(m_autoCheck, &Switch::clicked, this, [m](bool on) { m->setAutoCheckUpdates(on); });
    // The address is captured by value because the local variable is gone by the time of a click.
    connect(m_helpLink, &KitButton::clicked, this, [website] { AppLinks::open(website); });
    // The Global aspect counts as well, because the automatic check setting and the manifest
    // address are read from the global settings.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (AppModel::Aspect::Updates | AppModel::Aspect::Global))
            refresh();
    });
    // The signal reports only later changes, so the current state is read in here. The connection
    // already exists at this point, so a change caused by the check below reaches the page.
    refresh();

    // The first visit before any check asks once; later visits never repeat it.
    if (m_model.updateStatus().kind == UpdateStatus::Kind::Idle && !m_model.snapshotMode())
        m_model.checkForUpdates(true);
}

// Brings the page in line with the model and can run any number of times. The simple properties
// are set on each call, while the two rebuild functions decide for themselves whether their
// widgets have to be replaced.
void UpdatesPage::refresh()
{
    const UpdateStatus &status = m_model.updateStatus();
    const bool checking = status.kind == UpdateStatus::Kind::Checking;
    m_check->setVisible(!checking);
    m_check->setEnabled(!checking);
    m_checkSpinner->setVisible(checking);
    switch (status.kind) {
    case UpdateStatus::Kind::Available:
        m_versionCard->badge()->setSymbol(QStringLiteral("arrow.down.circle.fill"));
        m_versionCard->badge()->setColor(namedColor(NamedColor::Orange));
        break;
    case UpdateStatus::Kind::Failed:
        m_versionCard->badge()->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
        m_versionCard->badge()->setColor(namedColor(NamedColor::Gray));
        break;
    // These three share the normal badge, so starting a new check after a failure also takes the
    // warning symbol away.
    case UpdateStatus::Kind::Idle:
    case UpdateStatus::Kind::Checking:
    case UpdateStatus::Kind::UpToDate:
        m_versionCard->badge()->setSymbol(QStringLiteral("checkmark.seal.fill"));
        m_versionCard->badge()->setColor(Theme::line());
        break;
    }
    // The relative time is worked out at this moment and moves on only with the next refresh.
    m_versionCard->subtitleLabel()->setText(statusLine(m_model, ViewClock::now()));
    m_autoCheck->setChecked(m_model.global().autoCheckUpdates);
    // Shows just the host of the configured manifest address, so the sentence follows the setting.
    m_hostHelp->setText(tr("開著的話，Vorsk啟動後和之後每天會向 ") + QUrl(m_model.global().updateManifestURL).host()
                        + tr(" 查一次有沒有新版本。只會下載一個很小的版本檔，不會傳送任何資料。"));
    rebuildStatus();
    rebuildNotes();
}

// Works in three stages: a running download only moves its existing widgets, an unchanged key
// returns early, and anything else clears the box and builds it again for the current state.
void UpdatesPage::rebuildStatus()
{
    const UpdateStatus &status = m_model.updateStatus();
    const UpdateDownload &download = m_model.updateDownload();
    // A download in progress only moves its bar and its figure.
    if (status.kind == UpdateStatus::Kind::Available && download.kind == UpdateDownload::Kind::Downloading && m_progress
        && m_statusKey.startsWith(QStringLiteral("downloading\n"))) {
        // The cast holds because this function assigns m_progress nothing but a ProgressLine or
        // null. The key's prefix confirms that the widgets on show belong to a running download.
        static_cast<ProgressLine *>(m_progress)->setFraction(download.fraction);
        m_progressText->setText(progressText(download.fraction));
        return;
    }
    // The key joins the values that decide what the box shows. For a failed check with the message
    // "timeout" and no manifest, it is the kind's number, "timeout" and an empty version, split by
    // line breaks. A further value shown here needs a place in the key, or a change in it alone
    // would leave the old widgets up.
    QString key = QString::number(int(status.kind)) + u'\n' + status.message + u'\n'
                  + (status.manifest ? status.manifest->version : QString());
    // Download details count only while an update is available. The fraction is left out, so
    // progress steps do not change the key.
    if (status.kind == UpdateStatus::Kind::Available)
        key = (download.kind == UpdateDownload::Kind::Downloading ? QStringLiteral("downloading\n") : QString()) + key
              + u'\n' + QString::number(int(download.kind)) + u'\n' + download.path + u'\n' + download.message;
    // The key holds at least a number and two line breaks, so it cannot equal an empty string and
    // the first call gets through.
    if (key == m_statusKey)
        return;
    m_statusKey = key;
    clear(m_statusBox->layout());
    // The old widgets are already due for deletion, so the pointers are reset at once. A stale
    // m_progress would otherwise pass the test at the top.
    m_available = nullptr;
    m_failed = nullptr;
    m_progress = nullptr;
    m_progressText = nullptr;
    auto *column = static_cast<QVBoxLayout *>(m_statusBox->layout());

    if (status.kind == UpdateStatus::Kind::Failed) {
        m_failed = new Callout(tr("這次沒有查到：") + status.message, QStringLiteral("wifi.exclamationmark"),
                               namedColor(NamedColor::Orange));
        m_failed->setObjectName(QStringLiteral("checkFailed"));
        column->addWidget(m_failed);
    }
    // A hidden widget takes neither room nor spacing in its layout, so the states with nothing to
    // show leave no gap above the switch.
    m_statusBox->setVisible(status.kind == UpdateStatus::Kind::Failed
                            || (status.kind == UpdateStatus::Kind::Available && status.manifest));
    // Past this point the manifest is known to exist and can be dereferenced.
    if (status.kind != UpdateStatus::Kind::Available || !status.manifest)
        return;

    const Ostrel::UpdateManifest &manifest = *status.manifest;
    m_available = new QWidget;
    m_available->setObjectName(QStringLiteral("availableSection"));
    auto *section = new QVBoxLayout(m_available);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(12);
    AppModel *m = &m_model;
    switch (download.kind) {
    // The braces give each case its own scope; without them, a later case label would jump past
    // the initialised variables, which C++ rejects.
    case UpdateDownload::Kind::None: {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *button = new KitButton(tr("下載 ") + manifest.version, KitButton::Style::Prominent);
        button->setObjectName(QStringLiteral("downloadUpdate"));
        button->setSymbol(QStringLiteral("arrow.down.circle"));
        button->setTint(Theme::line());
        connect(button, &KitButton::clicked, this, [m] { m->downloadUpdate(); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        // The size is optional in the manifest, and the label is left out when it is absent.
        if (manifest.size) {
            auto *size = new TextLabel(sizeText(*manifest.size), 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
            size->setObjectName(QStringLiteral("downloadSize"));
            row->addWidget(size, 0, Qt::AlignVCenter);
        }
        row->addStretch(1);
        section->addLayout(row);
        break;
    }
    case UpdateDownload::Kind::Downloading: {
        // Both widgets are kept in members so that later progress steps can update them in place.
        m_progress = new ProgressLine(download.fraction);
        section->addWidget(m_progress);
        m_progressText = new TextLabel(progressText(download.fraction), 12, QFont::Normal,
                                       namedColor(NamedColor::SecondaryText));
        m_progressText->setObjectName(QStringLiteral("downloadPercent"));
        section->addWidget(m_progressText);
        break;
    }
    case UpdateDownload::Kind::Failed: {
        auto *failed = new Callout(download.message, QStringLiteral("exclamationmark.triangle.fill"),
                                   namedColor(NamedColor::Orange));
        failed->setObjectName(QStringLiteral("downloadFailed"));
        section->addWidget(failed);
        auto *retry = new KitButton(tr("再試一次"));
        retry->setObjectName(QStringLiteral("retryDownload"));
        // A retry makes the same model call as the first download; the section changes once the
        // model reports a new state.
        connect(retry, &KitButton::clicked, this, [m] { m->downloadUpdate(); });
        section->addWidget(retry, 0, Qt::AlignLeft);
        break;
    }
    case UpdateDownload::Kind::Ready: {
        // Only the last part of the path is shown, so "/tmp/a/setup.run" appears as "setup.run".
        auto *ready = new Callout(tr("已下載到「下載項目」：") + QFileInfo(download.path).fileName(),
                                  QStringLiteral("checkmark.circle.fill"), Theme::line());
        ready->setObjectName(QStringLiteral("downloadReady"));
        section->addWidget(ready);
        auto *steps = new QVBoxLayout;
        steps->setSpacing(6);
        // This step quotes the label of the install button below, so the two texts have to be
        // changed together.
        steps->addWidget(step(1, tr("按下面的「結束Vorsk並打開安裝檔」。Vorsk在執行時不能被取代，所以要先結束。")));
        steps->addWidget(step(2, tr("在跳出來的安裝程式裡確認安裝，問要不要取代舊版時選「取代」或「升級」。")));
        steps->addWidget(step(3, tr("從應用程式選單重新打開Vorsk。設定、知識庫、對話與預約都會保留。")));
        section->addLayout(steps);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *install = new KitButton(tr("結束Vorsk並打開安裝檔"), KitButton::Style::Prominent);
        install->setObjectName(QStringLiteral("installUpdate"));
        install->setSymbol(QStringLiteral("shippingbox.fill"));
        install->setTint(Theme::line());
        connect(install, &KitButton::clicked, this, [m] { m->openDownloadedUpdateAndQuit(); });
        row->addWidget(install, 0, Qt::AlignVCenter);
        auto *reveal = new KitButton(tr("在檔案管理員顯示"));
        reveal->setObjectName(QStringLiteral("revealUpdate"));
        connect(reveal, &KitButton::clicked, this, [m] { m->revealDownloadedUpdate(); });
        row->addWidget(reveal, 0, Qt::AlignVCenter);
        row->addStretch(1);
        section->addLayout(row);
        auto *warning = new TextLabel(tr("結束之後到重新打開之前，官方帳號不會自動回覆。"), 11.5, QFont::Normal,
                                      namedColor(NamedColor::Orange));
        warning->setObjectName(QStringLiteral("installWarning"));
        warning->setWordWrap(true);
        section->addWidget(warning);
        break;
    }
    }
    // The section has had no parent until now; adding it to the layout makes it a child of the
    // status box, which then owns it.
    column->addWidget(m_available);
}

void UpdatesPage::rebuildNotes()
{
    const QList<Ostrel::ChangelogEntry> &entries = m_model.displayedChangelog();
    // The running version is part of the key because the pills in each entry depend on it, even
    // when the list of notes stays the same.
    QString key = m_model.appVersion();
    for (const Ostrel::ChangelogEntry &entry : entries)
        key += u'\n' + entry.id() + u'\t' + QString::number(entry.items.size()) + u'\t' + entry.summary;
    if (key == m_notesKey)
        return;
    m_notesKey = key;
    // The entry views cannot take new data, so the old ones are all replaced.
    clear(m_notesBox->layout());
    // Exactly one of the two is shown: the message for an empty list, or the box with the entries.
    m_noNotes->setVisible(entries.isEmpty());
    m_notesBox->setVisible(!entries.isEmpty());
    for (const Ostrel::ChangelogEntry &entry : entries)
        m_notesBox->layout()->addWidget(new ChangelogEntryView(entry, m_model.appVersion()));
}

} // namespace OstrelApp
