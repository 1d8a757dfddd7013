// The version dialog: program name, release with its build date, the original version text
// and what the method is for. Created once at start-up, after the main window has set the
// record's version text, and shown modally.
#pragma once

#include <QDialog>

namespace kest { class Analysis; }
class QFrame;
class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    // Shows the version text of `record` as it is now.
    explicit TAboutBox(const kest::Analysis &record, QWidget *parent = nullptr);
    ~TAboutBox() override;

    // "Version Information" of the main window.
    int showModally();

    QFrame *Panel1;
    QLabel *ProgramIcon;
    QLabel *ProductName;
    // The release and its build date, above the original version text.
    QLabel *LabelRelease;
    QLabel *LabelVersionInformation;
    QLabel *Version;
    QLabel *Comments;
    QPushButton *OKButton;

protected:
    void showEvent(QShowEvent *event) override;
};

