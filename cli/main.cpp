// kest-batch: the analysis of discharge-current transients from the command line, on the
// same engine as the desktop application.
#include "cli/commands.h"

#include "engine/session/analysis.h"
#include "engine/base/message_text.h"
#include "engine/base/version.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <streambuf>
#include <unistd.h>

using namespace kest;

namespace {

// Printed to stderr, with exit 2, on a usage error or when no arguments are given, and to stdout,
// with exit 0, for --help or -h.
constexpr const char *kUsage =
    "usage: kest-batch COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  import RAW --columns T,C [--set FIELD=VALUE]... -o OUT.DIS0\n"
    "      convert a text file with numeric columns (T: time, C: current, 1..9) into a\n"
    "      measured-data file; --set overrides a sample field (NameOfMeasurement ...\n"
    "      Comment, Temperature ... DischargeVoltage)\n"
    "\n"
    "  smooth IN.DIS0 [--smoothness L] [--range B:E] [--weight B:E=W]... -o OUT.DIS1\n"
    "         [--dis0 OUT.DIS0]\n"
    "      smooth the measurement (default smoothness 0.001) over points B..E, with\n"
    "      reliability W for points B..E (applied in the order given); --dis0 also saves\n"
    "      the measurement and names it in the interpolated-data file\n"
    "\n"
    "  signal IN.DIS1 --eref E [--analysis 1|2] [--peak1 I] [--peak2 I] -o OUT\n"
    "      KEST signal of analysis 1 (*.KEST0, the default) or 2 (*.KEST1) at e_ref E;\n"
    "      both peaks are marked on the signal's maximum, or on grid index I, and\n"
    "      evaluated as single traps\n"
    "\n"
    "  sweep IN.DIS1 -o PREFIX\n"
    "      the positive, negative and combined e_ref sweeps into PREFIX.ErefP,\n"
    "      PREFIX.ErefN and PREFIX.Eref\n"
    "\n"
    "  fit IN.DIS0 [--traps auto|K] [--level P] [--model auto|discrete|broadened]\n"
    "         [--power-law auto|on|off] [--leakage free|0|VALUE] [--spectrum OUT.Spectrum]\n"
    "         [--spectrum-density N] [--spectrum-range LO:HI] [--spectrum-beyond-coverage]\n"
    "         [--lambda gcv|lcurve|VALUE] [--plot FIT.png|.svg|.pdf] -o OUT.Fit\n"
    "      fit the measurement's analysed range, weighted by its reliabilities, as K\n"
    "      traps (1..6; auto, the default, chooses the number) over a leakage current,\n"
    "      with confidence intervals at level P (default 0.95); --model: discrete or\n"
    "      broadened traps (a log-normal spread of rates) or, auto, each as BIC chooses;\n"
    "      --power-law: a current B t^-n beside the leakage, tried (auto), always or\n"
    "      never; --leakage: fitted (free), or held at 0 or VALUE A; --spectrum also\n"
    "      saves the emission-rate spectrum (N rates a decade, default 20, from LO to\n"
    "      HI s^-1 within the rates the record covers, its penalty by GCV, the L-curve\n"
    "      or VALUE), --plot the fit with its traps and residuals; warnings go to\n"
    "      stderr; no transient above the noise gives \"no trap found\"\n"
    "\n"
    "  run INPUT [--columns T,C] [--smoothness L] [--range B:E] [--eref1 E] [--eref2 E]\n"
    "      [--no-sweeps] [--fit [--model M] [--power-law P] [--leakage L]] --out-dir DIR\n"
    "      the whole analysis of a *.DIS0 file (or, with --columns, a raw column file)\n"
    "      into DIR/NAME.DIS0, .DIS1, .KEST0 (analysis 1 at --eref1, default 0), .KEST1\n"
    "      (with --eref2), .ErefP, .ErefN, .Eref (unless --no-sweeps) and .Fit (with\n"
    "      --fit, as the fit command with its defaults or the model options given)\n"
    "\n"
    "  report INPUT [--columns T,C] [--smoothness L] [--range B:E] [--eref1 E]\n"
    "      [--eref2 E] [--no-sweeps] [--no-fit] [--traps auto|K] [--level P]\n"
    "      [--model M] [--power-law P] [--leakage L] -o REPORT.pdf|REPORT.html\n"
    "      [--out-dir DIR]\n"
    "      the analysis of run, with the trap fit unless --no-fit, as one report (PDF,\n"
    "      or one HTML file with its images inside); --out-dir also writes the stage\n"
    "      files as run does\n"
    "\n"
    "  series FILE.DIS0... -o SUMMARY.csv [--arrhenius ARR.csv] [--gamma G] [--level P]\n"
    "      [--report REPORT.pdf|.html] [--plot ARRHENIUS.png|.svg|.pdf]\n"
    "      fit each measurement (its analysed range, its reliabilities as weights) to\n"
    "      discrete traps, match the traps across the temperatures in the files' headers\n"
    "      and fit each trap found at three or more as an Arrhenius line; SUMMARY.csv gets\n"
    "      a row per file and trap, ARR.csv a row per trap with E_a and sigma; G is gamma\n"
    "      (1E18 to 1E24, default 3.25E21 cm^-2 s^-1 K^-2), P the level of the intervals\n"
    "      (default 0.95); a file that cannot be read or fitted, or whose temperature lies\n"
    "      outside 1 to 2000 K, is named and left out (exit status 1); --report writes\n"
    "      the series' report, --plot its Arrhenius chart\n"
    "\n"
    "  scan SCAN --layout rows --temperature-column C --values FROM:TO\n"
    "      (--time-step DT | --time-row R) [--unit A|mA|uA|nA|pA|fA] [--set FIELD=VALUE]...\n"
    "      --out-dir DIR [--series SUMMARY.csv [--arrhenius ARR.csv] [--gamma G] [--level P]]\n"
    "  scan SCAN --layout columns --time-column C --temperature-row R [...] --out-dir DIR\n"
    "      split a temperature scan, one transient per row (temperature in column C,\n"
    "      values in columns FROM..TO, the first at t = DT or the times in row R) or\n"
    "      per column (temperatures in row R, times in column C), into one\n"
    "      DIR/T0381.10.DIS0 per temperature, values made positive; --series then runs\n"
    "      the series on them as the series command does; all files or none are written\n"
    "\n"
    "  kest-batch --help | --version\n"
    "\n"
    "Exit status: 0 success, 1 input or analysis error, 2 usage error.\n";

// A message or a path from the command line or a file, as a terminal may show it: control
// bytes escaped, nothing cut.
std::string shown(std::string_view text) { return pathForMessage(text); }

// Standard output through a buffer of the program's own, which keeps the reason of the
// first write that failed (the C library's stream keeps only that one did). Output after
// that is dropped. std::cerr is tied to std::cout, so what goes to stderr still comes after
// what was written to stdout before it.
class StandardOutputBuffer : public std::streambuf {
public:
    // The whole array is the put area; when it fills, overflow writes it out and starts again at
    // its beginning.
    StandardOutputBuffer() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
    int error() const { return error_; }

protected:
    // Writes out the full buffer first, then stores c at the start of the emptied area; it returns
    // eof only when the write has failed.
    int_type overflow(int_type c) override {
        if (!writeOut())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    // Called by flush; it returns -1 once any write has failed, which lets the stream mark itself
    // bad.
    int sync() override { return writeOut() ? 0 : -1; }

private:
    // Loops because write may take only part of the buffer; EINTR is retried. The first error
    // stops the loop and stays in error_, so nothing more is written after it, and the put area is
    // reset anyway, which drops the bytes that were not sent.
    bool writeOut() {
        const char *next = pbase();
        auto left = static_cast<std::size_t>(pptr() - pbase());
        while (left > 0 && error_ == 0) {
            const ssize_t n = ::write(STDOUT_FILENO, next, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error_ = errno;
                break;
            }
            next += n;
            left -= static_cast<std::size_t>(n);
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return error_ == 0;
    }

    // 1 << 16 gives a buffer of 65536 bytes.
    std::array<char, 1 << 16> buffer_{};
    int error_ = 0;
};

// Output on stdout that could not be written (a full disk, a reader that went away) is a
// failure like any file that could not be written. It is found after the command, whose
// result files are then written and stay.
bool standardOutputWritten(const StandardOutputBuffer &out) {
    // Flushing pushes any bytes still in the buffer through sync, so a failure on them is found
    // here.
    std::cout.flush();
    // A failure shows up either in the buffer's own saved errno or in the stream's bad bit.
    if (out.error() == 0 && !std::cout.bad())
        return true;
    std::cerr << "kest-batch: standard output: cannot write"
              << (out.error() != 0 ? std::string(": ") + std::strerror(out.error()) : std::string()) << "\n";
    return false;
}

// Dispatches on the first argument. Only that position is checked for --help, -h and --version
// before the lookup; after a known command, --help or -h anywhere in the rest also prints the
// usage.
int runCommandLine(const std::vector<std::string> &args) {
    if (args.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (args[0] == "--version") {
        std::cout << versionLine("kest-batch") << "\n";
        return 0;
    }

    const std::map<std::string, std::function<int(Arguments &)>> commands = {
        {"import", runImportCommand}, {"smooth", runSmoothCommand}, {"signal", runSignalCommand},
        {"sweep", runSweepCommand},   {"run", runRunCommand},       {"fit", runFitCommand},
        {"series", runSeriesCommand}, {"report", runReportCommand}, {"scan", runScanCommand},
    };
    const auto command = commands.find(args[0]);
    if (command == commands.end()) {
        std::cerr << "kest-batch: unknown command '" << quoteForMessage(args[0]) << "'\n" << kUsage;
        return 2;
    }
    // The command name itself is left out of the arguments the command receives.
    Arguments rest(std::vector<std::string>(args.begin() + 1, args.end()));
    // flag takes the option out of rest; either spelling prints the general usage, not a
    // per-command one.
    if (rest.flag("--help") || rest.flag("-h")) {
        std::cout << kUsage;
        return 0;
    }
    // The order of the handlers matters: UsageError and InputError derive from runtime_error, so
    // the std::exception handler must come last or it would catch them too.
    try {
        return command->second(rest);
    } catch (const Interrupted &) {
        std::cerr << "kest-batch: interrupted; nothing written\n";
        return kInterruptedStatus;
    } catch (const UsageError &e) {
        std::cerr << "kest-batch: " << shown(e.what()) << "\n" << kUsage;
        return 2;
    } catch (const InputError &e) {
        // The path is escaped separately from the message, so any control bytes in a file name
        // cannot reach the terminal raw.
        std::cerr << "kest-batch: " << pathForMessage(e.path()) << ": " << shown(e.what()) << "\n";
        return 1;
    } catch (const std::exception &e) {
        // Any other exception is reported under the command word, with exit status 1.
        std::cerr << "kest-batch: " << shown(args[0]) << ": " << shown(e.what()) << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char **argv) {
    // A file that would pass the size limit is a failed write to report, not a reason to
    // be killed half-way; so is a pipe whose reader went away.
    std::signal(SIGXFSZ, SIG_IGN);
    // With both signals ignored, a write that goes past the size limit or to a closed pipe returns
    // an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Installed before any command runs, so Ctrl+C at any point sets the shared progress's cancel
    // flag.
    catchInterrupt();
    StandardOutputBuffer out;
    // Everything written to std::cout from here on goes through the program's own buffer.
    std::streambuf *const original = std::cout.rdbuf(&out);
    int status = runCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // A stdout failure turns only a success into 1; any other status, such as 2 or 130, is kept.
    if (!standardOutputWritten(out) && status == 0)
        status = 1;
    // The original buffer is restored before out goes out of scope, so std::cout never points at a
    // destroyed buffer.
    std::cout.rdbuf(original);
    return status;
}
