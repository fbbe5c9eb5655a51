#pragma once

// The best rows of an OR of terms by a sum of per-term scores, without scoring
// every row that holds a common term: the upper-bound pruning of full-text
// engines (MaxScore). Each term has a bound, the most it can add to any row.
// The terms are ordered by bound; once the best `limit` rows found so far all
// score above what the terms of smallest bound could give together, a row that
// holds none of the other terms cannot enter, so only the other terms' lists
// are walked, and the small terms' lists are only looked up (skipping ahead)
// for the rows those bring, and not even that once a row's bound falls short.
//
// The result is exactly the exhaustive ranking's: every row that enters is
// scored in full, its terms' values summed from 0 in query order, as the
// exhaustive walk sums them, so its score is the same number to the last bit;
// a row is passed over only when its bound, with a margin far above the
// rounding of a sum of at most a few dozen terms, is below the limit-th best
// score, so no row that could rank (a tie included: equal scores go to the
// smaller rowid) is ever passed over. Values are never negative (an idf is at
// least a small positive number), which the bounds rely on.
//
// Used by the in-memory copies of the full-text tables (PassageIndex,
// FullTextIndex), each with cursors over its own lists.

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace Ostrel::TopScores {

// How far a sum of bounds may fall short of a row's real sum through rounding:
// a relative 1e-9 covers sums of millions of terms; queries have at most 60.
inline constexpr double boundMargin = 1.0 + 1e-9;

struct Found
{
    std::uint32_t row = 0; // the list entries' row number (a slot, an index)
    double score = 0;      // the sum, larger is better
};

// `Cursor` walks one term's rows in ascending row number:
//   bool done() const; std::uint32_t row() const; std::uint32_t count() const;
//   void next(); void seek(std::uint32_t row); // to the first row >= row
// `cursors[i]` is distinct term i; `bounds[i]` the most the term adds to a row
// (its value times the times the query names it); `positions` the query's
// terms in order, as distinct term numbers. `value(i, count, row)` is the
// term's value in a row holding it `count` times; `live(row)` whether the row
// counts (removed rows stay in lists); `rowid(row)` orders equal scores.
// Answers the best `limit` rows, best first (larger score, then smaller rowid).
template<class Cursor, class Value, class Live, class Rowid>
std::vector<Found> best(std::vector<Cursor> &cursors, const std::vector<double> &bounds,
                        const std::vector<int> &positions, int limit, Value value, Live live, Rowid rowid)
{
    std::vector<Found> top;
    const std::size_t terms = cursors.size();
    if (limit <= 0 || terms == 0)
        return top;
    std::vector<int> times(terms, 0);
    for (int position : positions)
        ++times[std::size_t(position)];

    // Ascending bound; `reach[k]` the bound of terms 0..k of that order.
    std::vector<std::size_t> order(terms);
    for (std::size_t i = 0; i < terms; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return bounds[x] < bounds[y]; });
    std::vector<double> reach(terms);
    double sum = 0;
    for (std::size_t k = 0; k < terms; ++k) {
        sum += bounds[order[k]];
        reach[k] = sum;
    }

    // A heap whose front is the worst of the best rows.
    const auto better = [&](const Found &x, const Found &y) {
        if (x.score != y.score)
            return x.score > y.score;
        return rowid(x.row) < rowid(y.row);
    };
    top.reserve(std::size_t(limit) + 1);
    double threshold = -std::numeric_limits<double>::infinity();
    std::size_t firstEssential = 0;
    const auto full = [&] { return top.size() >= std::size_t(limit); };

    std::vector<double> values(terms, 0.0);
    std::vector<char> present(terms, 0);
    for (;;) {
        std::uint32_t row = std::numeric_limits<std::uint32_t>::max();
        bool any = false;
        for (std::size_t k = firstEssential; k < terms; ++k) {
            const Cursor &cursor = cursors[order[k]];
            if (!cursor.done() && (!any || cursor.row() < row)) {
                row = cursor.row();
                any = true;
            }
        }
        if (!any)
            break;

        if (live(row)) {
            std::fill(present.begin(), present.end(), 0);
            double bound = 0;
            for (std::size_t k = firstEssential; k < terms; ++k) {
                const std::size_t term = order[k];
                const Cursor &cursor = cursors[term];
                if (!cursor.done() && cursor.row() == row) {
                    values[term] = value(term, cursor.count(), row);
                    present[term] = 1;
                    bound += values[term] * double(times[term]);
                }
            }
            bool passed = false;
            for (std::size_t k = firstEssential; k-- > 0;) {
                if (full() && (bound + reach[k]) * boundMargin < threshold) {
                    passed = true;
                    break;
                }
                const std::size_t term = order[k];
                Cursor &cursor = cursors[term];
                cursor.seek(row);
                if (!cursor.done() && cursor.row() == row) {
                    values[term] = value(term, cursor.count(), row);
                    present[term] = 1;
                    bound += values[term] * double(times[term]);
                }
            }
            if (!passed && (!full() || bound * boundMargin >= threshold)) {
                // The exhaustive walk's sum: from 0, in query order.
                double score = 0.0;
                for (int position : positions) {
                    if (present[std::size_t(position)])
                        score += values[std::size_t(position)];
                }
                const Found found{row, score};
                if (!full()) {
                    top.push_back(found);
                    std::push_heap(top.begin(), top.end(), better);
                } else if (better(found, top.front())) {
                    std::pop_heap(top.begin(), top.end(), better);
                    top.back() = found;
                    std::push_heap(top.begin(), top.end(), better);
                }
                if (full()) {
                    threshold = top.front().score;
                    while (firstEssential < terms && reach[firstEssential] * boundMargin < threshold)
                        ++firstEssential;
                }
            }
        }
        for (std::size_t k = firstEssential; k < terms; ++k) {
            Cursor &cursor = cursors[order[k]];
            if (!cursor.done() && cursor.row() == row)
                cursor.next();
        }
    }
    std::sort_heap(top.begin(), top.end(), better);
    return top;
}

} // namespace Ostrel::TopScores
