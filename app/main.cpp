// The desktop application: main() owns the analysis record and hands it to the windows it
// creates; only the main window is shown, and the event loop runs until it closes. A file
// named on the command line (as a file manager passes it) is opened at start-up: a
// measured-data file is loaded as "Load *.DIS0" would load it, a session (*.kest) opens as
// "Open Session" opens it, any other file opens in the editor window. --help and --version answer on standard output without a display.
#include "engine/session/analysis.h"
#include "engine/base/message_text.h"
#include "engine/base/version.h"
#include "ui/common/error_guard.h"
#include "ui/editor/editor_window.h"
#include "ui/help/about_box.h"
#include "ui/help/help_window.h"
#include "ui/help/program_icon.h"
#include "ui/import/import_window.h"
#include "ui/main/main_window.h"
#include "ui/main/opened_files.h"
#include "ui/series/series_window.h"

#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace kest;

namespace {

constexpr const char *kUsage =
    "Usage: kest [FILE]\n"
    "       kest --help | --version\n"
    "\n"
    "Finds trap densities and emission rates in discharge-current transients. FILE, as a\n"
    "file manager passes it, is opened at start-up: a measured-data file (*.DIS0) is loaded,\n"
    "a session (*.kest) reopens the analysis it holds, any other file opens in the text\n"
    "viewer and editor.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --             end of the options: FILE may start with '-'\n"
    "\n"
    "Qt's own options (-platform, -style, ...) are passed on to Qt.\n"
    "Exit status: 0 when the main window was closed, 1 without a display, 2 usage error.\n";

// The options every Qt application takes, with whether a value follows.
struct QtOption {
    std::string_view name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"-platform", true},    {"-platformpluginpath", true}, {"-platformtheme", true}, {"-plugin", true},
    {"-qwindowgeometry", true}, {"-qwindowicon", true},  {"-qwindowtitle", true},  {"-reverse", false},
    {"-session", true},     {"-style", true},             {"-stylesheet", true},    {"-widgetcount", false},
    {"-display", true},     {"-geometry", true},          {"-title", true},         {"-name", true},
    {"-nograb", false},     {"-dograb", false},           {"-sync", false},         {"-visual", true},
};

enum class StartRequest { Run, Help, Version, UsageError };

// What the command line asks for, before Qt sees it: an option the program does not know is
// a usage error, named in `unknown`.
StartRequest startRequest(int argc, char *argv[], std::string_view &unknown) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            return StartRequest::Run;
        if (argument == "--help" || argument == "-h")
            return StartRequest::Help;
        if (argument == "--version")
            return StartRequest::Version;
        if (argument.empty() || argument.front() != '-')
            continue;
        // Qt takes its options with one dash or two.
        const std::string_view name = argument.starts_with("--") ? argument.substr(1) : argument;
        const auto *qt = std::find_if(std::begin(kQtOptions), std::end(kQtOptions),
                                      [&](const QtOption &option) { return option.name == name; });
        if (qt == std::end(kQtOptions)) {
            unknown = argument;
            return StartRequest::UsageError;
        }
        if (qt->takesValue)
            ++i;
    }
    return StartRequest::Run;
}

// The file named on the command line, once Qt has taken its own options out: the first
// argument that is not an option, or the one after "--".
QString namedFile(const QStringList &arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            return i + 1 < arguments.size() ? arguments[i + 1] : QString();
        if (!arguments[i].startsWith('-'))
            return arguments[i];
    }
    return {};
}

// Without a display Qt aborts with a message about its platform plugin; say what to do.
bool displayAvailable() {
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char *argv[]) {
    std::string_view unknown;
    switch (startRequest(argc, argv, unknown)) {
    case StartRequest::Help:
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case StartRequest::Version:
        std::printf("%s\n", versionLine("kest").c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    case StartRequest::UsageError:
        std::fprintf(stderr, "kest: unknown option '%s'\n%s", pathForMessage(unknown).c_str(), kUsage);
        return 2;
    case StartRequest::Run:
        break;
    }

    if (!displayAvailable()) {
        std::fputs("kest: no display available (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Start it on a virtual display instead, for example:\n"
                   "  xvfb-run -a kest FILE.DIS0\n",
                   stderr);
        return 1;
    }

    // A file that would pass the size limit is a failed save to report, not a reason to
    // be killed with the analysis unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    prepareWebEngine();
    GuardedApplication application(argc, argv);
    Analysis record;
    TFormMain formMain(record);

    // Side windows, created after the main window in this order: the version dialog
    // (TAboutBox), the import window (TFormChangeFile), the editor (TFormEdit) and the web
    // help (TFormHTMLHowToUse). They stay hidden until the main window calls them. The two
    // modal ones open over the main window; the editor and the help stand on their own.
    QApplication::setWindowIcon(programIcon());
    TAboutBox aboutBox(record, &formMain);
    TFormChangeFile importWindow(record, &formMain);
    TFormEdit editor;
    TFormHTMLHowToUse help;
    TFormSeries series;
    formMain.setSideWindows({&aboutBox, &importWindow, &editor, &help, &series});

    // Closing the main window in any way ends the program, even with the editor or the
    // web help still open; the window asks first when computed results are not saved.
    QObject::connect(&formMain, &TFormMain::closed, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    formMain.show();

    if (const QString named = namedFile(QCoreApplication::arguments()); !named.isEmpty()) {
        const QString path = QFileInfo(named).absoluteFilePath();
        QTimer::singleShot(0, &formMain, [&formMain, path] { guarded(&formMain, [&] { openNamedFile(formMain, path); }); });
    }
    return application.exec();
}
