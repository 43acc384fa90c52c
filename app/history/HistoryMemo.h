#pragma once

// What the History page shows, computed from its rows and its four filters:
// which rows pass, the move sets folded under a lead, the day sections, the
// rows that show only a time of day, the set titles, the records of every set
// and the rule names of the filter menu. Rebuilt only when its key changes, so
// selecting or redrawing costs nothing. Plain data: made on a worker with
// the page's first reading, then owned by the page on the GUI thread.
//
// A keystroke must repaint 100,000 records at once, so what depends on the
// whole list alone (sets in name order, rule names, which rows are plain
// ASCII) is worked out once per list, a longer search looks only among the
// rows that passed the shorter one, and a day's section title is worked out
// once per day.
//
// A row is known by its index: its place counted from the oldest row, so
// that the new rows a save puts at the top leave every other row's index,
// and all that was worked out of it, as it was. The list's order (newest
// first) is that of falling indices. A record sorted again goes to the top
// and leaves a hole at its old place (the record's identifier negated, its
// date kept), so that the rows between keep their indices too; the merges
// that move rows anyway let the holes go.

#include "app/history/HistoryRow.h"
#include "app/history/HistoryRowList.h"
#include "engine/Calendar.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {

// One table row and the rows under it; indices of the memo's rows.
struct HistoryGroup {
    int lead = -1;
    // The other passing records of the lead's set, in file-name order.
    QList<int> children;
};

} // namespace Ui

// A group is its lead and a list: moved in memory as it stands.
Q_DECLARE_TYPEINFO(Ui::HistoryGroup, Q_RELOCATABLE_TYPE);

namespace Ui {

struct HistorySection {
    QString title;
    QList<HistoryGroup> items;
};

// What the whole list alone decides, whatever the filters: made once per
// list and then kept current as saves change rows.
struct HistoryListFacts {
    // Per row index: its set's number, or -1.
    QList<int> setOf;
    // Per set number: its records in file-name order, equal names in list order.
    QList<QList<int>> setByName;
    // Per row index of a set: the engine's lead priority.
    QList<int> leadRank;
    // The number of each set identifier.
    QHash<QString, int> setNumbers;
    // The distinct rule names, in name order, and how many records carry each.
    QStringList ruleNames;
    QHash<QString, int> ruleCounts;

    static HistoryListFacts of(const HistoryRowList& rows);
    // Enters the row of that index in its set (appended; the caller puts the
    // set in name order) with its lead priority; its set's number, or -1.
    int addToSet(const HistoryRow& row, int index);
};

class HistoryMemo {
public:
    // Eight parts joined by U+001F: generation, count, first and last record,
    // the search as typed, scope, rule ("-" for none), folder ("-" for none).
    // Never walks the list.
    static QString key(qint64 generation, const HistoryRowList& rows, const HistoryFilters& filters);

    // Scope, then rule (exact), then folder (the source lies in it or below).
    static bool matchesFilters(const HistoryRow& row, const HistoryFilters& filters);
    // The search text trimmed of tabs and space separators, never of line breaks.
    static QString trimmedSearch(const QString& search);
    // Places in `rows` of the rows that pass the filters and the search, in order.
    static QList<int> filtered(const QList<HistoryRow>& rows, const HistoryFilters& filters);

    // Rebuilds when the key differs from the last one; true when it did.
    // The rows are this memo's own (rows()), taken over, or copied.
    bool update(qint64 generation, const HistoryRowList& rows, const HistoryFilters& filters,
        const QDateTime& now, const Engine::Calendar& calendar);
    bool update(qint64 generation, HistoryRowList&& rows, const HistoryFilters& filters, const QDateTime& now,
        const Engine::Calendar& calendar);
    // Of a list newest first.
    bool update(qint64 generation, const QList<HistoryRow>& rows, const HistoryFilters& filters,
        const QDateTime& now, const Engine::Calendar& calendar)
    {
        return update(generation, HistoryRowList(rows), filters, now, calendar);
    }
    // Where a merge put the rows: per earlier row index its index now (the
    // same record read again included; -1 when deleted), and the indices of
    // the rows read again, ascending. What the table needs to follow the rows
    // without reading them all again.
    struct Merged {
        // From index `from` on; every earlier row below it kept its index.
        // Empty when every one did: new rows at the top and rows changed in
        // their places, most saves.
        QList<int> moved;
        QList<int> fresh;
        int from = 0;

