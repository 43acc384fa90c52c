#include "app/sort/UndoMoves.h"

#include "app/sort/Detached.h"
#include "app/sort/MoveOnce.h"
#include "app/sort/Recovery.h"
#include "app/sort/SortEngine.h"

#include "engine/FileTags.h"
#include "engine/PhotoSets.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "platform/FolderBookmark.h"
#include "platform/SafeFile.h"
#include "platform/Trash.h"

#include <QFile>
#include <QFutureWatcher>

#include <algorithm>
#include <memory>

namespace Sort {

namespace {

using Journal = Engine::MoveJournal;
using UndoForm = Engine::MoveJournal::Undo;
using Engine::DateFill::UndoOutcome;

const QString kUndoCopyPrefix = QStringLiteral(".tidewren-undo-");

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOfFolderOf(const QString& path)
{
    return Engine::Text::lastComponent(folderOf(path));
}

QString cannotFind(const QString& destinationPath)
{
    return QStringLiteral("Tidewren can’t find ") + Engine::Text::lastComponent(destinationPath)
        + QStringLiteral(" in ") + nameOfFolderOf(destinationPath) + QStringLiteral(".");
}

const QString kNoneWentBack = QStringLiteral(" None of the set’s files went back.");
const QString kMovedAfterSorting = QStringLiteral(" It was moved or renamed after sorting.");
const QString kOriginalGone
    = QStringLiteral("The original is gone, so this copy is the only one. Tidewren leaves it where it is.");
const QString kCopyChanged
    = QStringLiteral("The copy was changed after Tidewren made it. Tidewren leaves it where it is.");
const QString kDateChanged = QStringLiteral("The photo was changed after sorting, so its date stays.");
const QString kDateStays = QStringLiteral("Tidewren couldn't put the photo back as it was, so its date stays.");
const QString kBackupChanged = QStringLiteral("The backup of the photo was changed, so its date stays.");

// Where each member stands once the undo is done, and where its date goes back.
QString placeOf(const Journal& journal, qsizetype i)
{
    const Journal::Member& member = journal.members.at(i);
    return journal.undo->kind == UndoForm::Kind::move ? member.destination : member.source;
}

// Asked between the pieces of an undo's work, and of its finishing at a start.
using GoOn = std::function<bool()>;

// Sends the copy to the Trash while it still equals the original; else says why not.
void trashCopy(const QString& original, const QString& copy, QString& refusal, const GoOn& goOn)
{
    if (!Platform::FileSystem::exists(original))
        refusal = kOriginalGone;
    else if (!Engine::FileCompare::sameContents(original, copy, goOn))
        refusal = kCopyChanged;
    else if (QString error; !Platform::Trash::moveToTrash(copy, nullptr, &error))
        refusal = error.isEmpty() ? QStringLiteral("The copy could not be moved to the Trash.") : error;
}

// After a stop in the middle of an undo: the photo's date goes back unless
// it already went. The hidden copy it went through is gone by now. Stopped
// by goOn, its outcome is no one's to record.
UndoOutcome settleDate(const QString& path, const Engine::DateFill::Done& done, const QString& copy, const GoOn& goOn)
{
    if (!Platform::FileSystem::exists(path))
        return UndoOutcome::missing;
    const auto digest = Engine::DateFill::fileDigest(path, goOn);
    if (!goOn())
        return UndoOutcome::failed;
    if (digest && *digest == done.writtenDigest)
        return Engine::DateFill::undo(path, done, copy.isEmpty() ? Engine::DateFill::undoCopyPath(path) : copy, goOn);
    if (done.backupPath) {
        const QString& backup = *done.backupPath;
        const bool backupThere = Platform::FileSystem::exists(backup);
        // The photo took the backup's place, and the stop came before the
        // backup went, or after it went and before the file's date was set.
        if (!backupThere || Engine::FileCompare::sameContents(path, backup, goOn)) {
            if (backupThere)
                (void)QFile::remove(backup);
            (void)Engine::DateFill::setDates(path, done.oldCreated, done.oldModified);
            return UndoOutcome::restored;
        }
    }
    return UndoOutcome::changedSince;
}

// A copy goes to the Trash only while it stands as it was made and its
// original as it was copied; its written date comes out first, and only
// then, so that the two are equal again. Refused, the copy keeps its date
// and its backup. After a stop the copy's date may have gone back already.
void undoCopy(const QString& original, const QString& copy, const std::optional<Engine::DateFill::Done>& date,
              const QString& dateCopy, bool afterStop, std::optional<UndoOutcome>& dateOutcome, QString& refusal,
              const GoOn& goOn = [] { return true; })
{
    if (date && afterStop && Platform::FileSystem::exists(copy)) {
        const auto digest = Engine::DateFill::fileDigest(copy, goOn);
        if (!digest || *digest != date->writtenDigest) {
            dateOutcome = settleDate(copy, *date, dateCopy, goOn);
            if (*dateOutcome != UndoOutcome::restored) {
                refusal = *dateOutcome == UndoOutcome::backupChanged ? kBackupChanged : kCopyChanged;
                return;
            }
        }
    }
    if (!dateOutcome) {
        if (!Platform::FileSystem::exists(original)) {
            refusal = kOriginalGone;
            return;
        }
        // A copy that is not where it was made was not changed: it is elsewhere.
        if (!Platform::FileSystem::exists(copy)) {
            refusal = cannotFind(copy) + kMovedAfterSorting;
            return;
        }
        if (date) {
            // A date written inside whose backup is gone cannot come out: the
            // copy no longer equals its original, and that is not the user's doing.
            if (date->wroteInside && !date->backupPath) {
                refusal = kDateStays;
                return;
            }
            // The backup is the copy as it was made, and with nothing written
            // inside the copy is: the original must still equal it.
            const QString asMade = date->backupPath ? *date->backupPath : copy;
            if (Platform::FileSystem::exists(asMade) && !Engine::FileCompare::sameContents(original, asMade, goOn)) {
                // It is the backup that no longer holds the copy as it was made.
                if (date->backupPath && date->backupDigest) {
                    const auto backupNow = Engine::DateFill::fileDigest(asMade, goOn);
                    if (backupNow && *backupNow != *date->backupDigest) {
                        refusal = kBackupChanged;
                        return;
                    }
                }
                const auto digest = Engine::DateFill::fileDigest(copy, goOn);
                refusal = date->backupPath && digest && *digest == date->writtenDigest ? kOriginalGone : kCopyChanged;
                return;
            }
            dateOutcome = Engine::DateFill::undo(copy, *date, dateCopy, goOn);
            switch (*dateOutcome) {
            case UndoOutcome::restored:
            case UndoOutcome::missing:
                break;
            case UndoOutcome::changedSince:
                refusal = kCopyChanged;
                return;
            case UndoOutcome::failed:
                refusal = kDateStays;
                return;
            case UndoOutcome::backupChanged:
                refusal = kBackupChanged;
                return;
            }
        }
    }
    trashCopy(original, copy, refusal, goOn);
}

// At its dates step an undo's move is done: each file stands where it went
// back to and none where it was sorted. Otherwise its files never went, and
// neither their dates nor their records are the journal's to settle.
QString notWhereItsStepSays(const Journal& journal)
{
    if (journal.undo->kind != UndoForm::Kind::move || journal.undo->step != UndoForm::Step::dates)
        return {};
    const QString wentBack = QStringLiteral("it says its files went back, but ");
    for (const Journal::Member& member : journal.members) {
        if (!Platform::FileSystem::exists(member.destination))
            return wentBack + member.destination + QStringLiteral(" is not there");
        if (Platform::FileSystem::exists(member.source))
            return wentBack + member.source + QStringLiteral(" is still there");
    }
    return {};
}

// The journal as its files stand now: where the user renamed or moved the
// folder a member stands in (its bookmark finds it elsewhere) while the
// program was down, the member's place and hidden copy are the same names in
// that folder. lost: per member, whether its folder is found nowhere, so
// that what is missing from it can't be told gone. A journal without
// bookmarks is as written.
Journal standingNow(const Journal& journal, QList<bool>& lost)
{
    Journal now = journal;
    const qsizetype n = journal.members.size();
    lost = QList<bool>(n, false);
    const QList<QByteArray>& folders = journal.undo->folders;
    if (folders.size() != n)
        return now;
    QHash<QByteArray, std::optional<QString>> found;
    for (qsizetype i = 0; i < n; ++i) {
        const QByteArray& bookmark = folders.at(i);
        if (bookmark.isEmpty())
            continue;
        auto folder = found.constFind(bookmark);
        if (folder == found.cend())
            folder = found.insert(bookmark, Platform::FolderBookmark::resolve(bookmark));
        const QString was = folderOf(placeOf(journal, i));
        if (!*folder) {
            // A disk whose folders keep no identity never finds one by its
            // bookmark: a folder still at its path is taken as it is.
            lost[i] = !Platform::FileSystem::exists(was);
            continue;
        }
        if (**folder == Platform::FileSystem::standardized(was))
            continue;
        const auto inFolder = [&](QString& path) {
            if (!path.isEmpty())
                path = **folder + QLatin1Char('/') + Engine::Text::lastComponent(path);
        };
        Journal::Member& member = now.members[i];
        if (journal.undo->kind == UndoForm::Kind::move) {
            inFolder(member.destination);
        } else {
            inFolder(member.source);
            member.destination = member.source;
        }
        inFolder(now.undo->dateCopies[i]);
    }
    return now;
}

// A hidden copy named in a journal is removed only where an undo makes one.
bool isUndoCopyBeside(const QString& copy, const QString& path)
{
    return !copy.isEmpty() && Journal::isPlainPath(copy) && folderOf(copy) == folderOf(path)
        && Engine::Text::lastComponent(copy).startsWith(kUndoCopyPrefix);
}

} // namespace

UndoMoves::UndoMoves(SortEngine& engine)
    : m_engine(engine)
{
}

int UndoMoves::photoSetRank(const QString& fileName)
{
    const QString ext = Engine::Text::lowerExtension(fileName);
    if (ext == QLatin1String("heic") || ext == QLatin1String("heif"))
        return 0;
    if (ext == QLatin1String("jpg"))
        return 1;
    if (ext == QLatin1String("jpeg"))
        return 2;
    if (Engine::PhotoSets::rawExtensions().contains(ext))
        return 10;
    return 20;
}

bool UndoMoves::precedesInSet(const Store::MoveRecord& a, const Store::MoveRecord& b)
{
    const int rankA = photoSetRank(a.fileName());
    const int rankB = photoSetRank(b.fileName());
    if (rankA != rankB)
        return rankA < rankB;
    return Engine::Text::compareNames(a.fileName(), b.fileName()) < 0;
}

void UndoMoves::setProblem(const Store::MoveRecord& record, const QString& sentence)
{
    const auto it = m_problems.constFind(record.id());
    if (it != m_problems.constEnd() && *it == sentence)
        return;
    m_problems.insert(record.id(), sentence);
    Q_EMIT problemsChanged();
}

void UndoMoves::clearProblem(const Store::MoveRecord& record)
{
    if (m_problems.remove(record.id()) > 0)
        Q_EMIT problemsChanged();
}

bool UndoMoves::isRunning(const Store::MoveRecord& record) const
{
    return std::any_of(m_running.cbegin(), m_running.cend(),
                       [&](const Running& running) { return running.records.contains(record.id()); });
}

bool UndoMoves::undo(Store::MoveRecord* record)
{
    if (!record || record->status() != Store::MoveStatus::moved)
        return false;
    if (refusedForStore(*record))
        return false;
    const QList<Store::MoveRecord*> group = undoGroups(record);
    // Its files are on their way back already.
    if (std::any_of(group.cbegin(), group.cend(), [this](const Store::MoveRecord* r) { return isRunning(*r); }))
        return false;
    const bool wholeSet = group.size() >= 2 && std::none_of(group.cbegin(), group.cend(), [](const Store::MoveRecord* r) {
        return r->isCopy() || r->sourcePath() == r->destinationPath();
    });
    if (wholeSet)
        return undoPhotoSet(group);
    if (group.size() >= 2 && std::all_of(group.cbegin(), group.cend(), [](const Store::MoveRecord* r) {
            return r->isCopy();
        }))
        return undoCopies(group);
    bool all = true;
    for (Store::MoveRecord* member : group)
        all = undoOne(member) && all;
    return all;
}

bool UndoMoves::undo(const QString& recordID)
{
    const QUuid uuid = QUuid::fromString(recordID);
    if (uuid.isNull())
        return false;
    const auto found = m_engine.container().tryFetch<Store::MoveRecord>(
        Store::FetchDescriptor(Store::Predicate::equals(QStringLiteral("uuid"), uuid), {}, 1));
    if (!found || found->isEmpty())
        return false;
    return undo(found->first());
}

QList<Store::MoveRecord*> UndoMoves::undoGroups(Store::MoveRecord* record)
{
    if (record->setID().isEmpty())
        return { record };
    const auto found = m_engine.container().tryFetch<Store::MoveRecord>(Store::FetchDescriptor(
        Store::Predicate::equals(QStringLiteral("setID"), record->setID())
        && Store::statusIs(Store::MoveStatus::moved)));
    if (!found || found->isEmpty())
        return { record };
    Store::MoveRecord* lead = found->first();
    for (Store::MoveRecord* candidate : *found)
        if (precedesInSet(*candidate, *lead))
            lead = candidate;
    QList<Store::MoveRecord*> others;
    for (Store::MoveRecord* candidate : *found)
        if (candidate->uuid() != lead->uuid())
            others.append(candidate);
    std::stable_sort(others.begin(), others.end(),
                     [](const Store::MoveRecord* a, const Store::MoveRecord* b) { return a->date() > b->date(); });
    return QList<Store::MoveRecord*> { lead } + others;
}

bool UndoMoves::undoPhotoSet(const QList<Store::MoveRecord*>& group)
{
    QList<Store::MoveRecord*> order { group.last() };
    order.append(group.mid(0, group.size() - 1));

    for (Store::MoveRecord* record : std::as_const(order)) {
        const QString path = record->destinationPath();
        bool present = Platform::FileSystem::exists(path);
        if (present && record->movedFileID() != 0) {
            // Records written by earlier versions hold the number in its form.
            if (const auto numbers = Engine::Sorter::fileNumbers(path))
                present = numbers->match(static_cast<quint64>(record->movedFileID()));
        }
        if (!present) {
            const QString sentence = cannotFind(path)
                + QStringLiteral(" It was moved or renamed after sorting, so none of the set’s files went back.");
            for (Store::MoveRecord* member : std::as_const(order))
                setProblem(*member, sentence);
            return false;
        }
    }
    for (const Store::MoveRecord* record : std::as_const(order)) {
        if (const QString why = dateCannotGoBack(*record); !why.isEmpty()) {
            for (Store::MoveRecord* member : std::as_const(order))
                setProblem(*member, why + kNoneWentBack);
            return false;
        }
    }
    return moveBack(order, true);
}

bool UndoMoves::undoOne(Store::MoveRecord* record)
{
    const bool elsewhere = record->sourcePath() != record->destinationPath();
    if (!record->isCopy() && elsewhere && record->movedAgain()) {
        setProblem(*record, cannotFind(record->destinationPath()) + kMovedAfterSorting);
        return false;
    }
    if (record->isCopy())
        return undoCopies({ record });
    if (const QString why = dateCannotGoBack(*record); !why.isEmpty()) {
        setProblem(*record, why);
        return false;
    }
    if (!elsewhere)
        return undoInPlace(record);
    return moveBack({ record }, false);
}

UndoMoves::Work UndoMoves::workFor(const QList<Store::MoveRecord*>& records, UndoForm::Kind kind,
                                   const QStringList& destinations) const
{
    Work work;
    work.journalFolder = m_engine.journalFolder();
    QList<Journal::Member> members;
    UndoForm form;
    form.kind = kind;
    // A copy trashed or a file left where it was has no way back to make:
    // only the dates go back.
    form.step = kind == UndoForm::Kind::move ? UndoForm::Step::moving : UndoForm::Step::dates;
    for (qsizetype i = 0; i < records.size(); ++i)
        members.append({ records.at(i)->destinationPath(), destinations.at(i) });
    const Store::MoveRecord* lead = records.first();
    // The real time: resolution compares it with the birth times of files.
    work.journal = Journal::make(members, false, lead->ruleName(), {}, lead->setID(), false,
                                 QDateTime::currentDateTimeUtc());
    // Each folder bookmarked once: the journal holds the first one already.
    QHash<QString, QByteArray> bookmarks;
    if (!work.journal.folderMark.isEmpty())
        bookmarks.insert(work.journal.markedFolder, work.journal.folderMark);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Store::MoveRecord* record = records.at(i);
        form.records.append(record->uuid().toString(QUuid::WithoutBraces));
        const auto done = record->dateFillDone();
        work.dates.append(done);
        form.dateCopies.append(done ? Engine::DateFill::undoCopyPath(destinations.at(i)) : QString());
        const QString folder = folderOf(destinations.at(i));
        if (!bookmarks.contains(folder))
            bookmarks.insert(folder, Platform::FolderBookmark::make(folder).value_or(QByteArray()));
        form.folders.append(bookmarks.value(folder));
    }
    work.journal.undo = form;
    return work;
}

