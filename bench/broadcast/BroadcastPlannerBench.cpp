// Speed of the list-broadcast planner at 1,000, 10,000 and 100,000 customers:
// the audience of every kind of filter, every send order, every shortage
// policy, a whole plan (audience, order and split, as the start of a send makes
// it) and the quota check of each target. The customers are made in memory as
// the store's summaries would give them: tags from a small vocabulary, a year of
// activity, some bookings and earlier deliveries, a few excluded customers.
// Resident memory is reported beside each run at 100,000 customers.

#include "bench/store/CallTimes.h"
#include "core/broadcast/BroadcastChecks.h"
#include "core/broadcast/BroadcastPlanner.h"
#include "core/store/SqlTime.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>

using namespace Ostrel;
using OstrelBench::CallTimes;

namespace {

// A fixed clock: the customers' ages and the filters' day limits are both counted from it, so a
// run selects the same customers on whatever day it is made.
const QDateTime now(QDate(2024, 5, 6), QTime(12, 0), QTimeZone::utc());

// A time as the store reads it back (its own representation, not only its instant).
QDateTime stored(const QDateTime &time)
{
    // Dereferenced without a check, so toText must write only what fromText can read.
    return *SqlTime::fromText(SqlTime::toText(time));
}

// The process's resident and peak resident memory, in MiB.
std::pair<double, double> residentMiB()
{
    // Linux only: where this file cannot be opened, both figures stay 0.
    QFile status(QStringLiteral("/proc/self/status"));
    double rss = 0;
    double hwm = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            // The figures are in kB: "VmRSS:   204800 kB" is squeezed to single spaces, its field
            // 1 is 204800, and dividing by 1024 gives 200 MiB.
            const auto value = [&] { return line.simplified().split(' ').value(1).toDouble() / 1024.0; };
            if (line.startsWith("VmRSS:"))
                rss = value();
            else if (line.startsWith("VmHWM:"))
                hwm = value();
        }
    }
    return {rss, hwm};
}

// Draws every customer from one generator with a fixed seed, so each run measures the same data.
// No draw depends on the count, so the list of 1,000 is also the start of the list of 10,000. A
// draw added, removed or moved changes all the values after it, and with them the figures that
// earlier results are compared by.
QList<CustomerSummary> makeCustomers(int count)
{
    static const QStringList vocabulary{QStringLiteral("VIP"), QStringLiteral("常客"), QStringLiteral("新客"),
                                        QStringLiteral("團體"), QStringLiteral("注意"), QStringLiteral("素食"),
                                        QStringLiteral("生日"), QStringLiteral("外送"), QStringLiteral("勿擾")};
    std::mt19937 random(20240506);
    // A number from 0 to n - 1; n must be above 0.
    const auto below = [&](int n) { return int(random() % unsigned(n)); };
    QList<CustomerSummary> customers;
    customers.reserve(count);
    for (int i = 0; i < count; ++i) {
        CustomerSummary c;
        // "U" and 32 hexadecimal digits. The remainder fits in 48 bits, so at most the last 12
        // digits vary and the rest are zeros, which gives the IDs a long common prefix to compare.
        c.userId = QStringLiteral("U%1").arg(quint64(random()) * 2654435761u % 0xffffffffffffull, 32, 16,
                                              QLatin1Char('0'));
        c.displayName = QStringLiteral("顧客") + QString::number(i);
        const int tagCount = below(4); // 0 to 3 tags
        for (int t = 0; t < tagCount; ++t) {
            // The do-not-disturb tag on about one customer in a hundred.
            const QString &tag = vocabulary.at(below(100) == 0 ? 8 : below(8));
            // A tag drawn twice is kept once, so a customer may end up with fewer tags than were
            // drawn.
            if (!c.tags.contains(tag))
                c.tags.append(tag);
        }
        c.blacklisted = below(200) == 0;
        // About one customer in fifty has unfollowed, at some time in the past year; for the
        // others the field stays unset.
        if (below(50) == 0)
            c.unfollowedAt = stored(now.addSecs(-below(365 * 86400)));
        // First seen within the past two years. The activity below is drawn over one year and
        // raised to this time where it would be earlier, so nobody is active before being first
        // seen.
        c.firstSeenAt = stored(now.addSecs(-qint64(below(730 * 86400))));
        // Activity in whole minutes, so that equal times occur and ties are decided by the ID.
        c.lastActiveAt = std::max(c.firstSeenAt, stored(now.addSecs(-qint64(below(365 * 1440)) * 60)));
        // One customer in four draws a count from 0 to 4, and a fifth of those draw 0, so about 20
        // % have a booking. The next line confirms about half of them, some 10 % of all.
        c.bookingCount = below(4) == 0 ? below(5) : 0;
        c.hasConfirmedBooking = c.bookingCount > 0 && below(2) == 0;
        // About a third had a delivery in the past 90 days; the rest have no time at all, so the
        // filters on earlier deliveries meet both cases.
        if (below(3) == 0)
            c.lastBroadcastAt = stored(now.addSecs(-qint64(below(90 * 86400))));
        customers.append(c);
    }
    return customers;
}

