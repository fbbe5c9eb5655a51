#include "app/snapshot/SnapshotRenderer.h"

#include "app/snapshot/SnapshotFrame.h"
#include "app/ui/Appearance.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include <QCoro/QCoroTimer>

namespace OstrelApp::SnapshotRenderer {

bool isDark(const QString &appearance)
{
    return appearance == darkAppearance;
}

void applyAppearance(const QString &appearance)
{
    Appearance &shared = Appearance::shared();
    shared.force(isDark(appearance) ? Appearance::Scheme::Dark : Appearance::Scheme::Light);
    // Fusion, the theme's palette and the application font, once; every forced
    // change later sets the palette again.
    static const bool installed = [&shared] {
        shared.installOnApplication();
        return true;
    }();
    Q_UNUSED(installed)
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
