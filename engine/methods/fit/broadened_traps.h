// A broadened trap: a log-normal spread of emission rates around the median e_0 with the
// standard deviation s of ln e, as a Gaussian spread of activation energies of sigma_E = k T s
// gives at the measurement temperature T (disordered films, interfaces). Its current is
//   I(t) = q A N integral e exp(-e t) p(ln e) d ln e,   ln e ~ Normal(ln e_0, s^2),
// by Gauss-Hermite quadrature. A component of transient_model.h with the parameters ln e_0,
// ln n (n = q A N / I_unit, as a discrete trap's) and s.
#pragma once

#include "engine/methods/fit/transient_model.h"

#include <array>
#include <memory>
#include <span>

namespace kest {

// The widest spread fitted: at s = 5 the rates spread over +-2.2 decades at one standard
// deviation, more than a record of six decades can tell from a power law.
inline constexpr double kMaximumTrapWidth = 5.0;
// The width a trap starts from when it is broadened from a discrete one.
inline constexpr double kStartingTrapWidth = 0.5;

// A node of the quadrature against the standard normal density: the integral of f(z) phi(z)
// is sum weight_i f(z_i).
struct NormalNode {
    double z = 0.0;
    double weight = 0.0;
};

// The Gauss-Hermite rules of the spread, by the width they serve: a narrow spread needs few
// nodes, a wide one many, since the nodes must follow a decay's kernel, about one unit of ln e
// wide, across +-5 s. Each rule keeps its nodes of weight above 1e-18 (the rest add nothing a
// double holds); between two rules their results are blended smoothly over a range of widths,
// so that the current and its derivatives stay continuous in s.
struct QuadratureShare {
    std::span<const NormalNode> nodes;
    double weight = 0.0;       // of this rule in the blend
    double widthSlope = 0.0;   // d(weight)/ds
};

// The one or two rules for a width s: 24 points up to s = 0.5, 64 from 0.6 to 1.2, 256 from
// 1.4 on. With them the current is within 3e-6 of the exact integral for s <= 1.4, within
// 2e-5 for s <= 3 and 3e-4 at s = 4, wherever the trap holds more than a thousandth of its
// peak charge per decade of time.
struct QuadratureBlend {
    std::array<QuadratureShare, 2> rules;
    std::size_t count = 0;
};
QuadratureBlend quadratureFor(double width);

// The mean of e exp(-e t) over the log-normal spread of rates: the current per unit amount.
double lognormalDecay(double medianRate, double width, double time);

std::unique_ptr<TransientComponent> makeBroadenedTrap(const FitScale &scale);

}  // namespace kest
