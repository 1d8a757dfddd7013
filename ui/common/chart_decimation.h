// Which points of a long series a chart draws: per pixel column the lowest and the highest,
// so that a narrow spike stays visible however many points share its column, and every
// point once the part shown holds few enough of them (zoomed in).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

// The indices, ascending, of the points of xs (ascending) and ys to draw for the x range
// [from, to] over `columns` pixel columns, spaced evenly in x or, with `logarithmic`, in
// log10(x). A column keeps its lowest and its highest y, and one gap (NaN y) if it holds
// any, so that a line breaks there; a part with at most two points per column keeps them
// all. The nearest point on either side of the range is kept, so that a line runs on to
// the edges of the plot.
std::vector<std::size_t> decimatedIndices(std::span<const double> xs, std::span<const double> ys, double from, double to,
                                          int columns, bool logarithmic);
