#include "engine/io/dis0_file.h"

#include "engine/base/errors.h"
#include "engine/io/file_header.h"
#include "engine/base/number_format.h"
#include "engine/io/text_file.h"
#include "engine/io/text_sink.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kest {

namespace {

// 17 significant digits tell any two doubles apart.
constexpr int kMaxTimeDigits = 17;
constexpr int kDataDigits = 6;
constexpr std::size_t kRowsPerBlock = 1 << 16;

// Half a unit in the last place of a value written with d digits, relative to the value:
// the written value lies within halfUnit(d) * |value| of it.
double halfUnit(int digits) {
    static const auto table = [] {
        std::array<double, kMaxTimeDigits + 1> t{};
        for (int d = 1; d <= kMaxTimeDigits; ++d)
            t[static_cast<std::size_t>(d)] = 0.5 * std::pow(10.0, 1 - d);
        return t;
    }();
    return table[static_cast<std::size_t>(digits)];
}

// -1, 0 or 1 as the value a written with `pa` digits is below, at or above b written with
// `pb` digits, given as they round, both at most 15 digits (where distinct decimals are
// distinct doubles).
int compareWritten(const RoundedDecimal &ra, int pa, const RoundedDecimal &rb, int pb) {
    auto signOf = [](const RoundedDecimal &r) { return r.digits == 0 ? 0 : r.negative ? -1 : 1; };
    const int sa = signOf(ra), sb = signOf(rb);
    if (sa != sb)
        return sa < sb ? -1 : 1;
    if (sa == 0)
        return 0;
    // Magnitudes, with the digits brought to 17 places.
    int order = ra.exponent < rb.exponent ? -1 : ra.exponent > rb.exponent ? 1 : 0;
    if (order == 0) {
        std::uint64_t da = ra.digits, db = rb.digits;
        for (int k = pa; k < kMaxTimeDigits; ++k)
            da *= 10;
        for (int k = pb; k < kMaxTimeDigits; ++k)
            db *= 10;
        order = da < db ? -1 : da > db ? 1 : 0;
    }
    return sa * order;
}

// The value as the file's text gives it back.
double writtenValue(double value, int digits) {
    char buffer[kMaxDataChars];
    const char *end = writeGeneralDigits(buffer, value, digits);
    double back = 0.0;
    (void)std::from_chars(buffer, end, back);
    return back;
}

// The digits of each time of the column: six ("%g"), except where six would make
// ascending times equal or out of order (dense linear sampling: 1000.000 and 1000.001 both
// print as 1000): there both neighbours get one more digit than the wider of the two until
// they are apart, at most 17, which tell every two doubles apart; so the file reads back as
// the measurement it was. Widening a time can close the gap to its left neighbour, so the
// pairs are looked at again until none changes: the first pass looks at every pair, later
// ones only at those beside a widened time.
class TimeDigits {
public:
    TimeDigits(const Sequence &time, std::size_t count)
        : time_(time), digits_(count, kDataDigits), again_((count + 63) / 64, 0) {
        for (std::size_t i = 1; i < count; ++i)
            visit(i);
        while (marked_) {
            // The pairs marked in the last pass, in ascending order; a widened pair puts the
            // pair to its right into this same pass, as a full pass comes to it next.
            const std::vector<std::uint64_t> pass = std::exchange(again_, std::vector<std::uint64_t>(again_.size(), 0));
            marked_ = false;
            auto nextMarked = [&](std::size_t from) {
                for (std::size_t w = from / 64; w < pass.size(); ++w) {
                    const std::uint64_t bits = w == from / 64 ? pass[w] & (~std::uint64_t{0} << (from % 64)) : pass[w];
                    if (bits != 0)
                        return w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                }
                return kNone;
            };
            std::size_t marked = nextMarked(0), right = kNone;
            while (marked != kNone || right != kNone) {
                std::size_t i;
                if (right != kNone && right <= marked) {
                    i = right;
                    if (marked == right)
                        marked = nextMarked(marked + 1);
                } else {
                    i = marked;
                    marked = nextMarked(marked + 1);
                }
                right = visit(i) && i + 1 < digits_.size() ? i + 1 : kNone;
            }
        }
    }

