// The sample information every file carries in its header: six texts, six numbers with their
// units and one comment line. kSampleFields is the one list of them; the file headers, the
// batch tool's --set, the main window's fields and Clear all walk it.
#pragma once

#include "engine/base/status.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kest {

struct SampleInfo {
    std::string NameOfMeasurement;
    std::string DateOfMeasurement;
    std::string NameOfAnalysis;
    std::string DateOfAnalysis;
    std::string SampleNumber;
    std::string Material;
    std::string Comment;

    // Zero until the record is cleared for a measurement; resetSampleInfo gives the defaults.
    double Temperature = 0.0;       // K
    double Area = 0.0;              // mm^2
    double SampleThickness = 0.0;   // nm
    double ChargeVoltage = 0.0;     // V
    double ChargeTime = 0.0;        // s
    double DischargeVoltage = 0.0;  // V
};

struct SampleField {
    std::string_view key;      // its header line, "% Material: "
    std::string_view name;     // the record's name, as --set takes it: "Material"
    std::string_view caption;  // the main window's caption above the field
    std::string_view unit;     // of a number: "K", "mm^2"; empty for a text
    std::variant<std::string SampleInfo::*, double SampleInfo::*> field;
    double defaultValue = 0.0;  // of a number, after Clear; texts are emptied
    int place = 0;              // on the main window's form, which "Save interpolation" reads in this order
    std::string_view missing;   // what the window says when the number's field is left empty
};

// In file order; the comment line, "% " and the text, comes last.
inline constexpr std::array<SampleField, 13> kSampleFields{{
    {"% Name of measurement: ", "NameOfMeasurement", "Name of Measurement", "", &SampleInfo::NameOfMeasurement, 0, 2, ""},
    {"% Date of measurement: ", "DateOfMeasurement", "Date of Measurement", "", &SampleInfo::DateOfMeasurement, 0, 1, ""},
    {"% Name of analysis: ", "NameOfAnalysis", "Name of Analysis", "", &SampleInfo::NameOfAnalysis, 0, 4, ""},
    {"% Date of Analysis: ", "DateOfAnalysis", "Date of Analysis", "", &SampleInfo::DateOfAnalysis, 0, 3, ""},
    {"% Sample number: ", "SampleNumber", "Sample Number", "", &SampleInfo::SampleNumber, 0, 6, ""},
    {"% Material: ", "Material", "Material", "", &SampleInfo::Material, 0, 5, ""},
    {"% Measurement temperature [K]: ", "Temperature", "Temperature", "K", &SampleInfo::Temperature, 293.0, 9,
     "Input Measurement Temperature!"},
    {"% Junction area [mm^2]: ", "Area", "Electrode Area", "mm^2", &SampleInfo::Area, 1.0, 7, "Input Junction Area!"},
    {"% Sample thickness [nm]: ", "SampleThickness", "Thickness of Sample", "nm", &SampleInfo::SampleThickness, 100.0,
     8, "Input Sample Thickness!"},
    {"% Charge voltage [V]: ", "ChargeVoltage", "Charge Voltage", "V", &SampleInfo::ChargeVoltage, 5.0, 10,
     "Input Voltage during charging!"},
    {"% Charging time [s]: ", "ChargeTime", "Charge Time", "s", &SampleInfo::ChargeTime, 600.0, 11, "Input Charge Time!"},
    {"% Discharge voltage [V]: ", "DischargeVoltage", "Discharge Voltage", "V", &SampleInfo::DischargeVoltage, 0.0, 12,
     "Input Dicharege Voltage!"},
    {"% ", "Comment", "Comment", "", &SampleInfo::Comment, 0, 13, ""},
}};

// The fields in their places on the window's form.
std::array<const SampleField *, kSampleFields.size()> sampleFieldsInPlace();

// The field of that record name, if there is one.
const SampleField *findSampleField(std::string_view name);

// Texts empty, numbers at their defaults: the sample of a new measurement.
void resetSampleInfo(SampleInfo &sample);

// Sets the field from text: a text as it is (one line: no line break or other control
// character but a tab), a number by parseReal. Fails with what is wrong, changing nothing.
Status setSampleField(SampleInfo &sample, const SampleField &field, std::string_view text);

// The names of every field, comma separated, for messages.
std::string sampleFieldNames();

// Whether a text may stand in a header line as it is.
bool isOneLineText(std::string_view text);

}  // namespace kest
