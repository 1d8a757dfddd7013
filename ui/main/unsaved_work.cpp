/*
 * Keeps one set of record files per main window that were computed and not yet saved, and lets any
 * widget inside that window reach it. The constructor parents the account to the window and stores
 * a pointer to itself in a dynamic property of that window. unsavedWorkOf goes from a widget to
 * its top-level window and reads the property back. noteComputed and noteSaved quietly do nothing
 * when the window keeps no account. described turns the set into phrases for a prompt.
 */
#include "ui/main/unsaved_work.h"

#include <QVariant>
#include <QWidget>

using namespace kest;

namespace {

constexpr const char *kAccountProperty = "kestUnsavedWork";

}  // namespace

UnsavedWork::UnsavedWork(QWidget &window) : QObject(&window) {
    // The pointer is stored as a QObject so that unsavedWorkOf can check its type with
    // qobject_cast; a window without the property gives a null pointer and so no account.
    window.setProperty(kAccountProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}

// The set keeps one entry per result: computing the same result twice adds nothing. Saving a
// result that was never computed leaves the set unchanged.
void UnsavedWork::computed(RecordFile result) { unsaved_.insert(result); }

void UnsavedWork::saved(RecordFile result) { unsaved_.erase(result); }

void UnsavedWork::clear() { unsaved_.clear(); }

QStringList UnsavedWork::described() const {
    QStringList words;
    for (const RecordFile result : unsaved_)
        switch (result) {
        case RecordFile::Dis0:
        case RecordFile::Dis1:
            words << "the smoothed curve";
            break;
        case RecordFile::Kest0:
            words << "the KEST signal of analysis 1";
            break;
        case RecordFile::Kest1:
            words << "the KEST signal of analysis 2";
            break;
        case RecordFile::ErefP:
            words << "the positive e_ref sweep";
            break;
        case RecordFile::ErefN:
            words << "the negative e_ref sweep";
            break;
        case RecordFile::Eref:
            words << "the combined e_ref sweep";
            break;
        case RecordFile::Fit:
        case RecordFile::Spectrum:
            words << "the trap fit";
            break;
        }
    // Dis0 and Dis1 give the same phrase, and so do Fit and Spectrum, so duplicates are removed
    // here. The phrases follow the set's order, which is the order of the enum values.
    words.removeDuplicates();
    return words;
}

UnsavedWork *unsavedWorkOf(const QWidget *widget) {
    const QWidget *window = widget ? widget->window() : nullptr;
    return window ? qobject_cast<UnsavedWork *>(window->property(kAccountProperty).value<QObject *>()) : nullptr;
}

void noteComputed(const QWidget *widget, RecordFile result) {
    if (UnsavedWork *account = unsavedWorkOf(widget))
        account->computed(result);
}

void noteSaved(const QWidget *widget, RecordFile result) {
    if (UnsavedWork *account = unsavedWorkOf(widget))
        account->saved(result);
}
