// libFuzzer target: any bytes as raw column text, with the two columns taken from the first
// byte. An import either fails with a one-line message and changes nothing, or yields at
// least two points with ascending times, positive currents and weights of at least 1. The parse behind it accounts
// for every line, and its report is printable, one sentence a line.
#include "engine/session/analysis.h"
#include "engine/io/column_import.h"
#include "engine/base/message_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

using namespace kest;

namespace {

// Not empty, and nothing in it that a message would still have to escape: no control byte
// and no byte that is not UTF-8 (they appear as "\x1B", "\xE9").
bool printableLine(const std::string &text) {
    return !text.empty() && quoteForMessage(text, std::numeric_limits<std::size_t>::max()) == text;
}

void checkParse(std::string_view text, int timeColumn, int currentColumn, bool imported) {
    ColumnImport c;
    const Status s = parseColumns(text, timeColumn, currentColumn, c);
    if (static_cast<bool>(s) != imported)
        std::abort();
    const std::size_t n = c.dataLines();
    if (c.runLines > n || c.firstPoints.size() != std::min(c.runLines, ColumnImport::kListedPoints))
        std::abort();
    for (std::size_t i = 0; i < c.firstPoints.size(); ++i)
        if (c.firstPoints[i].line < 1 || c.firstPoints[i].line > c.lines ||
            (i > 0 && c.firstPoints[i].line <= c.firstPoints[i - 1].line) || !(c.firstPoints[i].current > 0))
            std::abort();
    // Every line is a point, an empty line or a skipped one, once the lines were read.
    if (c.lines > 0 && c.emptyLines + c.skippedLines + n != c.lines)
        std::abort();
    if (c.skipped.size() != std::min(c.skippedLines, ColumnImport::kDetailedLines) ||
        c.trimmed.size() != std::min(c.trimmedFields, ColumnImport::kDetailedLines) ||
        c.descending.size() != std::min(c.descents, ColumnImport::kDetailedLines))
        std::abort();
    if (c.runEnd.has_value() != (c.runLines < n) || (c.runEnd && c.runEnd->laterDataLines != n - c.runLines))
        std::abort();
    if (s) {
        // What is imported: ascending positive times, positive currents, weights of at least 1.
        if (c.used < 2 || c.time.size() != c.used || c.current.size() != c.used || c.weight.size() != c.used)
            std::abort();
        for (std::size_t i = 0; i < c.used; ++i)
            if (!(c.current[i] > 0) || !(c.weight[i] >= 1) || c.time[i] == 0 || (i > 0 && !(c.time[i] > c.time[i - 1])))
                std::abort();
    }
    for (const std::string &line : c.reportLines())
        if (!printableLine(line))
            std::abort();
    if (!s && !printableLine(s.message))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const int timeColumn = data[0] % 10;
    const int currentColumn = (data[0] / 10) % 10;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    Analysis r;
    r.Clear();
    r.Material = "before";
    const Status s = r.ImportText(text, timeColumn, currentColumn);
    checkParse(text, timeColumn, currentColumn, static_cast<bool>(s));
    if (!s) {
        if (r.Material != "before" || r.NumberOfData != 0 || !printableLine(s.message))
            std::abort();
        return 0;
    }
    const auto n = static_cast<std::size_t>(r.NumberOfData);
    if (n < 2 || r.Time.size() < n || r.Current.size() < n || r.Reliability.size() != n ||
        r.IndexOfEnding != r.NumberOfData - 1)
        std::abort();
    for (std::size_t i = 0; i < n; ++i)
        if (!(r.Current[i] > 0) || !(r.Reliability[i] >= 1.0))
            std::abort();
    return 0;
}
