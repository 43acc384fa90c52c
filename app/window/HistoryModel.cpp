#include "app/window/HistoryModel.h"

#include "app/history/HistoryWhen.h"
#include "app/store/Models.h"
#include "app/theme/Fonts.h"
#include "app/theme/Icons.h"
#include "app/theme/OutlinedIndicators.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBitArray>
#include <QFont>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace Ui {

namespace {

// The internal id of an index names its parent: 0 for a section row,
// a tag and the section for a lead row, a tag, section and group for a child.
constexpr quintptr leadTag = quintptr(1) << 60;
constexpr quintptr childTag = quintptr(2) << 60;
constexpr quintptr tagMask = quintptr(3) << 60;
constexpr int groupBits = 30;
constexpr quintptr groupMask = (quintptr(1) << groupBits) - 1;

QString title(int column)
{
    switch (column) {
    case HistoryModel::fileColumn: return QStringLiteral("File");
    case HistoryModel::statusColumn: return QStringLiteral("Status");
    case HistoryModel::movedToColumn: return QStringLiteral("Moved To");
    case HistoryModel::ruleColumn: return QStringLiteral("Rule");
    case HistoryModel::whenColumn: return QStringLiteral("When");
    default: return {};
    }
}

QColor secondaryColor()
{
    QColor color = QApplication::palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

} // namespace

HistoryModel::HistoryModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_monospace(Fonts::monospace(12))
    , m_sectionFont(QApplication::font())
{
    m_sectionFont.setBold(true);
}

const QIcon& HistoryModel::icon(const QString& symbol) const
{
    auto it = m_icons.constFind(symbol);
    if (it == m_icons.constEnd())
        it = m_icons.insert(symbol, Icons::icon(symbol));
    return *it;
}

void HistoryModel::setMemo(std::shared_ptr<const HistoryMemo> memo, const QHash<Store::PersistentID, QString>* undoProblems)
{
    beginResetModel();
    m_memo = std::move(memo);
    m_undoProblems = undoProblems;
    m_cells.clear();
    m_shown = m_memo ? m_memo->sections() : QList<HistorySection>();
    // Another list (a search, a filter, the rows read anew) starts at its top.
    m_rowsWanted = m_rowsAtOnce;
    holdFirst(m_rowsWanted);
    endResetModel();
}

int HistoryModel::groupsHeld(int section) const
{
    if (section < m_sectionsHeld - 1)
        return int(m_shown.at(section).items.size());
    return section == m_sectionsHeld - 1 ? m_tailHeld : 0;
}

int HistoryModel::groupsHeldInAll() const
{
    int held = m_tailHeld;
    for (int s = 0; s < m_sectionsHeld - 1; ++s)
        held += int(m_shown.at(s).items.size());
    return held;
}

bool HistoryModel::holdsEverything() const
{
    return m_sectionsHeld == m_shown.size()
        && (m_sectionsHeld == 0 || m_tailHeld == m_shown.at(m_sectionsHeld - 1).items.size());
}

void HistoryModel::holdFirst(int rows)
{
    m_sectionsHeld = 0;
    m_tailHeld = 0;
    int left = rows;
    for (const HistorySection& section : std::as_const(m_shown)) {
        if (left <= 0)
            break;
        ++m_sectionsHeld;
        m_tailHeld = int(std::min<qsizetype>(section.items.size(), left));
        left -= m_tailHeld;
    }
}

void HistoryModel::holdThrough(int section, int groups)
{
    if (section < 0 || section >= m_shown.size())
        return;
    groups = int(std::min<qsizetype>(groups, m_shown.at(section).items.size()));
    if (m_sectionsHeld > 0 && m_sectionsHeld - 1 <= section) {
        // The rest of the section held last, down to where it is wanted.
        const int tail = m_sectionsHeld - 1;
        const int wanted = tail < section ? int(m_shown.at(tail).items.size()) : groups;
        if (wanted > m_tailHeld) {
            beginInsertRows(index(tail, 0), m_tailHeld, wanted - 1);
            m_tailHeld = wanted;
            endInsertRows();
        }
    }
    if (section >= m_sectionsHeld) {
        beginInsertRows({}, m_sectionsHeld, section);
        m_sectionsHeld = section + 1;
        m_tailHeld = groups;
        endInsertRows();
    }
}

bool HistoryModel::holdMore(int count)
{
    if (holdsEverything() || count <= 0)
        return false;
    int left = count;
    int section = std::max(0, m_sectionsHeld - 1);
    int groups = m_sectionsHeld > 0 ? m_tailHeld : 0;
    while (left > 0 && section < m_shown.size()) {
        const int size = int(m_shown.at(section).items.size());
        const int taken = std::min(size - groups, left);
        groups += taken;
        left -= taken;
        if (left > 0 && section + 1 < m_shown.size()) {
            ++section;
            groups = 0;
        } else {
            break;
        }
    }
    holdThrough(section, groups);
    m_rowsWanted = std::max(m_rowsWanted, groupsHeldInAll());
    return true;
}

int HistoryModel::rowsNotHeld() const
{
    int rows = 0;
    if (m_sectionsHeld > 0)
        rows += int(m_shown.at(m_sectionsHeld - 1).items.size()) - m_tailHeld;
    for (qsizetype s = m_sectionsHeld; s < m_shown.size(); ++s)
        rows += 1 + int(m_shown.at(s).items.size());
    return rows;
}

bool HistoryModel::showMoreRows(int rows)
{
    if (holdsEverything() || rows <= 0)
        return false;
    int section = std::max(0, m_sectionsHeld - 1);
    int groups = m_sectionsHeld > 0 ? m_tailHeld : 0;
    int left = rows;
    if (m_sectionsHeld > 0) {
        const int taken = std::min(int(m_shown.at(section).items.size()) - groups, left);
        groups += taken;
        left -= taken;
    }
    // A section below costs its heading's row besides its groups.
    for (int next = m_sectionsHeld; left > 0 && next < m_shown.size(); ++next) {
        section = next;
        --left;
        groups = std::min(int(m_shown.at(next).items.size()), left);
        left -= groups;
    }
    holdThrough(section, groups);
    m_rowsWanted = std::max(m_rowsWanted, groupsHeldInAll());
    return true;
}

bool HistoryModel::showEverything()
{
    if (holdsEverything())
        return false;
    const int last = int(m_shown.size()) - 1;
    holdThrough(last, int(m_shown.at(last).items.size()));
    m_rowsWanted = std::max(m_rowsWanted, groupsHeldInAll());
    return true;
}

bool HistoryModel::showThrough(const Store::PersistentID& id)
{
    const std::optional<Place> place = whereIs(id);
    if (!place || holdsGroup(place->section, place->group))
        return false;
    holdThrough(place->section, place->group + 1);
    m_rowsWanted = std::max(m_rowsWanted, groupsHeldInAll());
    return true;
}

namespace {

// Where a group stands in the list: by its first record there, the one of
// the highest index. Groups stand in the order of these places; -1 for a
// group none of whose records is left.
int placeOf(int index)
{
    return index < 0 ? -1 : std::numeric_limits<int>::max() - 1 - index;
}

int placeOf(const HistoryGroup& group)
{
    int anchor = group.lead;
    for (int child : group.children)
        anchor = std::max(anchor, child);
    return placeOf(anchor);
}

} // namespace

void HistoryModel::follow(const std::optional<HistoryMemo::Merged>& merged)
{
    if (!m_memo)
        return;
    // Which rows were read again, by their index: looked up for every group.
    QBitArray fresh(m_memo->rows().size());
    if (merged) {
        // The rows the table knows by their indices in the memo, now; most
        // saves leave every index as it was.
        if (!merged->moved.isEmpty()) {
            const auto to = [&merged](int index) { return index >= 0 ? merged->to(index) : -1; };
            // Groups stand in the order of their first records (the highest
            // index): those below where the rows moved are as they were.
            const auto moves = [&merged](const HistoryGroup& group) {
                int anchor = group.lead;
                for (int child : group.children)
                    anchor = std::max(anchor, child);
                return anchor >= merged->from;
            };
            bool done = false;
            for (qsizetype s = 0; s < m_shown.size() && !done; ++s) {
                if (m_shown.at(s).items.isEmpty())
                    continue;
                if (!moves(m_shown.at(s).items.constFirst()))
                    break;
                for (HistoryGroup& group : m_shown[s].items) {
                    if (!moves(group)) {
                        done = true;
                        break;
                    }
                    group.lead = to(group.lead);
                    qsizetype kept = 0;
                    for (int child : std::as_const(group.children)) {
                        if (const int now = to(child); now >= 0)
                            group.children[kept++] = now;
                    }
                    group.children.resize(kept);
                }
            }
        }
        for (int index : merged->fresh) {
            fresh.setBit(index);
            m_cells.remove(m_memo->row(index).id.row);
        }
    }

    const QList<HistorySection>& target = m_memo->sections();
    const auto laterTitle = [this](qsizetype from, const QString& title) {
        for (qsizetype s = from; s < m_shown.size(); ++s) {
            if (m_shown.at(s).title == title)
                return true;
        }
        return false;
    };
    // Sections by title in order: a title the table has is kept and its rows
    // followed; a new one comes in whole; one that is no more goes whole.
    // A section whose groups the memo left as they were still shares them
    // with the table: only its rows read again change.
    bool skipped = false;
    int s = 0;
    for (qsizetype t = 0; t < target.size();) {
        const HistorySection& next = target.at(t);
        if (s < m_shown.size() && m_shown.at(s).title == next.title) {
            if (m_shown.at(s).items.isSharedWith(next.items))
                skipped = true;
            else
                followGroups(s, next.items, fresh);
            ++s;
            ++t;
        } else if (!laterTitle(s, next.title)) {
            // Held when it comes among the sections the table holds, or below
            // them all when it holds everything.
            const bool appended = s == m_sectionsHeld;
            const bool held = s < m_sectionsHeld || holdsEverything();
            if (held)
                beginInsertRows({}, s, s);
            m_shown.insert(s, next);
            if (held) {
                ++m_sectionsHeld;
                if (appended)
                    m_tailHeld = int(next.items.size());
                endInsertRows();
            }
            ++s;
            ++t;
        } else {
            removeSections(s, s);
        }
    }
    if (s < m_shown.size())
        removeSections(s, int(m_shown.size()) - 1);
    if (skipped && merged) {
        for (int index : merged->fresh) {
            const QModelIndex changed = indexOf(m_memo->row(index).id);
            if (changed.isValid())
                Q_EMIT dataChanged(changed, changed.siblingAtColumn(columnCount_ - 1));
        }
    }
    // Rows that went are made up for below, so that the table holds what
    // the user was given.
    if (const int held = groupsHeldInAll(); held < m_rowsWanted)
        holdMore(m_rowsWanted - held);
    // The same sections now. They stay the table's own: the memo builds its
    // next ones in the room of its last.
}

void HistoryModel::removeSections(int first, int last)
{
    const bool held = first < m_sectionsHeld;
    const int lastHeld = std::min(last, m_sectionsHeld - 1);
    if (held)
        beginRemoveRows({}, first, lastHeld);
    m_shown.remove(first, last - first + 1);
    if (held) {
        if (lastHeld == m_sectionsHeld - 1) {
            // The section held last went: the one before it is held whole.
            m_sectionsHeld = first;
            m_tailHeld = first > 0 ? int(m_shown.at(first - 1).items.size()) : 0;
        } else {
            m_sectionsHeld -= last - first + 1;
        }
        endRemoveRows();
    }
}

void HistoryModel::followGroups(int section, const QList<HistoryGroup>& target, const QBitArray& fresh)
{
    QList<HistoryGroup>& items = m_shown[section].items;
    // The table hears only of the groups it holds: every group of a section
    // before the last it holds, the first m_tailHeld of that one.
    const bool sectionHeld = section < m_sectionsHeld;
    const bool isTail = section == m_sectionsHeld - 1;
    const QModelIndex parent = sectionHeld ? index(section, 0) : QModelIndex();
    const auto heldCount = [&]() -> qsizetype {
        return !sectionHeld ? 0 : isTail ? m_tailHeld : items.size();
    };
    const auto insertGroups = [&](qsizetype at, const HistoryGroup* first, qsizetype count) {
        // Below the groups held only while the section is held whole.
        const bool held = sectionHeld && (at < heldCount() || heldCount() == items.size());
        if (held)
            beginInsertRows(parent, int(at), int(at + count - 1));
        items.insert(at, count, HistoryGroup());
        for (qsizetype k = 0; k < count; ++k)
            items[at + k] = first[k];
        if (held) {
            if (isTail)
                m_tailHeld += int(count);
            endInsertRows();
        }
    };
    const auto removeGroups = [&](qsizetype at, qsizetype end) {
        const qsizetype heldEnd = std::min(end, heldCount());
        const bool held = at < heldEnd;
        if (held)
            beginRemoveRows(parent, int(at), int(heldEnd - 1));
        items.remove(at, end - at);
        if (held) {
            if (isTail)
                m_tailHeld -= int(heldEnd - at);
            endRemoveRows();
        }
    };
    // Both lists stand in the order of their groups' first records; a
    // group of the table whose first record moved (sorted again, so now the
    // newest) is out of that order and goes, to come in at its new place.
    int last = -1;
    const auto keyAt = [&items, &last](qsizetype i) {
        if (i >= items.size())
            return std::numeric_limits<int>::max();
        const int place = placeOf(items.at(i));
        return place > last ? place : -1;
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < items.size() || j < target.size()) {
        const int shownKey = keyAt(i);
        const int targetKey = j < target.size() ? placeOf(target.at(j)) : std::numeric_limits<int>::max();
        if (shownKey == targetKey) {
            const HistoryGroup& next = target.at(j);
            if (items.at(i).lead == next.lead) {
                const bool held = i < heldCount();
                bool changed = followChildren(section, int(i), next.children, held);
                changed |= fresh.testBit(next.lead);
                for (int child : next.children)
                    changed |= fresh.testBit(child);
                if (changed && held) {
                    const QModelIndex lead = index(int(i), 0, parent);
                    Q_EMIT dataChanged(lead, lead.siblingAtColumn(columnCount_ - 1));
                    if (!next.children.isEmpty())
                        Q_EMIT dataChanged(index(0, 0, lead), index(int(next.children.size()) - 1, columnCount_ - 1, lead));
                }
            } else {
                // Another lead is another row.
                removeGroups(i, i + 1);
                insertGroups(i, &next, 1);
            }
            last = shownKey;
            ++i;
            ++j;
        } else if (targetKey < shownKey && shownKey >= 0) {
            // New groups before this one: in one insert.
            qsizetype end = j + 1;
            while (end < target.size() && placeOf(target.at(end)) < shownKey)
                ++end;
            insertGroups(i, target.constData() + j, end - j);
            i += end - j;
            j = end;
        } else {
            // Groups that are no more (or out of order) until the next one
            // that is: in one remove.
            qsizetype end = i + 1;
            while (end < items.size()) {
                const int key = keyAt(end);
                if (key >= 0 && key >= targetKey)
                    break;
                ++end;
            }
            removeGroups(i, end);
        }
    }
}

bool HistoryModel::followChildren(int section, int group, const QList<int>& target, bool held)
{
    QList<int>& children = m_shown[section].items[group].children;
    // Not QList's ==: Qt 6.4 hands memcmp the null data of two empty lists.
    if (std::equal(children.cbegin(), children.cend(), target.cbegin(), target.cend()))
        return false;
    if (!held) {
        children = target;
        return true;
    }
    const QModelIndex lead = index(group, 0, index(section, 0));
    qsizetype front = 0;
    while (front < children.size() && front < target.size() && children.at(front) == target.at(front))
        ++front;
    qsizetype back = 0;
    while (back < children.size() - front && back < target.size() - front
        && children.at(children.size() - 1 - back) == target.at(target.size() - 1 - back))
        ++back;
    if (children.size() - back > front) {
        beginRemoveRows(lead, int(front), int(children.size() - back - 1));
        children.remove(front, children.size() - back - front);
        endRemoveRows();
    }
    if (target.size() - back > front) {
        beginInsertRows(lead, int(front), int(target.size() - back - 1));
        children.insert(front, target.size() - back - front, 0);
        for (qsizetype k = front; k < target.size() - back; ++k)
            children[k] = target.at(k);
        endInsertRows();
    }
    return true;
}

void HistoryModel::refreshCells()
{
    m_cells.clear();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
    for (int s = 0; s < rowCount(); ++s) {
        const QModelIndex section = index(s, 0);
        if (rowCount(section) > 0)
            Q_EMIT dataChanged(index(0, 0, section), index(rowCount(section) - 1, columnCount_ - 1, section));
    }
}

const HistoryRow* HistoryModel::rowAt(const QModelIndex& index) const
{
    if (!m_memo || !index.isValid())
        return nullptr;
    const quintptr id = index.internalId();
    const quintptr tag = id & tagMask;
    if (tag == leadTag) {
        const int lead = m_shown.at(int(id & ~tagMask)).items.at(index.row()).lead;
        return lead >= 0 ? &m_memo->row(lead) : nullptr;
    }
    if (tag == childTag) {
        const int section = int((id & ~tagMask) >> groupBits);
        const int group = int(id & groupMask);
        return &m_memo->row(m_shown.at(section).items.at(group).children.at(index.row()));
    }
    return nullptr;
}

QModelIndex HistoryModel::indexOf(const Store::PersistentID& id) const
{
    const std::optional<Place> place = whereIs(id);
    if (!place || !holdsGroup(place->section, place->group))
        return {};
    const QModelIndex lead = index(place->group, 0, index(place->section, 0));
    return place->child < 0 ? lead : index(place->child, 0, lead);
}

std::optional<HistoryModel::Place> HistoryModel::whereIs(const Store::PersistentID& id) const
{
    const int row = m_memo ? m_memo->indexOf(id) : -1;
    if (row < 0)
        return std::nullopt;
    // Groups stand in the order of their first records, across sections
    // too: the group of a record is the one that starts at it, or, in a
    // set, at one of the set's records before it (of a higher index).
    QList<int> starts { row };
    const QString& set = m_memo->row(row).setID;
    if (!set.isEmpty()) {
        for (int member : m_memo->setMembers(set)) {
            if (member > row)
                starts.append(member);
        }
    }
    for (int start : std::as_const(starts)) {
        const int place = placeOf(start);
        const auto section = std::upper_bound(m_shown.cbegin(), m_shown.cend(), place,
            [](int at, const HistorySection& s) { return at < placeOf(s.items.constFirst()); });
        if (section == m_shown.cbegin())
            continue;
        const QList<HistoryGroup>& items = std::prev(section)->items;
        const auto group = std::lower_bound(items.cbegin(), items.cend(), place,
            [](const HistoryGroup& g, int at) { return placeOf(g) < at; });
        if (group == items.cend() || placeOf(*group) != place)
            continue;
        const int sectionAt = int(std::prev(section) - m_shown.cbegin());
        const int groupAt = int(group - items.cbegin());
        if (group->lead == row)
            return Place { sectionAt, groupAt, -1 };
        const qsizetype child = group->children.indexOf(row);
        if (child >= 0)
            return Place { sectionAt, groupAt, int(child) };
    }
    return std::nullopt;
}

QString HistoryModel::whenText(const QDateTime& date, bool timeOnly, const QLocale& locale)
{
    return HistoryWhen::text(date, timeOnly, locale);
}

QModelIndex HistoryModel::index(int row, int column, const QModelIndex& parent) const
{
    // The tree asks for the index of every row at every layout: told here
    // without asking the model's own row and column counts.
    if (!m_memo || row < 0 || column < 0 || column >= columnCount_)
        return {};
    if (!parent.isValid())
        return row < m_sectionsHeld ? createIndex(row, column, quintptr(0)) : QModelIndex();
    if (parent.column() != 0)
        return {};
    const quintptr id = parent.internalId();
    if (id == 0) {
        return row < groupsHeld(parent.row())
            ? createIndex(row, column, leadTag | quintptr(parent.row()))
            : QModelIndex();
    }
    if ((id & tagMask) == leadTag) {
        const QList<int>& children = m_shown.at(int(id & ~tagMask)).items.at(parent.row()).children;
        return row < children.size()
            ? createIndex(row, column, childTag | ((id & ~tagMask) << groupBits) | quintptr(parent.row()))
            : QModelIndex();
    }
    return {};
}

QModelIndex HistoryModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const quintptr id = child.internalId();
    const quintptr tag = id & tagMask;
    if (tag == leadTag)
        return createIndex(int(id & ~tagMask), 0, quintptr(0));
    if (tag == childTag) {
        const quintptr section = (id & ~tagMask) >> groupBits;
        return createIndex(int(id & groupMask), 0, leadTag | section);
    }
    return {};
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    if (!m_memo)
        return 0;
    if (!parent.isValid())
        return m_sectionsHeld;
    if (parent.column() != 0)
        return 0;
    const quintptr id = parent.internalId();
    if (id == 0)
        return groupsHeld(parent.row());
    if ((id & tagMask) == leadTag)
        return int(m_shown.at(int(id & ~tagMask)).items.at(parent.row()).children.size());
    return 0;
}

