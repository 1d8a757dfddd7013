#include "engine/methods/fit/transient_bins.h"

#include <cmath>

namespace kest {

TransientBins binTransientPoints(const TransientPoints &points) {
    TransientBins bins;
    std::vector<std::size_t> used;
    for (std::size_t k = 0; k < points.time.size(); ++k)
        if (points.weight[k] > 0.0)
            used.push_back(k);
    bins.points = used.size();
    if (used.empty())
        return bins;
    bins.firstTime = points.time[used.front()];
    bins.lastTime = points.time[used.back()];

    auto addBin = [&](std::size_t begin, std::size_t end) {
        double w = 0.0, wt = 0.0, wi = 0.0;
        for (std::size_t u = begin; u < end; ++u) {
            const std::size_t k = used[u];
            w += points.weight[k];
            wt += points.weight[k] * points.time[k];
            wi += points.weight[k] * points.current[k];
        }
        const double mean = wt / w;
        double m2 = 0.0, m3 = 0.0, m4 = 0.0;
        for (std::size_t u = begin; u < end; ++u) {
            const std::size_t k = used[u];
            const double d = points.time[k] - mean;
            m2 += points.weight[k] * d * d;
            m3 += points.weight[k] * d * d * d;
            m4 += points.weight[k] * d * d * d * d;
        }
        bins.time.push_back(mean);
        bins.current.push_back(wi / w);
        bins.weight.push_back(w);
        bins.moment2.push_back(m2 / w);
        bins.moment3.push_back(m3 / w);
        bins.moment4.push_back(m4 / w);
    };

    if (used.size() > kMaximumUnbinnedPoints) {
        const double origin = std::log(bins.firstTime);
        const double width = std::log(10.0) / kBinsPerDecade;
        auto binOf = [&](std::size_t u) { return std::floor((std::log(points.time[used[u]]) - origin) / width); };
        std::size_t begin = 0;
        for (std::size_t u = 1; u <= used.size(); ++u)
            if (u == used.size() || binOf(u) != binOf(begin)) {
                addBin(begin, u);
                begin = u;
            }
        if (bins.time.size() >= kMinimumBins)
            return bins;
    }
    // Short records, and long ones crowded into too few bins: every point its own bin.
    const std::size_t count = bins.points;
    const double first = bins.firstTime, last = bins.lastTime;
    bins = TransientBins{};
    bins.points = count;
    bins.firstTime = first;
    bins.lastTime = last;
    for (std::size_t u = 0; u < used.size(); ++u)
        addBin(u, u + 1);
    return bins;
}

double meanDecay(const TransientBins &bins, std::size_t b, double rate) {
    return rate * std::exp(-rate * bins.time[b]) *
           binDecayFactor(rate, bins.moment2[b], bins.moment3[b], bins.moment4[b]);
}

}  // namespace kest
