#pragma once

// A seam into the date fill for tests: the fill calls back at the points
// where another program's change must be caught, and the digest of the
// finished file can be replaced. The program itself only calls fill() and
// says where a set's fills are about to begin, and where a set of several
// is half on its way.

#include "engine/DateFill.h"

#include <functional>

namespace Engine::DateFill {

struct FillSteps {
    enum class Step {
        verified,       // the copy passed the read-back check
        beforeReplace,  // digested again, mode and attributes carried over
        beforeLastDigest, // replaced, file date set
        backupMade,     // the note written, the backup flushed
        copyMade,       // the hidden copy made, nothing written into it yet
        noted,          // the note says how to know the dated photo; the copy has no name yet
        named,          // the dated copy has its name; only the replace is left
        replaced,       // the dated photo took the photo's place; file date not yet set
        // Within the long steps, each time the fill looks for a stop:
        digestPiece,    // before each chunk a digest reads
        backupPiece,    // before each piece of the backup is copied
        copyPiece,      // a piece of the dated copy written and on its way to the disk
        stripChecked,   // a strip of the pixel check hashed
        putBackPiece,   // before each piece of the backup is copied back (undo, or a fill's put-back)
        setArrived,     // every file of a set moved or copied, none of its fills begun
        memberArrived,  // a file of a set moved or copied, the set's next file not yet begun
        // Putting a photo back (an undo, a put-back, a roll-back):
        undoCopyMade,   // the copy of the original complete, not yet in the photo's place
        undoReplaced,   // the original back in the photo's place, its backup not yet removed
        rolledBack,     // a roll-back's photo back as it was, its note not yet removed
    };
    std::function<void(Step)> reached;
    // The digest of the finished file; the real one when empty.
    std::function<std::optional<QString>(const QString&)> lastDigest;
};

Result<Done, Refusal> fill(const QString& path, const QDateTime& date, const QString& backupFolder,
                           const QTimeZone& timeZone, const FillSteps& steps);
// For the whole process: the steps of every fill called without its own,
// such as the sort engine's (a crash test's child stops itself at one).
void setTestSteps(FillSteps steps);
// Tells the process's steps that a step outside a fill of its own was reached.
void reachedTestStep(FillSteps::Step step);
Result<Done, Refusal> fill(const QString& path, const QDateTime& date, const QString& backupFolder,
                           const QTimeZone& timeZone, const Keeping& keeping, const FillSteps& steps);
UndoOutcome undo(const QString& path, const Done& done, const QString& copyPath, const FillSteps& steps);

} // namespace Engine::DateFill
