// What the main window has computed and not yet saved: the one notion of "unsaved" that
// closing the window, "All Clear", loading, importing and opening a session ask about. A
// result counts as saved when its own file was written or when a session holding everything
// was; a new measurement or session starts with nothing unsaved.
#pragma once

#include "engine/session/record_files.h"

#include <QObject>
#include <QStringList>

#include <set>

class QWidget;

class UnsavedWork : public QObject {
    Q_OBJECT
public:
    // Keeps the account of `window` and of every widget inside it.
    explicit UnsavedWork(QWidget &window);

    void computed(kest::RecordFile result);
    void saved(kest::RecordFile result);
    void clear();
    bool any() const { return !unsaved_.empty(); }
    // The results not saved, in words ("the KEST signal of analysis 1").
    QStringList described() const;

private:
    std::set<kest::RecordFile> unsaved_;
};

// The account of the window that `widget` is in; nothing for a window that keeps none.
UnsavedWork *unsavedWorkOf(const QWidget *widget);
// The same two notes for a widget inside the window, which may keep no account.
void noteComputed(const QWidget *widget, kest::RecordFile result);
void noteSaved(const QWidget *widget, kest::RecordFile result);
