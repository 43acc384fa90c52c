#pragma once

// What happens to one file (SortPlan): the rule that caught it, the folder it
// goes to, its new name and its tags. Also the questions asked of a folder's
// rules before a file's slow facts are read: must its document text be read,
// does a rule need photo information or test the download source.
// Pure, except the default stem test, which lists a folder on the calling thread.

#include "engine/Calendar.h"
#include "engine/FileFacts.h"
#include "engine/RuleSpec.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Engine {

struct SortPlan {
    // Answers whether a candidate stem is taken in a folder.
    using StemTest = std::function<bool(const QString& stem, const QString& folder)>;

    // A full copy of the rule that caught the file.
    RuleSpec rule;
    // Where the file goes: the destination with its date subfolder, or for a
    // keep rule the folder the file is in.
    QString folder;
    // The new name with extension; may still hold "{title}".
    QString fileName;
    // The rule's tags, in its order.
    QStringList tags;

    // The plan of the first rule that catches the file; none when no rule does,
    // or when a keep rule does and no current folder is given. Without a stem
    // test of the caller's, a pattern with "{counter}" counts past the stems
    // already in the folder.
    static std::optional<SortPlan> make(const FileFacts& facts, const QList<RuleSpec>& rules, const QDateTime& now,
        const Calendar& calendar, const StemTest& isStemTaken = {},
        const std::optional<QString>& currentFolder = std::nullopt);

    // Whether an entry of the folder (hidden ones and subfolders included) has
    // that stem, ignoring case. A folder that cannot be listed has none.
    static bool isStemTaken(const QString& stem, const QString& folder);
};

// The date a rule's date source picks from the facts, falling back to the date
// added and then to now.
QDateTime planDate(DateSource source, const FileFacts& facts, const QDateTime& now);

// Whether reading the document text could still make the rule match, or is
// needed for its date or title. The facts were read without text.
bool couldMatchWithText(const RuleSpec& rule, const FileFacts& facts, const QDateTime& now, const Calendar& calendar);
// Whether any condition tests the download source, enabled or not.
bool usesSource(const RuleSpec& rule);
// Whether the enabled rule dates by the date taken or names by the camera.
bool needsPhotoInfo(const RuleSpec& rule);
// Whether the enabled rule needs the document text or names by its title.
bool needsTextOrTitle(const RuleSpec& rule);

namespace Sorter {

// Whether the file's document text must be read before its rules can be
// decided: some enabled rule could still match with it, before any rule that
// already catches the file.
bool needsText(const FileFacts& facts, const QList<RuleSpec>& rules, const QDateTime& now, const Calendar& calendar);

} // namespace Sorter

} // namespace Engine
