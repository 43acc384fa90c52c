#pragma once

// What a save wrote: which rows of each model were inserted, changed or
// deleted, and what the History's figures look at in every move record among
// them, as the saves before left it and as this one leaves it. Views update
// by this difference instead of reading the store again to find out what
// moved, and figures kept from it stay what a count would give.
// A plain value; the store's context makes one per save and AppModel merges
// the saves of one turn of the event loop into one.

#include "app/store/Record.h"

#include <QDateTime>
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

    // What the History's figures look at in a move record.
    struct MoveFacts {
        QString statusRaw;
        QString skipReasonRaw;
        QDateTime date;
        QString ruleName;
        QString sourcePath;
        bool operator==(const MoveFacts&) const = default;
    };

    struct Move {
        qint64 row = 0;
        Kind kind = Kind::inserted;
        // The record as the saves before this one left it (none when this
        // one inserted it), and as this one leaves it (none when deleted).
        std::optional<MoveFacts> before;
        std::optional<MoveFacts> after;
        // As it is now, or was when deleted.
        const MoveFacts& facts() const;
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
    // The rule names the touched move records carry, before and after (a
    // record without a rule gives the empty name).
    QSet<QString> ruleNames() const;

    // Room for this many rows more, so that a large save grows nothing.
    void reserve(qsizetype rows);
    void add(const PersistentID& id, Kind kind);
    void addMove(const Move& move);
    // Folds a later change into this one: a row inserted and then changed
    // stays inserted; a row deleted after anything is deleted. A move record
    // keeps the facts it had before the first and takes those after the last.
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
