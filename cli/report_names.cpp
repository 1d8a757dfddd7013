/*
 * Checks an output name's ending before any work is done, ignoring case. checkReportName takes
 * .pdf, .html or .htm, and checkPlotName takes .png, .svg or .pdf; any other ending throws a
 * UsageError that names the option.
 */
#include "cli/report_output.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace {

bool endsWithOneOf(const std::string &path, std::initializer_list<const char *> endings) {
    return std::any_of(endings.begin(), endings.end(), [&](std::string ending) {
        // The name must be longer than the ending, so ".pdf" alone is refused. Characters are
        // compared from the end after tolower, so "Out.PDF" matches ".pdf".
        return path.size() > ending.size() &&
               std::equal(ending.rbegin(), ending.rend(), path.rbegin(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
    });
}

}  // namespace

void checkReportName(const std::string &option, const std::string &path) {
    if (!endsWithOneOf(path, {".pdf", ".html", ".htm"}))
        throw UsageError(option + " names a report, REPORT.pdf or REPORT.html, got '" + path + "'");
}

void checkPlotName(const std::string &option, const std::string &path) {
    if (!endsWithOneOf(path, {".png", ".svg", ".pdf"}))
        throw UsageError(option + " names a plot, PLOT.png, PLOT.svg or PLOT.pdf, got '" + path + "'");
}
