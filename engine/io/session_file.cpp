/*
 * Writes and reads a session file: a title line, FormatVersion and ProgramVersion header lines,
 * then bracketed sections of "key = value" lines and "key[count] =" arrays whose values follow one
 * per line. One template, describe, walks the content in a fixed order and is run either with a
 * Writer, which appends each field to the text, or with a Reader, which first splits the whole
 * file into sections and entries and then takes each key out by name. The same calls therefore
 * both write and read. After describe, the Reader's finish refuses any section or key that was not
 * taken, and checkContent refuses arrays whose lengths disagree. Errors travel as SessionError
 * exceptions carrying a line number, 0 when there is none, and failureAt turns them into a Status.
 */
#include "engine/io/session_file.h"

#include "engine/base/number_format.h"
#include "engine/io/file_header.h"
#include "engine/io/text_file.h"
#include "engine/model/sample_info.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <variant>

namespace kest {

namespace {

// The writer and the reader walk the content through the same description (describe()
// below), so that what is written and what is read cannot drift apart.

constexpr char kHex[] = "0123456789ABCDEF";

// A text as a value: the backslash doubled, control bytes and DEL as \xHH, and a blank at
// either end as \x20 so that an editor that trims lines cannot change the text.
std::string escaped(std::string_view text) {
    // The result is at least as long as the text. For example " a\tb " becomes "\x20a\x09b\x20",
    // and a single backslash becomes two.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Only the first and last bytes count as edge blanks, so inner spaces stay as they are. A
        // text of one space is at both ends and becomes "\x20".
        const bool edgeBlank = byte == ' ' && (i == 0 || i + 1 == text.size());
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F || edgeBlank) {
            out += "\\x";
            // High nibble first, then low, in upper case: byte 0x1F gives "1F".
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string realText(double value) {
    char buffer[64];
    // Without a format, to_chars writes the shortest text that reads back to the same double, so
    // realValue's from_chars recovers the written value exactly.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

// A line that does not belong where it stands.
class SessionError : public std::runtime_error {
public:
    // A line of 0 means the error belongs to no one line; failureAt then leaves out the "line N: "
    // prefix.
    SessionError(std::size_t line, const std::string &message) : std::runtime_error(message), line_(line) {}
    std::size_t line() const { return line_; }

private:
    std::size_t line_;
};

// Accepts either case, although escaped writes only upper-case digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Undoes escaped, so "\x41" reads as 'A'. A backslash followed by anything other than a second
// backslash or x with two hex digits throws, and so does a cut-off "\x4" at the end, because i + 3
// must still lie inside the text.
std::string unescaped(std::string_view text, std::size_t line) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // The doubled backslash is tested first, so "\\x41" reads as a backslash followed by the
        // plain text "x41", not as 'A'.
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        if (i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 && hexDigit(text[i + 3]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
            continue;
        }
        throw SessionError(line, "a backslash in a text is followed by neither \\ nor xHH");
    }
    return out;
}

double realValue(std::string_view text, std::size_t line) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "1.5 " or "1.5x" fails, and an empty value fails as well.
    // from_chars takes no leading '+' or blank.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw SessionError(line, "'" + quoteForMessage(text) + "' is not a number");
    return value;
}

template <class Integer>
Integer integerValue(std::string_view text, std::size_t line) {
    Integer value = 0;
    // A value outside Integer's range gives result_out_of_range and so fails. For an unsigned
    // Integer, from_chars takes no minus sign, so "-1" fails rather than wrapping.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw SessionError(line, "'" + quoteForMessage(text) + "' is not a whole number in range");
    return value;
}

// A window setting's name: letters, digits, '_' and '.'.
bool isSettingName(std::string_view name) {
    // Keeping names to one word means a setting written as "name = value" can never contain " ="
    // or end in ']', which the Reader would split at or take for an array.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
}

class Writer {
public:
    explicit Writer(std::string &out) : out_(out) {}

    // The shared describe code tests this with if constexpr, so it converts values back into the
    // content only when reading.
    static constexpr bool reading = false;

    void section(std::string_view name) {
        // The blank line before each header is only for the eye; the Reader skips empty lines.
        out_ += kLineEnd;
        line("[" + std::string(name) + "]");
    }
    // An optional section is written when there is something in it.
    template <class T>
    bool optionalSection(std::string_view name, const std::optional<T> &value) {
        // The return value tells describe whether to write the section's fields, so an absent
        // optional writes nothing at all.
        if (value)
            section(name);
        return value.has_value();
    }
    // A section that older files lack: written always, read when there.
    bool laterSection(std::string_view name) {
        section(name);
        return true;
    }

    // A section of an optional part that is there or not.
    bool partSection(std::string_view name, bool present) {
        if (present)
            section(name);
        return present;
    }

