// kest-batch import RAW --columns T,C [--set FIELD=VALUE]... -o OUT.DIS0
#include "cli/commands.h"
#include "cli/record_fields.h"

#include "engine/session/analysis.h"
#include "engine/io/column_import.h"

#include <iostream>

using namespace kest;

// Splits at the first comma: "2,3" gives {2, 3}; in "2,3,4" the text "3,4" is left to
// integerOption. Both numbers must lie in 1..9 and differ.
std::pair<int, int> parseColumns(const std::string &text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos)
        throw UsageError("--columns takes two column numbers, time and current, as T,C");
    const int time = integerOption("--columns", text.substr(0, comma));
    const int current = integerOption("--columns", text.substr(comma + 1));
    if (time < 1 || time > 9 || current < 1 || current > 9)
        throw UsageError("--columns: columns are numbered 1 to 9");
    if (time == current)
        throw UsageError("--columns: time and current must be two different columns, got '" + text + "'");
    return {time, current};
}

std::string importMeasurement(const std::string &rawPath, std::pair<int, int> columns, Analysis &record) {
    // Cleared first so nothing from the record's earlier content survives the import.
    record.Clear();
    ColumnImport parsed;
    if (Status s = parseColumnsFile(rawPath, columns.first, columns.second, parsed); !s)
        throw InputError(rawPath, s.message);
    std::string notes;
    // The report is built before importParsed, because parsed is moved into it and cannot be read
    // afterwards.
    if (!parsed.clean())
        for (const std::string &line : parsed.reportLines())
            notes += "kest-batch: " + rawPath + ": " + line + "\n";
    if (Status s = importParsed(std::move(parsed), record); !s)
        throw InputError(rawPath, s.message);
    record.FilenameOriginal = absolutePath(rawPath);
    return notes;
}

int runImportCommand(Arguments &args) {
    const auto columns = args.value("--columns");
    if (!columns)
        throw UsageError("import needs --columns T,C");
    const auto output = args.value("-o");
    if (!output)
        throw UsageError("import needs -o OUT.DIS0");
    const std::vector<std::string> settings = args.values("--set");
    const std::string raw = args.positionals(1).front();
    const auto chosen = parseColumns(*columns);
    Analysis scratch;
    // The settings are tried on a scratch record first, so a bad --set is a usage error before the
    // raw file is read or any output written.
    for (const std::string &setting : settings)
        setRecordField(scratch, setting);  // misuse is reported before any file is touched
    refuseToOverwrite(*output, {raw});

    Analysis record;
    const std::string notes = importMeasurement(raw, chosen, record);
    // Applied after the import, so each --set overrides what the import put in the record.
    for (const std::string &setting : settings)
        setRecordField(record, setting);
    record.FilenameDIS0 = absolutePath(*output);
    if (Status s = record.WriteDIS0(); !s)
        throw InputError(*output, s.message);
    std::cerr << notes;  // once the file is written, so that an error stays the first line on stderr
    std::cout << "imported " << record.NumberOfData << " points from " << raw << " (time column " << chosen.first
              << ", current column " << chosen.second << ") into " << record.FilenameDIS0 << "\n";
    return 0;
}