        int to(int earlier) const
        {
            if (earlier < from || (moved.isEmpty() && from == 0))
                return earlier;
            return moved.value(earlier - from, -1);
        }
    };
    // Puts the records a save touched in their places in rows(): `touched`
    // are the records it inserted, changed or deleted, `fresh` those of them
    // that exist, as they are now. What was worked out of the other rows
    // (sets, rule names, the rows that pass the filters and the searches) is
    // kept, so that a save costs what it changed; the next update rebuilds
    // the sections, or only puts the new rows' groups above them when that
    // is all that changed.
    Merged merge(const QSet<qint64>& touched, QList<HistoryRow> fresh);
    // Of the rows the memo holds.
    void rebuild(const QString& newKey, const QList<int>& passing, const QDateTime& now,
        const Engine::Calendar& calendar);

    const QString& currentKey() const { return m_key; }
    // Newest first when walked, by index from the oldest; holes included.
    const HistoryRowList& rows() const { return m_rows; }
    // Whether no record is left (holes are none).
    bool isEmpty() const { return m_rows.size() == m_holes; }
    // Whether the row of a list is a hole a record sorted again left.
    static bool isHole(const HistoryRow& row) { return row.id.row < 0; }
    const HistoryRow& row(int index) const { return m_rows[index]; }
    const QList<HistorySection>& sections() const { return m_sections; }
    const QSet<Store::PersistentID>& timeOnly() const { return m_timeOnly; }
    // The title of every group with children, by its lead. The table asks
    // setTitle() for the rows it paints instead: worked out for every set,
    // the titles would cost each save as much as the rest of the rebuild.
    const QHash<Store::PersistentID, QString>& setTitles() const;
    // The title of a group with children (empty for a group without).
    QString setTitle(const HistoryGroup& group) const;
    // Every record of a set, from the whole list, whatever the filters, by
    // set identifier; and those of one set (in list order, none for no set).
    const QHash<QString, QList<int>>& bySet() const;
    QList<int> setMembers(const QString& setID) const;
    const QStringList& ruleNames() const { return m_facts.ruleNames; }
    // How many times the memo was rebuilt.
    int rebuilds() const { return m_rebuilds; }

    static QList<HistoryGroup> groupsBySet(const QList<HistoryRow>& rows, const QList<int>& passing);
    static QHash<QString, QList<int>> movesBySet(const QList<HistoryRow>& rows, const QList<int>& indices);
    static QString setTitle(const QList<HistoryRow>& rows, const HistoryGroup& group);

    // Finds out for `count` more rows at most whether their four searchable
    // texts are all ASCII (most paths are), for which a search needs no case
    // tables; true when every row is done. For 100,000 rows that takes longer
    // than a keystroke may, so the page does it a little at a time while it
    // is idle; a search before then does the rest first.
    bool prepareSearch(qsizetype count);

