// The block of "%" lines that every data file begins with. Each line is a key and the
// field it carries; the tables below are the one place that pairs them, and both
// the writers and the readers walk them.
#pragma once

#include "engine/model/measurement.h"
#include "engine/model/sample_info.h"
#include "engine/model/stage_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kest {

class TextLines;

// Line end of every file the program writes.
inline constexpr std::string_view kLineEnd = "\r\n";

// Everything a file header can carry: the stage paths, the sample, the counts. Writers copy
// the record's values into one (a few strings, never the points); readers fill one and the
// caller takes what the format carries.
struct HeaderRecord : StageFiles, SampleInfo {
    std::int32_t NumberOfData = 0;
    std::int32_t IndexOfBeginning = 0;
    std::int32_t IndexOfEnding = 0;
    std::int32_t NumberOfInterpolatedData = 0;
};

// The header of a record's files.
HeaderRecord headerOf(const StageFiles &files, const Measurement &measurement, std::int32_t interpolatedCount = 0);

// One header line: the key written in front of the value, and the field that holds it.
// Texts are written as stored, reals in the general format, integers in decimal.
struct HeaderField {
    std::string_view key;
    std::variant<std::string HeaderRecord::*, double HeaderRecord::*, std::int32_t HeaderRecord::*> field;
};

inline constexpr HeaderField kOriginalFileField{"% Original file: ", &HeaderRecord::FilenameOriginal};
inline constexpr HeaderField kDis0FileField{"% DIS0 file: ", &HeaderRecord::FilenameDIS0};
inline constexpr HeaderField kDis1FileField{"% DIS1 file: ", &HeaderRecord::FilenameDIS1};
inline constexpr HeaderField kKest0FileField{"% KEST0 file: ", &HeaderRecord::FilenameKEST0};
inline constexpr HeaderField kKest1FileField{"% KEST1 file: ", &HeaderRecord::FilenameKEST1};
inline constexpr HeaderField kErefPFileField{"% ErefP file: ", &HeaderRecord::FilenameErefP};
inline constexpr HeaderField kErefNFileField{"% ErefN file: ", &HeaderRecord::FilenameErefN};
inline constexpr HeaderField kErefFileField{"% Eref file: ", &HeaderRecord::FilenameEref};
inline constexpr HeaderField kFitFileField{"% Fit file: ", &HeaderRecord::FilenameFit};
inline constexpr HeaderField kSpectrumFileField{"% Spectrum file: ", &HeaderRecord::FilenameSpectrum};

namespace detail {

// The tables are built by constructing each field in place, never by assigning over one:
// clang cannot evaluate a variant that changes its alternative in a constant expression.
constexpr HeaderField sampleHeaderField(const SampleField &f) {
    if (std::holds_alternative<std::string SampleInfo::*>(f.field))
        return {f.key, static_cast<std::string HeaderRecord::*>(std::get<std::string SampleInfo::*>(f.field))};
    return {f.key, static_cast<double HeaderRecord::*>(std::get<double SampleInfo::*>(f.field))};
}

template <std::size_t... K>
constexpr std::array<HeaderField, sizeof...(K)> sampleHeaderFields(std::index_sequence<K...>) {
    return {{sampleHeaderField(kSampleFields[K])...}};
}

}  // namespace detail

// The sample information, in file order (model/sample_info.h).
inline constexpr std::array<HeaderField, kSampleFields.size()> kSampleHeaderFields =
    detail::sampleHeaderFields(std::make_index_sequence<kSampleFields.size()>{});

// The measurement's point count and analysed range.
inline constexpr std::array<HeaderField, 3> kCountFields{{
    {"% Number of data: ", &HeaderRecord::NumberOfData},
    {"% Index of beginning data: ", &HeaderRecord::IndexOfBeginning},
    {"% Index of ending data: ", &HeaderRecord::IndexOfEnding},
}};

inline constexpr HeaderField kInterpolatedCountField{"% Number of interpolated data: ",
                                                     &HeaderRecord::NumberOfInterpolatedData};

