// The staff's changes to a customer's quote request, and the quotes file.

#include "app/model/AppModel.h"

#include "core/util/CsvFile.h"
#include "core/util/Text.h"

#include <QFileInfo>
#include <QLocale>

namespace OstrelApp {

using namespace Ostrel;

namespace {

QString statusCell(const QuoteRequest &request, const QDateTime &now)
{
    if (request.status == QuoteRequest::Status::Incomplete)
        return QStringLiteral("未完成（") + request.incompleteReason(now).value_or(QString()) + QStringLiteral("）");
    return QuoteRequest::statusLabel(request.status);
}

QStringList quotesLines(const QList<QuoteRequest> &requests, const std::function<QString(const QString &)> &name,
                        const QDateTime &now)
{
    QStringList labels;
    for (const QuoteRequest &r : requests) {
        for (const Booking::Entry &e : r.entries) {
            if (!labels.contains(e.name))
                labels << e.name;
        }
    }
    const QLocale locale;
    const auto when = [&](const QDateTime &t) {
        return locale.toString(t.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    QStringList header{QStringLiteral("編號"), QStringLiteral("建立時間"), QStringLiteral("更新時間"),
                       QStringLiteral("顧客"), QStringLiteral("LINE userId"), QStringLiteral("狀態")};
    header << labels << QStringLiteral("店家備註") << QStringLiteral("顧客一開始說的話");
    QStringList lines;
    QStringList cells;
    for (const QString &h : header)
        cells << CsvFile::field(h);
    lines << cells.join(u',');
    for (const QuoteRequest &r : requests) {
        cells.clear();
        cells << CsvFile::field(QString::number(r.id.value_or(0))) << CsvFile::field(when(r.createdAt))
              << CsvFile::field(when(r.updatedAt)) << CsvFile::field(name(r.userId)) << CsvFile::field(r.userId)
              << CsvFile::field(statusCell(r, now));
        for (const QString &label : labels) {
            QString value;
            for (const Booking::Entry &e : r.entries) {
                if (e.name == label) {
                    value = e.value;
                    break;
                }
            }
            cells << CsvFile::field(value);
        }
        cells << CsvFile::field(r.staffNote) << CsvFile::field(r.origin);
        lines << cells.join(u',');
    }
    return lines;
}

} // namespace

void AppModel::updateQuote(const QuoteRequest &request, QuoteRequest::Status status, const QString &accountId)
{
    AccountRuntime *rt = accountFor(accountId);
    if (!rt || !request.id)
        return;
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    const auto changed = store->setQuoteStatus(*request.id, status);
    // A request still being filled in has its dialogue open: the staff's
    // decision ends it, so the customer's next message is not taken as an answer.
    // What counts is the stored status: the page's copy may be older.
    if (changed && changed.value() && changed.value()->before.status == QuoteRequest::Status::Incomplete) {
        store->clearQuoteSession(request.userId);
        rt->setActiveQuoteUser(request.userId, false);
    }
    rt->reloadQuotes();
}

void AppModel::updateQuoteNote(const QuoteRequest &request, const QString &note, const QString &accountId)
{
    AccountRuntime *rt = accountFor(accountId);
    if (!rt || !request.id)
        return;
    (void)rt->store()->setQuoteStaffNote(*request.id, Text::trimmedWhitespace(note));
    rt->reloadQuotes();
}

void AppModel::deleteQuote(const QuoteRequest &request, const QString &accountId)
{
    AccountRuntime *rt = accountFor(accountId);
    if (!rt || !request.id)
        return;
    rt->store()->deleteQuote(*request.id);
    rt->setActiveQuoteUser(request.userId, false);
    rt->reloadQuotes();
}

QByteArray AppModel::quotesCSV(const QList<QuoteRequest> &requests,
                               const std::function<QString(const QString &)> &name, const QDateTime &now)
{
    return QByteArray("\xEF\xBB\xBF") + quotesLines(requests, name, now).join(u'\n').toUtf8();
}

QList<QuoteRequest> AppModel::quotesForExport(const QString &accountId) const
{
    AccountRuntime *rt = accountFor(accountId);
    return rt ? rt->store()->quotes(10000) : QList<QuoteRequest>();
}

QString AppModel::quotesFileName(const QString &accountId) const
{
    AccountRuntime *rt = accountFor(accountId);
    const QString name = rt ? rt->account().name : QString();
    return name + QStringLiteral("-詢價單-") + KnowledgeStore::dayKey(QDateTime::currentDateTime()) +
           QStringLiteral(".csv");
}

std::optional<QString> AppModel::exportQuotes(const QList<QuoteRequest> &requests, const QString &path,
                                              const QString &accountId)
{
    AccountRuntime *rt = accountFor(accountId);
    if (!rt)
        return QStringLiteral("這個帳號已經不在了，沒有匯出。");
    const QHash<QString, QString> names = rt->displayNames();
    const auto name = [&names](const QString &userId) {
        const QString shown = names.value(userId);
        return shown.isEmpty() ? AccountRuntime::fallbackCustomerName(userId) : shown;
    };
    if (std::optional<QString> failed = CsvFile::write(path, quotesLines(requests, name, QDateTime::currentDateTime()))) {
        m_log.error(QStringLiteral("export"), QStringLiteral("詢價單匯出失敗：") + *failed);
        return failed;
    }
    m_log.info(QStringLiteral("export"), QStringLiteral("已匯出 ") + QString::number(requests.size()) +
                                             QStringLiteral(" 張詢價單到 ") + QFileInfo(path).fileName());
    return std::nullopt;
}

} // namespace OstrelApp
