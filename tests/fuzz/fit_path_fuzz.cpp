// libFuzzer target: any bytes as a *.DIS0 file, read and fitted as `kest-batch fit` does it
// (the analysed range, the reliabilities as weights, the number of traps chosen). The fit
// either fails with a message or gives at most kMaximumFittedTraps traps whose rates,
// densities and leakage are numbers in their ranges. Short inputs (targets.txt) keep the
// records, and so each fit, small; the solver's iterations are capped inside the fit.
#include "engine/session/analysis.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Analysis r;
    r.Clear();
    r.FilenameDIS0 = "fuzz.DIS0";
    if (!r.ReadDIS0Text(std::string_view(reinterpret_cast<const char *>(data), size)))
        return 0;
    const Status s = r.FitTraps({});
    if (!s) {
        if (s.message.empty() && !s.cancelled)
            std::abort();
        return 0;
    }
    const TrapFitResult &fit = *r.TrapFit;
    if (fit.traps.size() > static_cast<std::size_t>(kMaximumFittedTraps))
        std::abort();
    for (const FittedTrap &t : fit.traps)
        if (!(std::isfinite(t.rate) && t.rate > 0.0 && std::isfinite(t.density) && t.density >= 0.0))
            std::abort();
    if (!(std::isfinite(fit.leakage_A) && fit.leakage_A >= 0.0))
        std::abort();
    return 0;
}