    void text(std::string_view key, const std::string &value) { scalar(key, escaped(value)); }
    void real(std::string_view key, double value) { scalar(key, realText(value)); }
    template <class Integer>
    void integer(std::string_view key, Integer value) {
        scalar(key, std::to_string(value));
    }
    void reals(std::string_view key, std::span<const double> values) {
        // An empty array writes "key[0] =" with no value lines after it.
        arrayHeader(key, values.size());
        for (const double value : values)
            line(realText(value));
    }
    void reals(std::string_view key, const DynArray &values) { reals(key, values.values()); }
    void texts(std::string_view key, const std::vector<std::string> &values) {
        arrayHeader(key, values.size());
        for (const std::string &value : values)
            line(escaped(value));
    }
    // Columns of equal length, each an array of its own.
    template <class Row, class... Columns>
    void columns(const std::vector<Row> &rows, std::pair<std::string_view, Columns Row::*>... columns) {
        (reals(columns.first, column(rows, columns.second)), ...);
    }
    void settings(const std::vector<std::pair<std::string, std::string>> &values) {
        for (const auto &[name, value] : values) {
            if (!isSettingName(name))
                throw SessionError(0, "the window setting '" + quoteForMessage(name) + "' is not one word");
            text(name, value);
        }
    }

private:
    template <class Row, class Column>
    static std::vector<double> column(const std::vector<Row> &rows, Column Row::*member) {
        std::vector<double> values;
        values.reserve(rows.size());
        for (const Row &row : rows)
            values.push_back(row.*member);
        return values;
    }
    void scalar(std::string_view key, const std::string &value) {
        // An empty value writes "key = " with a trailing blank. The Reader takes both that and
        // "key =", as an editor that trims lines would leave it, as an empty value.
        out_ += key;
        out_ += " = ";
        line(value);
    }
    void arrayHeader(std::string_view key, std::size_t count) { line(std::string(key) + "[" + std::to_string(count) + "] ="); }
    void line(std::string_view text) {
        out_ += text;
        out_ += kLineEnd;
    }

    std::string &out_;
};

// The file split into sections of entries, each entry a value or an array of lines, then
// taken out key by key; a key or section left over is refused as unknown.
class Reader {
public:
    static constexpr bool reading = true;

    // value and values are views into the TextLines given to the constructor, so those lines must
    // outlive the Reader. In parseSession they live through describe and finish.
    struct Entry {
        std::size_t line = 0;
        bool array = false;
        std::string_view value;
        std::vector<std::string_view> values;
        // Set when describe asks for the entry; finish refuses every entry left false.
        bool taken = false;
    };
    struct Section {
        std::size_t line = 0;
        // A vector, not a map, so entries keep their file order; settings hands the window
        // settings back in that order.
        std::vector<std::pair<std::string, Entry>> entries;
        bool taken = false;
    };

    // From the line after the header to the end.
    Reader(const TextLines &lines, std::size_t first) {
        Section *current = nullptr;
        for (std::size_t i = first; i < lines.count(); ++i) {
            const std::string_view text = lines.line(i);
            const std::size_t number = i + 1;
            // Empty lines between entries are skipped. The lines of an array are pulled by ++i
            // below and never reach this test, so an empty array element is kept as an empty
            // value.
            if (text.empty())
                continue;
            if (text.front() == '[') {
                // "[]" is refused by the size test, and "[name" by the closing bracket test.
                if (text.back() != ']' || text.size() < 3)
                    throw SessionError(number, "a section name is written [name]");
                const std::string name(text.substr(1, text.size() - 2));
                // Sections are kept in a map, so their order in the file does not matter, but a
                // name may appear only once.
                if (sections_.count(name))
                    throw SessionError(number, "the section [" + quoteForMessage(name) + "] stands twice");
                current = &sections_[name];
                current->line = number;
                continue;
            }
            if (!current)
                throw SessionError(number, "a value stands before the first section");
            // The key ends at the first " =". For example, "Eref = 1.5" gives the key "Eref" and
            // the rest " 1.5", and "Time[3] =" gives the key "Time[3]" and an empty rest.
            const std::size_t equals = text.find(" =");
            if (equals == std::string_view::npos || equals == 0)
                throw SessionError(number, "a line is written 'key = value', or 'key[count] =' before its values");
            std::string_view key = text.substr(0, equals);
            const std::string_view rest = text.substr(equals + 2);
            Entry entry;
            entry.line = number;
            if (key.back() == ']') {
                const std::size_t open = key.find('[');
                if (open == std::string_view::npos || open == 0 || !rest.empty())
                    throw SessionError(number, "an array is written 'key[count] =' with its values on the lines below");
                // The count is the text between the brackets, so "Time[x] =" fails as not a whole
                // number.
                const auto count = integerValue<std::size_t>(key.substr(open + 1, key.size() - open - 2), number);
                // lines.count() - i - 1 is the number of lines after this one, and it cannot
                // underflow because i < count. With i = 10 and 12 lines, one line remains, so a
                // count of 2 is refused.
                if (count > lines.count() - i - 1)
                    throw SessionError(number, "the array holds " + std::to_string(count) +
                                                   " values, but fewer lines follow");
                entry.array = true;
                entry.values.reserve(count);
                for (std::size_t k = 0; k < count; ++k)
                    entry.values.push_back(lines.line(++i));
                key = key.substr(0, open);
            } else {
                // "key =x" is refused; "key =" is taken with an empty value.
                if (!rest.empty() && rest.front() != ' ')
                    throw SessionError(number, "a line is written 'key = value'");
                entry.value = rest.empty() ? rest : rest.substr(1);
            }
            for (const auto &known : current->entries)
                if (known.first == key)
                    throw SessionError(number, "the key '" + quoteForMessage(key) + "' stands twice in its section");
            current->entries.emplace_back(std::string(key), entry);
        }
    }