bool UndoMoves::moveBack(const QList<Store::MoveRecord*>& order, bool wholeSet)
{
    const QString target = folderOf(order.first()->sourcePath());
    QStringList wanted;
    for (const Store::MoveRecord* record : order)
        wanted.append(record->fileName());
    // The names are made free now, together, and journaled: the set arrives
    // under exactly these or not at all.
    const QStringList names = Engine::Sorter::freeSetName(wanted.first(), wanted.mid(1), target);
    QStringList destinations;
    for (const QString& name : names)
        destinations.append(target + QLatin1Char('/') + name);
    Work work = workFor(order, UndoForm::Kind::move, destinations);
    Running running;
    running.journal = work.journal;
    for (const Store::MoveRecord* record : order)
        running.records.append(record->id());
    running.wholeSet = wholeSet;
    startOnWorker(std::move(running), std::move(work));
    return true;
}

bool UndoMoves::undoCopies(const QList<Store::MoveRecord*>& copies)
{
    QList<Store::MoveRecord*> going;
    for (Store::MoveRecord* record : copies) {
        // Refused before anything is written, as long as nothing changes meanwhile.
        if (!Platform::FileSystem::exists(record->sourcePath()))
            setProblem(*record, kOriginalGone);
        else
            going.append(record);
    }
    if (going.isEmpty())
        return false;
    QStringList places;
    for (const Store::MoveRecord* record : std::as_const(going))
        places.append(record->destinationPath());
    Work work = workFor(going, UndoForm::Kind::trashCopy, places);
    Running running { work.journal, {}, false, {} };
    for (const Store::MoveRecord* record : std::as_const(going)) {
        work.originals.append(record->sourcePath());
        running.records.append(record->id());
    }
    startOnWorker(std::move(running), std::move(work));
    return going.size() == copies.size();
}

