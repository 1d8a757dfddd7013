/*
 * Picks the indices of an ascending series to draw over evenly spaced pixel columns. Binary
 * searches bound the shown range, then each column is scanned once for its lowest y, its highest y
 * and its last NaN. The indices a column keeps are sorted, so the result stays ascending across
 * columns.
 */
#include "ui/common/chart_decimation.h"

#include <algorithm>
#include <cmath>

std::vector<std::size_t> decimatedIndices(std::span<const double> xs, std::span<const double> ys, double from, double to,
                                          int columns, bool logarithmic) {
    const std::size_t count = std::min(xs.size(), ys.size());
    const auto xEnd = xs.begin() + static_cast<std::ptrdiff_t>(count);
    // first is the first index with x >= from and end is one past the last with x <= to, so the
    // range is inclusive at both ends.
    const std::size_t first = static_cast<std::size_t>(std::lower_bound(xs.begin(), xEnd, from) - xs.begin());
    const std::size_t end = static_cast<std::size_t>(std::upper_bound(xs.begin(), xEnd, to) - xs.begin());
    std::vector<std::size_t> kept;
    if (first > 0)
        kept.push_back(first - 1);
    columns = std::max(columns, 1);
    // A logarithmic axis needs from > 0 for log10, and equal bounds would give columns of zero
    // width; either way the range is kept whole.
    const bool spaced = logarithmic ? from > 0.0 && to > from : to > from;
    // 500 points over 300 columns keep all 500, since 500 <= 600.
    if (end <= first || end - first <= 2 * static_cast<std::size_t>(columns) || !spaced) {
        for (std::size_t i = first; i < end; ++i)
            kept.push_back(i);
    } else {
        kept.reserve(kept.size() + 3 * static_cast<std::size_t>(columns) + 1);
        const double low = logarithmic ? std::log10(from) : from;
        const double width = ((logarithmic ? std::log10(to) : to) - low) / columns;
        std::size_t begin = first;
        for (int c = 1; c <= columns && begin < end; ++c) {
            // The column's points: those below its right edge (the last column takes the rest).
            std::size_t stop = end;
            if (c < columns) {
                const double edge = logarithmic ? std::pow(10.0, low + width * c) : low + width * c;
                stop = static_cast<std::size_t>(
                    std::lower_bound(xs.begin() + static_cast<std::ptrdiff_t>(begin), xs.begin() + static_cast<std::ptrdiff_t>(end), edge) -
                    xs.begin());
            }
            // stop marks "none found", so an empty or all-NaN column adds no extremes.
            std::size_t lowest = stop, highest = stop, gap = stop;
            for (std::size_t i = begin; i < stop; ++i) {
                const double y = ys[i];
                if (std::isnan(y)) {
                    gap = i;
                } else {
                    if (lowest == stop || y < ys[lowest])
                        lowest = i;
                    if (highest == stop || y > ys[highest])
                        highest = i;
                }
            }
            std::size_t column[3] = {lowest, highest, gap};
            // Sorting keeps the column's indices ascending, and the check below drops the repeat
            // when one point is both the lowest and the highest.
            std::sort(column, column + 3);
            for (std::size_t k = 0; k < 3; ++k)
                if (column[k] != stop && (k == 0 || column[k] != column[k - 1]))
                    kept.push_back(column[k]);
            begin = stop;
        }
    }
    if (end < count)
        kept.push_back(end);
    return kept;
}
