// What is done with a broadcast's records besides sending it: the recipients
// export, duplicates, and the quota reserve that broadcasts leave alone.

#include "app/model/AppModel.h"
#include "app/model/AppModelBroadcastShared.h"

#include "core/util/CsvFile.h"

namespace OstrelApp {

using namespace Ostrel;
using namespace BroadcastOps;
using Stop = BroadcastSender::Stop;

QString AppModel::suggestedRecipientsExportName(const Broadcast &broadcast)
{
    return QStringLiteral("Vorsk 群發名單-") + broadcast.displayName() + QStringLiteral(".csv");
}

std::optional<QString> AppModel::exportBroadcastRecipients(const Broadcast &broadcast, const QString &path)
{
    AccountRuntime &rt = current();
    QStringList lines{QStringLiteral("顧客,狀態,送出時間,失敗原因,userId")};
    for (const BroadcastRecipient &row : rt.store()->recipients(broadcast.id)) {
        const QString sentAt =
            row.sentAt ? row.sentAt->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
        lines << QStringList{CsvFile::field(rt.displayNames().value(row.userId)), CsvFile::field(label(row.status)),
                             CsvFile::field(sentAt), CsvFile::field(row.error), CsvFile::field(row.userId)}
                     .join(u',');
    }
    return CsvFile::write(path, lines);
}

void AppModel::duplicateBroadcast(const Broadcast &broadcast)
{
    Broadcast copy = Broadcast::named(broadcast.displayName() + QStringLiteral("（複製）"));
    copy.createdAt = broadcastNow();
    copy.content = broadcast.content;
    copy.target = broadcast.target;
    copy.filter = broadcast.filter;
    copy.shortage = broadcast.shortage;
    copy.order = broadcast.order;
    copy.priorityTag = broadcast.priorityTag;
    saveBroadcastOn(current(), copy);
}

void AppModel::setBroadcastReserve(int percent, int minimum)
{
    AccountRuntime &rt = current();
    percent = std::clamp(percent, 0, 100);
    minimum = std::max(minimum, 0);
    AppSettings settings = rt.settings();
    settings.broadcast.reservePercent = percent;
    settings.broadcast.reserveMinimum = minimum;
    rt.setSettings(settings);
    AppSettings saved = rt.savedSettings();
    saved.broadcast.reservePercent = percent;
    saved.broadcast.reserveMinimum = minimum;
    rt.setSavedSettings(saved);
    if (isSnapshotMode())
        return;
    const auto stored = rt.settingsStore().update([&](AppSettings &s) {
        s.broadcast.reservePercent = percent;
        s.broadcast.reserveMinimum = minimum;
    });
    if (!stored)
        m_log.error(category, u"[" + rt.account().name + u"] 無法儲存群發保留則數：" + stored.error().message);
}

} // namespace OstrelApp