bool UndoMoves::undoInPlace(Store::MoveRecord* record)
{
    if (!record->dateFillDone()) {
        // Nothing of the file changes but its tags: nothing to journal.
        const QStringList tags = Store::Rule::splitTags(record->tagsAdded());
        if (!tags.isEmpty())
            (void)Engine::FileTags::remove(tags, record->destinationPath());
        markInPlaceUndone(record, {});
        m_engine.flushAndSave();
        return true;
    }
    Work work = workFor({ record }, UndoForm::Kind::inPlace, { record->destinationPath() });
    Running running { work.journal, { record->id() }, false, {} };
    startOnWorker(std::move(running), std::move(work));
    return true;
}

UndoMoves::WorkDone UndoMoves::run(const Work& work, const std::function<bool()>& goOn)
{
    WorkDone done = carryOut(work, goOn);
    // Cut short by the quit, or done as it came: either way the journal,
    // on the disk, is what the next start finishes it from.
    done.stopped = !goOn();
    return done;
}

UndoMoves::WorkDone UndoMoves::carryOut(const Work& work, const std::function<bool()>& goOn)
{
    WorkDone done;
    const Journal& journal = work.journal;
    const qsizetype n = journal.members.size();
    done.dates.resize(n);
    if (const auto written = journal.write(work.journalFolder); !written) {
        done.journalProblem = written.error();
        return done;
    }
    const auto restoreDates = [&] {
        for (qsizetype i = 0; i < n; ++i)
            if (const auto& date = work.dates.at(i))
                done.dates[i] = Engine::DateFill::undo(placeOf(journal, i), *date, journal.undo->dateCopies.at(i), goOn);
    };
    switch (journal.undo->kind) {
    case UndoForm::Kind::move: {
        QList<Engine::Sorter::SetMember> set;
        for (const Journal::Member& member : journal.members)
            set.append({ member.source, Engine::Text::lastComponent(member.destination) });
        const auto moved
            = Engine::Sorter::moveSet(set, folderOf(journal.members.first().destination), Engine::Sorter::SetNames::exact);
        if (!moved) {
            done.failure = moved.error();
            return done;
        }
        if (std::none_of(work.dates.cbegin(), work.dates.cend(), [](const auto& d) { return d.has_value(); }))
            return done;
        // Every file is back: from here a stop finishes the undo. A photo
        // whose date went back is no longer the file the journal names, so
        // the journal says so first; when it cannot, the dates stay.
        Journal next = journal;
        next.undo->step = UndoForm::Step::dates;
        if (!next.write(work.journalFolder)) {
            for (qsizetype i = 0; i < n; ++i)
                if (work.dates.at(i))
                    done.dates[i] = UndoOutcome::failed;
            return done;
        }
        restoreDates();
        return done;
    }
    case UndoForm::Kind::trashCopy:
        done.refusals.resize(n);
        for (qsizetype i = 0; i < n && goOn(); ++i)
            undoCopy(work.originals.at(i), journal.members.at(i).source, work.dates.at(i),
                     journal.undo->dateCopies.at(i), false, done.dates[i], done.refusals[i], goOn);
        return done;
    case UndoForm::Kind::inPlace:
        restoreDates();
        return done;
    }
    return done;
}

