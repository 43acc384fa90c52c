/*
 * Maps stored statuses to finished cells: one function for a watched folder, two for the
 * neighbouring cells of a move record. Both record functions look at the undo problem before the
 * status, so the cells of one row agree: the first says that there is a problem, the second
 * carries its text. Nothing is stored; a call works from its arguments alone.
 */
#include "app/window/StatusCells.h"

#include "app/theme/DesktopWords.h"
#include "engine/SkipReason.h"

namespace Ui::StatusCells {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

const QString kSeparator = QStringLiteral(" · ");

} // namespace

CellPresentation folderStatus(Store::FolderStatus status)
{
    switch (status) {
    case Store::FolderStatus::watching:
        return { s("Watching"), s("eye"), Emphasis::secondary, {}, Qt::ElideRight };
    case Store::FolderStatus::paused:
        return { s("Paused"), s("pause.circle"), Emphasis::secondary, {}, Qt::ElideRight };
    case Store::FolderStatus::noAccess:
        return { s("No Access"), s("lock"), Emphasis::primary, {}, Qt::ElideRight };
    case Store::FolderStatus::missing:
        return { s("Folder Missing"), s("questionmark.folder"), Emphasis::primary, {}, Qt::ElideRight };
    }
    // Reached only with a value outside the enumerators; the cell is then blank.
    return {};
}

CellPresentation moveStatus(const Store::MoveRecord& move, const std::optional<QString>& undoProblem)
{
    const Store::MoveStatus status = move.status();
    // The Problem cell uses this too: with an undo problem a moved record stays primary, while a
    // record of another status is secondary.
    const Emphasis emphasis = status == Store::MoveStatus::moved ? Emphasis::primary : Emphasis::secondary;
    auto cell = [emphasis](const char* title, const char* symbol, const QString& help) {
        return CellPresentation { s(title), s(symbol), emphasis, help, Qt::ElideRight };
    };
    if (undoProblem)
        return cell("Problem", "exclamationmark.triangle", s("Undo did not work. Moved To says why."));
    switch (status) {
    case Store::MoveStatus::moved:
        // The order of the tests decides: a smart-named copy shows "Moved" with the sparkles,
        // because isCopy() is asked second.
        if (move.isSmartNamed())
            return cell("Moved", "sparkles", DesktopWords::smartNamedHelp());
        if (move.isCopy())
            return cell("Copied", "checkmark.circle", s("Copied by the rule"));
        return cell("Moved", "checkmark.circle", s("Moved by the rule"));
    case Store::MoveStatus::undone:
        return cell("Undone", "arrow.uturn.backward", s("Put back where it was"));
    case Store::MoveStatus::failed:
        return cell("Not Moved", "exclamationmark.triangle", s("Tidewren could not move it"));
    case Store::MoveStatus::skipped: {
        const std::optional<Engine::SkipReason> reason = move.skipReason();
        // A missing reason equals neither value, so such a record reads as "Skipped".
        if (reason == Engine::SkipReason::stillWriting || reason == Engine::SkipReason::destinationOffline)
            return cell("Waiting", "clock", s("Tidewren tries it again on its own"));
        return cell("Skipped", "pause.circle", s("Not moved. Moved To says why"));
    }
    case Store::MoveStatus::leftInPlace:
        return cell("Left", "pin", s("Left in place. Tidewren does not try it again unless it changes"));
    }
    return {};
}

CellPresentation moveDestination(const Store::MoveRecord& move, const std::optional<QString>& undoProblem)
{
    // The help repeats the title in full, since a narrow cell cuts the title off.
    if (undoProblem)
        return { *undoProblem, s("exclamationmark.triangle"), Emphasis::primary, *undoProblem, Qt::ElideRight };
    const QString note = move.note();
    switch (move.status()) {
    case Store::MoveStatus::skipped:
    case Store::MoveStatus::leftInPlace: {
        // A record without a reason text gets an empty title and help.
        const QString reason = move.skipReasonText().value_or(QString());
        return { reason, {}, Emphasis::secondary, reason, Qt::ElideRight };
    }
    case Store::MoveStatus::undone: {
        QString text = move.shortSourceFolder();
        if (!note.isEmpty())
            text += kSeparator + note;
        return { text, {}, Emphasis::secondary, move.sourcePath(), Qt::ElideMiddle };
    }
    case Store::MoveStatus::failed:
        return { note, {}, Emphasis::primary, note, Qt::ElideRight };
    case Store::MoveStatus::moved:
        break;
    }
    const std::optional<QString> newName = move.newName();
    // A smart-named record without a new name goes on to the plain form below.
    if (move.isSmartNamed() && newName)
        return { move.shortDestinationFolder() + kSeparator + *newName, {}, Emphasis::primary,
            DesktopWords::smartNamedDestinationHelp(move.fileName()), Qt::ElideMiddle };
    QString text = move.shortDestinationFolder();
    // A note takes the place of the new name: folder "Bills", note "Replaced" and new name "a
    // 2.pdf" give "Bills · Replaced", and the name is not shown.
    if (!note.isEmpty())
        text += kSeparator + note;
    else if (newName)
        text += kSeparator + *newName;
    QString help = move.destinationPath();
    if (!note.isEmpty())
        help += QLatin1Char('\n') + note;
    // Without a note the end of the text is the folder or file name, so the cut goes in the middle
    // and keeps it. With a note the beginning matters more, and the help holds the note in full on
    // its second line.
    return { text, {}, Emphasis::primary, help, note.isEmpty() ? Qt::ElideMiddle : Qt::ElideRight };
}

} // namespace Ui::StatusCells
