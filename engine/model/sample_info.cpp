/*
 * Drives the sample-field operations from the one table kSampleFields: lookup by record name,
 * ordering by form place, resetting, setting from text and listing names. Each field's variant
 * member pointer decides whether it is handled as text or as a number.
 */
#include "engine/model/sample_info.h"

#include "engine/base/errors.h"
#include "engine/base/number_format.h"

namespace kest {

const SampleField *findSampleField(std::string_view name) {
    for (const SampleField &field : kSampleFields)
        if (field.name == name)
            return &field;
    return nullptr;
}

std::array<const SampleField *, kSampleFields.size()> sampleFieldsInPlace() {
    std::array<const SampleField *, kSampleFields.size()> fields{};
    for (const SampleField &f : kSampleFields)
        fields[static_cast<std::size_t>(f.place - 1)] = &f;
    return fields;
}

void resetSampleInfo(SampleInfo &sample) {
    for (const SampleField &f : kSampleFields) {
        if (const auto *text = std::get_if<std::string SampleInfo::*>(&f.field))
            (sample.**text).clear();
        else
            sample.*std::get<double SampleInfo::*>(f.field) = f.defaultValue;
    }
}

bool isOneLineText(std::string_view text) {
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return false;
    return true;
}

Status setSampleField(SampleInfo &sample, const SampleField &field, std::string_view text) {
    if (const auto *member = std::get_if<std::string SampleInfo::*>(&field.field)) {
        if (!isOneLineText(text))
            return Status::failure(std::string(field.name) +
                                   ": a text field cannot hold a line break or another control character");
        sample.**member = std::string(text);
        return Status::success();
    }
    try {
        // The member is written only after parseReal returns, so a throw leaves the old value in
        // place.
        sample.*std::get<double SampleInfo::*>(field.field) = parseReal(text);
    } catch (const ConvertError &e) {
        return Status::failure(std::string(field.name) + ": " + e.what());
    }
    return Status::success();
}

std::string sampleFieldNames() {
    std::string names;
    for (const SampleField &f : kSampleFields) {
        if (!names.empty())
            names += ", ";
        names += f.name;
    }
    return names;
}

}  // namespace kest