QString UndoMoves::dateCannotGoBack(const Store::MoveRecord& record)
{
    // A record that names a backup without the digest of the photo it left
    // cannot tell the dated photo from another (the user changed or took it
    // after a stop, or it could not be read once dated): its date cannot
    // come out, and nothing of it is undone.
    if (record.dateFillBackup().isEmpty() || record.dateFillDone())
        return {};
    if (!Platform::FileSystem::exists(record.destinationPath()))
        return cannotFind(record.destinationPath()) + kMovedAfterSorting;
    // The user's change, not the program, keeps the date in: the start's
    // record of such a photo says so.
    if (Recovery::saysChangedWhileStopped(record.note()))
        return kDateChanged;
    return kDateStays;
}

QString UndoMoves::whyDateStays(UndoOutcome outcome)
{
    switch (outcome) {
    case UndoOutcome::changedSince:
        return kDateChanged;
    case UndoOutcome::backupChanged:
        return kBackupChanged;
    case UndoOutcome::failed:
        return kDateStays;
    case UndoOutcome::restored:
    case UndoOutcome::missing:
        break;
    }
    return {};
}

QString UndoMoves::dateSentence(Store::MoveRecord* record, const std::optional<UndoOutcome>& outcome)
{
    if (!outcome || !record->dateFillDone())
        return {};
    if (*outcome == UndoOutcome::restored) {
        record->setDateFillDone(std::nullopt);
        return QStringLiteral("The photo is back as it was before the date was filled in.");
    }
    return whyDateStays(*outcome);
}

