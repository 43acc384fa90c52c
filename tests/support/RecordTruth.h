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
// the Trash: empty); any other file at its source.
inline QString placeOf(const Store::MoveRecord& record)
{
    switch (record.status()) {
    case Store::MoveStatus::moved:
        return record.destinationPath();
    case Store::MoveStatus::undone: {
        if (record.isCopy())
            return {};
        if (record.sourcePath() == record.destinationPath())
            return record.sourcePath();
        const QString folder = Engine::Text::parentFolder(record.sourcePath());
        const QString returned = QStringLiteral("Returned as ");
        QString name = record.fileName();
        if (record.note().startsWith(returned)) {
            name = record.note().mid(returned.size());
            for (const QString& sentence : RecordTruthDetail::sentencesAfterAName())
                if (const qsizetype at = name.indexOf(sentence); at >= 0)
                    name.truncate(at);
        }
        return folder + QLatin1Char('/') + name;
    }
    default:
        return record.sourcePath();
    }
}

// One line for each thing a record says that the disk does not bear out;
// empty when every record holds:
// - a record that says a date was filled in names a photo that has one
//   (one whose own file stands where it says), and one that says the photo
//   is back as it was names a photo without;
// - "undone" only where the file is back: a moved file in its source folder
//   and no longer at its destination, a copy gone from where it was made, and
//   a written date put back unless the note says it stays;
// - every backup a record names exists;
// - the files of a set stand in one folder with one status, or each record
//   of it that was not undone says why: in its note, or in the sentence its
//   last undo was refused with (refusals, by the text of the record's uuid),
//   which the program shows beside the record and does not store.
inline QStringList untrueRecords(const QList<Store::MoveRecord*>& records,
                                 const QHash<QString, QString>& refusals = {})
{
    namespace FS = Platform::FileSystem;
    QStringList untrue;
    const auto fault = [&untrue](const Store::MoveRecord& record, const QString& what) {
        untrue.append(record.fileName() + QStringLiteral(" (") + record.statusRaw() + QStringLiteral(", \"")
                      + record.note() + QStringLiteral("\"): ") + what);
    };
    QHash<QString, QList<const Store::MoveRecord*>> sets;
    for (const Store::MoveRecord* record : records) {
        const QString place = placeOf(*record);
        const auto done = record->dateFillDone();
        const bool writtenInside = !done || done->wroteInside;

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

        if (record->status() == Store::MoveStatus::undone) {
            if (record->isCopy()) {
                if (FS::exists(record->destinationPath()) && FS::exists(record->sourcePath())
                    && Engine::FileCompare::sameContents(record->destinationPath(), record->sourcePath()))
                    fault(*record, QStringLiteral("is undone, and its copy still stands at ") + record->destinationPath());
            } else {
                if (!FS::exists(place))
                    fault(*record, QStringLiteral("is undone, and nothing is back at ") + place);
                if (record->sourcePath() != record->destinationPath() && FS::exists(record->destinationPath())
                    && record->movedFileID() != 0 && RecordTruthDetail::isRecordsFile(*record, record->destinationPath()))
                    fault(*record, QStringLiteral("is undone, and its file still stands at ") + record->destinationPath());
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
        const auto folderOf = [](const Store::MoveRecord* record) {
            const QString place = placeOf(*record);
            return place.isEmpty() ? QString() : Engine::Text::parentFolder(place);
        };
        const bool together = std::all_of(members.cbegin(), members.cend(), [&](const Store::MoveRecord* record) {
            return record->status() == members.first()->status() && folderOf(record) == folderOf(members.first());
        });
        if (together)
            continue;
        for (const Store::MoveRecord* record : members)
            if (record->status() != Store::MoveStatus::undone && !RecordTruthDetail::saysWhy(record->note())
                && !RecordTruthDetail::saysWhy(refusals.value(record->uuid().toString(QUuid::WithoutBraces))))
                fault(*record, QStringLiteral("stands apart from its set (") + folderOf(record)
                          + QStringLiteral(") and does not say why"));
    }
    return untrue;
}

} // namespace TestSupport
