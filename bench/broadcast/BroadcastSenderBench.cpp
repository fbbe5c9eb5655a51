// A list broadcast of 10,000 customers through `BroadcastSender::sendList`,
// against the Messaging API stand-in on 127.0.0.1 and a real database file, in
// batch mode (multicasts of 100, 0.25 s apart, as the application sends them)
// and one push per customer (the text carries the customer's name), with the
// application's retry delays of 2 s and 6 s.
//
// The `faults` runs script LINE's answers to a fixed set of requests:
// - a rate limit (429) and server errors (500; 502 then 503), each retried;
// - an answer lost after LINE took the request, so the retry under the same key
//   gets 409;
// - a request LINE took before the network went down for the rest of its
//   attempts, and a request refused with 503 on every attempt: both end the
//   send with an error;
// - a 429 naming the monthly limit: the send ends, the rest of the rows held.
// Each ended send is resumed as the application resumes it: the customers not
// sent yet planned again in their order, then `sendList`, which sends the
// cut-off rows first under their stored key (409 for the one LINE had taken).
// The `clean` runs get 200 for everything.
//
// Reported: the time until every customer is sent (resumes included), and the
// part of it the sender spends waiting on purpose (pauses between batches and
// retry delays, as scheduled), so `rest_s` is roughly the rest: requests,
// database writes, the sender. The waits are Qt coarse timers, which may end up
// to 5 % early, so `rest_s` is within 5 % of `waits_s` of the true figure.
//
// After each run the benchmark checks, and fails with the reason when one does
// not hold: every row sent with no error; each row's stored key is the retry key
// of the requests that carried that customer, and no customer was carried under
// two keys; each key went out as many times as its script says (retries reuse
// it, a resume reuses it); the stand-in delivered to each customer exactly once
// and to nobody else; each push carried its own customer's name; the sender's
// counts and the "pushBroadcast" usage add up to 10,000.

#include "core/broadcast/BroadcastSender.h"
#include "core/foundation/EventLog.h"
#include "core/line/LineClient.h"
#include "core/store/KnowledgeStore.h"

#include "LineStandIn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace Ostrel;
using namespace std::chrono_literals;
using Status = BroadcastRecipient::Status;
using TestSupport::LineStandIn;
using TestSupport::StandInAnswer;
using TestSupport::StandInRequest;

