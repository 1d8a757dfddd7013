// Setting sample fields of the record by name from the command line.
#pragma once

#include <string>

namespace kest { class Analysis; }

// FIELD=VALUE, FIELD one of NameOfMeasurement ... Comment (texts) or Temperature ...
// DischargeVoltage (reals). Throws UsageError for an unknown field or a bad number.
void setRecordField(kest::Analysis &record, const std::string &setting);