    // The index of the record; -1 when it is not there.
    int indexOf(const Store::PersistentID& id) const;

private:
    // What this memo works out of the whole list as it is needed.
    struct WholeList {
        // Of the rows from `indexedFrom` on: at first those a save brought
        // since the list was read, so that a burst finds the records it
        // noted as waiting without a look-up of every row, which takes
        // longer to make than a frame; made whole at the first look-up of an
        // older row. Opening the page needs none.
        mutable QHash<qint64, int> indexOfId;
        mutable int indexedFrom = 0;
        // Per row index from 0, as far as prepared: whether its four
        // searchable texts are ASCII.
        QList<bool> ascii;
    };
    struct Needle {
        QString text;
        QByteArray ascii;
        bool isAscii = true;
    };
    struct Narrowing {
        // The filters and folded search of `passing`.
        Store::HistoryScope scope = Store::HistoryScope::all;
        std::optional<QString> rule;
        std::optional<QString> folder;
        QString search;
        QList<int> passing;
        bool valid = false;
    };
    void takeRows(HistoryRowList rows);
    // update() once the rows are in place and the key is new.
    void refresh(const QString& newKey, const HistoryFilters& filters, const QDateTime& now,
        const Engine::Calendar& calendar);
    // Puts the rows read again (in list order) in their places when none of
    // the others moves: those new above every other row, those changed where
    // they stood (same date, name and set). None, having changed nothing,
    // when the save did more than that.
    std::optional<Merged> mergeInPlace(const QSet<qint64>& touched, QList<HistoryRow>& fresh);
    // Puts the records a save touched above every other row when that is
    // where they all go, none deleted: new ones, and those sorted again
    // (without a set), which leave holes. Every other row keeps its index,
    // so a burst that sorts again what it noted as waiting costs each save
    // what it changed. None, having changed nothing, when the save did more.
    std::optional<Merged> mergeToTop(const QSet<qint64>& touched, QList<HistoryRow>& fresh);
    // Holes cost a little memory each and are let go only by the merge that
    // moves rows: whether `more` would take them past their share of the list.
    bool holesFull(qsizetype more) const;
    // indexOf() for a record a save touched: mostly a new one (an identifier
    // beyond every one here) or one of the newest, found without the look-up
    // of every row, which takes longer to make than a frame.
    int findRecent(qint64 id) const;
    // Makes the head of the list again when only its rows changed (records
    // sorted again among the newest, as in a burst): the rows below it keep
    // their indices. None, having changed nothing, when a set of the head
    // has records below it.
    std::optional<Merged> mergeHead(const QSet<qint64>& touched, QList<HistoryRow>& fresh);
    // Counts the rule names of the rows gone out and of the fresh ones come in.
    void countRules(const QList<HistoryRow>& gone, const QList<int>& fresh);
    void takeInNewRows(int oldSize, const QList<HistoryRow>& gone, const QList<int>& freshIndices);
    // Carries what the memo worked out over to the merged list: `moved` gives
    // each earlier row's new index (-1 when gone), `fresh` the new indices of
    // the rows read again, ascending.
    void carryOver(const QList<HistoryRow>& gone, const QList<int>& moved, const QList<int>& fresh);
    QList<int> passing(const HistoryFilters& filters);
    // Brings one narrowing's passing rows over a merge, given whether a row passes.
    using FollowNarrowing = std::function<void(QList<int>&, const std::function<bool(int)>&)>;
    void followNarrowings(const FollowNarrowing& follow);

    bool contains(int index, const Needle& needle) const;
    // The candidates that hold the needle, in their order.
    QList<int> search(const QList<int>& candidates, const Needle& needle) const;
    // Groups the passing rows by set and their groups by day.
    void buildSections(const QList<int>& passing, const QDateTime& now, const Engine::Calendar& calendar);
    // Puts the groups of the rows from index `from` on (new at the top, or
    // made again) above the sections, in place of those the sections had.
    void addTopRows(int from, const QList<int>& passing, const QDateTime& now, const Engine::Calendar& calendar);

    QString m_key;
    HistoryRowList m_rows;
    HistoryListFacts m_facts;
    WholeList m_whole;
    Narrowing m_filtered;
    // The last searches (folded) within m_filtered and what they found, the
    // newest last: typing on narrows one of them, taking a key back finds it.
    QList<std::pair<QString, QList<int>>> m_searches;
    // Per set: the passing members (record identifiers) of its last title,
    // and that title.
    mutable QHash<int, std::pair<QList<qint64>, QString>> m_titleCache;
    mutable std::optional<QHash<Store::PersistentID, QString>> m_setTitles;
    mutable std::optional<QHash<QString, QList<int>>> m_bySet;
    QList<HistorySection> m_sections;
    QSet<Store::PersistentID> m_timeOnly;
    // Room for a list of one number per row, used again from save to save.
    QList<int> m_scratch;
    // The filters the sections were built for by update(), and the day
    // (its first and its end moment) they were built on; none when they
    // were built otherwise.
    std::optional<HistoryFilters> m_built;
    std::pair<qint64, qint64> m_builtDay { 0, 0 };
    // The rows from this index on are new above every other since the
    // sections were last brought up to date, and nothing else changed what
    // they show; -1 when something else did.
    int m_sectionsUpTo = -1;
    // No row has a higher record identifier.
    qint64 m_highestId = 0;
    // How many rows are holes.
    qsizetype m_holes = 0;
    int m_rebuilds = 0;
};

} // namespace Ui
