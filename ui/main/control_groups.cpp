#include "ui/main/control_groups.h"

#include <QObject>
#include <QVariant>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace {

constexpr const char *kLoadMeasurement[] = {"LoadDIS0"};
constexpr const char *kLoadInterpolation[] = {"LoadDIS1"};
constexpr const char *kImport[] = {"ButtonDataConvert", "DataConvert1"};
constexpr const char *kDischarge[] = {
    "ButtonRapidDecreaseShortTime",        "ButtonDecreaseShortTime",           "ButtonIncreaseShortTime",
    "ButtonRapidIncreaseShortTime",        "ButtonRapidDecreaseLongTime",       "ButtonDecreaseLongTime",
    "ButtonIncreaseLongTime",              "ButtonRapidIncreaseLongTime",       "ButtonDrawDIS",
    "ButtonRedrawDIS",                     "ButtonStartRapidDecreaseReliability", "ButtonStartDecreaseReliability",
    "ButtonStartIncreaseReliability",      "ButtonStartRapidIncreaseReliability", "ButtonEndRapidDecreaseReliability",
    "ButtonEndDecreaseReliability",        "ButtonEndIncreaseReliability",      "ButtonEndRapidIncreaseReliability",
    "ButtonChangeReliability",             "ButtonSmoothing",                   "ButtonSaveDIS"};
constexpr const char *kSignal1[] = {"ButtonErefLow1", "ButtonErefHigh1", "ButtonCalculationKEST1"};
constexpr const char *kPositiveSweep[] = {"ButtonPositiveEref"};
constexpr const char *kPeaks1[] = {"ButtonPreviousPeak11", "ButtonPeakLow11",  "ButtonPeakHigh11",      "ButtonNextPeak11",
                                   "ButtonPreviousPeak12", "ButtonPeakLow12",  "ButtonPeakHigh12",      "ButtonNextPeak12",
                                   "ButtonSaveKESTResult1", "ButtonAnalysis11", "ButtonAnalysis12"};
constexpr const char *kSignal2[] = {"ButtonErefLow2", "ButtonErefHigh2", "ButtonCalculationKEST2"};
constexpr const char *kPeaks2[] = {"ButtonPreviousPeak21", "ButtonPeakLow21",  "ButtonPeakHigh21",      "ButtonNextPeak21",
                                   "ButtonPreviousPeak22", "ButtonPeakLow22",  "ButtonPeakHigh22",      "ButtonNextPeak22",
                                   "ButtonSaveKESTResult2", "ButtonAnalysis21", "ButtonAnalysis22"};
constexpr const char *kNegativeSweep[] = {"ButtonSavePositiveEref", "ButtonNegativeEref"};
constexpr const char *kCombinedSweep[] = {"ButtonSaveNegativeEref", "ButtonEref"};
constexpr const char *kCombinedSave[] = {"ButtonSaveEref"};
constexpr const char *kTrapFit[] = {"ButtonFit"};
constexpr const char *kTrapFitSave[] = {"ButtonSaveFit"};

// In the order of ControlGroup.
constexpr std::array<std::span<const char *const>, kControlGroupCount> kGroups = {
    kLoadMeasurement, kLoadInterpolation, kImport, kDischarge, kSignal1,        kPositiveSweep,
    kPeaks1,          kSignal2,           kPeaks2, kNegativeSweep, kCombinedSweep, kCombinedSave,
    kTrapFit,         kTrapFitSave,
};

constexpr std::array<const char *, kControlGroupCount> kNames = {
    "LoadMeasurement", "LoadInterpolation", "Import",        "Discharge",     "Signal1",      "PositiveSweep", "Peaks1",
    "Signal2",         "Peaks2",            "NegativeSweep", "CombinedSweep", "CombinedSave", "TrapFit",       "TrapFitSave",
};

QObject *controlNamed(const QWidget &window, const char *name) {
    // Buttons and menu items alike have the property.
    QObject *control = window.findChild<QObject *>(QString::fromLatin1(name));
    if (!control)
        throw std::logic_error(std::string("The window has no control named ") + name);
    return control;
}

}  // namespace

const char *groupName(ControlGroup group) { return kNames[static_cast<std::size_t>(group)]; }

bool groupNamed(std::string_view name, ControlGroup &group) {
    for (std::size_t g = 0; g < kNames.size(); ++g)
        if (name == kNames[g]) {
            group = static_cast<ControlGroup>(g);
            return true;
        }
    return false;
}

bool isGroupEnabled(const QWidget &window, ControlGroup group) {
    return controlNamed(window, controlsOf(group).front())->property("enabled").toBool();
}

std::span<const char *const> controlsOf(ControlGroup group) { return kGroups[static_cast<std::size_t>(group)]; }

void setGroupEnabled(QWidget &window, ControlGroup group, bool enabled) {
    for (const char *name : controlsOf(group))
        controlNamed(window, name)->setProperty("enabled", enabled);
}
