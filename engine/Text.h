#pragma once

// Name and text rules shared by every part of the engine: extension and stem,
// trimming, locale-free case handling and the order in which names are listed.
// Pure functions; safe on any thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace Engine::Text {

// The part after the last "." of a name; empty when there is none. A name that
// starts with its only dot (".profile") has no extension, as the desktop sees it.
QString extension(const QString& name);
// The name without its last "." and extension.
QString stem(const QString& name);
// Lower-cased extension, the form in which extensions are compared.
QString lowerExtension(const QString& name);
// The last path component of a path ("a/b/c.pdf" gives "c.pdf").
QString lastComponent(const QString& path);
// The folder that holds an absolute path ("/a/b/c.pdf" gives "/a/b"; "/c.pdf" gives "/").
QString parentFolder(const QString& path);

// Trims spaces (every Unicode space separator) and tabs at both ends, never
// line breaks.
QString trimmed(const QString& text);
// Trims every kind of white space and line break at both ends.
QString trimmedWhitespace(const QString& text);

// Locale-independent Unicode lower-casing.
QString lower(const QString& text);
// Locale-free Unicode case-insensitive comparisons.
bool equalsIgnoringCase(const QString& a, const QString& b);
bool containsIgnoringCase(const QString& haystack, const QString& needle);
bool startsWithIgnoringCase(const QString& text, const QString& prefix);
bool endsWithIgnoringCase(const QString& text, const QString& suffix);

// The desktop's order for names: case-insensitive with numbers compared by value
// ("File 2" before "File 10"). Negative, zero or positive like strcmp.
int compareNames(const QString& a, const QString& b);
bool nameLess(const QString& a, const QString& b);
// Stable sort of names in that order.
void sortNames(QStringList& names);
// A key for a name whose bytes order as compareNames() orders names, equal
// for names it takes as equal: sorting by keys collates each name once,
// where comparing collates two names at every step of the sort. Empty when
// the collation gives none (compareNames() then compares by itself).
QByteArray nameKey(const QString& name);
// Stable sort of `items` in the order of compareNames() on the name `nameOf`
// gives of each, each name collated once.
template <typename T, typename NameOf>
void sortByName(QList<T>& items, NameOf nameOf)
{
    if (items.size() < 2)
        return;
    QList<std::pair<QByteArray, qsizetype>> keyed;
    keyed.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        QByteArray key = nameKey(nameOf(items.at(i)));
        if (key.isEmpty()) {
            std::stable_sort(items.begin(), items.end(),
                [&nameOf](const T& a, const T& b) { return compareNames(nameOf(a), nameOf(b)) < 0; });
            return;
        }
        keyed.append({ std::move(key), i });
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const auto& [key, at] : std::as_const(keyed))
        sorted.append(std::move(items[at]));
    items = std::move(sorted);
}

// A whole number written in ASCII digits only (at most nine of them); \d in a
// pattern also accepts digits of other scripts, which name no date or count.
std::optional<int> asciiInteger(const QString& text);

// The free-name form: "Report.pdf" numbered 2 is "Report 2.pdf"; a name without
// extension gets no dot ("README 2").
QString numberedName(const QString& name, int number);

} // namespace Engine::Text