    int operator[](std::size_t i) const { return digits_[i]; }

private:
    // Whether time i is written above time i - 1.
    bool ascends(std::size_t i) const {
        const double a = time_[i - 1], b = time_[i];
        const int pa = digits_[i - 1], pb = digits_[i];
        if (!std::isfinite(a) || !std::isfinite(b))
            return b > a;
        // Far enough apart that no rounding to these digits can bring them together.
        if (a > 0.0 && b - a > 1.01 * (halfUnit(pa) * a + halfUnit(pb) * b))
            return true;
        if (pa <= 15 && pb <= 15)
            return compareWritten(rounded(i - 1), pa, rounded(i), pb) < 0;
        return writtenValue(b, pb) > writtenValue(a, pa);
    }

    // Widens pair (i - 1, i) where it must be; true when it did. The pair to the left of a
    // widened one is marked for the next pass.
    bool visit(std::size_t i) {
        if (!(time_[i] > time_[i - 1]) || ascends(i))
            return false;
        bool widened = false;
        while (!ascends(i) && digits_[i] < kMaxTimeDigits) {
            const auto wider = static_cast<std::uint8_t>(std::min(kMaxTimeDigits, std::max(digits_[i], digits_[i - 1]) + 1));
            digits_[i] = digits_[i - 1] = wider;
            widened = true;
        }
        if (widened && i >= 2) {
            again_[(i - 1) / 64] |= std::uint64_t{1} << ((i - 1) % 64);
            marked_ = true;
        }
        return widened;
    }

    // Time i rounded to its digits; the last two are kept, as a pass asks for each twice.
    RoundedDecimal rounded(std::size_t i) const {
        for (const Rounding &r : recent_)
            if (r.index == i && r.digits == digits_[i])
                return r.value;
        Rounding &slot = recent_[next_ ^= 1];
        slot = {i, digits_[i], roundDecimal(time_[i], digits_[i])};
        return slot.value;
    }

