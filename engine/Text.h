#pragma once

// Name and text rules shared by every part of the engine: extension and stem,
// trimming, locale-free case handling and the order in which names are listed.
// Pure functions; safe on any thread.

#include <QString>
#include <QStringList>

#include <optional>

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

// A whole number written in ASCII digits only (at most nine of them); \d in a
// pattern also accepts digits of other scripts, which name no date or count.
std::optional<int> asciiInteger(const QString& text);

// The free-name form: "Report.pdf" numbered 2 is "Report 2.pdf"; a name without
// extension gets no dot ("README 2").
QString numberedName(const QString& name, int number);

} // namespace Engine::Text
