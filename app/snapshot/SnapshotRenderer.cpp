#include "app/snapshot/SnapshotRenderer.h"

#include "app/snapshot/SnapshotFrame.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

#include <QCoro/QCoroTimer>

namespace OstrelApp::SnapshotRenderer {

namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x1e, 0x1e, 0x1e);
    const QColor base(0x28, 0x28, 0x28);
    const QColor text(0xf2, 0xf2, 0xf2);
    const QColor disabled(0x80, 0x80, 0x80);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x2f, 0x2f, 0x2f));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x15, 0x15, 0x15));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x06, 0xc7, 0x55));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x4d, 0xa3, 0xff));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

} // namespace

bool isDark(const QString &appearance)
{
    return appearance == darkAppearance;
}

void applyAppearance(const QString &appearance)
{
    QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    const QPalette palette = isDark(appearance) ? darkPalette() : fusion->standardPalette();
    if (QApplication::style()->name() != u"fusion")
        QApplication::setStyle(fusion);
    else
        delete fusion;
    QApplication::setPalette(palette);
}

std::optional<QString> writePng(const QImage &image, const QString &path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG") || bytes.isEmpty())
        return QStringLiteral("無法把截圖編碼成 PNG：") + path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("無法寫入截圖 ") + path + QStringLiteral("：") + file.errorString();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        return QStringLiteral("無法寫入截圖 ") + path + QStringLiteral("：") + reason;
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("無法寫入截圖 ") + path + QStringLiteral("：") + file.errorString();
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> render(std::unique_ptr<QWidget> view, QSize size, QString appearance,
                                           QString path)
{
    // The appearance comes first: the view takes its colours while it is laid out.
    applyAppearance(appearance);
    auto frame = std::make_unique<SnapshotFrame>(std::move(view), size);
    frame->show();
    co_await QCoro::sleepFor(settleTime);
    // Lay out again what changed while it settled, then draw.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QImage image = frame->grab().toImage();
    frame->close();
    co_return writePng(image, path);
}

} // namespace OstrelApp::SnapshotRenderer
