#include "engine/methods/fit/transient_bins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kest {

namespace {

// How often the pass over the points looks at the cancel flag.
constexpr std::size_t kPollInterval = std::size_t{1} << 16;

// A power of two near `value` (> 0): dividing by it is exact.
double powerOfTwoNear(double value) { return std::ldexp(1.0, std::ilogb(value)); }

// One bin being filled: sums over its points of w, w d, ..., w d^4 and w I, with d the time
// since the bin's first point, so that the central moments lose no digits to the time itself.
struct BinSums {
    double origin = 0.0;
    double w = 0.0, wd = 0.0, wd2 = 0.0, wd3 = 0.0, wd4 = 0.0, wi = 0.0;
    std::size_t count = 0;
    double lastTime = 0.0, lastCurrent = 0.0;

    void add(double time, double current, double weight) {
        if (count == 0)
            origin = time;
        const double d = time - origin, wdd = weight * d * d;
        w += weight;
        wd += weight * d;
        wd2 += wdd;
        wd3 += wdd * d;
        wd4 += wdd * d * d;
        wi += weight * current;
        lastTime = time;
        lastCurrent = current;
        ++count;
    }

    void appendTo(TransientBins &bins) const {
        if (count == 1) {
            // A point alone keeps its own time and current exactly.
            bins.time.push_back(lastTime);
            bins.current.push_back(lastCurrent);
            bins.weight.push_back(w);
            bins.moment2.push_back(0.0);
            bins.moment3.push_back(0.0);
            bins.moment4.push_back(0.0);
            return;
        }
        const double mean = wd / w, e2 = wd2 / w, e3 = wd3 / w, e4 = wd4 / w;
        const double mean2 = mean * mean;
        bins.time.push_back(origin + mean);
        bins.current.push_back(wi / w);
        bins.weight.push_back(w);
        bins.moment2.push_back(std::max(0.0, e2 - mean2));
        bins.moment3.push_back(e3 - 3.0 * mean * e2 + 2.0 * mean2 * mean);
        bins.moment4.push_back(std::max(0.0, e4 - 4.0 * mean * e3 + 6.0 * mean2 * e2 - 3.0 * mean2 * mean2));
    }
};

// The scatter of ln I about the cubic through each point's four nearest weighted neighbours,
// streamed: a point is measured as soon as the last of its neighbours has been read, from a
// ring of the few points it needs.
class ScatterWindow {
public:
    ScatterWindow(std::size_t count, TransientBins &bins)
        : count_(count), neighbours_(std::min<std::size_t>(4, count > 0 ? count - 1 : 0)), bins_(bins) {}

    void add(double time, double current, double weight, std::size_t bin) {
        ring_[read_ % kRing] = {time, std::log(time), std::log(current), weight, bin};
        ++read_;
        while (next_ < count_ && lastNeeded(next_) < read_)
            measure(next_++);
    }

    // Each bin's smooth current from the sums; a bin none of whose points could be measured
    // takes its own mean current.
    void finish() {
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t b = 0; b < bins_.time.size(); ++b)
                bins_.smooth[c][b] = smoothWeight_[c][b] > 0.0 ? bins_.smooth[c][b] / smoothWeight_[c][b]
                                                                : bins_.current[b];
    }

    void growTo(std::size_t binCount) {
        for (std::size_t c = 0; c < 2; ++c) {
            bins_.scatter[c].resize(binCount, 0.0);
            bins_.scatterCount[c].resize(binCount, 0.0);
            bins_.smooth[c].resize(binCount, 0.0);
            smoothWeight_[c].resize(binCount, 0.0);
        }
    }

private:
    struct Point {
        double time, logTime, logCurrent, weight;
        std::size_t bin;
    };
    static constexpr std::size_t kRing = 8;

    std::size_t firstOfWindow(std::size_t j) const {
        const std::size_t half = neighbours_ / 2;
        return std::min(j > half ? j - half : 0, count_ - 1 - neighbours_);
    }
    std::size_t lastNeeded(std::size_t j) const { return firstOfWindow(j) + neighbours_; }

