// Saving a stage of the analysis from the main window: the record's writers take their path
// from a file-name field, which names the file saved last once the write has succeeded.
#pragma once

#include "engine/session/record_files.h"

#include <QString>

#include <string>

class QWidget;

// Sets the type's file-name field of the record to path and writes the file. A failure is
// shown with the file and the reason, and the field goes back to what it named before. True
// when written.
bool writeRecordFile(QWidget *parent, kest::Analysis &record, kest::RecordFile file, const QString &path);

// Asks for the file of that type, proposing the name in `proposedFrom` (the measurement's,
// FilenameDIS0, unless said) with the type's extension, and writes it. True when written.
bool saveRecordFile(QWidget *parent, kest::Analysis &record, kest::RecordFile file,
                    std::string kest::StageFiles::*proposedFrom = &kest::StageFiles::FilenameDIS0);