    void section(std::string_view name) {
        const auto found = sections_.find(std::string(name));
        if (found == sections_.end())
            throw SessionError(0, "the section [" + std::string(name) + "] is missing");
        // Every following key call looks only in this section, so describe must name a section
        // before its keys.
        current_ = &found->second;
        current_->taken = true;
    }
    template <class T>
    bool optionalSection(std::string_view name, std::optional<T> &value) {
        if (!sections_.count(std::string(name)))
            return false;
        section(name);
        // A default T is put in place so that describe can fill its fields through *value.
        value.emplace();
        return true;
    }
    bool laterSection(std::string_view name) {
        if (!sections_.count(std::string(name)))
            return false;
        section(name);
        return true;
    }

    // Read when the part it belongs to is there and the file has it (a file of format 1 has
    // none); without the part, the section is left over and refused as unknown.
    bool partSection(std::string_view name, bool present) {
        if (!present || !sections_.count(std::string(name)))
            return false;
        section(name);
        return true;
    }

    void text(std::string_view key, std::string &value) {
        const Entry &e = scalar(key);
        value = unescaped(e.value, e.line);
    }
    void real(std::string_view key, double &value) {
        const Entry &e = scalar(key);
        value = realValue(e.value, e.line);
    }
    template <class Integer>
    void integer(std::string_view key, Integer &value) {
        const Entry &e = scalar(key);
        value = integerValue<Integer>(e.value, e.line);
    }
    void reals(std::string_view key, Sequence &values) {
        // Each value's line is the array's header line + 1 + k, so a bad number names its own
        // line.
        const Entry &e = array(key);
        values.clear();
        values.reserve(e.values.size());
        for (std::size_t k = 0; k < e.values.size(); ++k)
            values.push_back(realValue(e.values[k], e.line + 1 + k));
    }
    void reals(std::string_view key, DynArray &values) {
        Sequence read;
        reals(key, read);
        // DynArray is sized by int, so longer arrays are refused. Calling array(key) again only
        // looks up the header line to report.
        if (read.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw SessionError(array(key).line, "the array is too long");
        values.resize(static_cast<int>(read.size()));
        std::copy(read.begin(), read.end(), values.values().begin());
    }
    void texts(std::string_view key, std::vector<std::string> &values) {
        const Entry &e = array(key);
        values.clear();
        for (std::size_t k = 0; k < e.values.size(); ++k)
            values.push_back(unescaped(e.values[k], e.line + 1 + k));
    }
    template <class Row, class... Columns>
    void columns(std::vector<Row> &rows, std::pair<std::string_view, Columns Row::*>... columns) {
        // First the shortest array length is found, then every array must have exactly that
        // length. Lengths 3, 3 and 2 give a count of 2 and then the error, which names the
        // section's header line.
        std::size_t count = std::numeric_limits<std::size_t>::max();
        ((count = std::min(count, array(columns.first).values.size())), ...);
        bool equal = true;
        ((equal = equal && array(columns.first).values.size() == count), ...);
        if (!equal)
            throw SessionError(current_->line, "the columns of a table differ in length");
        // Any rows the vector held before are discarded and replaced by count default rows, which
        // column then fills.
        rows.assign(count, Row{});
        (column(rows, columns.first, columns.second), ...);
    }
    void settings(std::vector<std::pair<std::string, std::string>> &values) {
        values.clear();
        // Takes every entry of the current section, so it must be called on a section that holds
        // nothing else. Any array or name that is not one word there is refused.
        for (auto &[name, entry] : current_->entries) {
            if (entry.array || !isSettingName(name))
                throw SessionError(entry.line, "a window setting is written 'name = value'");
            entry.taken = true;
            values.emplace_back(name, unescaped(entry.value, entry.line));
        }
    }

    // Everything read was known.
    void finish() const {
        // sections_ is ordered by name, so when several sections or keys are unknown, the first
        // reported is the first by section name, not by file position.
        for (const auto &[name, section] : sections_) {
            if (!section.taken)
                throw SessionError(section.line, "unknown section [" + quoteForMessage(name) + "]");
            for (const auto &[key, entry] : section.entries)
                if (!entry.taken)
                    throw SessionError(entry.line, "unknown key '" + quoteForMessage(key) + "' in [" +
                                                       quoteForMessage(name) + "]");
        }
    }

private:
    Entry &entry(std::string_view key, bool array) {
        for (auto &[name, e] : current_->entries)
            if (name == key) {
                // A key found with the wrong kind is refused with a sentence showing how it should
                // be written.
                if (e.array != array)
                    throw SessionError(e.line, array ? "'" + name + "' is an array, written " + name + "[count] ="
                                                     : "'" + name + "' is one value, written " + name + " = value");
                e.taken = true;
                return e;
            }
        // A missing key is reported at the line of its section's header.
        throw SessionError(current_->line, "the key '" + std::string(key) + "' is missing from its section");
    }
    const Entry &scalar(std::string_view key) { return entry(key, false); }
    const Entry &array(std::string_view key) { return entry(key, true); }

    template <class Row, class Column>
    void column(std::vector<Row> &rows, std::string_view key, Column Row::*member) {
        const Entry &e = array(key);
        // rows.size() already equals every array's length, because columns checked that before
        // calling this.
        for (std::size_t k = 0; k < rows.size(); ++k)
            rows[k].*member = realValue(e.values[k], e.line + 1 + k);
    }

    std::map<std::string, Section> sections_;
    Section *current_ = nullptr;
};

// The parts of a fit beyond discrete traps, as flat rows of numbers for the tables of the
// session file.
struct TrapWidthRow {
    // Flags are stored as 0 or 1 so that they fit columns of doubles.
    double broadened = 0.0, width = 0.0, widthLow = 0.0, widthHigh = 0.0;
};
struct EdgeRow {
    double kind = 0.0;  // 0 baseline, 1 early
    double rate = 0.0, rateLow = 0.0, rateHigh = 0.0, density = 0.0, densityLow = 0.0, densityHigh = 0.0,
           broadened = 0.0, width = 0.0, widthLow = 0.0, widthHigh = 0.0;
};
struct CandidateRow {
    double components = 0.0, parameters = 0.0, chiSquare = 0.0, reducedChiSquare = 0.0, criterion = 0.0,
           deltaCriterion = 0.0, chosen = 0.0, resolved = 0.0, structured = 0.0;
};

// A choice stored as a whole number from 0 to `count` - 1.
template <class Archive, class Enum>
void choice(Archive &a, std::string_view key, Enum &value, int count) {
    // Written as an int. On reading, the value is range-checked before the cast, so with count 3
    // the values 0, 1 and 2 are taken and 3 is refused. A bool passed as Enum uses count 2.
    int number = static_cast<int>(value);
    a.integer(key, number);
    if constexpr (Archive::reading) {
        // The integer's line is not available here, so the message names the section and key
        // instead.
        if (number < 0 || number >= count)
            throw SessionError(0, "[fit models]: " + std::string(key) + " is a whole number from 0 to " +
                                      std::to_string(count - 1));
        value = static_cast<Enum>(number);
    }
}

// On writing, the rows are built from fit and options and written. On reading, the same local rows
// and law values are overwritten from the file and copied back into fit only at the end.
template <class Archive, class Fit, class Options>
void describeFitModels(Archive &a, Fit &fit, Options &o) {
    a.text("ModelName", fit.modelName);
    choice(a, "TrapModel", o.model, 3);
    choice(a, "PowerLawChoice", o.powerLaw, 3);
    // A local copy gives the archive a plain bool it can read into; it is written back only when
    // reading.
    bool fixed = o.leakage.fixed;
    choice(a, "LeakageFixed", fixed, 2);
    if constexpr (Archive::reading)
        o.leakage.fixed = fixed;
    a.real("GivenLeakage_A", o.leakage.current_A);

    // On reading, fit.traps has already been read from [fit], so these rows are first built from
    // it and then replaced by the file's columns. Their count is compared with the traps below.
    std::vector<TrapWidthRow> widths;
    for (const FittedTrap &t : fit.traps)
        widths.push_back({t.broadened ? 1.0 : 0.0, t.width, t.widthLow, t.widthHigh});
    a.columns(widths, std::pair{std::string_view("Broadened"), &TrapWidthRow::broadened},
              std::pair{std::string_view("Width"), &TrapWidthRow::width},
              std::pair{std::string_view("WidthLow"), &TrapWidthRow::widthLow},
              std::pair{std::string_view("WidthHigh"), &TrapWidthRow::widthHigh});

    bool present = fit.powerLaw.present;
    choice(a, "PowerLaw", present, 2);
    double law[6] = {fit.powerLaw.amplitude,    fit.powerLaw.amplitudeLow, fit.powerLaw.amplitudeHigh,
                     fit.powerLaw.exponent,     fit.powerLaw.exponentLow,  fit.powerLaw.exponentHigh};
    const char *const lawKeys[6] = {"PowerLawAmplitude", "PowerLawAmplitudeLow", "PowerLawAmplitudeHigh",
                                    "PowerLawExponent",  "PowerLawExponentLow",  "PowerLawExponentHigh"};
    for (int k = 0; k < 6; ++k)
        a.real(lawKeys[k], law[k]);

    std::vector<EdgeRow> edges;
    for (const EdgeComponent &e : fit.edges) {
        const FittedTrap &t = e.trap;
        edges.push_back({e.kind == EdgeKind::Early ? 1.0 : 0.0, t.rate, t.rateLow, t.rateHigh, t.density,
                         t.densityLow, t.densityHigh, t.broadened ? 1.0 : 0.0, t.width, t.widthLow, t.widthHigh});
    }
    a.columns(edges, std::pair{std::string_view("EdgeKind"), &EdgeRow::kind},
              std::pair{std::string_view("EdgeRate"), &EdgeRow::rate},
              std::pair{std::string_view("EdgeRateLow"), &EdgeRow::rateLow},
              std::pair{std::string_view("EdgeRateHigh"), &EdgeRow::rateHigh},
              std::pair{std::string_view("EdgeDensity"), &EdgeRow::density},
              std::pair{std::string_view("EdgeDensityLow"), &EdgeRow::densityLow},
              std::pair{std::string_view("EdgeDensityHigh"), &EdgeRow::densityHigh},
              std::pair{std::string_view("EdgeBroadened"), &EdgeRow::broadened},
              std::pair{std::string_view("EdgeWidth"), &EdgeRow::width},
              std::pair{std::string_view("EdgeWidthLow"), &EdgeRow::widthLow},
              std::pair{std::string_view("EdgeWidthHigh"), &EdgeRow::widthHigh});

    // Candidate names are text, and columns handles only doubles, so the names go into an array of
    // their own.
    std::vector<std::string> names;
    std::vector<CandidateRow> candidates;
    for (const ModelCandidate &c : fit.candidates) {
        names.push_back(c.name);
        candidates.push_back({static_cast<double>(c.components), static_cast<double>(c.parameters), c.chiSquare,
                              c.reducedChiSquare, c.criterion, c.deltaCriterion, c.chosen ? 1.0 : 0.0,
                              c.resolved ? 1.0 : 0.0, c.structured ? 1.0 : 0.0});
    }
    a.texts("CandidateName", names);
    a.columns(candidates, std::pair{std::string_view("CandidateComponents"), &CandidateRow::components},
              std::pair{std::string_view("CandidateParameters"), &CandidateRow::parameters},
              std::pair{std::string_view("CandidateChiSquare"), &CandidateRow::chiSquare},
              std::pair{std::string_view("CandidateReducedChiSquare"), &CandidateRow::reducedChiSquare},
              std::pair{std::string_view("CandidateBIC"), &CandidateRow::criterion},
              std::pair{std::string_view("CandidateDeltaBIC"), &CandidateRow::deltaCriterion},
              std::pair{std::string_view("CandidateChosen"), &CandidateRow::chosen},
              std::pair{std::string_view("CandidateResolved"), &CandidateRow::resolved},
              std::pair{std::string_view("CandidateStructured"), &CandidateRow::structured});

    if constexpr (Archive::reading) {
        // One width row per trap and one name per candidate row are needed, or the copies below
        // would mismatch.
        if (widths.size() != fit.traps.size() || names.size() != candidates.size())
            throw SessionError(0, "[fit models]: the tables differ in length from the traps or the candidate names");
        fit.powerLaw = {present, law[0], law[1], law[2], law[3], law[4], law[5]};
        for (std::size_t i = 0; i < widths.size(); ++i) {
            fit.traps[i].broadened = widths[i].broadened != 0.0;
            fit.traps[i].width = widths[i].width;
            fit.traps[i].widthLow = widths[i].widthLow;
            fit.traps[i].widthHigh = widths[i].widthHigh;
        }
        fit.edges.clear();
        for (const EdgeRow &e : edges)
            fit.edges.push_back({e.kind != 0.0 ? EdgeKind::Early : EdgeKind::Baseline,
                                 {e.rate, e.rateLow, e.rateHigh, e.density, e.densityLow, e.densityHigh,
                                  e.broadened != 0.0, e.width, e.widthLow, e.widthHigh}});
        fit.candidates.clear();
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const CandidateRow &r = candidates[i];
            ModelCandidate c;
            c.name = names[i];
            // Counts are stored as doubles and converted back to whole numbers here.
            c.components = static_cast<std::size_t>(r.components);
            c.parameters = static_cast<std::size_t>(r.parameters);
            c.chiSquare = r.chiSquare;
            c.reducedChiSquare = r.reducedChiSquare;
            c.criterion = r.criterion;
            c.deltaCriterion = r.deltaCriterion;
            c.chosen = r.chosen != 0.0;
            c.resolved = r.resolved != 0.0;
            c.structured = r.structured != 0.0;
            fit.candidates.push_back(std::move(c));
        }
    }
}

// Indexed by sweep mode: 0 positive, 1 negative, 2 combined. checkContent uses the same names in
// its messages.
const char *const kSweepSections[3] = {"sweep positive", "sweep negative", "sweep combined"};

// The whole content, section by section. Content is SessionContent or const SessionContent.
// What the fit and its spectrum gained after the first format: the answer of a fit without
// traps, how the penalty weight was chosen, the covered rates, the warnings, the sweep of
// penalty weights and the peaks' spreads. Files without the section read as before.
template <class Archive, class Fit>
void describeFitDetails(Archive &a, Fit &fit) {
    // describe is only ever given const content by the Writer, so the constness of Fit says
    // whether this is a read.
    constexpr bool reading = !std::is_const_v<Fit>;
    auto &s = fit.spectrum;
    a.text("NoTrapFound", fit.noTrapFound);
    // Only LCurve is stored as 1. On reading, 1 gives LCurve and any other value gives Gcv, while
    // LambdaGiven is true for any value other than 0.
    int given = s.lambdaGiven ? 1 : 0, choice = s.choice == LambdaChoice::LCurve ? 1 : 0;
    a.integer("LambdaGiven", given);
    a.integer("LambdaChoice", choice);
    a.real("CoveredLow", s.coveredLow);
    a.real("CoveredHigh", s.coveredHigh);
    a.texts("Warnings", s.warnings);
    a.columns(s.lambdaCurve, std::pair{std::string_view("CurveLambda"), &LambdaPoint::lambda},
              std::pair{std::string_view("CurveGcv"), &LambdaPoint::gcv},
              std::pair{std::string_view("CurveResidualNorm"), &LambdaPoint::residualNorm},
              std::pair{std::string_view("CurveRoughness"), &LambdaPoint::roughness},
              std::pair{std::string_view("CurveEffectiveParameters"), &LambdaPoint::effectiveParameters});
    // On reading, s.peaks already holds the peaks read from [fit spectrum], so each of these
    // columns must match its length.
    Sequence spread, densitySd, width, widthSd, beyond;
    for (const RatePeak &peak : s.peaks) {
        spread.push_back(peak.rateSpread_decades);
        densitySd.push_back(peak.densitySd);
        width.push_back(peak.width);
        widthSd.push_back(peak.widthSd_decades);
        beyond.push_back(peak.beyondCoverage ? 1.0 : 0.0);
    }
    // Pointers to the local sequences let the same loop write them or read into them.
    const std::pair<const char *, Sequence *> columns[] = {{"PeakRateSpread_decades", &spread},
                                                           {"PeakDensitySd", &densitySd},
                                                           {"PeakWidth_decades", &width},
                                                           {"PeakWidthSd_decades", &widthSd},
                                                           {"PeakBeyondCoverage", &beyond}};
    for (const auto &[key, values] : columns)
        a.reals(key, *values);
    if constexpr (reading) {
        s.lambdaGiven = given != 0;
        s.choice = choice == 1 ? LambdaChoice::LCurve : LambdaChoice::Gcv;
        for (const auto &[key, values] : columns)
            if (values->size() != s.peaks.size())
                throw SessionError(0, "[fit details]: " + std::string(key) + " and the peaks differ in length");
        for (std::size_t k = 0; k < s.peaks.size(); ++k) {
            s.peaks[k].rateSpread_decades = spread[k];
            s.peaks[k].densitySd = densitySd[k];
            s.peaks[k].width = width[k];
            s.peaks[k].widthSd_decades = widthSd[k];
            s.peaks[k].beyondCoverage = beyond[k] != 0.0;
        }
    }
}

template <class Archive, class Content>
void describe(Archive &a, Content &c) {
    // The order of sections and keys here is the order in which the Writer writes them. The Reader
    // finds them by name in any order.
    a.section("files");
    auto &f = c.files;
    a.text("FilenameOriginal", f.FilenameOriginal);
    a.text("FilenameDIS0", f.FilenameDIS0);
    a.text("FilenameDIS1", f.FilenameDIS1);
    a.text("FilenameKEST0", f.FilenameKEST0);
    a.text("FilenameKEST1", f.FilenameKEST1);
    a.text("FilenameErefP", f.FilenameErefP);
    a.text("FilenameErefN", f.FilenameErefN);
    a.text("FilenameEref", f.FilenameEref);
    a.text("FilenameFit", f.FilenameFit);
    a.text("FilenameSpectrum", f.FilenameSpectrum);

    a.section("sample");
    auto &m = c.measurement;
    // Each sample field is a member pointer to either a double or a string, and the visit picks
    // real or text accordingly.
    for (const SampleField &field : kSampleFields)
        std::visit([&](auto member) {
            if constexpr (std::is_same_v<decltype(member), double SampleInfo::*>)
                a.real(field.name, m.*member);
            else
                a.text(field.name, m.*member);
        }, field.field);

    a.section("measurement");
    a.integer("NumberOfData", m.NumberOfData);
    a.integer("IndexOfBeginning", m.IndexOfBeginning);
    a.integer("IndexOfEnding", m.IndexOfEnding);
    a.reals("Time", m.Time);
    a.reals("Current", m.Current);
    a.reals("Reliability", m.Reliability);

    a.section("smoothing");
    a.real("Smoothness", c.smoothness);
    a.real("CurrentAtEnd", c.curve.CurrentAtEnd);
    a.integer("NumberOfInterpolatedData", c.curve.NumberOfInterpolatedData);
    a.reals("InterpolatedTime", c.curve.InterpolatedTime);
    a.reals("InterpolatedCurrent", c.curve.InterpolatedCurrent);

    // Two analyses, each with two peak slots whose keys end in 1 or 2, such as TimeOfPeak1 and
    // TimeOfPeak2.
    for (int k = 0; k < 2; ++k) {
        a.section(k == 0 ? "analysis 1" : "analysis 2");
        auto &an = c.analyses[k];
        a.real("Eref", an.eref);
        a.reals("Signal", an.signal);
        for (int p = 0; p < 2; ++p) {
            const std::string slot = std::to_string(p + 1);
            a.real("TimeOfPeak" + slot, an.timeOfPeak[p]);
            a.real("SignalOfPeak" + slot, an.signalOfPeak[p]);
            a.real("TrapDensity" + slot, an.trapDensity[p]);
            a.real("EmissionRate" + slot, an.emissionRate[p]);
            a.reals("SignalOfTrap" + slot, an.trapSignal[p]);
        }
    }
    a.section("peaks");
    a.integer("IndexOfPeak1", c.indexOfPeak[0]);
    a.integer("IndexOfPeak2", c.indexOfPeak[1]);

    for (int mode = 0; mode < 3; ++mode) {
        a.section(kSweepSections[mode]);
        auto &s = c.sweeps[mode];
        // Only the positive and negative sweeps keep a LastAccepted value; the combined sweep has
        // none.
        if (mode == 0)
            a.real("LastAccepted", c.lastPositiveEref);
        if (mode == 1)
            a.real("LastAccepted", c.lastNegativeEref);
        a.reals("Eref", s.eref);
        a.reals("EmissionRate", s.emissionRate);
        a.reals("Density", s.density);
    }

    // Fit options and the fit spectrum are described only inside this block. A file without [fit]
    // leaves c.fit empty and c.fitOptions at its defaults, and any [fit options] or [fit spectrum]
    // in such a file is left over and refused by finish.
    if (a.optionalSection("fit", c.fit)) {
        auto &fit = *c.fit;
        a.columns(fit.traps, std::pair{std::string_view("Rate"), &FittedTrap::rate},
                  std::pair{std::string_view("RateLow"), &FittedTrap::rateLow},
                  std::pair{std::string_view("RateHigh"), &FittedTrap::rateHigh},
                  std::pair{std::string_view("Density"), &FittedTrap::density},
                  std::pair{std::string_view("DensityLow"), &FittedTrap::densityLow},
                  std::pair{std::string_view("DensityHigh"), &FittedTrap::densityHigh});
        a.real("Leakage_A", fit.leakage_A);
        a.real("LeakageLow_A", fit.leakageLow_A);
        a.real("LeakageHigh_A", fit.leakageHigh_A);
        a.real("Level", fit.level);
        a.real("ReducedChiSquare", fit.reducedChiSquare);
        a.integer("DegreesOfFreedom", fit.degreesOfFreedom);
        a.real("NoiseRelative", fit.noise.relative);
        a.real("NoiseFloor_A", fit.noise.floor_A);
        a.reals("Criterion", fit.criterion);
        a.reals("Model", fit.model);
        a.reals("Residuals", fit.residuals);
        a.real("ChargeFitted_C", fit.chargeFitted_C);
        a.real("ChargeMeasured_C", fit.chargeMeasured_C);
        a.texts("Warnings", fit.warnings);
        a.real("Area_mm2", fit.area_mm2);

        a.section("fit options");
        auto &o = c.fitOptions;
        a.integer("Traps", o.traps);
        a.real("Level", o.level);
        a.reals("StartRates", o.startRates);
        a.real("RelativeNoise", o.relativeNoise);
        a.real("NoiseFloor_A", o.noiseFloor_A);
        a.integer("RatesPerDecade", o.spectrum.ratesPerDecade);

        a.section("fit spectrum");
        auto &s = fit.spectrum;
        a.reals("Rate", s.rate);
        a.reals("DensityPerDecade", s.densityPerDecade);
        a.real("Leakage_A", s.leakage_A);
        a.real("Lambda", s.lambda);
        a.real("EffectiveParameters", s.effectiveParameters);
        a.real("NoiseRelative", s.noise.relative);
        a.real("NoiseFloor_A", s.noise.floor_A);
        a.columns(s.peaks, std::pair{std::string_view("PeakRate"), &RatePeak::rate},
                  std::pair{std::string_view("PeakDensity"), &RatePeak::density});
        a.real("Area_mm2", s.area_mm2);
        // Written always and read when present; this must come after the spectrum's peaks, which
        // it extends.
        if (a.laterSection("fit details"))
            describeFitDetails(a, fit);
    }
    // Described only with a fit. A [fit models] section in a file without [fit] is left untaken
    // and refused as unknown.
    if (a.partSection("fit models", c.fit.has_value()))
        describeFitModels(a, *c.fit, c.fitOptions);

    // Must be the window section alone, because settings takes every entry in it.
    a.section("window");
    a.settings(c.window);
}

// What the windows and the writers take for granted of a record, so that a file edited by
// hand cannot make them read outside an array.
void checkContent(const SessionContent &c) {
    const Measurement &m = c.measurement;
    // An all-zero measurement stands for no measurement and is not checked.
    if (m.NumberOfData != 0 || m.IndexOfBeginning != 0 || m.IndexOfEnding != 0)
        if (Status s = checkMeasurement(m); !s)
            throw SessionError(0, "[measurement]: " + s.message);
    if (c.curve.NumberOfInterpolatedData != 0)
        if (Status s = checkInterpolatedCurve(c.curve); !s)
            throw SessionError(0, "[smoothing]: " + s.message);
    for (int mode = 0; mode < 3; ++mode) {
        const SweepValues &s = c.sweeps[mode];
        // The three arrays of each sweep must have the same length.
        if (s.emissionRate.size() != s.eref.size() || s.density.size() != s.eref.size())
            throw SessionError(0, "[" + std::string(kSweepSections[mode]) + "]: Eref, EmissionRate and Density differ in length");
    }
    if (c.fit && c.fit->spectrum.densityPerDecade.size() != c.fit->spectrum.rate.size())
        throw SessionError(0, "[fit spectrum]: Rate and DensityPerDecade differ in length");
}

Status failureAt(const SessionError &e) {
    return Status::failure(e.line() > 0 ? "line " + std::to_string(e.line()) + ": " + e.what() : e.what());
}

// The value of a header line "key = value", or a failure naming what the line should be.
std::string_view headerValue(const TextLines &lines, std::size_t index, std::string_view key) {
    const std::string prefix = std::string(key) + " = ";
    if (index >= lines.count() || !lines.line(index).starts_with(prefix))
        throw SessionError(index + 1, "the header line '" + prefix + "...' is missing");
    return lines.line(index).substr(prefix.size());
}

}  // namespace

Status formatSession(const SessionContent &content, std::string &text) {
    // Built in a local string and moved into text only on success, so text is left unchanged on
    // failure.
    std::string out;
    out += kSessionTitle;
    out += kLineEnd;
    out += "FormatVersion = " + std::to_string(kSessionFormatVersion);
    out += kLineEnd;
    // The program version is escaped like any other text and is unescaped on reading.
    out += "ProgramVersion = " + escaped(content.programVersion);
    out += kLineEnd;
    try {
        Writer writer(out);
        describe(writer, content);
    } catch (const SessionError &e) {
        return failureAt(e);
    }
    text = std::move(out);
    return Status::success();
}

Status parseSession(std::string_view text, SessionContent &content) {
    try {
        const TextLines lines(text);
        if (lines.count() == 0 || lines.line(0) != kSessionTitle)
            return Status::failure("this is not a session file: its first line is not '" + std::string(kSessionTitle) + "'");
        // 2 and 3 are the file line numbers of these two header lines, used if their values fail
        // to read.
        const int format = integerValue<int>(headerValue(lines, 1, "FormatVersion"), 2);
        const std::string writer = unescaped(headerValue(lines, 2, "ProgramVersion"), 3);
        // A newer format is refused before any section is read, so its new sections are not
        // reported as unknown.
        if (format > kSessionFormatVersion)
            return Status::failure("the session was written by a newer version of the program (" +
                                   quoteForMessage(writer) + ", session format " + std::to_string(format) +
                                   "); this version reads session format " + std::to_string(kSessionFormatVersion) +
                                   " and older. Open it with that version or a newer one");
        if (format < 1)
            return Status::failure("line 2: the session format " + std::to_string(format) + " does not exist");

        // Everything is read into a fresh SessionContent and moved into content only after finish
        // and checkContent pass, so content is unchanged on any failure.
        SessionContent read;
        read.programVersion = writer;
        // Sections start at index 3, the line after the three header lines.
        Reader reader(lines, 3);
        describe(reader, read);
        reader.finish();
        checkContent(read);
        content = std::move(read);
    } catch (const SessionError &e) {
        return failureAt(e);
    }
    return Status::success();
}

Status readSessionFile(const std::string &path, SessionContent &content) {
    std::string text;
    if (Status s = readTextFile(path, text); !s)
        return s;
    if (Status s = parseSession(text, content); !s)
        return Status::failure(s.message, path);
    return Status::success();
}

}  // namespace kest