int HistoryModel::columnCount(const QModelIndex&) const
{
    return columnCount_;
}

HistoryModel::Cells& HistoryModel::cells(const HistoryRow& row) const
{
    auto it = m_cells.find(row.id.row);
    if (it != m_cells.end())
        return *it;
    // The cells' decisions take a record; a transient one carries the row's fields.
    Store::MoveRecord record(row.fileName, row.sourcePath, row.destinationPath, row.ruleName);
    record.setStatusRaw(Engine::rawValue(row.status));
    record.setSkipReasonRaw(row.skipReason ? Engine::rawValue(*row.skipReason) : QString());
    record.setNote(row.note);
    record.setCopy(row.isCopy);
    record.setSmartNamed(row.isSmartNamed);
    std::optional<QString> problem;
    if (m_undoProblems && m_undoProblems->contains(row.id))
        problem = m_undoProblems->value(row.id);
    return *m_cells.insert(row.id.row,
        Cells { StatusCells::moveStatus(record, problem), StatusCells::moveDestination(record, problem), {} });
}

QVariant HistoryModel::cellData(const CellPresentation& cell, int role) const
{
    if (role == Qt::DisplayRole)
        return cell.title;
    if (role == Qt::ToolTipRole)
        return cell.help;
    if (role == Qt::DecorationRole && !cell.symbol.isEmpty())
        return icon(cell.symbol);
    if (role == Qt::ForegroundRole && cell.emphasis == Emphasis::secondary)
        return secondaryColor();
    if (role == elideRole)
        return int(cell.elide);
    return {};
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (!m_memo || !index.isValid())
        return {};
    if (index.internalId() == 0) {
        const QString& sectionTitle = m_shown.at(index.row()).title;
        if (index.column() != fileColumn)
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return sectionTitle;
        if (role == Qt::FontRole)
            return m_sectionFont;
        return {};
    }
    const HistoryRow* row = rowAt(index);
    if (!row)
        return {};
    const bool isLead = (index.internalId() & tagMask) == leadTag;
    switch (index.column()) {
    case fileColumn:
        if (role == Qt::DisplayRole) {
            if (isLead) {
                const HistoryGroup& group = m_shown.at(int(index.internalId() & ~tagMask)).items.at(index.row());
                if (!group.children.isEmpty())
                    return m_memo->setTitle(group);
            }
            return row->fileName;
        }
        if (role == Qt::ToolTipRole)
            return row->sourcePath;
        if (role == elideRole)
            return int(Qt::ElideMiddle);
        if (role == Qt::AccessibleTextRole)
            return QString(row->fileName + QStringLiteral(", ") + cells(*row).status.title + QStringLiteral(", ")
                + cells(*row).destination.title);
        break;
    case statusColumn:
        return cellData(cells(*row).status, role);
    case movedToColumn:
        if (role == Qt::FontRole && row->status == Store::MoveStatus::moved)
            return m_monospace;
        return cellData(cells(*row).destination, role);
    case ruleColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return row->ruleName;
        break;
    case whenColumn:
        if (role == Qt::DisplayRole) {
            const bool timeOnly = m_memo->timeOnly().contains(row->id);
            QString& text = cells(*row).when[timeOnly ? 1 : 0];
            if (text.isNull())
                text = whenText(row->date, timeOnly);
            return text;
        }
        if (role == Qt::ForegroundRole)
            return secondaryColor();
        break;
    default:
        break;
    }
    return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return title(section);
    return {};
}