bool UndoMoves::apply(const Running& running, const WorkDone& done, MoveBookkeeping::Removal removal)
{
    const Journal& journal = running.journal;
    QList<Store::MoveRecord*> records;
    for (const Store::PersistentID& id : running.records)
        records.append(m_engine.container().record<Store::MoveRecord>(id));
    const auto problemForAll = [&](const QString& sentence) {
        for (Store::MoveRecord* record : std::as_const(records))
            if (record)
                setProblem(*record, sentence);
    };
    const UndoForm::Kind kind = journal.undo->kind;
    const bool moving = kind == UndoForm::Kind::move;

    if (!done.journalProblem.isEmpty()) {
        problemForAll(running.wholeSet ? done.journalProblem + kNoneWentBack : done.journalProblem);
        return false;
    }
    if (moving && done.failure) {
        const Engine::Sorter::SortError& error = *done.failure;
        QString sentence = error.message();
        if (running.wholeSet) {
            sentence += kNoneWentBack;
        } else if (error.kind() == Engine::Sorter::SortError::Kind::fileMissing
                   && error.name() == Engine::Text::lastComponent(journal.members.first().source)) {
            sentence = cannotFind(journal.members.first().source) + kMovedAfterSorting;
        }
        // A file put back from another disk is a new file there.
        for (qsizetype i = 0; i < records.size(); ++i) {
            Store::MoveRecord* record = records.at(i);
            const Journal::Member& member = journal.members.at(i);
            if (record && record->movedAgain() && member.size
                && SortEngine::fileSize(record->destinationPath()) == *member.size)
                record->noteMovedFile(record->destinationPath());
        }
        problemForAll(sentence);
        commitWith(journal.id, removal);
        return false;
    }

    bool all = true;
    for (qsizetype i = 0; i < records.size(); ++i) {
        Store::MoveRecord* record = records.at(i);
        if (!record)
            continue;
        const std::optional<UndoOutcome> outcome = done.dates.value(i);
        // Where the file stays, its record stays as it was, but for a date
        // that went back all the same: it says what became of the file.
        const auto refuse = [&](const QString& why) {
            setProblem(*record, why);
            all = false;
            if (outcome == UndoOutcome::restored)
                record->setNote(SortEngine::appendSentence(dateSentence(record, outcome), record->note()));
        };
        if (kind == UndoForm::Kind::trashCopy && !done.refusals.value(i).isEmpty()) {
            refuse(done.refusals.value(i));
            continue;
        }
        // A photo that never left its place is undone only with its date.
        if (kind == UndoForm::Kind::inPlace && outcome && *outcome != UndoOutcome::restored
            && *outcome != UndoOutcome::missing) {
            refuse(dateSentence(record, outcome));
            continue;
        }
        const QString sentence = dateSentence(record, outcome);
        switch (kind) {
        case UndoForm::Kind::move:
            finishUndo(record, journal.members.at(i).destination);
            break;
        case UndoForm::Kind::trashCopy:
            markCopyUndone(record);
            break;
        case UndoForm::Kind::inPlace:
            markInPlaceUndone(record, {});
            break;
        }
        if (!sentence.isEmpty())
            record->setNote(SortEngine::appendSentence(sentence, record->note()));
    }
    commitWith(journal.id, removal);
    return all;
}

