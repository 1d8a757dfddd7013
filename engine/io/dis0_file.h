// Measured-data files (*.DIS0): the common header, the analysed range and one line of time,
// current and weight per measured point.
#pragma once

#include "engine/base/status.h"
#include "engine/model/measurement.h"
#include "engine/model/stage_files.h"
#include "engine/io/text_sink.h"

#include <string>
#include <string_view>

namespace kest {

inline constexpr std::string_view kDis0Title = "% Data of Discharge Current";

// What a *.DIS0 file holds: the two paths of its header and the measurement.
struct Dis0Content {
    std::string FilenameOriginal;
    std::string FilenameDIS0;
    Measurement measurement;
};

// Whether the measurement can be written: fails when the columns hold fewer points than
// the number of data.
Status checkDis0(const Measurement &measurement);

// The file's text. Fails when the columns hold fewer points than the number of data.
Status formatDis0(const StageFiles &files, const Measurement &measurement, std::string &text);
// The same text into a sink, made block by block (a file of millions of rows is never held
// whole); a failure of the sink is returned as it came.
Status writeDis0(const StageFiles &files, const Measurement &measurement, TextSink &sink);

// The text read back (0x1A not yet cut off). Fails with the line and what is wrong (no path),
// leaving `content` alone.
Status parseDis0(std::string_view text, Dis0Content &content);

// The file read and parsed; a failure names the path.
Status readDis0File(const std::string &path, Dis0Content &content);

}  // namespace kest
