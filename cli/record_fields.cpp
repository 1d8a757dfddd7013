/*
 * Applies one --set FIELD=VALUE to a record. The name before the first '=' is looked up among the
 * sample fields, and any unknown name lists the known ones. A numeric field is parsed with
 * realOption and stored directly; any other field's text goes to setSampleField. Every failure is
 * a UsageError.
 */
#include "cli/record_fields.h"

#include "cli/command_line.h"
#include "engine/model/sample_info.h"
#include "engine/session/analysis.h"

using namespace kest;

void setRecordField(Analysis &r, const std::string &setting) {
    const auto equals = setting.find('=');
    if (equals == std::string::npos)
        throw UsageError("--set takes FIELD=VALUE, got '" + setting + "'");
    const std::string name = setting.substr(0, equals);
    const SampleField *field = findSampleField(name);
    if (field == nullptr)
        throw UsageError("--set: unknown field '" + name + "' (" + sampleFieldNames() + ")");
    // A numeric field is a pointer to a double member of SampleInfo, used here on the Analysis
    // itself, so Analysis derives from SampleInfo; everything after the first '=' is the value, so
    // "Comment=a=b" stores "a=b".
    if (std::holds_alternative<double SampleInfo::*>(field->field)) {
        // Numbers by the rule every numeric option follows.
        r.*std::get<double SampleInfo::*>(field->field) = realOption("--set " + name, setting.substr(equals + 1));
        return;
    }
    if (Status s = setSampleField(r, *field, setting.substr(equals + 1)); !s)
        throw UsageError("--set " + s.message);
}
