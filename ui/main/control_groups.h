// The main window's workflow state is nothing but which controls are enabled. The controls
// move in fixed groups, one row each in the table below; handlers and reset routines name a
// group, never a list of buttons.
#pragma once

#include <array>
#include <span>
#include <string_view>

class QWidget;

enum class ControlGroup {
    LoadMeasurement,    // "Load *.DIS0"
    LoadInterpolation,  // "Load *.DIS1"
    Import,             // "Open Different Type of File", the button and the menu item
    Discharge,          // range and reliability editing, smoothing, "Save interpolation"
    Signal1,            // e_ref steps and "Calculate KEST" of the first analysis
    PositiveSweep,      // the positive e_ref sweep
    Peaks1,             // peak buttons, "Analysis" and "Save results" of the first analysis
    Signal2,            // e_ref steps and "Calculate KEST" of the second analysis
    Peaks2,             // peak buttons, "Analysis" and "Save results" of the second analysis
    NegativeSweep,      // saving the positive sweep, running the negative one
    CombinedSweep,      // saving the negative sweep, running the combined one
    CombinedSave,       // saving the combined sweep
    TrapFit,            // the trap fit of the measurement
    TrapFitSave,        // saving the trap fit
};

inline constexpr int kControlGroupCount = 14;

// The object names of the controls (buttons and menu items) of a group.
std::span<const char *const> controlsOf(ControlGroup group);

// Enables or disables every control of the group inside window.
void setGroupEnabled(QWidget &window, ControlGroup group, bool enabled);
// Whether the group's controls are enabled (its first one stands for all).
bool isGroupEnabled(const QWidget &window, ControlGroup group);

// The group's name as the enumerator spells it ("Peaks1"), for a session's window settings;
// and the group of a name, false for none.
const char *groupName(ControlGroup group);
bool groupNamed(std::string_view name, ControlGroup &group);

// The groups of the first analysis or of the second (a = 0 or 1).
inline ControlGroup signalGroup(int a) { return a == 0 ? ControlGroup::Signal1 : ControlGroup::Signal2; }
inline ControlGroup peaksGroup(int a) { return a == 0 ? ControlGroup::Peaks1 : ControlGroup::Peaks2; }
