/*
 * Writes one stage file of the analysis through the record's own writer, which takes its path from
 * a file-name field of the record. The field is set before the write and put back on failure or on
 * an exception, so it names a file only once that file has been written. saveRecordFile asks for
 * the name first and then hands it to writeRecordFile.
 */
#include "ui/main/record_files.h"

#include "engine/io/file_write.h"
#include "engine/session/analysis.h"
#include "ui/common/dialogs.h"
#include "ui/common/text_conversion.h"
#include "ui/main/file_names.h"
#include "ui/main/unsaved_work.h"

#include <utility>

using namespace kest;

bool writeRecordFile(QWidget *parent, Analysis &record, RecordFile file, const QString &path) {
    const RecordFileType &type = recordFileType(file);
    // The writer reads the path from this field, so it has to be set before the call; the old name
    // is kept for the roll-back.
    std::string previous = std::exchange(record.*type.path, toStdString(path));
    Status status;
    try {
        status = writeAlone([&](FileSet &files) { return (record.*type.write)(files); });
    } catch (...) {
        record.*type.path = std::move(previous);
        throw;
    }
    if (!status) {
        record.*type.path = std::move(previous);
        showFailure(parent, status);
        return false;
    }
    noteSaved(parent, file);
    return true;
}

bool saveRecordFile(QWidget *parent, Analysis &record, RecordFile file, std::string StageFiles::*proposedFrom) {
    const QString extension = toQString(std::string(recordFileType(file).extension));
    const QString path =
        dialogs(parent).saveFileName(parent, "*" + extension, withExtension(toQString(record.*proposedFrom), extension));
    if (path.isEmpty())
        return false;
    return writeRecordFile(parent, record, file, path);
}