// Makes each size once and keeps it until the process ends, so the benchmarks share the lists and
// do not time their making. The returned reference stays valid when another size is added, because
// a std::map does not move its elements. There is no lock: the calls must come from one thread.
const QList<CustomerSummary> &customers(int count)
{
    static std::map<int, QList<CustomerSummary>> made;
    auto it = made.find(count);
    if (it == made.end())
        it = made.emplace(count, makeCustomers(count)).first;
    return it->second;
}

void reportMemory(benchmark::State &state, int count)
{
    // Smaller runs are left out: the lists stay cached, so the process's memory would say little
    // about a small run once the large list exists.
    if (count < 100000)
        return;
    // The peak is the whole process's and never falls, so it may stem from an earlier benchmark.
    const auto [rss, hwm] = residentMiB();
    state.counters["rss_MiB"] = rss;
    state.counters["peak_MiB"] = hwm;
}

// The values are the benchmark's second argument and the index into filterNames, so both must keep
// the same order. FilterKinds stays last, because it serves as the number of kinds.
enum FilterKind {
    AllCustomers,
    TagsAny,
    TagsAll,
    ExcludeTags,
    ActiveWithin,
    InactiveOver,
    HasBooked,
    HasConfirmed,
    NeverBooked,
    FirstSeenWithin,
    NotBroadcastWithin,
    Manual,
    Unchecked,
    Combined,
    FilterKinds
};

// One name for each kind before FilterKinds, in the enum's order; a missing one would make the
// label read past the end.
const char *filterNames[] = {"all",        "tagsAny",      "tagsAll",     "excludeTags",    "activeWithin30",
                             "inactive90", "hasBooked",    "hasConfirmed", "neverBooked",   "firstSeen180",
                             "notBroadcast14", "manualHalf", "uncheckedTenth", "combined"};

// Builds the filter for one kind, starting from a default one and setting only what that kind is
// about. The list is needed for the two kinds that name customers by ID, so it must be the same
// list the filter is then applied to.
AudienceFilter filterOf(int kind, const QList<CustomerSummary> &list)
{
    AudienceFilter f;
    switch (FilterKind(kind)) {
    case AllCustomers:
    // The count is no kind of its own; it is listed so that the switch covers every enumerator,
    // and gives the default filter.
    case FilterKinds:
        break;
    case TagsAny:
        f.tags = {QStringLiteral("VIP"), QStringLiteral("常客")};
        break;
    // The same two tags as in the case above, so the two runs differ only in how the tags are
    // matched.
    case TagsAll:
        f.tags = {QStringLiteral("VIP"), QStringLiteral("常客")};
        f.tagMatch = TagMatch::All;
        break;
    case ExcludeTags:
        f.excludeTags = {QStringLiteral("注意"), QStringLiteral("團體")};
        break;
    case ActiveWithin:
        f.activeWithinDays = 30;
        break;
    case InactiveOver:
        f.inactiveOverDays = 90;
        break;
    case HasBooked:
        f.booking = BookingCondition::HasBooked;
        break;
    case HasConfirmed:
        f.booking = BookingCondition::HasConfirmed;
        break;
    case NeverBooked:
        f.booking = BookingCondition::NeverBooked;
        break;
    case FirstSeenWithin:
        f.firstSeenWithinDays = 180;
        break;
    case NotBroadcastWithin:
        f.notBroadcastWithinDays = 14;
        break;
    // Every second customer by position: 500 IDs out of 1,000, so the picked list grows with the
    // customers.
    case Manual: {
        QStringList picked;
        for (int i = 0; i < list.size(); i += 2)
            picked.append(list[i].userId);
        f.manual = picked;
        break;
    }
    // Every tenth customer is named here: 1,000 IDs out of 10,000.
    case Unchecked:
        for (int i = 0; i < list.size(); i += 10)
            f.unchecked.append(list[i].userId);
        break;
    // Several conditions at once, to measure what they cost together on one list.
    case Combined:
        f.tags = {QStringLiteral("VIP"), QStringLiteral("常客"), QStringLiteral("新客")};
        f.excludeTags = {QStringLiteral("注意")};
        f.activeWithinDays = 180;
        f.booking = BookingCondition::NeverBooked;
        f.notBroadcastWithinDays = 7;
        break;
    }
    return f;
}

