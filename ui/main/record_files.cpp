#include "ui/main/record_files.h"

#include "engine/session/analysis.h"
#include "ui/common/dialogs.h"
#include "ui/common/text_conversion.h"
#include "ui/main/file_names.h"

#include <utility>

using namespace kest;

bool writeRecordFile(QWidget *parent, Analysis &record, std::string Analysis::*filenameField, const QString &path,
                     RecordWriter writer) {
    std::string previous = std::exchange(record.*filenameField, toStdString(path));
    Status status;
    try {
        status = (record.*writer)();
    } catch (...) {
        record.*filenameField = std::move(previous);
        throw;
    }
    if (!status) {
        record.*filenameField = std::move(previous);
        showFailure(parent, status);
        return false;
    }
    return true;
}

bool saveRecordFile(QWidget *parent, Analysis &record, const QString &extension, std::string Analysis::*filenameField,
                    RecordWriter writer, std::string Analysis::*proposedFrom) {
    const QString path =
        dialogs(parent).saveFileName(parent, "*" + extension, withExtension(toQString(record.*proposedFrom), extension));
    if (path.isEmpty())
        return false;
    return writeRecordFile(parent, record, filenameField, path, writer);
}

bool saveRecordFile(QWidget *parent, Analysis &record, const QString &extension, std::string Analysis::*filenameField,
                    RecordWriter writer) {
    return saveRecordFile(parent, record, extension, filenameField, writer, &Analysis::FilenameDIS0);
}
