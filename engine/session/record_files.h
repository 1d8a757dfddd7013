// The program's file types, in one table: the measured and interpolated data (*.DIS0,
// *.DIS1) and every result of an analysis (*.KEST0 ... *.Spectrum), each with its extension,
// its title line, the desktop's name for it, the record's field that holds its path and the
// record's writer. The batch tool's run, the window's saving, opening and dropping, the file
// dialogs and the desktop's type list (app/kest-mime.xml, checked by a test) all take it from here.
#pragma once

#include "engine/base/status.h"
#include "engine/io/session_file.h"
#include "engine/session/analysis.h"

#include <array>
#include <string>
#include <string_view>

namespace kest {

class FileSet;

struct RecordFileType {
    std::string_view extension;    // ".KEST0", as the program writes it
    std::string_view title;        // the file's first line
    std::string_view description;  // what the desktop calls the type
    std::string_view mimeType;
    bool result = true;               // an analysis result (false: the measured or interpolated data)
    std::string StageFiles::*path;    // the record's field for its path
    Status (Analysis::*write)(FileSet &) const;
};

enum class RecordFile { Dis0, Dis1, Kest0, Kest1, ErefP, ErefN, Eref, Fit, Spectrum };

// In the order of RecordFile.
extern const std::array<RecordFileType, 9> kRecordFileTypes;

inline const RecordFileType &recordFileType(RecordFile file) {
    return kRecordFileTypes[static_cast<std::size_t>(file)];
}

// The type whose extension the path ends in (the case ignored), or none.
const RecordFileType *recordFileTypeOf(std::string_view path);

// The session (*.kest, session/analysis_session.h): the whole record rather than one stage of
// it, so it has no path field and no writer of the record's.
struct SessionFileType {
    std::string_view extension;
    std::string_view title;
    std::string_view description;
    std::string_view mimeType;
};
inline constexpr SessionFileType kSessionFileType{kSessionExtension, kSessionTitle, "KEST analysis session",
                                                  "application/x-kest-session"};

// Whether the path ends in the session's extension (the case ignored).
bool isSessionFile(std::string_view path);

}  // namespace kest