// Times the choice of the audience alone: the customers and the filter are ready before the loop.
// The size is carried out of the timed call, which keeps the result in use and gives the
// "selected" counter, so a change in speed can be told from a change in what the filter lets
// through.
void audience(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QList<CustomerSummary> &list = customers(count);
    const AudienceFilter filter = filterOf(int(state.range(1)), list);
    state.SetLabel(filterNames[state.range(1)]);
    CallTimes times;
    qsizetype selected = 0;
    for (auto _ : state)
        times.time([&] { selected = BroadcastPlanner::audience(list, filter, now).size(); });
    times.report(state);
    state.counters["selected"] = double(selected);
    reportMemory(state, count);
}

// Three sizes with 14 kinds each, 42 runs.
void audienceArgs(benchmark::internal::Benchmark *b)
{
    for (int count : {1000, 10000, 100000}) {
        for (int kind = 0; kind < FilterKinds; ++kind)
            b->Args({count, kind});
    }
}
// The run's name shows the kind as a number, as in "filter:3"; the label set in the benchmark
// gives it in words.
BENCHMARK(audience)->Apply(audienceArgs)->ArgNames({"customers", "filter"})->Unit(benchmark::kMillisecond);

// Indexed by the number of a SendOrder, so it must follow that enum's order and have a name for
// each value.
const char *orderNames[] = {"recentFirst", "dormantFirst", "tagFirst", "oldestFirst"};

// Times the sorting alone: the candidates are selected once, before the loop, with a filter that
// sets no condition. DoNotOptimize keeps the compiler from dropping a result nobody reads.
void ordered(benchmark::State &state)
{
    const int count = int(state.range(0));
    const SendOrder order = SendOrder(state.range(1));
    state.SetLabel(orderNames[state.range(1)]);
    const QList<CustomerSummary> candidates = BroadcastPlanner::audience(customers(count), {}, now);
    CallTimes times;
    for (auto _ : state)
        times.time([&] { benchmark::DoNotOptimize(BroadcastPlanner::ordered(candidates, order, QStringLiteral("VIP"))); });
    times.report(state);
    reportMemory(state, count);
}

// Takes the orders from the enum itself, so a new one is run without a change here, but it needs
// its name in orderNames.
void orderArgs(benchmark::internal::Benchmark *b)
{
    for (int count : {1000, 10000, 100000}) {
        for (SendOrder order : enumValues<SendOrder>())
            b->Args({count, int(order)});
    }
}
BENCHMARK(ordered)->Apply(orderArgs)->ArgNames({"customers", "order"})->Unit(benchmark::kMillisecond);

// policy 0..2 as ShortagePolicy with half the candidates covered; 3: no limit.
void split(benchmark::State &state)
{
    const int count = int(state.range(0));
    const int policy = int(state.range(1));
    const SendOrder order = SendOrder(state.range(2));
    static const char *policyNames[] = {"abort", "ordered", "random", "noLimit"};
    state.SetLabel(std::string(policyNames[policy]) + "/" + orderNames[state.range(2)]);
    const QList<CustomerSummary> candidates = BroadcastPlanner::audience(customers(count), {}, now);
    // Whole-number division: 901 candidates give a capacity of 450, so the split always falls
    // short when there are any. Policy 3 passes no capacity instead.
    const std::optional<qint64> capacity = policy == 3 ? std::nullopt : std::optional<qint64>(candidates.size() / 2);
    // 3 is this benchmark's own number and must not be cast to the enum; Abort merely fills the
    // parameter there.
    const ShortagePolicy shortage = policy == 3 ? ShortagePolicy::Abort : ShortagePolicy(policy);
    // The fixed seed starts every run of a case from the same sequence, and seeding once before
    // the loop keeps its cost out of the times.
    QRandomGenerator random(7);
    CallTimes times;
    for (auto _ : state) {
        times.time([&] {
            benchmark::DoNotOptimize(
                BroadcastPlanner::split(candidates, capacity, shortage, order, QStringLiteral("VIP"), random));
        });
    }
    times.report(state);
    reportMemory(state, count);
}