namespace {

constexpr int recipientCount = 10'000;
constexpr int batchSize = 100;                  // what the application passes
constexpr std::chrono::milliseconds pause{250}; // likewise
const QList<std::chrono::milliseconds> retryDelays{2s, 6s}; // the account runtime's
const QString campaign = QStringLiteral("spring");
const QString multicastPath = QStringLiteral("/v2/bot/message/multicast");
const QString pushPath = QStringLiteral("/v2/bot/message/push");
const QString nameSuffix = QStringLiteral("，春季新品上市");

bool anyCheckFailed = false;

QString userId(int n)
{
    return u'U' + QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

// Every other customer has a display name; the rest get the default word.
std::optional<QString> nameOf(int n)
{
    if (n % 2 == 1)
        return std::nullopt;
    return QStringLiteral("顧客%1號").arg(n);
}

// What LINE answers the attempts of one batch or push.
enum class Fault {
    None,
    RateLimited,           // 429 (not the monthly limit), then 200
    ServerError,           // 500, then 200
    TwoServerErrors,       // 502, 503, then 200
    LostAnswer,            // taken, answer lost; the retry gets 409
    CutOffAfterAcceptance, // taken, answer lost, network down for the retries; resumed: 409
    ServerOutage,          // 503 on every attempt; resumed: 200
    MonthlyLimit,          // 429 naming the monthly limit: the rest held; resumed: 200
};

struct FaultScript
{
    QList<StandInAnswer> answers; // the answers it takes from the stand-in's queue, in order
    int requests = 1;             // requests the stand-in records under its key
    std::chrono::milliseconds delays{0}; // retry delays the sender waits
    // How the send ends there, when it does; a resume (a new plan of the
    // customers not sent yet, then sendList) goes on from there.
    std::optional<BroadcastSender::Stop::Kind> endsTheSend{};
};

StandInAnswer ok()
{
    return StandInAnswer{};
}

FaultScript scriptOf(Fault fault)
{
    const StandInAnswer rateLimit =
        StandInAnswer::json(429, {{QStringLiteral("message"), QStringLiteral("The API rate limit has been exceeded. Try again later.")}});
    const auto serverError = [](int status) {
        return StandInAnswer::json(status, {{QStringLiteral("message"), QStringLiteral("Internal server error")}});
    };
    switch (fault) {
    case Fault::None:
        return {{ok()}, 1, 0ms, {}};
    case Fault::RateLimited:
        return {{rateLimit, ok()}, 2, retryDelays[0], {}};
    case Fault::ServerError:
        return {{serverError(500), ok()}, 2, retryDelays[0], {}};
    case Fault::TwoServerErrors:
        return {{serverError(502), serverError(503), ok()}, 3, retryDelays[0] + retryDelays[1], {}};
    case Fault::LostAnswer:
        // The 409 comes from the stand-in's memory of the key, not from the queue.
        return {{ok().lostOnTheWay()}, 2, retryDelays[0], {}};
    case Fault::CutOffAfterAcceptance:
        // The retries never reach LINE; the resume's request gets 409.
        return {{ok().lostOnTheWay().thenUnreachable()}, 2, retryDelays[0] + retryDelays[1], BroadcastSender::Stop::Kind::Error};
    case Fault::ServerOutage:
        return {{serverError(503), serverError(503), serverError(503), ok()}, 4, retryDelays[0] + retryDelays[1],
                BroadcastSender::Stop::Kind::Error};
    case Fault::MonthlyLimit:
        // Not retried: the batch under way keeps its key on its held rows.
        return {{StandInAnswer::json(429, {{QStringLiteral("message"), QStringLiteral("You have reached your monthly limit.")}}), ok()},
                2, 0ms, BroadcastSender::Stop::Kind::QuotaExceeded};
    }
    return {};
}

// The requests (batches or pushes, counted from 0) that meet a fault, spread
// over the send.
QMap<int, Fault> faultsFor(int units)
{
    const auto at = [units](int percent) { return units * percent / 100; };
    return {
        {at(5), Fault::RateLimited},     {at(15), Fault::ServerError},
        {at(25), Fault::LostAnswer},     {at(40), Fault::TwoServerErrors},
        {at(55), Fault::CutOffAfterAcceptance}, {at(70), Fault::ServerOutage},
        {at(85), Fault::RateLimited},    {at(90), Fault::MonthlyLimit},
        {at(95), Fault::LostAnswer},
    };
}

template<class T>
std::optional<T> runToEnd(QCoro::Task<T> task, int timeoutMs)
{
    QEventLoop loop;
    std::optional<T> result;
    bool done = false;
    auto waiter = [&]() -> QCoro::Task<> {
        result = co_await task;
        done = true;
        loop.quit();
    };
    auto running = waiter();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return result;
}

QString keyHeader(const StandInRequest &request)
{
    return QString::fromLatin1(request.header("X-Line-Retry-Key")).toLower();
}

QStringList recipientsOf(const StandInRequest &request)
{
    const QJsonValue to = request.json().value(QStringLiteral("to"));
    if (to.isString())
        return {to.toString()};
    QStringList list;
    for (const QJsonValue &value : to.toArray())
        list.append(value.toString());
    return list;
}

QString firstText(const StandInRequest &request)
{
    return request.json().value(QStringLiteral("messages")).toArray().first().toObject().value(QStringLiteral("text")).toString();
}

// The checks after a run; the first failure's reason, or nothing.
std::optional<QString> check(bool personalised, const QMap<int, Fault> &faults, KnowledgeStore &store,
                             const LineStandIn &stand, qint64 sentByTheSender)
{
    const QString path = personalised ? pushPath : multicastPath;
    const int units = personalised ? recipientCount : recipientCount / batchSize;

    const QList<BroadcastRecipient> rows = store.recipients(campaign);
    if (rows.size() != recipientCount)
        return QStringLiteral("%1 recipient rows, not %2").arg(rows.size()).arg(recipientCount);
    QHash<QString, QString> storedKey;
    for (const BroadcastRecipient &row : rows) {
        if (row.status != Status::Sent)
            return QStringLiteral("%1 ended %2, not sent").arg(row.userId, enumToString(row.status));
        if (!row.error.isEmpty() || !row.sentAt)
            return QStringLiteral("%1 is sent with the error \"%2\" or without a sent time").arg(row.userId, row.error);
        if (row.batchKey.size() != 36)
            return QStringLiteral("%1 has no batch key").arg(row.userId);
        storedKey.insert(row.userId, row.batchKey);
    }

    const QHash<QString, int> delivered = stand.deliveredTo();
    if (delivered.size() != recipientCount)
        return QStringLiteral("LINE delivered to %1 customers, not %2").arg(delivered.size()).arg(recipientCount);
    for (auto it = delivered.cbegin(); it != delivered.cend(); ++it) {
        if (!storedKey.contains(it.key()))
            return QStringLiteral("LINE delivered to %1, who is not on the list").arg(it.key());
        if (it.value() != 1)
            return QStringLiteral("LINE delivered to %1 %2 times").arg(it.key()).arg(it.value());
    }

    // What went out under each key.
    struct Sent
    {
        QStringList to;
        int requests = 0;
        QString text;
    };
    QHash<QString, Sent> byKey;
    QHash<QString, QString> keyOfUser;
    const QList<StandInRequest> requests = stand.requestsTo("POST", path);
    for (const StandInRequest &request : requests) {
        const QString key = keyHeader(request);
        const QStringList to = recipientsOf(request);
        Sent &sent = byKey[key];
        if (sent.requests > 0 && (sent.to != to || sent.text != firstText(request)))
            return QStringLiteral("the key %1 went out again with other recipients or another text").arg(key);
        sent.to = to;
        sent.text = firstText(request);
        sent.requests += 1;
        for (const QString &user : to) {
            const auto known = keyOfUser.constFind(user);
            if (known != keyOfUser.constEnd() && *known != key)
                return QStringLiteral("%1 went out under two keys (%2, %3): a retry or resume took a new key")
                    .arg(user, *known, key);
            keyOfUser.insert(user, key);
        }
    }
    if (byKey.size() != units)
        return QStringLiteral("%1 keys went out, not %2").arg(byKey.size()).arg(units);
    for (auto it = storedKey.cbegin(); it != storedKey.cend(); ++it) {
        if (keyOfUser.value(it.key()) != it.value())
            return QStringLiteral("%1 keeps the key %2, but went out under \"%3\"")
                .arg(it.key(), it.value(), keyOfUser.value(it.key()));
    }

    // Each batch or push, in send order: its key's requests as its script says,
    // and (one by one) its customer's name in the text.
    QSet<QString> seenKeys;
    for (int n = 0; n < units; ++n) {
        const QString firstUser = userId(n * (personalised ? 1 : batchSize));
        const QString key = storedKey.value(firstUser);
        if (seenKeys.contains(key))
            return QStringLiteral("two batches share the key %1").arg(key);
        seenKeys.insert(key);
        const Sent &sent = byKey.value(key);
        const int expected = scriptOf(faults.value(n, Fault::None)).requests;
        if (sent.requests != expected)
            return QStringLiteral("the key of request %1 went out %2 times, not %3").arg(n).arg(sent.requests).arg(expected);
        if (!personalised && sent.to.size() != batchSize)
            return QStringLiteral("batch %1 carried %2 customers").arg(n).arg(sent.to.size());
        if (personalised) {
            const QString wanted = nameOf(n).value_or(QStringLiteral("您")) + nameSuffix;
            if (sent.text != wanted)
                return QStringLiteral("the push to %1 said \"%2\", not \"%3\"").arg(firstUser, sent.text, wanted);
        }
    }

    if (sentByTheSender != recipientCount)
        return QStringLiteral("the sender reported %1 sent, not %2").arg(sentByTheSender).arg(recipientCount);
    const qint64 counted = store.todayStats()->pushBroadcast;
    if (counted != recipientCount)
        return QStringLiteral("\"pushBroadcast\" counted %1, not %2").arg(counted).arg(recipientCount);
    return std::nullopt;
}

void fail(benchmark::State &state, const QString &reason)
{
    anyCheckFailed = true;
    const QByteArray text = reason.toUtf8();
    std::fprintf(stderr, "BroadcastSenderBench: personalised:%lld faults:%lld: %s\n", static_cast<long long>(state.range(0)),
                 static_cast<long long>(state.range(1)), text.constData());
    state.SkipWithError(text.constData());
}

// state.range(0): 0 batch mode, 1 one push per customer; range(1): 0 clean, 1 faults.
void BM_SendList(benchmark::State &state)
{
    const bool personalised = state.range(0) == 1;
    const bool withFaults = state.range(1) == 1;
    const int units = personalised ? recipientCount : recipientCount / batchSize;
    const QMap<int, Fault> faults = withFaults ? faultsFor(units) : QMap<int, Fault>{};

    for (auto _ : state) {
        QTemporaryDir dir;
        LineStandIn stand;
        EventLog log(dir.filePath(QStringLiteral("logs")));
        std::shared_ptr<KnowledgeStore> store = KnowledgeStore::open(dir.filePath(QStringLiteral("ostrel.sqlite"))).value();
        auto line = std::make_shared<LineClient>([] { return QStringLiteral("token"); }, stand.endpoints(), &log);
        // The send's reads and writes run here, one at a time, as on the account's writer.
        QThreadPool writer;
        writer.setMaxThreadCount(1);
        BroadcastSender sender(store, line, log, retryDelays);

        QStringList users;
        QHash<QString, QString> names;
        for (int n = 0; n < recipientCount; ++n) {
            users.append(userId(n));
            if (const std::optional<QString> name = nameOf(n))
                names.insert(userId(n), *name);
        }
        if (!store->planRecipients(campaign, users, {})) {
            fail(state, QStringLiteral("the recipients could not be planned"));
            return;
        }
        std::chrono::milliseconds scheduledWaits{0};
        QList<BroadcastSender::Stop::Kind> expectedEnds;
        if (withFaults) {
            for (int n = 0; n < units; ++n) {
                const FaultScript script = scriptOf(faults.value(n, Fault::None));
                for (const StandInAnswer &answer : script.answers)
                    stand.onNext("POST", personalised ? pushPath : multicastPath, answer);
                scheduledWaits += script.delays;
                if (script.endsTheSend)
                    expectedEnds.append(*script.endsTheSend);
            }
        }
        if (!personalised)
            scheduledWaits += pause * (units - 1); // between consecutive batches, across resumes too
        const BroadcastContent content{personalised ? BroadcastContent::namePlaceholder + nameSuffix
                                                    : QStringLiteral("春季新品上市，全店九折"),
                                       {}};

        expectedEnds.append(BroadcastSender::Stop::Kind::Finished);
        qint64 sent = 0;
        int calls = 0;
        std::pair<qint64, qint64> lastProgress{-1, -1};
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            ++calls;
            const std::optional<BroadcastSender::Outcome> outcome = runToEnd(
                sender.sendList(&writer, campaign, content, std::nullopt, names, QStringLiteral("spring_sale"), batchSize, pause,
                                [&lastProgress](qint64 done, qint64 total) { lastProgress = {done, total}; }),
                600'000);
            if (!outcome) {
                fail(state, QStringLiteral("send %1 did not finish within 10 minutes").arg(calls));
                return;
            }
            sent += outcome->sent;
            if (outcome->failed != 0) {
                fail(state, QStringLiteral("send %1 marked %2 customers failed").arg(calls).arg(outcome->failed));
                return;
            }
            if (calls > expectedEnds.size() || outcome->stop.kind != expectedEnds[calls - 1]) {
                fail(state, QStringLiteral("send %1 ended as %2 (\"%3\") after %4 sent")
                                .arg(calls)
                                .arg(int(outcome->stop.kind))
                                .arg(outcome->stop.message)
                                .arg(sent));
                return;
            }
            if (outcome->stop.kind == BroadcastSender::Stop::Kind::Finished)
                break;
            // The network is back, the quota too; the resume plans the customers
            // not sent yet in their order, as the application does, and sends.
            stand.setUnreachable(false);
            QStringList unsent;
            for (const BroadcastRecipient &row : store->recipients(campaign)) {
                if (row.status != Status::Sent)
                    unsent.append(row.userId);
            }
            if (!store->planRecipients(campaign, unsent, {})) {
                fail(state, QStringLiteral("the resume could not plan the %1 customers not sent").arg(unsent.size()));
                return;
            }
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);

        if (calls != expectedEnds.size()) {
            fail(state, QStringLiteral("%1 sends instead of %2").arg(calls).arg(expectedEnds.size()));
            return;
        }
        if (lastProgress.first != lastProgress.second || lastProgress.first <= 0) {
            fail(state, QStringLiteral("the last progress was %1 of %2").arg(lastProgress.first).arg(lastProgress.second));
            return;
        }
        if (const std::optional<QString> wrong = check(personalised, faults, *store, stand, sent)) {
            fail(state, *wrong);
            return;
        }
        state.counters["sends"] = calls;
        state.counters["requests"] = stand.requestCount();
        state.counters["waits_s"] = scheduledWaits.count() / 1000.0;
        state.counters["rest_s"] = seconds - scheduledWaits.count() / 1000.0;
        state.counters["rest_ms_per_customer"] = (seconds - scheduledWaits.count() / 1000.0) * 1000.0 / recipientCount;
    }
}

BENCHMARK(BM_SendList)
    ->ArgNames({"personalised", "faults"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return anyCheckFailed ? 1 : 0;
}
