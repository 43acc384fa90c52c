/*
 * Keeps one entry per touched row, however often the row changes. add() folds each change into the
 * kind held in m_rows; addMove() goes through it and also keeps the facts in m_moves, where
 * m_moveIndex finds them by row id. merge() replays a later save through both, so saves must be
 * merged in the order they were made.
 */
#include "app/store/SavedChanges.h"

#include <algorithm>

namespace Store {

std::optional<SavedChanges::Kind> SavedChanges::kindOf(const PersistentID& id) const
{
    const auto found = m_rows.constFind(id);
    if (found == m_rows.cend())
        return std::nullopt;
    return *found;
}

QList<qint64> SavedChanges::rows(Model model, Kind kind) const
{
    QList<qint64> rows;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (it.key().model == model && it.value() == kind)
            rows.append(it.key().row);
    // A hash has no order of its own; sorting gives the row ids ascending.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<SavedChanges::Move> SavedChanges::moves() const
{
    return m_moves;
}

// A record inserted by one save and deleted by the next has neither side after merging and gets
// the shared empty facts. Otherwise the reference points into this Move and lasts no longer than
// it does.
const SavedChanges::MoveFacts& SavedChanges::Move::facts() const
{
    static const MoveFacts none;
    if (after)
        return *after;
    return before ? *before : none;
}

QSet<QString> SavedChanges::ruleNames() const
{
    QSet<QString> names;
    for (const Move& move : m_moves) {
        if (move.before)
            names.insert(move.before->ruleName);
        if (move.after)
            names.insert(move.after->ruleName);
    }
    return names;
}

SavedChanges::Kind SavedChanges::folded(Kind earlier, Kind later)
{
    if (later == Kind::deleted)
        return Kind::deleted;
    if (earlier == Kind::inserted)
        return Kind::inserted;
    // A row id is never reused, so nothing is inserted after its deletion.
    return earlier == Kind::deleted ? Kind::deleted : later;
}

void SavedChanges::reserve(qsizetype rows)
{
    m_rows.reserve(m_rows.size() + rows);
    m_moveIndex.reserve(m_moveIndex.size() + rows);
    m_moves.reserve(m_moves.size() + rows);
}

void SavedChanges::add(const PersistentID& id, Kind kind)
{
    if (id.isNull())
        return;
    m_models[int(id.model)] = true;
    auto found = m_rows.find(id);
    if (found == m_rows.end())
        m_rows.insert(id, kind);
    else
        *found = folded(*found, kind);
}

void SavedChanges::addMove(const Move& move)
{
    add({ Model::moveRecord, move.row }, move.kind);
    // Read back after add(), as the folded kind can differ from the one passed in: a change to a
    // row inserted earlier stays `inserted`.
    const Kind kind = m_rows.value({ Model::moveRecord, move.row });
    if (const auto found = m_moveIndex.constFind(move.row); found != m_moveIndex.cend()) {
        // The facts before the first change stay; those after the last are taken.
        Move& known = m_moves[*found];
        known.after = kind == Kind::deleted ? std::nullopt : move.after;
        known.kind = kind;
        return;
    }
    // The size before append() is the position the new entry takes, so this must come first.
    m_moveIndex.insert(move.row, m_moves.size());
    Move added = move;
    added.kind = kind;
    m_moves.append(added);
}

void SavedChanges::merge(const SavedChanges& later)
{
    for (auto it = later.m_rows.cbegin(); it != later.m_rows.cend(); ++it)
        if (it.key().model != Model::moveRecord)
            add(it.key(), it.value());
    for (const Move& move : later.m_moves)
        addMove(move);
}

} // namespace Store
