#pragma once

// The moved records of one move set shown as one line, named after its lead:
// grouping of History records, lead choice (the engine's photo-set order) and
// the set title. Used by the popover's receipt and moved list and by the
// History page. Pure apart from reading record fields; GUI thread.

#include <QList>
#include <QString>

#include <optional>

namespace Store {
class MoveRecord;
}

namespace Ui {

struct PopoverMoveGroup {
    Store::MoveRecord* lead = nullptr;
    // The lead included, in file-name order; the lead alone for a record without a set.
    QList<Store::MoveRecord*> members;

    // One group per set identifier and one per record without one, in the
    // order of each set's first record; only records whose status reads as moved.
    static QList<PopoverMoveGroup> groups(const QList<Store::MoveRecord*>& records);
    // File names in the desktop's natural order (case-insensitive, numbers by value); stable.
    static void sortMembersByFileName(QList<Store::MoveRecord*>& records);
    // heic/heif 0, jpg 1, jpeg 2, raw 10, anything else 20.
    static int leadPriority(const QString& fileName);
    static Store::MoveRecord* pickLead(const QList<Store::MoveRecord*>& records);
    // The lead's name for one member; else "IMG_1 · RAW, JPEG, XMP".
    static QString title(const Store::MoveRecord& lead, const QList<Store::MoveRecord*>& members);
    QString title() const { return title(*lead, members); }
};

} // namespace Ui