void UndoMoves::commitWith(const QString& journalID, MoveBookkeeping::Removal removal)
{
    // The journal goes once the records are on the disk; a save that fails
    // keeps it for a later commit, or for the next start.
    m_engine.bookkeeping().takeJournal(journalID);
    (void)m_engine.bookkeeping().commit(removal);
}

void UndoMoves::stopForQuit()
{
    m_quit->store(true);
}

void UndoMoves::startOnWorker(Running running, Work work)
{
    // Scans of the folder the files go back into (or a photo's date goes
    // back in) wait: a file that arrived or changed there is the undo's, not
    // a new one, and is marked so only when the undo is done. A scan already
    // running ends first.
    Store::WatchedFolder* folder = m_engine.watchedFolder(journalTarget(running.journal));
    if (folder) {
        running.heldFolder = folder->path();
        ++m_heldFolders[running.heldFolder];
    }
    m_running.append(running);
    if (running.heldFolder.isEmpty() || !m_engine.scans().isScanning(running.heldFolder)) {
        launch(running, work);
        return;
    }
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(&m_engine, &SortEngine::scanFinished, this,
                       [this, waiting, running, work](const QString& path) {
                           if (path != running.heldFolder)
                               return;
                           disconnect(*waiting);
                           // Once the scan has let go of the folder.
                           QMetaObject::invokeMethod(
                               this, [this, running, work] { launch(running, work); }, Qt::QueuedConnection);
                       });
}

QString UndoMoves::journalTarget(const Journal& journal)
{
    return folderOf(journal.members.first().destination);
}

void UndoMoves::launch(const Running& running, const Work& work)
{
    auto* watcher = new QFutureWatcher<WorkDone>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id = running.journal.id] {
        watcher->deleteLater();
        const auto it = std::find_if(m_running.begin(), m_running.end(),
                                     [&id](const Running& r) { return r.journal.id == id; });
        if (it == m_running.end())
            return;
        const Running done = *it;
        m_running.erase(it);
        const WorkDone result = watcher->result();
        // Stopped by the quit: nothing of it is recorded now, its journal stays.
        if (!result.stopped)
            (void)apply(done, result, MoveBookkeeping::Removal::now);
        if (!done.heldFolder.isEmpty() && --m_heldFolders[done.heldFolder] <= 0)
            m_heldFolders.remove(done.heldFolder);
        m_engine.scans().resumeDeferred();
    });
    const auto goOn = [quit = m_quit] { return !quit->load() && !Platform::SafeFile::isStopping(); };
    watcher->setFuture(detached(WorkPriority::utility, WorkLane::lengthy, [work, goOn] { return run(work, goOn); }));
}

