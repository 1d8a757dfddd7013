// libFuzzer target: any bytes as a temperature scan, its layout and columns taken from the
// first four bytes. A scan either fails with a one-line message, or gives transients of at
// least two points each, with ascending times and none at 0 (as the column import keeps them:
// a negative time is the fit's to refuse), positive currents, a temperature a
// series takes and a file name of their own; the report is printable, one sentence a line.
#include "engine/io/scan_import.h"
#include "engine/base/message_text.h"
#include "engine/methods/series/arrhenius_fit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <string_view>

using namespace kest;

namespace {

bool printableLine(const std::string &text) {
    return !text.empty() && quoteForMessage(text, std::numeric_limits<std::size_t>::max()) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4)
        return 0;
    ScanOptions o;
    o.layout = data[0] & 1 ? ScanLayout::Columns : ScanLayout::Rows;
    o.temperatureColumn = data[1] % 4;
    o.valuesFrom = data[2] % 8;
    o.valuesTo = o.valuesFrom + data[3] % 8;
    o.timeRow = (data[0] >> 1) % 3;  // 0: a time step
    o.timeStep_s = (data[0] >> 3) % 2 ? 1e-3 : 0.0;
    o.timeColumn = data[1] % 4;
    o.temperatureRow = data[2] % 4;
    const std::string_view text(reinterpret_cast<const char *>(data + 4), size - 4);
    ScanImport scan;
    const Status s = parseScan(text, o, scan);
    if (!s && !printableLine(s.message))
        std::abort();
    if (scan.skipped.size() != std::min(scan.skippedLines, ScanImport::kDetailedLines) ||
        scan.lineRoles.size() > ScanImport::kPreviewLines || scan.emptyLines + scan.skippedLines > scan.lines)
        std::abort();
    for (const std::string &line : scan.reportLines())
        if (!printableLine(line))
            std::abort();
    if (!s)
        return 0;
    if (scan.transients.empty())
        std::abort();
    std::set<std::string> names;
    for (const ScanTransient &t : scan.transients) {
        const Measurement &m = t.measurement;
        const auto n = static_cast<std::size_t>(m.NumberOfData);
        if (n < 2 || m.Time.size() != n || m.Current.size() != n || m.Reliability.size() != n ||
            m.IndexOfBeginning != 0 || m.IndexOfEnding != m.NumberOfData - 1 || !checkTemperature(t.temperature_K) ||
            m.Temperature != t.temperature_K || !names.insert(t.fileName).second)
            std::abort();
        for (std::size_t i = 0; i < n; ++i)
            if (!(m.Current[i] > 0) || m.Time[i] == 0 || !(m.Reliability[i] >= 1) ||
                (i > 0 && !(m.Time[i] > m.Time[i - 1])))
                std::abort();
    }
    return 0;
}