    struct Rounding {
        std::size_t index = static_cast<std::size_t>(-1);
        int digits = 0;
        RoundedDecimal value;
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const Sequence &time_;
    std::vector<std::uint8_t> digits_;
    std::vector<std::uint64_t> again_;  // pairs to look at in the next pass, a bit each
    bool marked_ = false;
    mutable std::array<Rounding, 2> recent_{};
    mutable std::size_t next_ = 0;
};

}  // namespace

Status checkDis0(const Measurement &m) {
    if (m.NumberOfData < 0 ||
        static_cast<std::size_t>(m.NumberOfData) > std::min({m.Time.size(), m.Current.size(), m.Reliability.size()}))
        return Status::failure("the record holds fewer measured points than its number of data (" +
                               formatInteger(m.NumberOfData) + ")");
    return Status::success();
}

Status writeDis0(const StageFiles &files, const Measurement &m, TextSink &sink) {
    if (Status s = checkDis0(m); !s)
        return s;
    std::string header;
    appendLine(header, kDis0Title);
    appendFields(header, headerOf(files, m), kDis0HeaderFields);
    appendLine(header, "% Time [s]   Current [A]   Reliability   ");
    if (Status s = sink.write(header); !s)
        return s;
    const auto count = static_cast<std::size_t>(m.NumberOfData);
    const TimeDigits digits(m.Time, count);
    constexpr std::string_view kGap = "     ";
    return writeRowBlocks(
        count, kRowsPerBlock, 3 * kMaxDataChars + 2 * kGap.size() + kLineEnd.size(),
        [&](std::size_t first, std::size_t last, char *out) {
            // Weights are mostly one value throughout: spelled once.
            double lastWeight = std::numeric_limits<double>::quiet_NaN();
            char weightText[kMaxDataChars];
            std::size_t weightLength = 0;
            for (std::size_t i = first; i < last; ++i) {
                const int d = digits[i];
                out = d == kDataDigits ? writeData(out, m.Time[i]) : writeGeneralDigits(out, m.Time[i], d);
                out = std::copy(kGap.begin(), kGap.end(), out);
                out = writeData(out, m.Current[i]);
                out = std::copy(kGap.begin(), kGap.end(), out);
                const double w = m.Reliability[i];
                if (!(std::bit_cast<std::uint64_t>(w) == std::bit_cast<std::uint64_t>(lastWeight))) {
                    weightLength = static_cast<std::size_t>(writeData(weightText, w) - weightText);
                    lastWeight = w;
                }
                out = std::copy(weightText, weightText + weightLength, out);
                out = std::copy(kLineEnd.begin(), kLineEnd.end(), out);
            }
            return out;
        },
        sink);
}

Status formatDis0(const StageFiles &files, const Measurement &m, std::string &out) {
    if (Status s = checkDis0(m); !s)
        return s;
    out.clear();
    StringSink sink(out);
    return writeDis0(files, m, sink);
}

namespace {

// Title, header fields and the column titles.
constexpr std::size_t kDis0HeaderLines = 2 + kDis0HeaderFields.size();

// The header of the file (its first kDis0HeaderLines lines), with the range checked.
Status parseDis0Header(std::string_view head, HeaderRecord &header, Measurement &m) {
    try {
        const TextLines lines(head);
        HeaderReader in(lines, 0);
        in.skip();
        in.read(header, kDis0HeaderFields);
        static_cast<SampleInfo &>(m) = header;
        m.NumberOfData = header.NumberOfData;
        m.IndexOfBeginning = header.IndexOfBeginning;
        m.IndexOfEnding = header.IndexOfEnding;
        if (Status range = checkRange(m); !range)
            return range;
        in.skip();
    } catch (const ConvertError &e) {
        return Status::failure(e.what());
    }
    return Status::success();
}

DataRowReader rowReader(Measurement &m, std::uint64_t bytes) {
    return DataRowReader(kDis0HeaderLines, m.NumberOfData, {&m.Time, &m.Current, &m.Reliability}, "data points", bytes);
}

void take(HeaderRecord &header, Measurement &m, Dis0Content &content) {
    content.FilenameOriginal = std::move(header.FilenameOriginal);
    content.FilenameDIS0 = std::move(header.FilenameDIS0);
    content.measurement = std::move(m);
}

}  // namespace

Status parseDis0(std::string_view text, Dis0Content &content) {
    text = untilEndOfFileByte(text);
    const std::string_view head = leadingLines(text, kDis0HeaderLines);
    HeaderRecord header;
    Measurement m;
    if (Status s = parseDis0Header(head, header, m); !s)
        return s;
    const std::string_view rows = text.substr(head.size());
    DataRowReader reader = rowReader(m, rows.size());
    reader.feed(rows);
    if (Status s = reader.finish(); !s)
        return s;
    take(header, m, content);
    return Status::success();
}

Status readDis0File(const std::string &path, Dis0Content &content) {
    // Read piece by piece: the text of a long record is never held beside its columns.
    TextFileReader file;
    if (Status s = file.open(path); !s)
        return s;
    bool ended = false;  // at a byte 0x1A, or at the end of the file
    auto nextPiece = [&](std::string_view &piece) -> Status {
        if (ended) {
            piece = {};
            return Status::success();
        }
        if (Status s = file.next(piece); !s)
            return s;
        if (const std::size_t eof = piece.find('\x1A'); eof != std::string_view::npos) {
            piece = piece.substr(0, eof);
            ended = true;
        }
        ended = ended || piece.empty();
        return Status::success();
    };
    std::string first;
    std::string_view piece;
    do {
        if (Status s = nextPiece(piece); !s)
            return s;
        first += piece;
    } while (!ended && leadingLines(first, kDis0HeaderLines).size() == first.size());
    const std::string_view head = leadingLines(first, kDis0HeaderLines);
    HeaderRecord header;
    Measurement m;
    if (Status s = parseDis0Header(head, header, m); !s)
        return Status::failure(s.message, path);
    DataRowReader reader = rowReader(m, file.size() - std::min<std::uint64_t>(file.size(), head.size()));
    bool more = reader.feed(std::string_view(first).substr(head.size()));
    first = std::string();
    while (more && !ended) {
        if (Status s = nextPiece(piece); !s)
            return s;
        more = reader.feed(piece);
    }
    if (Status s = reader.finish(); !s)
        return Status::failure(s.message, path);
    take(header, m, content);
    return Status::success();
}

}  // namespace kest