void UndoMoves::recover(const Journal& journal, const std::function<bool()>& goOn)
{
    const UndoForm& form = *journal.undo;
    const qsizetype n = journal.members.size();
    // A journal that does not match the History it names is not acted on,
    // and it goes: kept, it would be read at every start, and a later
    // History could come to match it by chance and have it move files that
    // are by then another sort's. The line says what was dropped.
    const auto setAside = [&](const QString& why) {
        qWarning("Recovery: the journal %s of an undo was set aside and removed, touching no file or record: %s",
                 qPrintable(journal.id), qPrintable(why));
        m_engine.bookkeeping().takeRecorded(journal.id);
    };
    // Nothing can be told now; the next start reads it again.
    const auto keep = [&] {
        qWarning("Recovery: the journal %s of an undo is kept for the next start: its History records could not be read",
                 qPrintable(journal.id));
    };

    QList<Store::MoveRecord*> records;
    for (const QString& uuid : form.records) {
        const auto found = m_engine.container().tryFetch<Store::MoveRecord>(Store::FetchDescriptor(
            Store::Predicate::equals(QStringLiteral("uuid"), QUuid::fromString(uuid)), {}, 1));
        if (!found) {
            keep();
            return;
        }
        if (found->isEmpty()) {
            setAside(QStringLiteral("no History record has the id ") + uuid);
            return;
        }
        records.append(found->first());
    }
    const auto moved = std::count_if(records.cbegin(), records.cend(), [](const Store::MoveRecord* r) {
        return r->status() == Store::MoveStatus::moved;
    });
    // The records of one undo are committed together: all still sorted, or
    // none. A copied set's alone may differ once committed, where the undo
    // refused a copy and left it sorted.
    const bool committed = moved == 0 || (moved != n && form.kind == UndoForm::Kind::trashCopy);
    if (moved != n && !committed) {
        setAside(QStringLiteral("some of its records are still sorted and some are not"));
        return;
    }
    if (const QString why = mismatch(journal, records); !why.isEmpty()) {
        setAside(why);
        return;
    }
    // From here on the files are where they stand now, which the journal,
    // matched against the History above, names as it was written.
    QList<bool> lost;
    const Journal now = standingNow(journal, lost);
    const auto removeCopies = [&] {
        for (qsizetype i = 0; i < n; ++i) {
            const QString& copy = now.undo->dateCopies.at(i);
            if (!copy.isEmpty() && Platform::FileSystem::exists(copy))
                (void)QFile::remove(copy);
        }
    };
    // Recorded before the stop: only the journal was left.
    if (committed) {
        removeCopies();
        m_engine.bookkeeping().takeRecorded(journal.id);
        return;
    }
    if (const QString why = notWhereItsStepSays(now); !why.isEmpty()) {
        setAside(why);
        return;
    }
    const auto later = sortedAgain(records);
    if (!later) {
        keep();
        return;
    }
    if (!later->isEmpty()) {
        setAside(QStringLiteral("a later sort, with a record of its own, put a file at ") + *later);
        return;
    }
    if (!goOn())
        return;
    removeCopies();

    Running running { now, {}, n > 1 && form.kind == UndoForm::Kind::move, {} };
    for (const Store::MoveRecord* record : std::as_const(records))
        running.records.append(record->id());
    WorkDone done;
    done.dates.resize(n);
    if (form.kind == UndoForm::Kind::move && form.step == UndoForm::Step::moving) {
        Journal asMove = now;
        asMove.undo.reset();
        const auto outcome = asMove.resolve();
        // Stopped within: the journal, still there, is resolved again next time.
        if (!goOn())
            return;
        if (outcome.kind != Journal::Outcome::Kind::finished) {
            // As before the undo; the records say so already.
            done.failure = Engine::Sorter::SortError::system(0, QStringLiteral("Put back after Tidewren was stopped."));
            (void)apply(running, done, MoveBookkeeping::Removal::held);
            return;
        }
    }
    if (form.kind == UndoForm::Kind::trashCopy) {
        done.refusals.resize(n);
        for (qsizetype i = 0; i < n; ++i) {
            const QString& copy = now.members.at(i).source;
            // Gone from its folder: the Trash has it. Still there: it goes
            // now, as the undo meant. With its folder nowhere to be found,
            // where it went can't be told, and it stays sorted.
            if (Platform::FileSystem::exists(copy))
                undoCopy(records.at(i)->sourcePath(), copy, records.at(i)->dateFillDone(), now.undo->dateCopies.at(i),
                         true, done.dates[i], done.refusals[i], goOn);
            else if (lost.at(i))
                done.refusals[i] = cannotFind(copy) + kMovedAfterSorting;
        }
    } else {
        for (qsizetype i = 0; i < n; ++i)
            if (const auto date = records.at(i)->dateFillDone())
                done.dates[i] = settleDate(placeOf(now, i), *date, now.undo->dateCopies.at(i), goOn);
        // A file back in a watched folder the user renamed is that folder's
        // as the store knows it, and the store follows the folder there: its
        // scan passes the file by, as it does one put back where it stood.
        for (qsizetype i = 0; i < n; ++i)
            if (placeOf(now, i) != placeOf(journal, i))
                if (Store::WatchedFolder* folder = m_engine.watchedFolder(placeOf(journal, i)))
                    if (const auto number = Engine::Sorter::fileNumber(placeOf(now, i)))
                        m_engine.handled().addHandled(*number, *folder);
    }
    // Stopped between or within its pieces: nothing is recorded, and the
    // journal is finished at the next start.
    if (!goOn())
        return;
    (void)apply(running, done, MoveBookkeeping::Removal::held);
}

