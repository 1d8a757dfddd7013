// Saving a stage of the analysis from the main window: the record's writers take their path
// from a file-name field, which names the file saved last once the write has succeeded.
#pragma once

#include <QString>

#include <string>

namespace kest { class Analysis; }
class QWidget;
namespace kest { struct Status; }

using RecordWriter = kest::Status (kest::Analysis::*)() const;

// Sets the record's file-name field to path and runs the writer. A failure is shown with
// the file and the reason, and the field goes back to what it named before. True when
// written.
bool writeRecordFile(QWidget *parent, kest::Analysis &record, std::string kest::Analysis::*filenameField, const QString &path,
                     RecordWriter writer);

// Asks for the file of one format (extension ".KEST0" ...), proposing the name in
// `proposedFrom` with that extension, and writes it. True when written.
bool saveRecordFile(QWidget *parent, kest::Analysis &record, const QString &extension, std::string kest::Analysis::*filenameField,
                    RecordWriter writer, std::string kest::Analysis::*proposedFrom);
// The same, proposing the measurement's name (FilenameDIS0).
bool saveRecordFile(QWidget *parent, kest::Analysis &record, const QString &extension, std::string kest::Analysis::*filenameField,
                    RecordWriter writer);
