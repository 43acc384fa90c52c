#pragma once

// Undo and redo: a sorted file goes back to where it came from and its
// History record becomes "undone"; a photo set goes back whole or not at all;
// redo hands undone files back to their folder's scan. A refusal is a
// sentence among problems(), by record, never an error raised to the user.
//
// GUI thread only: the records it changes and the files it moves back are
// touched there, a file at a time, as the user asks.

#include "app/store/Models.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace Sort {

class SortEngine;

class UndoMoves final : public QObject {
    Q_OBJECT

public:
    explicit UndoMoves(SortEngine& engine);

    // A failed undo leaves its sentence among problems().
    bool undo(Store::MoveRecord* record);
    // The text of a record's uuid, as a notification carries it.
    bool undo(const QString& recordID);
    // Hands an undone file back to its folder's scan; true when a scan was asked for.
    bool redo(Store::MoveRecord* record);

    // The order in which a photo set's files lead: heic/heif, jpg, jpeg, raw, the rest.
    static int photoSetRank(const QString& fileName);
    static bool precedesInSet(const Store::MoveRecord& a, const Store::MoveRecord& b);

    // Why the last undo (or sort again) of a record was refused, by record.
    const QHash<Store::PersistentID, QString>& problems() const { return m_problems; }
    void setProblem(const Store::MoveRecord& record, const QString& sentence);
    void clearProblem(const Store::MoveRecord& record);

Q_SIGNALS:
    void problemsChanged();

private:
    QList<Store::MoveRecord*> undoGroups(Store::MoveRecord* record);
    bool undoPhotoSet(const QList<Store::MoveRecord*>& group);
    bool undoOne(Store::MoveRecord* record);
    bool undoCopy(Store::MoveRecord* record);
    void undoInPlace(Store::MoveRecord* record, const QString& dateSentence);
    void finishUndo(Store::MoveRecord* record, const QString& path);
    QString dateUndoNote(Store::MoveRecord* record, const QString& path);

    SortEngine& m_engine;
    QHash<Store::PersistentID, QString> m_problems;
};

} // namespace Sort
