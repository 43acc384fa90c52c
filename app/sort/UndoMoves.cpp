#include "app/sort/UndoMoves.h"

#include "app/sort/SortEngine.h"

#include "engine/DateFill.h"
#include "engine/FileTags.h"
#include "engine/PhotoSets.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"

#include <algorithm>

namespace Sort {

namespace {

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

bool UndoMoves::undo(Store::MoveRecord* record)
{
    if (!record || record->status() != Store::MoveStatus::moved)
        return false;
    const QList<Store::MoveRecord*> group = undoGroups(record);
    const bool wholeSet = group.size() >= 2 && std::none_of(group.cbegin(), group.cend(), [](const Store::MoveRecord* r) {
        return r->isCopy() || r->sourcePath() == r->destinationPath();
    });
    if (wholeSet)
        return undoPhotoSet(group);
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
    const QString target = folderOf(order.first()->sourcePath());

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

    // The files go back first: putting a photo's date back gives it a new file
    // number, and a set that could not move back must still match its records.
    QList<Engine::Sorter::SetMember> members;
    for (Store::MoveRecord* record : std::as_const(order))
        members.append({ record->destinationPath(), record->fileName() });
    const auto moved = Engine::Sorter::moveSet(members, target);
    if (!moved) {
        const QString sentence = moved.error().message() + QStringLiteral(" None of the set’s files went back.");
        for (Store::MoveRecord* member : std::as_const(order))
            setProblem(*member, sentence);
        return false;
    }
    const QStringList& paths = moved.value();
    for (qsizetype i = 0; i < order.size() && i < paths.size(); ++i) {
        Store::MoveRecord* record = order.at(i);
        const QString dateSentence = dateUndoNote(record, paths.at(i));
        finishUndo(record, paths.at(i));
        if (!dateSentence.isEmpty())
            record->setNote(SortEngine::appendSentence(dateSentence, record->note()));
    }
    m_engine.flushAndSave();
    return true;
}

bool UndoMoves::undoOne(Store::MoveRecord* record)
{
    const bool elsewhere = record->sourcePath() != record->destinationPath();
    if (!record->isCopy() && elsewhere && record->movedAgain()) {
        setProblem(*record, cannotFind(record->destinationPath())
                                    + QStringLiteral(" It was moved or renamed after sorting."));
        return false;
    }

    if (record->isCopy()) {
        // The copy's date goes first: only the copy as made equals the original.
        const QString dateSentence = dateUndoNote(record, record->destinationPath());
        if (!undoCopy(record))
            return false;
        if (!dateSentence.isEmpty()) {
            record->setNote(SortEngine::appendSentence(dateSentence, record->note()));
            m_engine.flushAndSave();
        }
        return true;
    }
    if (!elsewhere) {
        const QString dateSentence = dateUndoNote(record, record->destinationPath());
        undoInPlace(record, dateSentence);
        return true;
    }

    const QString source = record->sourcePath();
    const auto moved = Engine::Sorter::moveItem(record->destinationPath(), folderOf(source), record->fileName());
    if (!moved) {
        const Engine::Sorter::SortError& error = moved.error();
        if (error.kind() == Engine::Sorter::SortError::Kind::fileMissing
            && error.name() == Engine::Text::lastComponent(record->destinationPath()))
            setProblem(*record, cannotFind(record->destinationPath())
                                        + QStringLiteral(" It was moved or renamed after sorting."));
        else
            setProblem(*record, error.message());
        return false;
    }
    // The date is put back where the file now is, after the move succeeded.
    const QString dateSentence = dateUndoNote(record, moved.value());
    finishUndo(record, moved.value());
    if (!dateSentence.isEmpty())
        record->setNote(SortEngine::appendSentence(dateSentence, record->note()));
    m_engine.flushAndSave();
    return true;
}

bool UndoMoves::undoCopy(Store::MoveRecord* record)
{
    if (!Platform::FileSystem::exists(record->sourcePath())) {
        setProblem(*record,
                       QStringLiteral("The original is gone, so this copy is the only one. Tidewren leaves it where it is."));
        return false;
    }
    if (!Engine::FileCompare::sameContents(record->sourcePath(), record->destinationPath())) {
        setProblem(*record,
                       QStringLiteral("The copy was changed after Tidewren made it. Tidewren leaves it where it is."));
        return false;
    }
    QString error;
    if (!Platform::Trash::moveToTrash(record->destinationPath(), nullptr, &error)) {
        setProblem(*record, error);
        return false;
    }
    record->setStatus(Store::MoveStatus::undone);
    record->setNote(QStringLiteral("The copy is in the Trash."));
    m_engine.sortedCount().lower();
    clearProblem(*record);
    m_engine.flushAndSave();
    m_engine.raiseUnsortedGeneration();
    return true;
}

void UndoMoves::undoInPlace(Store::MoveRecord* record, const QString& dateSentence)
{
    const QStringList tags = Store::Rule::splitTags(record->tagsAdded());
    if (!tags.isEmpty())
        (void)Engine::FileTags::remove(tags, record->destinationPath());
    m_engine.noteHandledAt(record->destinationPath());
    record->setStatus(Store::MoveStatus::undone);
    record->setNote(dateSentence);
    m_engine.sortedCount().lower();
    clearProblem(*record);
    m_engine.flushAndSave();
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

QString UndoMoves::dateUndoNote(Store::MoveRecord* record, const QString& path)
{
    const auto done = record->dateFillDone();
    if (!done)
        return {};
    switch (Engine::DateFill::undo(path, *done)) {
    case Engine::DateFill::UndoOutcome::restored:
        record->setDateFillDone(std::nullopt);
        return QStringLiteral("The photo is back as it was before the date was filled in.");
    case Engine::DateFill::UndoOutcome::changedSince:
        return QStringLiteral("The photo was changed after sorting, so its date stays.");
    case Engine::DateFill::UndoOutcome::missing:
        return {};
    case Engine::DateFill::UndoOutcome::failed:
        return QStringLiteral("Tidewren couldn't put the photo back as it was, so its date stays.");
    }
    return {};
}

bool UndoMoves::redo(Store::MoveRecord* record)
{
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
    Store::WatchedFolder* folder = m_engine.watchedFolder(record->sourcePath());
    m_engine.scheduleScan(folder ? folder->path() : folderOf(record->sourcePath()), asked);
    return true;
}

} // namespace Sort
