#pragma once

// Every History record held against the disk: what a record says of its file
// (where it stands, that a date was filled in or put back, that it was
// undone, which backup keeps its original) must be so, and the files of a
// set stand together unless their records say why not. Header only: the
// test programs that use it link the store and the engine.

#include "app/store/Models.h"
#include "engine/DateFill.h"
#include "engine/FileTags.h"
#include "engine/ImageMetadata.h"
#include "engine/SorterFiles.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"

#include <QHash>
#include <QUuid>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace TestSupport {

// A folder the user renamed or moved while the program was down: what a
// record names under `from` is read under `to`.
struct Rename {
    QString from;
    QString to;
};
using Renames = QList<Rename>;

inline QString throughRenames(const QString& path, const Renames& renames)
{
    for (const Rename& rename : renames)
        if (path == rename.from || path.startsWith(rename.from + QLatin1Char('/')))
            return rename.to + path.mid(rename.from.size());
    return path;
}

namespace RecordTruthDetail {

// The sentences undo adds after "Returned as " and the name.
inline const QStringList& sentencesAfterAName()
{
    static const QStringList sentences { QStringLiteral(" The photo "), QStringLiteral(" Tidewren ") };
    return sentences;
}

// What a record of a set whose files do not stand together may say of why.
inline bool saysWhy(const QString& note)
{
    static const QStringList why {
        QStringLiteral("can’t find"),      QStringLiteral("can't find"),   QStringLiteral("went back"),
        QStringLiteral("original is gone"), QStringLiteral("was changed"), QStringLiteral("Left as it was"),
        QStringLiteral("Put back"),         QStringLiteral("no longer there"), QStringLiteral("not the file"),
        QStringLiteral("leaves it"),        QStringLiteral("its date stays"),
    };
    return std::any_of(why.cbegin(), why.cend(), [&note](const QString& words) { return note.contains(words); });
}

inline bool isRecordsFile(const Store::MoveRecord& record, const QString& path)
{
    if (record.movedFileID() == 0)
        return true;
    const auto number = Platform::FileSystem::fileNumber(path);
    return number && static_cast<qint64>(*number) == record.movedFileID();
}

} // namespace RecordTruthDetail

// Where the file a record speaks of stands, by the record alone: a moved file
// at its destination; an undone one back in its source folder, under the name
// its note gives when it came back under another; an undone copy nowhere (in
// the Trash: empty); any other file at its source. Read through the folders
// the user renamed or moved.
inline QString placeOf(const Store::MoveRecord& record, const Renames& renames = {})
{
    switch (record.status()) {
    case Store::MoveStatus::moved:
        return throughRenames(record.destinationPath(), renames);
    case Store::MoveStatus::undone: {
        if (record.isCopy())
            return {};
        if (record.sourcePath() == record.destinationPath())
            return throughRenames(record.sourcePath(), renames);
        const QString folder = Engine::Text::parentFolder(record.sourcePath());
        const QString returned = QStringLiteral("Returned as ");
        QString name = record.fileName();
        if (record.note().startsWith(returned)) {
            name = record.note().mid(returned.size());
            for (const QString& sentence : RecordTruthDetail::sentencesAfterAName())
                if (const qsizetype at = name.indexOf(sentence); at >= 0)
                    name.truncate(at);
        }
        return throughRenames(folder + QLatin1Char('/') + name, renames);
    }
    default:
        return throughRenames(record.sourcePath(), renames);
    }
}

