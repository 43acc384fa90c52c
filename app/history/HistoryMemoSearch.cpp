/*
 * Picks the history rows that pass the scope, rule and folder filters and hold the search text, as
 * lists of row indices. filtered() does it in one stateless pass, while passing() keeps its work
 * between calls: first the rows that pass the filters, then the results of earlier searches among
 * them. A new search starts from the narrowest kept result that must hold its matches, and
 * search() splits a long list among threads. prepareSearch() has to flag the rows first, as
 * contains() reads those flags to choose between the quick ASCII comparison and Qt's case folding.
 */
#include "app/history/HistoryMemo.h"

#include "app/history/HistoryMemoParts.h"
#include "engine/FolderFacts.h"

#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

namespace Ui {

namespace {

// Takes tabs and Unicode space separators, the no-break space among them, but not line breaks.
bool isTrimmedSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The case-blind comparison of the search, for an ASCII text and a search
// that is ASCII and folded (lower case): there folding is only A–Z to a–z.
bool asciiContains(QStringView text, QByteArrayView lower)
{
    const qsizetype size = lower.size();
    if (size == 0)
        return true;
    const char16_t* chars = text.utf16();
    const char16_t first = char16_t(lower.at(0));
    // Only the first character is tried in both cases, which passes over most positions without
    // folding; the inner loop folds the rest.
    const char16_t firstUpper = first >= u'a' && first <= u'z' ? char16_t(first - 32) : first;
    for (qsizetype i = 0; i + size <= text.size(); ++i) {
        if (chars[i] != first && chars[i] != firstUpper)
            continue;
        qsizetype j = 1;
        for (; j < size; ++j) {
            char16_t c = chars[i + j];
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            if (c != char16_t(lower.at(j)))
                break;
        }
        if (j == size)
            return true;
    }
    return false;
}

} // namespace

namespace HistoryMemoParts {

// Has to cover the same four fields as containsText(): one character beyond ASCII in any of them
// sends the whole row the slower way.
bool isAsciiRow(const HistoryRow& row)
{
    return isAscii(row.fileName) && isAscii(row.ruleName) && isAscii(row.sourcePath) && isAscii(row.destinationPath);
}

bool containsText(const HistoryRow& row, const QString& text)
{
    return row.fileName.contains(text, Qt::CaseInsensitive) || row.ruleName.contains(text, Qt::CaseInsensitive)
        || row.sourcePath.contains(text, Qt::CaseInsensitive) || row.destinationPath.contains(text, Qt::CaseInsensitive);
}

} // namespace HistoryMemoParts

using namespace HistoryMemoParts;

// An unset rule or folder lets every row by; a set rule must equal the row's name exactly, case
// included.
bool HistoryMemo::matchesFilters(const HistoryRow& row, const HistoryFilters& filters)
{
    if (!Store::includes(filters.scope, row.status))
        return false;
    if (filters.rule && row.ruleName != *filters.rule)
        return false;
    if (filters.folder && !Engine::FolderFacts::contains(row.sourcePath, *filters.folder, true))
        return false;
    return true;
}

QString HistoryMemo::trimmedSearch(const QString& search)
{
    qsizetype begin = 0;
    qsizetype end = search.size();
    while (begin < end && isTrimmedSpace(search.at(begin)))
        ++begin;
    // For a text of spaces only, begin has already reached end, so the result is empty and counts
    // as no search.
    while (end > begin && isTrimmedSpace(search.at(end - 1)))
        --end;
    return search.mid(begin, end - begin);
}

QList<int> HistoryMemo::filtered(const QList<HistoryRow>& rows, const HistoryFilters& filters)
{
    const QString text = trimmedSearch(filters.search);
    QList<int> result;
    for (int i = 0; i < rows.size(); ++i) {
        const HistoryRow& row = rows.at(i);
        if (matchesFilters(row, filters) && (text.isEmpty() || containsText(row, text)))
            result.append(i);
    }
    return result;
}

QList<int> HistoryMemo::passing(const HistoryFilters& filters)
{
    if (!m_filtered.valid || m_filtered.scope != filters.scope || m_filtered.rule != filters.rule
        || m_filtered.folder != filters.folder) {
        m_filtered = Narrowing { filters.scope, filters.rule, filters.folder, {}, {}, true };
        // Goes from the highest index down, the order addTopRows() relies on when it cuts the list
        // at an index.
        for (int index = int(m_rows.size()) - 1; index >= 0; --index) {
            if (!isHole(row(index)) && matchesFilters(row(index), filters))
                m_filtered.passing.append(index);
        }
        // The kept results were drawn from the former passing list and would be wrong for the new
        // filters.
        m_searches.clear();
    }
    Needle needle;
    needle.text = trimmedSearch(filters.search).toCaseFolded();
    if (needle.text.isEmpty())
        return m_filtered.passing;
    needle.isAscii = isAscii(needle.text);
    needle.ascii = needle.isAscii ? needle.text.toLatin1() : QByteArray();
    // Every row needs its flag before search() starts, since its threads look flags up by index
    // and must not add to the list.
    prepareSearch(m_rows.size());

    // Whatever holds the longer text holds the shorter one: look only among
    // what the longest earlier search within it found.
    const QList<int>* candidates = &m_filtered.passing;
    // With "a" and "abc" kept, a search for "abcd" looks only through what "abc" found.
    qsizetype longest = -1;
    for (const auto& [earlier, found] : std::as_const(m_searches)) {
        if (earlier == needle.text)
            return found;
        if (earlier.size() > longest && needle.text.contains(earlier)) {
            candidates = &found;
            longest = earlier.size();
        }
    }
    QList<int> result = search(*candidates, needle);
    constexpr int searchesKept = 16;
    // Drops the oldest entry only now that the search is over, because candidates may point into
    // it.
    if (m_searches.size() == searchesKept)
        m_searches.removeFirst();
    m_searches.append({ needle.text, result });
    return result;
}

QList<int> HistoryMemo::search(const QList<int>& candidates, const Needle& needle) const
{
    // A broad first letter walks 100,000 rows: a long list is split among a
    // few threads, each reading the rows only, and the parts joined in order.
    constexpr qsizetype rowsPerPart = 16384;
    // 20,000 candidates stay in one part, 50,000 make three, and 100,000 would make six but are
    // held to four at most. The inner clamp keeps the upper bound at 1 or more, as std::clamp
    // needs.
    const qsizetype parts = std::clamp<qsizetype>(candidates.size() / rowsPerPart, 1,
        std::clamp(QThread::idealThreadCount(), 1, 4));
    std::vector<QList<int>> found(static_cast<size_t>(parts));
    const auto look = [this, &candidates, &needle, &found, parts](qsizetype part) {
        // Neighbouring parts share a bound, so no candidate is missed or read twice: 50,000 in
        // three parts are cut at 16,666 and 33,333.
        const qsizetype begin = candidates.size() * part / parts;
        const qsizetype end = candidates.size() * (part + 1) / parts;
        // Each part writes to its own list, made beforehand, so no lock is needed.
        QList<int>& out = found[size_t(part)];
        for (qsizetype i = begin; i < end; ++i) {
            if (contains(candidates.at(i), needle))
                out.append(candidates.at(i));
        }
    };
    std::vector<std::thread> helpers;
    for (qsizetype part = 1; part < parts; ++part)
        helpers.emplace_back(look, part);
    // The calling thread takes the first part itself, then waits for the others before reading
    // their lists.
    look(0);
    for (std::thread& helper : helpers)
        helper.join();
    if (parts == 1)
        return std::move(found.front());
    qsizetype total = 0;
    for (const QList<int>& part : found)
        total += part.size();
    QList<int> result;
    result.reserve(total);
    for (const QList<int>& part : found)
        result += part;
    return result;
}

// Flags up to count more rows, going on from where the last call stopped, and tells whether all
// rows now have a flag.
bool HistoryMemo::prepareSearch(qsizetype count)
{
    QList<bool>& ascii = m_whole.ascii;
    if (ascii.isEmpty())
        ascii.reserve(m_rows.size());
    // Callers ask for every row with the largest count: add no more than is left.
    const qsizetype end = ascii.size() + std::min(count, m_rows.size() - ascii.size());
    for (qsizetype i = ascii.size(); i < end; ++i)
        ascii.append(isAsciiRow(row(int(i))));
    return ascii.size() == m_rows.size();
}

bool HistoryMemo::contains(int index, const Needle& needle) const
{
    const HistoryRow& r = row(index);
    // Such a row can match even an ASCII search beyond A–Z: the Kelvin sign folds to "k". So it
    // needs Qt's full folding.
    if (!m_whole.ascii.at(index))
        return containsText(r, needle.text);
    // An ASCII text never holds a folded letter beyond ASCII.
    return needle.isAscii
        && (asciiContains(r.fileName, needle.ascii) || asciiContains(r.ruleName, needle.ascii)
            || asciiContains(r.sourcePath, needle.ascii) || asciiContains(r.destinationPath, needle.ascii));
}

} // namespace Ui
