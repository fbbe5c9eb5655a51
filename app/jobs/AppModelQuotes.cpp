// The staff's changes to a customer's quote request, written on the account's
// writer off the GUI thread in the order they were asked for, and the quotes file.

#include "app/model/AppModel.h"

#include "core/util/CsvFile.h"
#include "core/util/Text.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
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

namespace {

const QString quoteCategory = QStringLiteral("quote");
const QString exportCategory = QStringLiteral("export");
// The export's own bound: the page's list holds fewer.
constexpr int maxExportedQuotes = 10000;

QString quoteAccountGoneText()
{
    return QStringLiteral("這個帳號已經移除，詢價單沒有更新。");
}

} // namespace

QCoro::Task<std::optional<QString>> AppModel::changeQuote(QuoteRequest request, QString accountId,
                                                           std::function<QuoteWrite(KnowledgeStore &store)> write,
                                                           QString failureText)
{
    const WriteCount counted(this);
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(accountFor(accountId));
    if (!rt)
        co_return quoteAccountGoneText();
    if (!request.id)
        co_return std::nullopt;
    const QString id = rt->accountId();
    auto work = [store = rt->store(), write = std::move(write)] { return write(*store); };
    QFuture<QuoteWrite> writing = QtConcurrent::run(&writer(id), std::move(work));
    const QuoteWrite written = co_await writing;
    if (gone(self))
        co_return std::nullopt;
    if (written.failure)
        m_log.error(quoteCategory, QStringLiteral("詢價單變更無法儲存：") + *written.failure);
    if (!rt)
        co_return quoteAccountGoneText();
    if (written.endedDialogue)
        rt->setActiveQuoteUser(request.userId, false);
    // Either way the page shows what the database holds.
    QFuture<void> published = rt->reloadQuotes();
    co_await published;
    if (written.failure)
        co_return written.userText.value_or(failureText);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppModel::updateQuote(QuoteRequest request, QuoteRequest::Status status,
                                                           QString accountId)
{
    auto write = [id = request.id.value_or(0), userId = request.userId, status](KnowledgeStore &store) {
        QuoteWrite written;
        const auto changed = store.setQuoteStatus(id, status);
        if (!changed) {
            written.failure = changed.error().message;
            return written;
        }
        // A request still being filled in has its dialogue open: the staff's
        // decision ends it, so the customer's next message is not taken as an
        // answer. What counts is the status as stored: the page's copy may be older.
        if (changed.value() && changed.value()->before.status == QuoteRequest::Status::Incomplete) {
            // The status is stored; a dialogue that stays open is said, not passed off as ended.
            if (const DatabaseResult cleared = store.clearQuoteSession(userId); !cleared) {
                written.failure = QStringLiteral("詢價對話的狀態無法清除：") + cleared.error().logText();
                written.userText = QStringLiteral("詢價單的狀態已更新，但顧客的詢價對話沒有結束，顧客的下一則訊息仍會當成詢價的回答；詳細原因記在事件記錄裡。");
            } else {
                written.endedDialogue = true;
            }
        }
        return written;
    };
    // Named, not temporaries inside co_await: g++ 12 destroys such temporaries twice.
    QCoro::Task<std::optional<QString>> changing =
        changeQuote(std::move(request), std::move(accountId), std::move(write), QStringLiteral("詢價單的狀態沒有更新成功，請再試一次；詳細原因記在事件記錄裡。"));
    const std::optional<QString> failed = co_await changing;
    co_return failed;
}

QCoro::Task<std::optional<QString>> AppModel::updateQuoteNote(QuoteRequest request, QString note, QString accountId)
{
    auto write = [id = request.id.value_or(0), note = Text::trimmedWhitespace(note)](KnowledgeStore &store) {
        QuoteWrite written;
        if (const auto changed = store.setQuoteStaffNote(id, note); !changed)
            written.failure = changed.error().message;
        return written;
    };
    // Named, not temporaries inside co_await: g++ 12 destroys such temporaries twice.
    QCoro::Task<std::optional<QString>> changing =
        changeQuote(std::move(request), std::move(accountId), std::move(write), QStringLiteral("備註沒有儲存成功，你寫的內容還在，請再按一次「儲存」。"));
    const std::optional<QString> failed = co_await changing;
    co_return failed;
}

QCoro::Task<std::optional<QString>> AppModel::deleteQuote(QuoteRequest request, QString accountId)
{
    auto write = [id = request.id.value_or(0)](KnowledgeStore &store) {
        QuoteWrite written;
        if (const DatabaseResult deleted = store.deleteQuote(id); !deleted)
            written.failure = deleted.error().message;
        else
            written.endedDialogue = true;
        return written;
    };
    // Named, not temporaries inside co_await: g++ 12 destroys such temporaries twice.
    QCoro::Task<std::optional<QString>> changing =
        changeQuote(std::move(request), std::move(accountId), std::move(write), QStringLiteral("詢價單沒有刪除成功，請再試一次；詳細原因記在事件記錄裡。"));
    const std::optional<QString> failed = co_await changing;
    co_return failed;
}

QByteArray AppModel::quotesCSV(const QList<QuoteRequest> &requests,
                               const std::function<QString(const QString &)> &name, const QDateTime &now)
{
    return QByteArray("\xEF\xBB\xBF") + quotesLines(requests, name, now).join(u'\n').toUtf8();
}

QCoro::Task<AppModel::QuotesSnapshot> AppModel::quotesForExport(QString accountId)
{
    QPointer<AppModel> self(this);
    AccountRuntime *rt = accountFor(accountId);
    if (!rt)
        co_return QuotesSnapshot{{}, QStringLiteral("這個帳號已經不在了，沒有匯出。")};
    auto work = [store = rt->store()] { return store->exportQuotes(maxExportedQuotes); };
    QFuture<DatabaseExpected<QList<QuoteRequest>>> reading = QtConcurrent::run(std::move(work));
    DatabaseExpected<QList<QuoteRequest>> read = co_await reading;
    if (!read) {
        if (!gone(self))
            m_log.error(exportCategory, QStringLiteral("詢價單匯出失敗，無法讀取詢價單：") + read.error().logText());
        co_return QuotesSnapshot{{}, QStringLiteral("無法讀取詢價單：") + read.error().message};
    }
    co_return QuotesSnapshot{std::move(read).value(), std::nullopt};
}

QString AppModel::quotesFileName(const QString &accountId) const
{
    AccountRuntime *rt = accountFor(accountId);
    const QString name = rt ? rt->account().name : QString();
    return name + QStringLiteral("-詢價單-") + KnowledgeStore::dayKey(QDateTime::currentDateTime()) +
           QStringLiteral(".csv");
}

QCoro::Task<std::optional<QString>> AppModel::exportQuotes(QList<QuoteRequest> requests, QString path,
                                                           QString accountId)
{
    QPointer<AppModel> self(this);
    AccountRuntime *rt = accountFor(accountId);
    if (!rt)
        co_return QStringLiteral("這個帳號已經不在了，沒有匯出。");
    // The names as they are now; the lines and the file off the GUI thread.
    auto work = [names = rt->displayNames(), requests, path]() -> std::optional<QString> {
        const auto name = [&names](const QString &userId) -> QString {
            const QString shown = names.value(userId);
            return shown.isEmpty() ? AccountRuntime::fallbackCustomerName(userId) : shown;
        };
        return CsvFile::write(path, quotesLines(requests, name, QDateTime::currentDateTime()));
    };
    QFuture<std::optional<QString>> writing = QtConcurrent::run(std::move(work));
    const std::optional<QString> failed = co_await writing;
    if (gone(self))
        co_return failed;
    if (failed) {
        m_log.error(exportCategory, QStringLiteral("詢價單匯出失敗：") + *failed);
        co_return failed;
    }
    m_log.info(exportCategory, QStringLiteral("已匯出 ") + QString::number(requests.size()) +
                                   QStringLiteral(" 張詢價單到 ") + QFileInfo(path).fileName());
    co_return std::nullopt;
}

} // namespace OstrelApp
