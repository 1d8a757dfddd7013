// libFuzzer target: any bytes as a session file (*.kest). A read either fails with a message
// and leaves the content as it was, or succeeds with a content that the windows can show
// (a range inside the points, a curve that holds its count, sweep columns of one length)
// and that writes and reads back to the same text.
#include "engine/io/session_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    SessionContent content;
    content.programVersion = "before";
    const Status s = parseSession(std::string_view(reinterpret_cast<const char *>(data), size), content);
    if (!s) {
        if (content.programVersion != "before" || s.message.empty())
            std::abort();
        return 0;
    }
    const Measurement &m = content.measurement;
    if (m.NumberOfData != 0 && !checkMeasurement(m))
        std::abort();
    if (content.curve.NumberOfInterpolatedData != 0 && !checkInterpolatedCurve(content.curve))
        std::abort();
    for (const SweepValues &sweep : content.sweeps)
        if (sweep.emissionRate.size() != sweep.eref.size() || sweep.density.size() != sweep.eref.size())
            std::abort();
    std::string text, again;
    SessionContent reread;
    if (!formatSession(content, text) || !parseSession(text, reread) || !formatSession(reread, again) || again != text)
        std::abort();
    return 0;
}
