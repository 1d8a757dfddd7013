// Scripted answers for the program's modal dialogs, so window tests never block.
#pragma once

#include "ui/common/dialogs.h"

#include <QPrinter>
#include <QString>
#include <QStringList>

#include <deque>

class FakeDialogs : public Dialogs {
public:
    // Answers handed out in order; an empty string stands for "Cancel".
    std::deque<QString> openAnswers;
    std::deque<QString> saveAnswers;
    // Answers of the several-files and the folder dialogs; an empty one stands for "Cancel".
    std::deque<QStringList> openFilesAnswers;
    std::deque<QString> folderAnswers;
    // Filters chosen in the save dialogs that report one; when empty the user keeps the first offered.
    std::deque<int> saveFilterAnswers;
    // What the program asked.
    struct Request {
        QString filter;
        int filterIndex;
        QString proposal;
    };
    std::deque<Request> openRequests, saveRequests;
    QStringList errors, messages, questions;
    // Answers to questions in order; Cancel once they run out.
    std::deque<bool> questionAnswers;
    // Answers to "save first?" in order, and what was asked; saveFirstOtherwise once they run out.
    std::deque<SaveChoice> saveFirstAnswers;
    SaveChoice saveFirstOtherwise = SaveChoice::Cancel;
    QStringList saveFirstQuestions;
    bool acceptPrinterSetup = true;
    bool acceptPrint = true;
    QString printToPdf;  // when set, the printer is switched to PDF output at this path

    QString openFileName(QWidget *, const QString &filter, int filterIndex, const QString &proposal) override {
        openRequests.push_back({filter, filterIndex, proposal});
        return take(openAnswers);
    }
    QStringList openFileNames(QWidget *, const QString &filter, const QString &folder) override {
        openRequests.push_back({filter, 0, folder});
        if (openFilesAnswers.empty())
            return {};
        QStringList answer = openFilesAnswers.front();
        openFilesAnswers.pop_front();
        return answer;
    }
    QString folderName(QWidget *, const QString &folder) override {
        openRequests.push_back({QString(), 0, folder});
        return take(folderAnswers);
    }
    QString saveFileName(QWidget *, const QString &filter, const QString &proposal) override {
        saveRequests.push_back({filter, 0, proposal});
        return take(saveAnswers);
    }
    QString saveFileNameAndFilter(QWidget *, const QString &filter, const QString &proposal, int &filterIndex) override {
        saveRequests.push_back({filter, filterIndex, proposal});
        if (!saveFilterAnswers.empty()) {
            filterIndex = saveFilterAnswers.front();
            saveFilterAnswers.pop_front();
        }
        return take(saveAnswers);
    }
    void error(QWidget *, const QString &message) override { errors << message; }
    void message(QWidget *, const QString &message) override { messages << message; }
    bool question(QWidget *, const QString &question) override {
        questions << question;
        if (questionAnswers.empty())
            return false;
        const bool answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }
    SaveChoice saveFirst(QWidget *, const QString &question) override {
        saveFirstQuestions << question;
        if (saveFirstAnswers.empty())
            return saveFirstOtherwise;
        const SaveChoice answer = saveFirstAnswers.front();
        saveFirstAnswers.pop_front();
        return answer;
    }
    bool printerSetup(QWidget *, QPrinter &printer) override {
        preparePdf(printer);
        return acceptPrinterSetup;
    }
    bool print(QWidget *, QPrinter &printer) override {
        preparePdf(printer);
        return acceptPrint;
    }

private:
    static QString take(std::deque<QString> &answers) {
        if (answers.empty())
            return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void preparePdf(QPrinter &printer) const {
        if (!printToPdf.isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printToPdf);
        }
    }
};
