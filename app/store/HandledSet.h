#pragma once

// The stored form of a folder's handled-file set, written without the files
// still on their way: during a burst they are thousands, and a copy of the
// set without them, made after every batch, took the GUI thread a turn of
// its own. Any thread.

#include "app/store/Models.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

namespace Store {

// As WatchedFolder::handledDataFrom(), leaving out the numbers in `leftOut`;
// with none left it is the empty form.
QByteArray handledDataWithout(const QSet<quint64>& numbers, WatchedFolder::FileNumbering numbering,
                              const QSet<quint64>& leftOut);

// A handled-file set kept in its stored form, changed number by number: a
// number joins at the end and one that leaves takes the last one's place, so
// a change costs the change, not the set, and the bytes are always the form
// WatchedFolder::handledDataFrom() makes of the set (in another order). A
// folder's set grows by thousands in a burst, and is stored after every
// group of moves. One owner's thread.
class HandledForm {
public:
    // The form of `numbers` less `leftOut`.
    HandledForm(const QSet<quint64>& numbers, WatchedFolder::FileNumbering numbering, const QSet<quint64>& leftOut);

    // The bytes to store; shares its data until the next change.
    const QByteArray& data() const { return m_data; }
    WatchedFolder::FileNumbering numbering() const { return m_numbering; }
    bool contains(quint64 number) const { return m_at.contains(number); }
    qsizetype size() const { return m_at.size(); }
    // Nothing when the number is there already.
    void insert(quint64 number);
    // Nothing when the number is not there.
    void remove(quint64 number);
    // Takes `same` as its bytes when they are equal to them, so that whoever
    // holds `same` is seen to hold these.
    void shareWith(const QByteArray& same);

private:
    qsizetype headerSize() const;

    QByteArray m_data;
    WatchedFolder::FileNumbering m_numbering;
    // Where each number's 8 bytes stand in m_data.
    QHash<quint64, qsizetype> m_at;
};

} // namespace Store