namespace RecordTruthDetail {

// Whether the copy at `copy` is as the program made it: the bytes it wrote,
// or, with no date written, the original's.
inline bool isCopyAsMade(const Store::MoveRecord& record, const QString& copy, const Renames& renames)
{
    namespace FS = Platform::FileSystem;
    if (!FS::exists(copy))
        return false;
    if (record.movedFileID() != 0 && !isRecordsFile(record, copy))
        return false;
    if (const auto done = record.dateFillDone())
        return Engine::DateFill::fileDigest(copy) == done->writtenDigest;
    const QString original = throughRenames(record.sourcePath(), renames);
    return FS::exists(original) && Engine::FileCompare::sameContents(original, copy);
}

// Why a reason the program gave for a record (in its note, or as the
// sentence its undo was refused with) is not so; empty when it is, or when
// the disk cannot tell. The program tells these reasons apart, and so does this.
inline QString untrueReason(const Store::MoveRecord& record, const QString& sentence, const Renames& renames)
{
    namespace FS = Platform::FileSystem;
    if (sentence.isEmpty())
        return {};
    const QString destination = throughRenames(record.destinationPath(), renames);
    const QString source = throughRenames(record.sourcePath(), renames);
    const auto done = record.dateFillDone();
    // Where the record's file stands while it is sorted.
    const QString sorted = record.sourcePath() == record.destinationPath() ? source : destination;
    const bool ownFileSorted
        = FS::exists(sorted) && record.movedFileID() != 0 && isRecordsFile(record, sorted)
        && (!done || Engine::DateFill::fileDigest(sorted) == done->writtenDigest);

    // Not found is so wherever the user took the file; once the program is
    // running, a folder renamed is one it cannot follow.
    if ((sentence.contains(QLatin1String("can’t find")) || sentence.contains(QLatin1String("can't find")))
        && record.status() == Store::MoveStatus::moved && ownFileSorted && sorted == record.destinationPath())
        return QStringLiteral("says its file can't be found, and it stands at ") + sorted;
    // A copy that is not there was not changed: it can't be found.
    if (record.isCopy() && sentence.contains(QLatin1String("The copy was changed after Tidewren made it"))) {
        if (!FS::exists(record.destinationPath()))
            return QStringLiteral("says the copy was changed, and nothing stands at ") + record.destinationPath();
        if (isCopyAsMade(record, record.destinationPath(), renames))
            return QStringLiteral("says the copy was changed, and it stands at ") + record.destinationPath()
                + QStringLiteral(" as made");
    }
    if (record.isCopy() && sentence.contains(QLatin1String("The original is gone")) && FS::exists(source)) {
        const QString asMade = done && done->backupPath ? *done->backupPath : destination;
        if ((!done || done->backupPath) && FS::exists(asMade) && Engine::FileCompare::sameContents(source, asMade))
            return QStringLiteral("says the original is gone, and it stands at ") + source;
    }
    if (sentence.contains(QLatin1String("was changed after sorting")) && ownFileSorted)
        return QStringLiteral("says the photo was changed, and ") + sorted + QStringLiteral(" is as the fill left it");
    if (sentence.contains(QLatin1String("The backup of the photo was changed"))) {
        const QString backup = done && done->backupPath ? *done->backupPath : record.dateFillBackup();
        const QString kept = done && done->backupDigest ? *done->backupDigest : record.dateFillBackupDigest();
        if (!kept.isEmpty() && FS::exists(backup) && Engine::DateFill::fileDigest(backup) == kept)
            return QStringLiteral("says the backup was changed, and ") + backup + QStringLiteral(" is as it was made");
    }
    // The user's change is not the program's failing.
    if (sentence.contains(QLatin1String("couldn't put the photo back"))
        && (record.note().contains(QLatin1String("changed after Tidewren was stopped"))
            || (done && FS::exists(sorted) && Engine::DateFill::fileDigest(sorted) != done->writtenDigest)))
        return QStringLiteral("blames Tidewren for a change the user made to ") + sorted;
    return {};
}

} // namespace RecordTruthDetail

