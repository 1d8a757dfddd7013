// Construction of the main window: the menu, the "Filename" group and the five tabs.
#include "ui/main/main_window.h"

#include "ui/main/control_factory.h"

#include <QAction>
#include <QGridLayout>
#include <QKeySequence>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

using namespace kest;

// Fills the menu bar with the File, View and Help menus in display order. Each action is kept in
// the member of the same name and carries that name as its object name, as each menu does, so
// later code can reach it either through the member or by name.
void TFormMain::buildMenu() {
    menuBar()->setObjectName("MainMenu1");
    // The '&' marks each caption's mnemonic; the standard keys are the platform's own.
    QMenu *file = menuBar()->addMenu("&File");
    file->setObjectName("File1");
    LoadDIS0 = makeAction(file, "LoadDIS0", "&Load *.DIS0");
    LoadDIS0->setShortcuts(QKeySequence::Open);
    LoadDIS1 = makeAction(file, "LoadDIS1", "Load *.DIS&1");
    // The menu's way to the import, as the button at the top of the first tab.
    DataConvert1 = makeAction(file, "DataConvert1", "&Open Different Type of File");
    AllClear1 = makeAction(file, "AllClear1", "&All Clear");
    file->addSeparator();
    OpenSession1 = makeAction(file, "OpenSession1", "Open Sessio&n");
    SaveSession1 = makeAction(file, "SaveSession1", "&Save Session");
    SaveSession1->setShortcuts(QKeySequence::Save);
    SaveReport1 = makeAction(file, "SaveReport1", "Save &Report...");
    file->addSeparator();
    TemperatureSeries = makeAction(file, "TemperatureSeries", "&Temperature Series...");
    file->addSeparator();
    Print1 = makeAction(file, "Print1", "&Print");
    Print1->setShortcuts(QKeySequence::Print);
    PrintWindow1 = makeAction(file, "PrintWindow1", "Print &Window");
    file->addSeparator();
    Exit1 = makeAction(file, "Exit1", "E&xit");
    Exit1->setShortcuts(QKeySequence::Quit);

    QMenu *view = menuBar()->addMenu("&View");
    view->setObjectName("View1");
    Editor1 = makeAction(view, "Editor1", "&Editor");

    QMenu *help = menuBar()->addMenu("&Help");
    help->setObjectName("Help1");
    About1 = makeAction(help, "About1", "&Version Information");
    HTMLHowToUse = makeAction(help, "HTMLHowToUse", "&How to use this application (Web)");
}

// Builds the four-row grid of the "Filename" group, with a caption in column 0 and its value label
// in column 1. The rows run sample number, original file, *.DIS0, *.DIS1. The group gets no parent
// here; the caller places the returned widget.
QWidget *TFormMain::buildFilenameGroup() {
    QGroupBox *group = makeGroup(nullptr, "GroupBoxFilename", "Filename");
    auto *grid = new QGridLayout(group);
    grid->setVerticalSpacing(0);
    LabelSampleNumber = makeLabel(group, "LabelSampleNumber");
    LabelFilenameOriginal = makeLabel(group, "LabelFilenameOriginal");
    LabelFilenameDIS0 = makeLabel(group, "LabelFilenameDIS0");
    LabelFilenameDIS1 = makeLabel(group, "LabelFilenameDIS1");
    // Row i of captions pairs with values[i], so both arrays must keep the same order and length,
    // matching the loop bound of 4. The sample-number row has an empty caption.
    const std::pair<const char *, QString> captions[] = {
        {"LabelCaptionSampleNumber", QString()},
        {"LabelCaptionFilenameOriginal", "Original Filemane"},
        {"LabelCaptionFilenameDIS0", "*.DIS0"},
        {"LabelCaptionFilenameDIS1", "*.DIS1"},
    };
    QLabel *values[] = {LabelSampleNumber, LabelFilenameOriginal, LabelFilenameDIS0, LabelFilenameDIS1};
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(makeLabel(group, captions[row].first, captions[row].second), row, 0);
        // A long path must not widen the window; it is cut at the window's edge instead.
        values[row]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Keeps each row one text line high while its label is still empty, so the group does not
        // start collapsed and then grow when a name arrives.
        values[row]->setMinimumHeight(values[row]->fontMetrics().height());
        values[row]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(values[row], row, 1);
    }
    // Column 1 takes all the spare width, so the captions stay at their natural width.
    grid->setColumnStretch(1, 1);
    return group;
}