// Every size with each of the four policies and each order, so one more order adds twelve runs.
void splitArgs(benchmark::internal::Benchmark *b)
{
    for (int count : {1000, 10000, 100000}) {
        for (int policy = 0; policy < 4; ++policy) {
            for (SendOrder order : enumValues<SendOrder>())
                b->Args({count, policy, int(order)});
        }
    }
}
BENCHMARK(split)->Apply(splitArgs)->ArgNames({"customers", "policy", "order"})->Unit(benchmark::kMillisecond);

// A whole plan as the start of a list send makes it (BroadcastPlanner::plan):
// the audience of the stored filter from the whole customer list, then the
// split in send order against a quota that covers 60 % of it, drawn at random.
void plan(benchmark::State &state)
{
    const int count = int(state.range(0));
    const SendOrder order = SendOrder(state.range(1));
    state.SetLabel(orderNames[state.range(1)]);
    const QList<CustomerSummary> &list = customers(count);
    AudienceFilter filter;
    filter.excludeTags = {QStringLiteral("注意")};
    filter.notBroadcastWithinDays = 7;
    // Taken before the loop with the same filter and time as the plan, so it is 60 % of the very
    // audience the plan selects. Multiplying first keeps the precision: 907 gives 5442 / 10 = 544,
    // where dividing first would give 540.
    const qint64 capacity = BroadcastPlanner::audience(list, filter, now).size() * 6 / 10;
    CallTimes times;
    for (auto _ : state) {
        times.time([&] {
            benchmark::DoNotOptimize(BroadcastPlanner::plan(list, filter, now, capacity, ShortagePolicy::Random,
                                                            order, QStringLiteral("VIP")));
        });
    }
    times.report(state);
    reportMemory(state, count);
}

// The same grid as orderArgs, kept apart so that either benchmark's sizes can change alone.
void planArgs(benchmark::internal::Benchmark *b)
{
    for (int count : {1000, 10000, 100000}) {
        for (SendOrder order : enumValues<SendOrder>())
            b->Args({count, int(order)});
    }
}
BENCHMARK(plan)->Apply(planArgs)->ArgNames({"customers", "order"})->Unit(benchmark::kMillisecond);

// The quota check of each target with 100,000 customers: a list broadcast
// selects and splits, the others count and estimate.
void checkBroadcast(benchmark::State &state)
{
    // One broadcast and one context serve all three targets: the filter, order and attributes are
    // all filled in, and only the target differs between runs.
    const int count = int(state.range(0));
    const BroadcastTarget target = BroadcastTarget(state.range(1));
    state.SetLabel(enumToString(target).toStdString());
    BroadcastContext context;
    context.quota = LineQuota{6000, 1000, {}};
    context.customers = customers(count);
    // The last two figures add up to the count, 99,500 and 500 of 100,000; a count under 500 would
    // make the first negative.
    context.followerStats = LineFollowerStats{QStringLiteral("ready"), count, count - 500, 500};
    Broadcast broadcast;
    broadcast.target = target;
    broadcast.content.text = QStringLiteral("週末八折");
    broadcast.shortage = ShortagePolicy::Ordered;
    broadcast.order = SendOrder::TagFirst;
    broadcast.priorityTag = QStringLiteral("VIP");
    broadcast.filter.excludeTags = {QStringLiteral("注意")};
    broadcast.attributes.tags = {QStringLiteral("VIP")};
    CallTimes times;
    for (auto _ : state)
        times.time([&] { benchmark::DoNotOptimize(BroadcastChecks::check(broadcast, context, now)); });
    times.report(state);
    reportMemory(state, count);
}
// Given one by one, as only the largest size is measured here.
BENCHMARK(checkBroadcast)
    ->Args({100000, int(BroadcastTarget::AllFriends)})
    ->Args({100000, int(BroadcastTarget::List)})
    ->Args({100000, int(BroadcastTarget::Attributes)})
    ->ArgNames({"customers", "target"})
    ->Unit(benchmark::kMillisecond);

} // namespace

// Makes the largest list before any benchmark runs, to show what the customers themselves take.
// The order matters: the first reading must come before the first call of customers, and the list
// then stays cached for the runs at that size.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows; whatever is left is a mistyped one, and the
    // program ends before the customers are made.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const auto [before, unused] = residentMiB();
    const qsizetype made = customers(100000).size();
    // Read while the cache holds the list, so the difference from the first reading is roughly the
    // list's own memory.
    const auto [after, peak] = residentMiB();
    std::printf("resident memory: %.1f MiB before, %.1f MiB with %lld customers (peak %.1f MiB)\n", before, after,
                qlonglong(made), peak);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
