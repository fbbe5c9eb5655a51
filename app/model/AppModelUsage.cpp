// The usage reports of the usage page, read off the GUI thread: a year of an
// account's hourly counters is summed by SQLite and folded into buckets, which
// would stall the window for as long as it takes.

#include "app/model/AppModel.h"
#include "core/util/CsvFile.h"

#include <QFileInfo>

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <memory>

namespace OstrelApp {

using namespace Ostrel;

QCoro::Task<std::optional<DatabaseExpected<UsageReport>>> AppModel::loadUsageReport(UsagePeriod period,
                                                                                    QStringList accountIds,
                                                                                    QDateTime now)
{
    // The stores are shared with the runtimes: a runtime removed while the
    // reading runs leaves its store alive until the reading is done.
    QList<std::shared_ptr<KnowledgeStore>> stores;
    for (const QString &id : std::as_const(accountIds)) {
        if (const AccountRuntime *rt = runtime(id))
            stores << rt->store();
    }
    if (stores.isEmpty())
        co_return std::nullopt;
    if (!now.isValid())
        now = QDateTime::currentDateTime();
    auto read = [stores = std::move(stores), period, now]() -> DatabaseExpected<UsageReport> {
        QList<UsageReport> reports;
        reports.reserve(stores.size());
        for (const std::shared_ptr<KnowledgeStore> &store : stores) {
            DatabaseExpected<UsageReport> report = store->usageReport(period, now);
            if (!report)
                return unexpected(std::move(report).error());
            reports << std::move(report).value();
        }
        return *UsageReport::merged(reports);
    };
    QPointer<AppModel> self(this);
    QFuture<DatabaseExpected<UsageReport>> reading = QtConcurrent::run(std::move(read));
    DatabaseExpected<UsageReport> report = co_await reading;
    if (self && !report)
        m_log.warning(QStringLiteral("usage"), QStringLiteral("使用量讀取失敗：") + report.error().logText());
    co_return std::optional<DatabaseExpected<UsageReport>>(std::move(report));
}

QCoro::Task<std::optional<QString>> AppModel::exportUsageCsv(QStringList lines, QString path)
{
    QPointer<AppModel> self(this);
    auto write = [lines = std::move(lines), path]() { return CsvFile::write(path, lines); };
    const std::optional<QString> failed = co_await QtConcurrent::run(std::move(write));
    if (self && failed)
        m_log.warning(QStringLiteral("export"), QStringLiteral("使用量匯出失敗：") + *failed);
    else if (self)
        m_log.info(QStringLiteral("export"), QStringLiteral("已匯出使用量到 ") + QFileInfo(path).fileName());
    co_return failed;
}

} // namespace OstrelApp
