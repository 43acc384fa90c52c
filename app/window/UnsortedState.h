#pragma once

// What the Unsorted page derives from the surveys: the extension groups of a
// folder's unmatched files and their header texts, the matched group's count
// text, which folders get a section, and the overlay of the page as a whole.
// Pure functions of plain values; any thread.

#include "app/sort/FolderSurvey.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Ui {

struct ExtensionGroup {
    // Lower-case extension without the dot; empty for names without one.
    QString ext;
    // In the order of the survey; never empty.
    QList<Engine::Sorter::FileEntry> files;

    bool operator==(const ExtensionGroup&) const = default;

    // One group per extension: more files first, then by extension, the group
    // without an extension first among equals.
    static QList<ExtensionGroup> group(const QList<Engine::Sorter::FileEntry>& unmatched);
};

namespace UnsortedState {

// The key of an open group: the folder's uuid in upper case, "/", then the
// extension or "matched".
QString groupKey(const QUuid& folder, const QString& ext);

// ".pdf · 12 files", "No extension · 1 file": plain digits.
QString groupTitle(const ExtensionGroup& group);
// "a.pdf, b.pdf, c.pdf and 9 more"; shown while the group is closed.
QString namesLine(const ExtensionGroup& group);
// "Closest rule: Invoices · …" when the first file's reason is close.
std::optional<QString> closestRuleLine(const ExtensionGroup& group, const Sort::FolderSurvey& survey);
// "Show this file in …" or "Select these 1,234 files in …".
QString showGroupHelp(const ExtensionGroup& group);

// "1 file matches a rule but is still here", "3 files match a rule but are still here".
QString matchedText(qint64 count);

// A folder gets a section when its survey holds anything to show.
bool hasSection(const std::optional<Sort::FolderSurvey>& survey);

enum class Overlay { none, noFolders, checking, nothingLeft };
// `surveys` of the folders in the page's order (none: not surveyed).
Overlay overlay(const QList<std::optional<Sort::FolderSurvey>>& surveys, bool loading, bool anySurveys);

} // namespace UnsortedState

} // namespace Ui
