/*
 * Reads the tool's command line. Arguments consumes options from its list as they are asked for:
 * flag drops each bare name, values drops each "name value" or "name=value" pair, and value allows
 * one at most. positionals and positionalsAtLeast must come last, since they reject any remaining
 * word that starts with a dash and then check the count. Bad usage throws UsageError.
 * catchInterrupt makes SIGINT only set the cancel flag of the one shared Progress.
 */
#include "cli/command_line.h"

#include "engine/base/message_text.h"
#include "engine/base/number_format.h"

#include <cctype>
#include <csignal>
#include <filesystem>

using namespace kest;

namespace fs = std::filesystem;

// A function-local static, built once on first call and shared by the signal handler and whoever
// reads the cancel request.
Progress &interruptProgress() {
    static Progress progress;
    return progress;
}

namespace {

// Only a lock-free atomic store may happen in a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) { interruptProgress().cancelRequested.store(true); }

}  // namespace

void catchInterrupt() {
    interruptProgress();  // the progress exists before any signal can arrive
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // A second Ctrl+C ends the tool at once, as it would without the handler.
    action.sa_flags = SA_RESETHAND | SA_RESTART;  // reads and writes go on undisturbed
    sigaction(SIGINT, &action, nullptr);
}

// Every occurrence is removed, so a repeated flag still yields one true and leaves nothing for
// positionals to reject.
bool Arguments::flag(const std::string &name) {
    bool found = false;
    for (auto it = args_.begin(); it != args_.end();) {
        if (*it == name) {
            found = true;
            it = args_.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

// Both forms are consumed in order: {"-o", "a", "-o=b"} gives {"a", "b"}. The word after the name
// is taken even if it starts with a dash.
std::vector<std::string> Arguments::values(const std::string &name) {
    std::vector<std::string> found;
    for (auto it = args_.begin(); it != args_.end();) {
        if (*it == name) {
            if (it + 1 == args_.end())
                throw UsageError(name + " needs a value");
            found.push_back(*(it + 1));
            it = args_.erase(it, it + 2);
        } else if (it->rfind(name + "=", 0) == 0) {
            found.push_back(it->substr(name.size() + 1));
            it = args_.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

std::optional<std::string> Arguments::value(const std::string &name) {
    std::vector<std::string> found = values(name);
    if (found.empty())
        return std::nullopt;
    if (found.size() > 1)
        throw UsageError(name + " given more than once");
    return found.front();
}

std::vector<std::string> Arguments::positionals(std::size_t count) {
    // A lone "-" passes, since only words longer than one character count as options; call this
    // after every option has been consumed.
    for (const std::string &a : args_)
        if (a.size() > 1 && a[0] == '-')
            throw UsageError("unknown option " + a);
    if (args_.size() != count)
        throw UsageError("expected " + std::to_string(count) + " file argument" + (count == 1 ? "" : "s") +
                         ", got " + std::to_string(args_.size()));
    return args_;
}

std::vector<std::string> Arguments::positionalsAtLeast(std::size_t minimum) {
    for (const std::string &a : args_)
        if (a.size() > 1 && a[0] == '-')
            throw UsageError("unknown option " + a);
    if (args_.size() < minimum)
        throw UsageError("expected at least " + std::to_string(minimum) + " file argument" +
                         (minimum == 1 ? "" : "s") + ", got " + std::to_string(args_.size()));
    return args_;
}

std::string absolutePath(const std::string &path) {
    std::error_code ec;
    // On failure the path is compared as given. Lexical normalisation drops "." and ".." without
    // touching the disk, so links are not resolved here.
    fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec)
        return path;
    return absolute.lexically_normal().string();
}

void refuseToOverwrite(const std::string &output, const std::vector<std::string> &inputs) {
    for (const std::string &input : inputs) {
        std::error_code ec;
        // fs::equivalent also catches links to one file; with an error code it yields false when
        // the output does not exist yet.
        if (absolutePath(output) == absolutePath(input) || fs::equivalent(output, input, ec))
            throw InputError(output, "refusing to overwrite the input file");
    }
}

namespace {

// The readers of files forgive blanks around a number; an option on the command line is
// taken as typed, one rule for every option.
void refuseBlanks(const std::string &name, const std::string &text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    // Only the ends are checked; an empty text or inner blanks are left for the reader to judge.
    if (!text.empty() && (blank(text.front()) || blank(text.back())))
        throw UsageError(name + ": '" + quoteForMessage(text) + "' has a blank before or after the number");
}

}  // namespace

double realOption(const std::string &name, const std::string &text) {
    refuseBlanks(name, text);
    double value = 0.0;
    if (Status s = readReal(text, value); !s)
        throw UsageError(name + ": " + s.message);
    return value;
}

int integerOption(const std::string &name, const std::string &text) {
    refuseBlanks(name, text);
    int value = 0;
    if (Status s = readInteger(text, value); !s)
        throw UsageError(name + ": " + s.message);
    return value;
}
