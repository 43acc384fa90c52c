#pragma once

// What the engine tells the user about sorted files goes through this small
// interface; the program's notifier implements it (sound and desktop
// notification), tests record the calls.

#include <QList>
#include <QString>

#include <optional>

namespace Sort {

// One sorted or failed file waiting to be announced.
struct SortedNote {
    QString moveID;   // the History record's identifier as text
    QString fileName;
    QString folder;   // the record's short destination folder
    std::optional<QString> problem; // none for a moved file

    bool operator==(const SortedNote&) const = default;
};

} // namespace Sort

// A burst gathers thousands of notes: the list grows by moving bytes, not by
// copying every note.
Q_DECLARE_TYPEINFO(Sort::SortedNote, Q_RELOCATABLE_TYPE);

namespace Sort {

class SortNotifier {
public:
    virtual ~SortNotifier() = default;
    // Plays the sorted-file sound unless the user switched it off.
    virtual void playSortedSound() = 0;
    // One notification for the notes, when notifications are on.
    virtual void postSorted(const QList<SortedNote>& notes) = 0;
};

} // namespace Sort