bool HistoryModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_memo && m_sectionsHeld > 0;
    if (parent.column() != 0)
        return false;
    const quintptr id = parent.internalId();
    if (id == 0)
        return groupsHeld(parent.row()) > 0;
    if ((id & tagMask) == leadTag)
        return !m_shown.at(int(id & ~tagMask)).items.at(parent.row()).children.isEmpty();
    return false;
}

Qt::ItemFlags HistoryModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const quintptr id = index.internalId();
    if (id == 0)
        return Qt::ItemIsEnabled;
    // The tree asks every row whether it is open each time it lays out:
    // saying which ones never open spares it a look-up per row.
    constexpr Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    const bool mayOpen = index.column() == 0 && (id & tagMask) == leadTag
        && !m_shown.at(int(id & ~tagMask)).items.at(index.row()).children.isEmpty();
    return mayOpen ? flags : flags | Qt::ItemNeverHasChildren;
}

QStringList HistoryModel::mimeTypes() const
{
    return { QStringLiteral("text/uri-list") };
}

QMimeData* HistoryModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes) {
        if (index.column() != fileColumn)
            continue;
        if (const HistoryRow* row = rowAt(index))
            urls.append(QUrl::fromLocalFile(row->currentPath()));
    }
    if (urls.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

Qt::DropActions HistoryModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

struct HistoryDelegate::LaidText {
    // Laid out as one line of the cell's width, cut as the cell asks.
    QTextLayout layout;
    // The size of the whole text laid out so, which places it in the cell.
    QSize bounds;
};

HistoryDelegate::HistoryDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

HistoryDelegate::~HistoryDelegate() = default;

void HistoryDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant elide = index.data(HistoryModel::elideRole);
    if (elide.isValid())
        option->textElideMode = Qt::TextElideMode(elide.toInt());
}

