// The measurement noise of a record and its estimate from the record alone: a point of
// current I and weight w has the standard deviation sqrt((relative I)^2 + floor^2) / sqrt(w).
// Relative noise with a floor is what an electrometer over many decades of current shows:
// its error is a fraction of the range, which follows the current, down to an offset noise
// of its own. The estimate compares each bin's ln I with a weighted cubic in ln t through its
// four nearest neighbours; a transient is smooth in ln t on that scale, so the deviations are
// noise whatever traps the record holds.
#pragma once

#include "engine/base/status.h"
#include "engine/methods/fit/transient_bins.h"

#include <vector>

namespace kest {

struct NoiseModel {
    double relative = 0.0;
    double floor_A = 0.0;

    double sigma(double current, double weight) const;
};

struct NoiseEstimate {
    NoiseModel noise;
    std::vector<double> smooth;  // A, the local cubics' current at each bin, free of the bin's own noise
};

// The noise of the bins (at least 4) by maximum likelihood of the deviations. A relative noise
// > 0 or a floor >= 0 is kept as given and only the other estimated; a floor is kept only when
// it pays its BIC price, so records with purely relative noise get none.
Status estimateNoise(const TransientBins &bins, double relativeNoise, double noiseFloor_A, NoiseEstimate &estimate);

// The current at which a point's noise is taken: the model's, but no less than a thousandth of
// the measured current, so that a model dipping to zero cannot give a point infinite weight.
double noiseCurrent(double model, double measured);

}  // namespace kest
