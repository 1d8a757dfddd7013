// The measurement noise of a record and its estimate from the record alone: a point of
// current I and weight w has the standard deviation sqrt((relative I)^2 + floor^2) / sqrt(w).
// Relative noise with a floor is what an electrometer over many decades of current shows:
// its error is a fraction of the range, which follows the current, down to an offset noise
// of its own. The estimate rests on the scatter of each point's ln I about the cubic through
// its four nearest neighbours (transient_bins.h), in time or in log time, whichever scatters
// less: a transient is smooth on that scale, so the deviations are noise whatever traps the
// record holds, on log-spaced, linear-time, coarse and dense records alike.
#pragma once

#include "engine/base/status.h"
#include "engine/methods/fit/transient_bins.h"

#include <vector>

namespace kest {

struct NoiseModel {
    double relative = 0.0;
    double floor_A = 0.0;

    // sqrt((relative current)^2 + floor^2) / sqrt(weight), without squaring either term, so
    // that it neither underflows nor overflows where the result itself does not.
    double sigma(double current, double weight) const;
};

// A noise model of physical currents and weights in the units of the bins (currents in
// currentUnit_A, weights in weightUnit), and back. A given value < 0 (a floor to estimate)
// stays as it is.
NoiseModel noiseInBinUnits(const NoiseModel &noise, const TransientBins &bins);
NoiseModel noiseInPhysicalUnits(const NoiseModel &noise, const TransientBins &bins);

struct NoiseEstimate {
    NoiseModel noise;            // in the bins' units
    LocalCoordinate coordinate;  // the local coordinate whose scatter it rests on
    std::vector<double> smooth;  // the local cubics' current at each bin, in the bins' unit
};

// The noise of the bins by maximum likelihood of their points' scatter, in the bins' units.
// A relative noise > 0 or a floor >= 0 (in the bins' units) is kept as given and only the
// other estimated; a floor is kept only when it pays its BIC price, so records with purely
// relative noise get none. Scatter far beyond the noise (a neighbourhood the cubic does not
// follow) is left out, in a few bounded rounds. Every loop is bounded, whatever the bins hold.
Status estimateNoise(const TransientBins &bins, double relativeNoise, double noiseFloor, NoiseEstimate &estimate);

// The current at which a point's noise is taken: the model's, but no less than a thousandth of
// the measured current, so that a model dipping to zero cannot give a point infinite weight.
double noiseCurrent(double model, double measured);

}  // namespace kest