QSize HistoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Every row is as tall as the first, a day's title (uniform heights):
    // tall enough for the table's text, the monospaced paths and the
    // symbols, descenders and underscores included.
    if (!m_monospaceHeight)
        m_monospaceHeight = QFontMetrics(Fonts::monospace(12)).height();
    const int text = std::max({ QFontMetrics(option.font).height(), *m_monospaceHeight,
        option.decorationSize.height() });
    size.setHeight(std::max(size.height(), text + 6));
    return size;
}

QStyleOptionViewItem HistoryDelegate::cellOption(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!index.parent().isValid() && index.column() == 0 && view)
        cell.rect.setRight(std::max(option.rect.right(), view->viewport()->rect().right()));
    initStyleOption(&cell, index);
    return cell;
}

void HistoryDelegate::paintAsStyle(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QStyleOptionViewItem cell = cellOption(option, index);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, option.widget);
}

namespace {

// Lines as the style lays a cell's text out.
void layOut(QTextLayout& layout, int width)
{
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
}

QTextOption textOption(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(direction);
    option.setAlignment(QStyle::visualAlignment(direction, alignment));
    return option;
}

// Whether the text is one line that fontMetrics' cutting treats as the style's
// own cutting does (U+009C separates the variants of a text there).
bool isPlainLine(const QString& text)
{
    for (QChar c : text) {
        if (c == QChar::LineSeparator || c == u'\n' || c == QChar(0x9C))
            return false;
    }
    return true;
}

// Qt's own styles draw a cell's text as paint() does, and so does the
// program's own style over them, which changes only focus frames and ticks;
// another style may draw it its own way, and is left to.
bool drawsTextAsQt(const QStyle* style)
{
    if (const auto* outlined = qobject_cast<const OutlinedIndicators*>(style))
        style = outlined->baseStyle();
    const QString name = style->name();
    return name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

} // namespace

const HistoryDelegate::LaidText& HistoryDelegate::laidText(const TextKey& key) const
{
    if (const auto found = m_texts.constFind(key); found != m_texts.cend())
        return **found;
    // The cells on screen and those a scroll brings are few; a list scrolled
    // from end to end would keep them all. The oldest go one at a time: let
    // go of together, thousands of laid out texts held a paint for some
    // 20 ms, every few thousand files of a burst.
    constexpr qsizetype kept = 4096;
    while (m_texts.size() >= kept && !m_textOrder.empty()) {
        m_texts.remove(m_textOrder.front());
        m_textOrder.pop_front();
    }
    const QTextOption option = textOption(Qt::LayoutDirection(key.direction), Qt::Alignment(key.alignment));
    QTextLayout whole(key.text, key.font);
    whole.setTextOption(option);
    layOut(whole, key.width);
    auto laid = std::make_shared<LaidText>();
    laid->bounds = whole.boundingRect().size().toSize();
    const bool cut = whole.lineCount() > 0 && whole.lineAt(0).naturalTextWidth() > key.width;
    laid->layout.setText(cut ? QFontMetrics(key.font).elidedText(key.text, Qt::TextElideMode(key.elide), key.width)
                             : key.text);
    laid->layout.setFont(key.font);
    laid->layout.setTextOption(option);
    // Else the layout lets its glyphs go once laid out, and shapes the text
    // again on every paint.
    laid->layout.setCacheEnabled(true);
    layOut(laid->layout, key.width);
    m_textOrder.push_back(key);
    return **m_texts.insert(key, std::move(laid));
}

void HistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = cellOption(option, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The focused cell's frame is placed by its text, and drawn over it.
    if (!drawsTextAsQt(style) || cell.text.isEmpty() || !cell.showDecorationSelected
        || (cell.features & QStyleOptionViewItem::WrapText)
        || (cell.state & (QStyle::State_Editing | QStyle::State_HasFocus)) || !isPlainLine(cell.text)) {
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        return;
    }
    // Without its text, the style draws the background, the symbol and the
    // focus where it would with it: the text's place is the rest of the
    // cell, whatever the text.
    const QString text = std::exchange(cell.text, QString());
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect
        = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget).adjusted(margin, 0, -margin, 0);
    const LaidText& laid = laidText({ text, cell.font, textRect.width(), int(cell.textElideMode),
        int(cell.displayAlignment), int(cell.direction) });
    if (laid.bounds.height() > textRect.height() || laid.layout.lineCount() != 1) {
        cell.text = text;
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        return;
    }
    QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, cell.displayAlignment, laid.bounds, textRect);
    painter->save();
    painter->setClipRect(cell.rect);
    painter->setPen(cell.palette.color(
        group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    laid.layout.draw(painter, QPointF(textRect.x(), placed.top()));
    painter->restore();
}

} // namespace Ui