    void measure(std::size_t j) {
        if (neighbours_ == 0)
            return;
        const Point &p = ring_[j % kRing];
        const std::size_t first = firstOfWindow(j);
        std::array<const Point *, 4> others{};
        std::size_t m = 0;
        for (std::size_t k = first; k <= first + neighbours_; ++k)
            if (k != j)
                others[m++] = &ring_[k % kRing];
        for (const std::size_t c : {kLinearTime, kLogTime}) {
            const auto x = [c](const Point &q) { return c == kLinearTime ? q.time : q.logTime; };
            // Lagrange: the cubic through the neighbours at the point is sum c_k y_k.
            double predicted = 0.0, variance = 1.0 / p.weight;
            for (std::size_t k = 0; k < m; ++k) {
                double coefficient = 1.0;
                for (std::size_t l = 0; l < m; ++l)
                    if (l != k)
                        coefficient *= (x(p) - x(*others[l])) / (x(*others[k]) - x(*others[l]));
                predicted += coefficient * others[k]->logCurrent;
                variance += coefficient * coefficient / others[k]->weight;
            }
            const double deviation = p.logCurrent - predicted;
            const double square = deviation * deviation / variance;
            const double smooth = std::exp(predicted);
            if (!(std::isfinite(square) && std::isfinite(variance) && smooth > 0.0 && std::isfinite(smooth)))
                continue;
            bins_.scatter[c][p.bin] += square;
            bins_.scatterCount[c][p.bin] += 1.0;
            bins_.smooth[c][p.bin] += p.weight * smooth;
            smoothWeight_[c][p.bin] += p.weight;
        }
    }

    std::size_t count_;
    std::size_t neighbours_;
    TransientBins &bins_;
    std::array<Point, kRing> ring_{};
    std::size_t read_ = 0;
    std::size_t next_ = 0;
    std::array<std::vector<double>, 2> smoothWeight_;
};

}  // namespace

TransientBins binTransientPoints(const TransientPoints &points, Progress *progress) {
    return binTransientPoints(points, 0, progress);
}

TransientBins binTransientPoints(const TransientPoints &points, std::size_t from, Progress *progress) {
    TransientBins bins;
    const std::size_t n = std::min({points.time.size(), points.current.size(), points.weight.size()});
    double largestCurrent = 0.0, largestWeight = 0.0;
    for (std::size_t k = from; k < n; ++k)
        if (points.weight[k] > 0.0) {
            if (bins.points == 0)
                bins.firstTime = points.time[k];
            bins.lastTime = points.time[k];
            largestCurrent = std::max(largestCurrent, points.current[k]);
            largestWeight = std::max(largestWeight, points.weight[k]);
            ++bins.points;
        }
    if (bins.points == 0)
        return bins;
    bins.currentUnit_A = powerOfTwoNear(largestCurrent);
    // An even power of two, whose square root is exact.
    bins.weightUnit = std::ldexp(1.0, 2 * (std::ilogb(largestWeight) / 2));

    // Bins 1/50 decade wide, narrower for a long record over few decades, so that it keeps at
    // least about kMinimumBins of them; up to kMaximumUnbinnedPoints points each their own.
    const bool single = bins.points <= kMaximumUnbinnedPoints;
    const double decades = std::log10(bins.lastTime / bins.firstTime);
    const double perDecade = std::max<double>(kBinsPerDecade, static_cast<double>(kMinimumBins) / decades);
    const double width = std::log(10.0) / perDecade;
    const double origin = std::log(bins.firstTime);
    double border = -std::numeric_limits<double>::infinity();  // the time at which the bin ends
    double binIndex = -1.0;

    ScatterWindow scatter(bins.points, bins);
    BinSums sums;
    const UnitScale currentScale(bins.currentUnit_A), weightScale(bins.weightUnit);
    for (std::size_t k = from, seen = 0; k < n; ++k) {
        if (!(points.weight[k] > 0.0))
            continue;
        if ((++seen & (kPollInterval - 1)) == 0 && progress != nullptr && progress->cancelRequested.load())
            return TransientBins{};
        const double t = points.time[k];
        const double current = currentScale(points.current[k]);
        const double weight = weightScale(points.weight[k]);
        bool newBin = sums.count == 0 || single;
        if (!single && !(t < border)) {
            const double index = std::floor((std::log(t) - origin) / width);
            // Rounding at a border can put the point one bin back; it stays in the one it reached.
            if (index > binIndex) {
                binIndex = index;
                border = std::exp(origin + (index + 1.0) * width);
                newBin = true;
            }
        }
        if (newBin && sums.count > 0) {
            sums.appendTo(bins);
            sums = BinSums{};
        }
        if (sums.count == 0)
            scatter.growTo(bins.time.size() + 1);
        sums.add(t, current, weight);
        scatter.add(t, current, weight, bins.time.size());
    }
    sums.appendTo(bins);
    scatter.finish();
    return bins;
}

double meanDecay(const TransientBins &bins, std::size_t b, double rate) {
    return rate * std::exp(-rate * bins.time[b]) *
           binDecayFactor(rate, bins.moment2[b], bins.moment3[b], bins.moment4[b]);
}

}  // namespace kest