QString UndoMoves::mismatch(const Journal& journal, const QList<Store::MoveRecord*>& records)
{
    const UndoForm& form = *journal.undo;
    // The files of one undo go back into the folder of the lead's source.
    const QString target = folderOf(records.first()->sourcePath());
    // The sorts the records stand for, as their move journals named them:
    // the paths must still be where the program moves files.
    Journal sorts;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Store::MoveRecord* record = records.at(i);
        const Journal::Member& member = journal.members.at(i);
        if (member.source != record->destinationPath())
            return QStringLiteral("it takes ") + member.source + QStringLiteral(" back, but its record of ")
                + record->fileName() + QStringLiteral(" is of ") + record->destinationPath();
        const bool leftItsPlace = record->sourcePath() != record->destinationPath();
        bool fits = false;
        switch (form.kind) {
        case UndoForm::Kind::move:
            fits = !record->isCopy() && leftItsPlace && Journal::isPlainPath(member.destination)
                && folderOf(member.destination) == target;
            break;
        case UndoForm::Kind::trashCopy:
            fits = record->isCopy() && member.destination == member.source;
            break;
        case UndoForm::Kind::inPlace:
            fits = !record->isCopy() && !leftItsPlace && member.destination == member.source;
            break;
        }
        if (!fits)
            return QStringLiteral("it does not undo the sort its record of ") + record->fileName()
                + QStringLiteral(" holds, from ") + record->sourcePath() + QStringLiteral(" to ")
                + record->destinationPath();
        const QString& copy = form.dateCopies.at(i);
        if (!copy.isEmpty() && !isUndoCopyBeside(copy, placeOf(journal, i)))
            return QStringLiteral("it names ") + copy + QStringLiteral(" as the hidden copy of ") + record->fileName();
        const QString inWatched = form.kind == UndoForm::Kind::move ? member.destination : record->sourcePath();
        // A folder the user chose for one file is known by its record alone.
        if (record->ruleName() == MoveOnce::kRuleName)
            sorts.members.append({ inWatched, inWatched });
        else
            sorts.members.append({ inWatched, member.source });
    }
    if (!m_engine.recovery().inKnownPlaces(sorts))
        return QStringLiteral("its paths are not in a watched folder or in a folder of a rule");
    return {};
}

std::optional<QString> UndoMoves::sortedAgain(const QList<Store::MoveRecord*>& records)
{
    // The records' own dates, not the journal's time, which is the real
    // time while records take the engine's clock.
    for (const Store::MoveRecord* record : records) {
        const auto found = m_engine.container().tryFetch<Store::MoveRecord>(Store::FetchDescriptor(
            Store::Predicate::equals(QStringLiteral("destinationPath"), record->destinationPath())
            && Store::statusIs(Store::MoveStatus::moved)));
        if (!found)
            return std::nullopt;
        for (const Store::MoveRecord* other : *found)
            if (other->uuid() != record->uuid() && other->date() > record->date())
                return record->destinationPath();
    }
    return QString();
}

void UndoMoves::markCopyUndone(Store::MoveRecord* record)
{
    record->setStatus(Store::MoveStatus::undone);
    record->setNote(QStringLiteral("The copy is in the Trash."));
    m_engine.sortedCount().lower();
    clearProblem(*record);
    m_engine.raiseUnsortedGeneration();
}

void UndoMoves::markInPlaceUndone(Store::MoveRecord* record, const QString& dateSentence)
{
    const QStringList tags = Store::Rule::splitTags(record->tagsAdded());
    if (!tags.isEmpty())
        (void)Engine::FileTags::remove(tags, record->destinationPath());
    m_engine.noteHandledAt(record->destinationPath());
    record->setStatus(Store::MoveStatus::undone);
    record->setNote(dateSentence);
    m_engine.sortedCount().lower();
    clearProblem(*record);
    m_engine.raiseUnsortedGeneration();
}

void UndoMoves::finishUndo(Store::MoveRecord* record, const QString& path)
{
    const QStringList tags = Store::Rule::splitTags(record->tagsAdded());
    if (!tags.isEmpty())
        (void)Engine::FileTags::remove(tags, path);
    m_engine.noteHandledAt(path);
    record->setStatus(Store::MoveStatus::undone);
    const QString name = Engine::Text::lastComponent(path);
    record->setNote(name == record->fileName() ? QString() : QStringLiteral("Returned as ") + name);
    m_engine.sortedCount().lower();
    clearProblem(*record);
    m_engine.raiseUnsortedGeneration();
}

bool UndoMoves::refusedForStore(const Store::MoveRecord& record)
{
    // A store opened for reading only would keep the record "moved" while
    // its file went back: nothing is undone, and the record says why.
    if (!m_engine.container().isReadOnly())
        return false;
    setProblem(record, QStringLiteral("Tidewren can't save History, so it undoes nothing."));
    return true;
}

bool UndoMoves::redo(Store::MoveRecord* record)
{
    if (m_engine.container().isReadOnly())
        return false;
    if (!record || record->status() != Store::MoveStatus::undone || !Platform::FileSystem::exists(record->sourcePath()))
        return false;
    QList<Store::MoveRecord*> set { record };
    if (!record->setID().isEmpty())
        set = m_engine.container().fetch<Store::MoveRecord>(
            Store::FetchDescriptor(Store::Predicate::equals(QStringLiteral("setID"), record->setID())));
    QSet<QString> asked;
    for (Store::MoveRecord* member : std::as_const(set)) {
        asked.insert(member->sourcePath());
        const QString path = member->sourcePath();
        if (!Platform::FileSystem::exists(path))
            continue;
        Store::WatchedFolder* folder = m_engine.watchedFolder(path);
        const auto numbers = Engine::Sorter::fileNumbers(path);
        if (!folder || !numbers)
            continue;
        m_engine.handled().unmarkHandled({ *numbers }, *folder);
    }
    // Stored at once: the scan writes the files' waiting rows, and a start
    // after a stop must go on to sort those files, not pass them by.
    m_engine.flushAndSave();
    Store::WatchedFolder* folder = m_engine.watchedFolder(record->sourcePath());
    m_engine.scheduleScan(folder ? folder->path() : folderOf(record->sourcePath()), asked);
    return true;
}

} // namespace Sort