namespace detail {

// Field i of the tables taken end to end.
template <std::size_t N, std::size_t... M>
constexpr HeaderField joinedField(std::size_t i, const std::array<HeaderField, N> &first,
                                  const std::array<HeaderField, M> &...rest) {
    if constexpr (sizeof...(M) == 0)
        return first[i];
    else
        return i < N ? first[i] : joinedField(i - N, rest...);
}

template <std::size_t... I, std::size_t... N>
constexpr std::array<HeaderField, sizeof...(I)> joinFields(std::index_sequence<I...>,
                                                           const std::array<HeaderField, N> &...parts) {
    return {{joinedField(I, parts...)...}};
}

}  // namespace detail

// Tables joined end to end, for the layout of one format.
template <std::size_t... N>
constexpr std::array<HeaderField, (N + ...)> joinFields(const std::array<HeaderField, N> &...parts) {
    return detail::joinFields(std::make_index_sequence<(N + ...)>{}, parts...);
}

// The lines after the title that a measured-data file (*.DIS0) has, and the lines an
// interpolated-data file (*.DIS1) has before its grid count.
inline constexpr auto kDis0HeaderFields =
    joinFields(std::array{kOriginalFileField, kDis0FileField}, kSampleHeaderFields, kCountFields);
inline constexpr auto kDis1HeaderFields =
    joinFields(std::array{kOriginalFileField, kDis0FileField, kDis1FileField}, kSampleHeaderFields, kCountFields);

void appendLine(std::string &out, std::string_view text);
void appendLine(std::string &out, std::string_view key, std::string_view value);
// Each field's key and its value in the header.
void appendFields(std::string &out, const HeaderRecord &header, std::span<const HeaderField> fields);
void appendFields(std::string &out, const HeaderRecord &header, std::initializer_list<HeaderField> fields);

// Reads header lines by position: each value is the line with the length of its key cut
// off, without comparing the key. Conversion failures and a header cut short throw
// ConvertError with the line number in front of the message.
class HeaderReader {
public:
    HeaderReader(const TextLines &lines, std::size_t firstLine) : lines_(lines), next_(firstLine) {}

    void skip();
    std::string text(std::size_t keyLength);
    double real(std::size_t keyLength);
    int integer(std::size_t keyLength);
    // The next lines into the fields, one line each.
    void read(HeaderRecord &header, std::span<const HeaderField> fields);
    std::size_t nextLine() const { return next_; }

private:
    std::string_view take(std::size_t keyLength);

    const TextLines &lines_;
    std::size_t next_;
};

// Reads `count` rows of blank-separated values (blanks, tabs and line ends alike), one value
// per column in turn, into the columns; the rows need not keep to lines, and what follows
// the last row is not looked at. The text comes in pieces that end where a line ends (or the
// text does); a long piece is read in two halves at once where the machine has two cores.
class DataRowReader {
public:
    // firstLine: the 0-based index of the line the rows start on, for messages; bytes: an
    // upper bound of the text still to come, so the columns are sized once.
    DataRowReader(std::size_t firstLine, int count, std::initializer_list<std::vector<double> *> columns,
                  std::string_view rowNoun, std::uint64_t bytes);
    // Reads a piece; false once every row is read or a value was refused.
    bool feed(std::string_view piece);
    // After the last piece: fails with "line N: 'x' is not a valid floating point value" or
    // "the file ends after i of its count <rows>".
    Status finish() const;

private:
    std::vector<std::vector<double> *> columns_;
    std::size_t wanted_;      // values in all rows
    std::size_t values_ = 0;  // values read
    std::size_t line_;        // 1-based line number where the next piece starts
    int count_;
    std::string rowNoun_;
    std::string refused_;     // the message for a value that is not a number
};

// The first `count` lines of a text (with their line ends): what a header reader needs,
// without splitting the rest.
std::string_view leadingLines(std::string_view text, std::size_t count);

}  // namespace kest
