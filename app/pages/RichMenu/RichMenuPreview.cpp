/*
 * Builds the whole preview in the constructor: a scrolling column with a picture label for each
 * tab and the chat bar text last. The labels get their final size at once, while the images are
 * drawn on worker threads and put in as each one finishes, so the layout does not move.
 * paintEvent() fills the dialog behind them.
 */
#include "app/pages/RichMenu/RichMenuPreview.h"

#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/richmenu/render/RichMenuRenderer.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace OstrelApp {

using namespace Ostrel;

namespace {

constexpr double previewScale = 0.3;

} // namespace

RichMenuPreview::RichMenuPreview(RichMenuDesign design, const QString &photoDir, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("richMenuPreview"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(12);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *tabs = new QVBoxLayout(holder);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(14);
    // 460 - 60 = 400: the column's margins take 20 on each side and 20 more stay free.
    const int shownWidth = sheetWidth - 60;
    for (int i = 0; i < design.tabs.size(); ++i) {
        if (design.hasTabs())
            tabs->addWidget(new TextLabel(design.tabs[i].name, 12, QFont::DemiBold,
                                          namedColor(NamedColor::SecondaryText), holder));
        auto *picture = new QLabel(holder);
        picture->setObjectName(QStringLiteral("previewTab"));
        // Keeps the proportions of the menu: a 2500 × 1686 design is shown at 400 × 269, the
        // fraction cut off.
        const int shownHeight = int(shownWidth * double(Ostrel::height(design.size)) / double(Ostrel::width(design.size)));
        picture->setFixedSize(shownWidth, shownHeight);
        tabs->addWidget(picture);
        // The task captures copies of the design, the index and the folder, so it does not touch
        // the dialog, which may be closed while the drawing still runs.
        QFuture<QImage> drawing = QtConcurrent::run(
            [design, i, photoDir] { return RichMenuRenderer::render(design, i, photoDir, previewScale); });
        // A child of its label: closing the dialog early destroys the watcher with it, and the
        // late result is dropped.
        auto *watcher = new QFutureWatcher<QImage>(picture);
        connect(watcher, &QFutureWatcher<QImage>::finished, picture, [picture, watcher, shownWidth, shownHeight] {
            watcher->deleteLater();
            picture->setPixmap(QPixmap::fromImage(
                watcher->result().scaled(shownWidth, shownHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        });
        // Set after the connection, so that a drawing that ends quickly cannot finish unnoticed.
        watcher->setFuture(drawing);
    }
    // Part of the scrolled column, so it follows the last tab and is not pinned to the bottom of
    // the sheet.
    auto *bar = new TextLabel(u"☰  " + design.chatBarText, 13, QFont::DemiBold,
                              namedColor(NamedColor::PrimaryText), holder);
    bar->setObjectName(QStringLiteral("previewChatBar"));
    bar->setAlignment(Qt::AlignHCenter);
    tabs->addWidget(bar);
    tabs->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new KitButton(tr("關閉"), KitButton::Style::Bordered, this);
    close->setObjectName(QStringLiteral("closePreview"));
    connect(close, &KitButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);
}

void RichMenuPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The colour is resolved at each paint and not stored.
    painter.fillRect(rect(), Theme::chatBackground().resolve());
}

} // namespace OstrelApp
