// The analysis record as a session file (*.kest, engine/io/session_file.h): everything the
// record holds, so that opening the file gives back the record as it was saved, results
// included, without recomputing them. Beside the record a session keeps the settings of the
// window that showed it, which only that window reads.
#pragma once

#include "engine/base/status.h"
#include "engine/io/session_file.h"
#include "engine/session/analysis.h"

#include <string>
#include <utility>
#include <vector>

namespace kest {

class FileSet;

using SessionSettings = std::vector<std::pair<std::string, std::string>>;

// The record and the window's settings as the file's content.
SessionContent sessionOf(const Analysis &record, SessionSettings window = {});

// The record holding exactly what the content holds; the fields a session does not keep
// (Version) stay.
void takeSession(SessionContent content, Analysis &record);

// Adds the session file to `files`, or writes it alone.
Status saveSession(const Analysis &record, const SessionSettings &window, const std::string &path, FileSet &files);
Status saveSession(const Analysis &record, const SessionSettings &window, const std::string &path);

// Reads a session file into the record and the settings; a file that cannot be read, or
// was written by a newer version, changes neither.
Status openSession(const std::string &path, Analysis &record, SessionSettings &window);

}  // namespace kest
