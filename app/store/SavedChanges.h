#pragma once

// What a save wrote: which rows of each model were inserted, changed or
// deleted, and the rule name and source path of every move record among them
// (for a deleted record, as it was when deleted). Views update by this
// difference instead of reading the store again to find out what moved.
// A plain value; the store's context makes one per save and AppModel merges
// the saves of one turn of the event loop into one.

#include "app/store/Record.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>

#include <optional>

namespace Store {

class SavedChanges {
public:
    enum class Kind { inserted, changed, deleted };

    struct Move {
        qint64 row = 0;
        Kind kind = Kind::inserted;
        QString ruleName;
        QString sourcePath;
        bool operator==(const Move&) const = default;
    };

    bool isEmpty() const { return m_rows.isEmpty(); }
    // Any row of the model inserted, changed or deleted.
    bool touches(Model model) const { return m_models[int(model)]; }
    // What happened last to the row; none when the row is untouched.
    std::optional<Kind> kindOf(const PersistentID& id) const;
    // The rows of the model, each with what happened last to it.
    QList<qint64> rows(Model model, Kind kind) const;
    const QHash<PersistentID, Kind>& all() const { return m_rows; }
    // The move records touched, one entry per row, in the order first seen.
    QList<Move> moves() const;
    // The rule names the touched move records carry (a record without a rule
    // gives the empty name).
    QSet<QString> ruleNames() const;

    // Room for this many rows more, so that a large save grows nothing.
    void reserve(qsizetype rows);
    void add(const PersistentID& id, Kind kind);
    void addMove(const Move& move);
    // Folds a later change into this one: a row inserted and then changed
    // stays inserted; a row deleted after anything is deleted.
    void merge(const SavedChanges& later);

    bool operator==(const SavedChanges&) const = default;

private:
    static Kind folded(Kind earlier, Kind later);

    QHash<PersistentID, Kind> m_rows;
    bool m_models[4] = { false, false, false, false };
    QHash<qint64, qsizetype> m_moveIndex;
    QList<Move> m_moves;
};

} // namespace Store

Q_DECLARE_TYPEINFO(Store::SavedChanges::Move, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(Store::SavedChanges)