// One line for each thing a record says that the disk does not bear out;
// empty when every record holds. Paths are read through the folders the user
// renamed or moved (renames):
// - a record that says a date was filled in names a photo that has one
//   (one whose own file stands where it says), and one that says the photo
//   is back as it was names a photo without;
// - a moved record's file stands where it names, or its note, or the
//   sentence its last undo was refused with, says why not;
// - "undone" only where the file is back: a moved file in its source folder
//   and no longer at its destination, a copy gone from where it was made
//   ("in the Trash" only where it went), and a written date put back unless
//   the note says it stays;
// - every backup a record names exists;
// - a reason given (can't find the file, the copy, the photo or its backup
//   changed, the original gone, the date could not go back) is so;
// - the files of a set stand in one folder with one status, or each record
//   of it that was not undone says why: in its note, or in the sentence its
//   last undo was refused with (refusals, by the text of the record's uuid),
//   which the program shows beside the record and does not store.
inline QStringList untrueRecords(const QList<Store::MoveRecord*>& records,
                                 const QHash<QString, QString>& refusals = {}, const Renames& renames = {})
{
    namespace FS = Platform::FileSystem;
    QStringList untrue;
    const auto fault = [&untrue](const Store::MoveRecord& record, const QString& what) {
        untrue.append(record.fileName() + QStringLiteral(" (") + record.statusRaw() + QStringLiteral(", \"")
                      + record.note() + QStringLiteral("\"): ") + what);
    };
    const auto refusalOf = [&refusals](const Store::MoveRecord& record) {
        return refusals.value(record.uuid().toString(QUuid::WithoutBraces));
    };
    QHash<QString, QList<const Store::MoveRecord*>> sets;
    for (const Store::MoveRecord* record : records) {
        const QString place = placeOf(*record, renames);
        const auto done = record->dateFillDone();
        const bool writtenInside = !done || done->wroteInside;
        const QString refusal = refusalOf(*record);
        const bool saysWhy = RecordTruthDetail::saysWhy(record->note()) || RecordTruthDetail::saysWhy(refusal);

        QStringList backups;
        if (!record->dateFillBackup().isEmpty())
            backups.append(record->dateFillBackup());
        for (const QString& backup : std::as_const(backups))
            if (!FS::exists(backup))
                fault(*record, QStringLiteral("names the backup ") + backup + QStringLiteral(", which is gone"));

        const bool ownFileThere = !place.isEmpty() && FS::exists(place)
            && (record->status() != Store::MoveStatus::moved || RecordTruthDetail::isRecordsFile(*record, place));
        if (ownFileThere && writtenInside) {
            const bool dated = Engine::ImageMetadata::read(place).dateTaken.has_value();
            if (record->note().contains(QLatin1String("Date filled in")) && !dated)
                fault(*record, QStringLiteral("says a date was filled in, and ") + place + QStringLiteral(" has none"));
            if (record->note().contains(QLatin1String("back as it was before the date was filled in")) && dated)
                fault(*record, QStringLiteral("says the photo is back as it was, and ") + place
                          + QStringLiteral(" still has a date"));
        }
        if (record->status() == Store::MoveStatus::moved && !ownFileThere && !saysWhy)
            fault(*record, QStringLiteral("names ") + place + QStringLiteral(", where its file does not stand"));

        for (const QString& reason : { record->note(), refusal })
            if (const QString why = RecordTruthDetail::untrueReason(*record, reason, renames); !why.isEmpty())
                fault(*record, why);

        if (record->status() == Store::MoveStatus::undone) {
            if (record->isCopy()) {
                const QString copy = throughRenames(record->destinationPath(), renames);
                if (RecordTruthDetail::isCopyAsMade(*record, copy, renames)
                    || (FS::exists(copy) && record->movedFileID() != 0
                        && RecordTruthDetail::isRecordsFile(*record, copy)))
                    fault(*record, QStringLiteral("is undone (the copy in the Trash), and its copy still stands at ") + copy);
            } else {
                if (!FS::exists(place))
                    fault(*record, QStringLiteral("is undone, and nothing is back at ") + place);
                const QString destination = throughRenames(record->destinationPath(), renames);
                if (record->sourcePath() != record->destinationPath() && FS::exists(destination)
                    && record->movedFileID() != 0 && RecordTruthDetail::isRecordsFile(*record, destination))
                    fault(*record, QStringLiteral("is undone, and its file still stands at ") + destination);
            }
            if ((done || !record->dateFillBackup().isEmpty()) && !record->note().contains(QLatin1String("its date stays")))
                fault(*record, QStringLiteral("is undone, and the date written into its photo was not put back"));
        }

        if (!record->setID().isEmpty()
            && (record->status() == Store::MoveStatus::moved || record->status() == Store::MoveStatus::undone))
            sets[record->setID()].append(record);
    }

    for (auto it = sets.cbegin(); it != sets.cend(); ++it) {
        const QList<const Store::MoveRecord*>& members = it.value();
        const auto folderOf = [&renames](const Store::MoveRecord* record) {
            const QString place = placeOf(*record, renames);
            return place.isEmpty() ? QString() : Engine::Text::parentFolder(place);
        };
        const bool together = std::all_of(members.cbegin(), members.cend(), [&](const Store::MoveRecord* record) {
            return record->status() == members.first()->status() && folderOf(record) == folderOf(members.first());
        });
        if (together)
            continue;
        for (const Store::MoveRecord* record : members)
            if (record->status() != Store::MoveStatus::undone && !RecordTruthDetail::saysWhy(record->note())
                && !RecordTruthDetail::saysWhy(refusalOf(*record)))
                fault(*record, QStringLiteral("stands apart from its set (") + folderOf(record)
                          + QStringLiteral(") and does not say why"));
    }
    return untrue;
}

// The files among `files` (those of the sorted sets, wherever they stand)
// that no record names: each must stand where a record says its file stands,
// read through the renames, or be the original a copy was made from.
inline QStringList unnamedFiles(const QList<Store::MoveRecord*>& records, const QStringList& files,
                                const Renames& renames = {})
{
    QStringList unnamed;
    for (const QString& file : files) {
        const bool named = std::any_of(records.cbegin(), records.cend(), [&](const Store::MoveRecord* record) {
            return placeOf(*record, renames) == file
                || (record->isCopy() && throughRenames(record->sourcePath(), renames) == file);
        });
        if (!named)
            unnamed.append(file);
    }
    return unnamed;
}

} // namespace TestSupport
