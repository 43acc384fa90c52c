#include "app/shell/AppModel.h"

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"
#include "platform/Settings.h"

#include <QPointer>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>

namespace Shell {

namespace {

// Undoing a leave; there is no redo: leaving again takes a new "Leave These".
class LeaveCommand final : public QUndoCommand {
public:
    LeaveCommand(AppModel* model, QUndoStack* stack, QList<AppModel::LeftRow> rows, const QString& text)
        : QUndoCommand(text)
        , m_model(model)
        , m_stack(stack)
        , m_rows(std::move(rows))
    {
    }
    // The files were left before the command was pushed, and are still left
    // when the store did not keep their undo.
    void redo() override { }
    void undo() override
    {
        if (!m_model || m_model->unleaveFiles(m_rows)) {
            // An obsolete command leaves the stack after its undo: nothing to redo.
            setObsolete(true);
            return;
        }
        // The files are still left: the step stays to be undone, not redone.
        // The stack steps below it only once this returns.
        QTimer::singleShot(0, m_stack, [stack = m_stack] {
            if (stack && stack->canRedo())
                stack->redo();
        });
    }

private:
    QPointer<AppModel> m_model;
    QPointer<QUndoStack> m_stack;
    QList<AppModel::LeftRow> m_rows;
};

QString filesNotLeft(qsizetype files)
{
    return files == 1 ? QStringLiteral("the file is not left in place.")
                      : QStringLiteral("the files are not left in place.");
}

} // namespace

QCoro::Task<> AppModel::loadUnsortedSurveys()
{
    const quint64 run = ++m_unsortedRun;
    // The run under way stops before its next file and stores nothing.
    if (m_unsortedCancel)
        m_unsortedCancel->store(true);
    const Sort::CancelToken cancel = std::make_shared<std::atomic<bool>>(false);
    m_unsortedCancel = cancel;
    setUnsortedLoading(true);

    const QPointer<AppModel> self(this);
    const QStringList excluded = m_engine->destinationPaths();
    const bool keepsPhotoSets = m_engine->keepsPhotoSets();
    const bool skipIdentical = m_engine->skipIdentical();
    QHash<QUuid, Sort::FolderSurvey> surveys;
    QHash<QUuid, Sort::SurveyFactsMemo> facts;
    const QList<Store::WatchedFolder*> all = folders();
    for (const Store::WatchedFolder* folder : all) {
        const Store::FolderStatus status = m_engine->status(*folder);
        if (status == Store::FolderStatus::noAccess || status == Store::FolderStatus::missing)
            continue;
        QList<Engine::RuleSpec> rules;
        for (const Store::Rule* rule : folder->sortedRules())
            rules.append(rule->spec());
        const QUuid id = folder->uuid();
        const QString path = folder->path();
        const bool subfolders = folder->includesSubfolders();
        QCoro::Task<Sort::FolderSurvey> surveying = Sort::SortEngine::survey(
            std::move(rules), path, subfolders, excluded, keepsPhotoSets, false, {}, skipIdentical, m_clock.now(), cancel,
            m_unsortedFacts.value(id));
        Sort::FolderSurvey survey = co_await std::move(surveying);
        if (!self || cancel->load()) {
            if (self) {
                facts.insert(id, std::exchange(survey.facts, {}));
                handOnFacts(run, std::move(facts));
            }
            Sort::releaseOnWorker(std::move(survey), std::move(surveys));
            co_return;
        }
        // Kept apart from the survey, which the views copy.
        facts.insert(id, std::exchange(survey.facts, {}));
        // A file left in place shows again only once its size changed.
        const QHash<QString, qint64>& left = m_engine->leftSizes();
        survey.unmatched.removeIf([&left](const Engine::Sorter::FileEntry& file) {
            const auto found = left.constFind(file.path);
            return found != left.cend() && *found == file.size;
        });
        surveys.insert(id, std::move(survey));
    }
    if (run != m_unsortedRun) {
        handOnFacts(run, std::move(facts));
        Sort::releaseOnWorker(std::move(surveys));
        co_return;
    }
    // A folder that went, or that has no access now, leaves its facts behind.
    // What the surveys before held (a burst's thousands of planned moves and
    // facts) goes on a worker.
    Sort::releaseOnWorker(std::exchange(m_unsortedFacts, std::move(facts)));
    m_unsortedFactsRun = run;
    m_unsortedStored = true;
    if (m_unsortedSurveys != surveys) {
        Sort::releaseOnWorker(std::exchange(m_unsortedSurveys, std::move(surveys)));
        Q_EMIT unsortedSurveysChanged();
    } else {
        Sort::releaseOnWorker(std::move(surveys));
    }
    setUnsortedLoading(false);
}

void AppModel::handOnFacts(quint64 run, QHash<QUuid, Sort::SurveyFactsMemo> facts)
{
    // A run stopped for one to follow read the folders as they were a moment
    // ago: the facts of files unchanged since serve that one, as long as no
    // run after it kept its own and nobody stopped looking at the surveys.
    if (run <= m_unsortedFactsRun || run <= m_unsortedForgotten) {
        Sort::releaseOnWorker(std::move(facts));
        return;
    }
    for (auto it = facts.begin(); it != facts.end(); ++it)
        Sort::releaseOnWorker(std::exchange(m_unsortedFacts[it.key()], std::move(it.value())));
    m_unsortedFactsRun = run;
}

void AppModel::stopUnsortedRun(quint64 run)
{
    if (run != m_unsortedRun)
        return;
    if (m_unsortedCancel)
        m_unsortedCancel->store(true);
    ++m_unsortedRun;
}

void AppModel::cancelUnsortedSurveys()
{
    stopUnsortedRun(m_unsortedRun);
    // What the surveys read is kept only while they run again and again.
    Sort::releaseOnWorker(std::exchange(m_unsortedFacts, {}));
    m_unsortedForgotten = m_unsortedRun;
    // Before any run has ended, the surveys are still to be worked out.
    if (m_unsortedStored)
        setUnsortedLoading(false);
}

QList<AppModel::LeftRow> AppModel::leaveFiles(const QList<Engine::Sorter::FileEntry>& files, QUndoStack* undoStack)
{
    if (refusedForStore(whyNothingIsLeft()))
        return {};
    bool saved = true;
    const QList<Sort::SortEngine::LeftFile> left = m_engine->leaveInPlace(
        files, [this, &saved, notKept = filesNotLeft(files.size())](const std::function<void()>& takeBack) {
            return saved = saveOrTakeBack(notKept, takeBack);
        });
    // Taken back: the files are listed as the store holds them, and there
    // is nothing to undo.
    if (!saved)
        return {};
    QList<LeftRow> rows;
    for (const Sort::SortEngine::LeftFile& file : left)
        if (file.record)
            rows.append(LeftRow { file.record->uuid(), file.created });
    if (undoStack) {
        const QString name = files.size() == 1 ? QStringLiteral("Leave File") : QStringLiteral("Leave Files");
        undoStack->push(new LeaveCommand(this, undoStack, rows, name));
    }
    // Detached on purpose: a newer run replaces this one.
    QTimer::singleShot(0, this, [this] { loadUnsortedSurveys(); });
    return rows;
}

void AppModel::leaveInPlace(Store::MoveRecord* record)
{
    if (!record || refusedForStore(whyNothingIsLeft()))
        return;
    m_engine->leaveInPlace(record, [this](const std::function<void()>& takeBack) {
        return saveOrTakeBack(filesNotLeft(1), takeBack);
    });
}

bool AppModel::unleaveFiles(const QList<LeftRow>& rows)
{
    if (refusedForStore(whyNothingIsLeft()))
        return false;
    // Records are found again by uuid: one deleted since, or sorted since (no
    // longer left in place), is not touched, so a real move is never undone.
    QList<Sort::SortEngine::LeftFile> still;
    for (const LeftRow& row : rows) {
        const QList<Store::MoveRecord*> found = m_container.fetch<Store::MoveRecord>(
            { Store::Predicate::equals(QStringLiteral("uuid"), row.recordID), {}, 1 });
        if (found.isEmpty() || found.constFirst()->status() != Store::MoveStatus::leftInPlace)
            continue;
        still.append(Sort::SortEngine::LeftFile { found.constFirst(), row.created });
    }
    const QString notKept = still.size() == 1 ? QStringLiteral("the file stays left in place.")
                                              : QStringLiteral("the files stay left in place.");
    if (!still.isEmpty() && !m_engine->undoLeaveInPlace(still, [this, &notKept](const std::function<void()>& takeBack) {
            return saveOrTakeBack(notKept, takeBack);
        }))
        return false;
    // Detached on purpose: a newer run replaces this one.
    QTimer::singleShot(0, this, [this] { loadUnsortedSurveys(); });
    return true;
}

bool AppModel::sortAgain(Store::MoveRecord* record)
{
    if (!record || refusedForStore())
        return false;
    return m_engine->sortAgain(record, [this](const std::function<void()>& takeBack) {
        return saveOrTakeBack(QStringLiteral("the file is not sorted again."), takeBack);
    });
}

QCoro::Task<bool> AppModel::sortSkippedNow(Store::MoveRecord* record, QString folder)
{
    if (!record || refusedForStore())
        return []() -> QCoro::Task<bool> { co_return false; }();
    // Saved once the move has failed, a turn or more from now.
    return m_engine->sortSkippedNow(record, std::move(folder),
        [self = QPointer<AppModel>(this)](const std::function<void()>& takeBack) {
            if (self)
                return self->saveOrTakeBack(QStringLiteral("the file is not moved."), takeBack);
            takeBack();
            return false;
        });
}

} // namespace Shell
