#include "tests/shell/ModelFixture.h"

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"
#include "engine/DefaultRule.h"
#include "tests/support/HandMadePdf.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace Shell;
using TestSupport::ModelFixture;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

using TestSupport::settle;

QStringList names(const QList<Engine::Sorter::FileEntry>& files)
{
    QStringList list;
    for (const Engine::Sorter::FileEntry& file : files)
        list << file.name;
    return list;
}

class Unsorted : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.settings.setBool(s("defaultRules.addedToExistingFolders"), true);
        f.settings.setBool(s("onboarding.done"), true);
    }

    // A folder whose PDFs a rule files into its "Documents" subfolder.
    Store::WatchedFolder* folderWithPdfRule(const QString& name)
    {
        Store::WatchedFolder* folder = f.addFolder(name);
        Store::Rule* rule = f.addRule(folder, s("Documents"), 0);
        rule->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
            Engine::Condition::Comparison::equals, s("pdf") } });
        f.store->save();
        return folder;
    }

    void load(AppModel& model)
    {
        model.loadUnsortedSurveys();
        ASSERT_TRUE(settle([&] { return !model.unsortedLoading(); }));
    }

    ModelFixture f;
};

TEST_F(Unsorted, PausedFoldersAreSurveyedAndMissingOnesLeftOut)
{
    Store::WatchedFolder* downloads = folderWithPdfRule(s("Downloads"));
    f.dir.write(s("Downloads/report.pdf"));
    f.dir.write(s("Downloads/notes.xyz"));
    Store::WatchedFolder* paused = folderWithPdfRule(s("Paused"));
    paused->setPaused(true);
    f.dir.write(s("Paused/data.xyz"));
    Store::WatchedFolder* missing = f.addFolder(s("Missing"));
    ASSERT_TRUE(QDir(missing->path()).removeRecursively());
    f.store->save();
    AppModel& model = f.makeModel();
    ASSERT_EQ(model.engine().status(*paused), Store::FolderStatus::paused);
    ASSERT_EQ(model.engine().status(*missing), Store::FolderStatus::missing);

    load(model);
    const QHash<QUuid, Sort::FolderSurvey>& surveys = model.unsortedSurveys();
    EXPECT_EQ(surveys.size(), 2);
    EXPECT_FALSE(surveys.contains(missing->uuid()));
    EXPECT_EQ(surveys.value(downloads->uuid()).matched.size(), 1);
    EXPECT_EQ(names(surveys.value(downloads->uuid()).unmatched), QStringList { s("notes.xyz") });
    EXPECT_EQ(names(surveys.value(paused->uuid()).unmatched), QStringList { s("data.xyz") });

    // A removed folder keeps its entry until the next run ends.
    model.removeFolder(paused);
    EXPECT_TRUE(model.unsortedSurveys().contains(paused->uuid()));
    load(model);
    EXPECT_FALSE(model.unsortedSurveys().contains(paused->uuid()));
}

TEST_F(Unsorted, FolderWithoutAccessIsNotSurveyed)
{
    if (::geteuid() == 0) {
        // Root reads every folder: run this test again as nobody.
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(s("setpriv"),
            { s("--reuid=65534"), s("--regid=65534"), s("--clear-groups"), QCoreApplication::applicationFilePath(),
                s("--gtest_filter=Unsorted.FolderWithoutAccessIsNotSurveyed") });
        if (!child.waitForStarted() || !child.waitForFinished(60000) || child.exitCode() == 127)
            GTEST_SKIP() << "cannot run a child as another user here";
        const QByteArray output = child.readAll();
        if (output.contains("Failed to"))
            GTEST_SKIP() << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        return;
    }
    Store::WatchedFolder* open = folderWithPdfRule(s("Open"));
    f.dir.write(s("Open/a.xyz"));
    Store::WatchedFolder* locked = folderWithPdfRule(s("Locked"));
    f.dir.write(s("Locked/b.xyz"));
    QFile::setPermissions(locked->path(), QFileDevice::Permissions());
    AppModel& model = f.makeModel();
    EXPECT_EQ(model.engine().status(*locked), Store::FolderStatus::noAccess);

    load(model);
    EXPECT_TRUE(model.unsortedSurveys().contains(open->uuid()));
    EXPECT_FALSE(model.unsortedSurveys().contains(locked->uuid()));
    QFile::setPermissions(locked->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(Unsorted, OnlyTheNewestRunThatWasNotCancelledStoresItsResults)
{
    Store::WatchedFolder* downloads = folderWithPdfRule(s("Downloads"));
    for (int i = 0; i < 40; ++i)
        f.dir.write(s("Downloads/file %1.xyz").arg(i));
    AppModel& model = f.makeModel();

    // The first run is overtaken by a second that also sees a new folder.
    model.loadUnsortedSurveys();
    Store::WatchedFolder* added = folderWithPdfRule(s("Added"));
    f.dir.write(s("Added/new.xyz"));
    model.loadUnsortedSurveys();
    ASSERT_TRUE(settle([&] { return !model.unsortedLoading(); }));
    // Whatever the first run still does, it stores nothing.
    QThreadPool& pool = Sort::workPool(Sort::WorkPriority::utility, Sort::WorkLane::lengthy);
    ASSERT_TRUE(settle([&pool] { return pool.activeThreadCount() == 0; }));
    EXPECT_FALSE(model.unsortedLoading());
    EXPECT_TRUE(model.unsortedSurveys().contains(added->uuid()));
    EXPECT_EQ(model.unsortedSurveys().value(downloads->uuid()).unmatched.size(), 40);

    // A cancelled run stores nothing and leaves nothing loading. The survey
    // pool's one thread is held until the cancel is in: a survey that only
    // lists an unchanged folder could otherwise end before
    // loadUnsortedSurveys() returns, and there would be no run left to cancel.
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    QSemaphore hold;
    pool.start([&hold] { hold.acquire(); });
    f.dir.write(s("Downloads/late.xyz"));
    QCoro::Task<> cancelled = model.loadUnsortedSurveys();
    EXPECT_TRUE(model.unsortedLoading());
    model.cancelUnsortedSurveys();
    EXPECT_FALSE(model.unsortedLoading());
    hold.release();
    ASSERT_TRUE(settle([&cancelled] { return cancelled.isReady(); }));
    ASSERT_TRUE(settle([&pool] { return pool.activeThreadCount() == 0; }));
    pool.setMaxThreadCount(threads);
    EXPECT_FALSE(model.unsortedLoading());
    EXPECT_EQ(model.unsortedSurveys().value(downloads->uuid()).unmatched.size(), 40);
}

// The facts a run kept of each file, by name.
QHash<QString, const Sort::SurveyedFacts*> factsByName(const Sort::SurveyFactsMemo& memo)
{
    QHash<QString, const Sort::SurveyedFacts*> found;
    if (memo.files)
        for (auto it = memo.files->cbegin(); it != memo.files->cend(); ++it)
            found.insert(QFileInfo(it.key()).fileName(), it.value().get());
    return found;
}

TEST_F(Unsorted, LaterRunsReadOnlyNewAndChangedFilesAndForgetGoneOnes)
{
    Store::WatchedFolder* downloads = folderWithPdfRule(s("Downloads"));
    // Paused, so that the engine's own scans leave the files where they are.
    downloads->setPaused(true);
    f.store->save();
    f.dir.write(s("Downloads/same.xyz"), "same");
    f.dir.write(s("Downloads/grows.xyz"), "small");
    f.dir.write(s("Downloads/goes.xyz"), "going");
    AppModel& model = f.makeModel();
    load(model);
    const Sort::SurveyFactsMemo first = model.unsortedFacts(downloads->uuid());
    EXPECT_EQ(first.read, 3);
    const auto before = factsByName(first);
    ASSERT_EQ(before.size(), 3);

    f.dir.write(s("Downloads/grows.xyz"), "grown larger");
    ASSERT_TRUE(QFile::remove(f.dir.filePath(s("Downloads/goes.xyz"))));
    f.dir.write(s("Downloads/new.xyz"), "new");
    load(model);
    const Sort::SurveyFactsMemo second = model.unsortedFacts(downloads->uuid());
    EXPECT_EQ(second.read, 2);
    const auto after = factsByName(second);
    EXPECT_EQ(after.value(s("same.xyz")), before.value(s("same.xyz"))) << "an unchanged file is not read again";
    ASSERT_TRUE(after.contains(s("grows.xyz")));
    EXPECT_NE(after.value(s("grows.xyz")), before.value(s("grows.xyz")));
    EXPECT_EQ(after.value(s("grows.xyz"))->size, 12);
    EXPECT_TRUE(after.contains(s("new.xyz")));
    EXPECT_FALSE(after.contains(s("goes.xyz")));
    EXPECT_EQ(names(model.unsortedSurveys().value(downloads->uuid()).unmatched),
        (QStringList { s("grows.xyz"), s("new.xyz"), s("same.xyz") }));

    // Once nobody looks, what the runs read is let go.
    model.cancelUnsortedSurveys();
    EXPECT_FALSE(model.unsortedFacts(downloads->uuid()).files);
    load(model);
    EXPECT_EQ(model.unsortedFacts(downloads->uuid()).read, 3);
}

// The listing's one look at each file must still tell another file under the
// same name, size and modification time from the one read before.
TEST_F(Unsorted, AFileReplacedByAnotherOfTheSameSizeAndTimeIsReadAgain)
{
    Store::WatchedFolder* downloads = folderWithPdfRule(s("Downloads"));
    downloads->setPaused(true);
    f.store->save();
    const QString path = f.dir.write(s("Downloads/swapped.xyz"), "first");
    f.dir.write(s("Downloads/kept.xyz"), "kept");
    AppModel& model = f.makeModel();
    load(model);
    const Sort::SurveyFactsMemo first = model.unsortedFacts(downloads->uuid());
    const auto before = factsByName(first);
    ASSERT_EQ(before.size(), 2);

    // Made while the first still stands, so that it is another file.
    const QDateTime modified = QFileInfo(path).lastModified();
    const QString other = f.dir.write(s("other.xyz"), "other");
    QFile replacement(other);
    ASSERT_TRUE(replacement.open(QIODevice::ReadWrite));
    ASSERT_TRUE(replacement.setFileTime(modified, QFileDevice::FileModificationTime));
    replacement.close();
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);

    load(model);
    const Sort::SurveyFactsMemo second = model.unsortedFacts(downloads->uuid());
    EXPECT_EQ(second.read, 1);
    const auto after = factsByName(second);
    EXPECT_EQ(after.value(s("kept.xyz")), before.value(s("kept.xyz")));
    ASSERT_TRUE(after.contains(s("swapped.xyz")));
    EXPECT_NE(after.value(s("swapped.xyz")), before.value(s("swapped.xyz")));
    EXPECT_NE(after.value(s("swapped.xyz"))->inode, before.value(s("swapped.xyz"))->inode);
    EXPECT_EQ(after.value(s("swapped.xyz"))->modified, before.value(s("swapped.xyz"))->modified);
}

// A run stopped because the folders changed under it stores no surveys, but
// the facts it read of files unchanged since serve the run that follows;
// once nobody looks, a run stopped then keeps nothing.
TEST_F(Unsorted, ARunStoppedForTheNextHandsOnWhatItRead)
{
    Store::WatchedFolder* downloads = folderWithPdfRule(s("Downloads"));
    downloads->setPaused(true);
    f.store->save();
    f.dir.write(s("Downloads/a.xyz"), "a");
    f.dir.write(s("Downloads/b.xyz"), "b");
    AppModel& model = f.makeModel();
    const auto stoppedOnceRead = [&](const std::function<void()>& stop) {
        // The survey pool's one thread is held until the run waits for its
        // survey: a survey of two small files can otherwise end before the
        // run gets to wait for it, and the run ends before it can be stopped.
        QThreadPool& pool = Sort::workPool(Sort::WorkPriority::utility, Sort::WorkLane::lengthy);
        const int threads = pool.maxThreadCount();
        pool.setMaxThreadCount(1);
        QSemaphore hold;
        pool.start([&hold] { hold.acquire(); });
        QCoro::Task<> run = model.loadUnsortedSurveys();
        hold.release();
        // The survey has read every file; its result waits for the GUI thread.
        pool.waitForDone();
        pool.setMaxThreadCount(threads);
        stop();
        ASSERT_TRUE(settle([&run] { return run.isReady(); }));
    };

    stoppedOnceRead([&] { model.stopUnsortedRun(model.unsortedRun()); });
    EXPECT_TRUE(model.unsortedLoading());
    EXPECT_TRUE(model.unsortedSurveys().isEmpty());
    EXPECT_EQ(model.unsortedFacts(downloads->uuid()).read, 2);
    load(model);
    EXPECT_EQ(model.unsortedFacts(downloads->uuid()).read, 0) << "the stopped run's facts were read again";
    EXPECT_EQ(model.unsortedSurveys().value(downloads->uuid()).unmatched.size(), 2);

    stoppedOnceRead([&] { model.cancelUnsortedSurveys(); });
    EXPECT_FALSE(model.unsortedFacts(downloads->uuid()).files);
}

TEST_F(Unsorted, RuleChangesJudgeEveryFileAgainReadingOnlyFactsNotReadBefore)
{
    Store::WatchedFolder* downloads = folderWithPdfRule(s("Downloads"));
    downloads->setPaused(true);
    f.store->save();
    // A picture under a name that says nothing, and a plain text.
    f.dir.write(s("Downloads/picture.dat"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    f.dir.write(s("Downloads/notes.dat"), "plain words");
    f.dir.write(s("Downloads/list.txt"), "more words");
    AppModel& model = f.makeModel();
    load(model);
    ASSERT_EQ(model.unsortedFacts(downloads->uuid()).read, 3);
    EXPECT_EQ(model.unsortedSurveys().value(downloads->uuid()).unmatched.size(), 3);

    // A rule by extension needs no facts the run before did not read.
    Store::Rule* texts = f.addRule(downloads, s("Texts"), 1);
    texts->setConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
        Engine::Condition::Comparison::equals, s("txt") } });
    f.store->save();
    load(model);
    EXPECT_EQ(model.unsortedFacts(downloads->uuid()).read, 0);
    Sort::FolderSurvey survey = model.unsortedSurveys().value(downloads->uuid());
    ASSERT_EQ(survey.matched.size(), 1);
    EXPECT_EQ(survey.matched.first().file.name, s("list.txt"));
    EXPECT_EQ(names(survey.unmatched), (QStringList { s("notes.dat"), s("picture.dat") }));

    // A rule by kind needs the content type, which no run read yet: every file
    // is read once more, and the picture is known by its content.
    Store::Rule* images = f.addRule(downloads, s("Pictures"), 2);
    images->setConditions({ Engine::Condition { Engine::Condition::Field::kind,
        Engine::Condition::Comparison::equals, s("image") } });
    f.store->save();
    load(model);
    EXPECT_EQ(model.unsortedFacts(downloads->uuid()).read, 3);
    survey = model.unsortedSurveys().value(downloads->uuid());
    QStringList matched;
    for (const Sort::PlannedMove& move : survey.matched)
        matched << move.file.name;
    matched.sort();
    EXPECT_EQ(matched, (QStringList { s("list.txt"), s("picture.dat") }));
    EXPECT_EQ(names(survey.unmatched), QStringList { s("notes.dat") });

    // The next run without a change reads nothing.
    load(model);
    EXPECT_EQ(model.unsortedFacts(downloads->uuid()).read, 0);
    EXPECT_EQ(model.unsortedSurveys().value(downloads->uuid()), survey);
}

// A one-page PDF whose text is `text`, in a standard font.
QByteArray textPdf(const QByteArray& text)
{
    const QByteArray content = "BT /F1 24 Tf 20 100 Td (" + text + ") Tj ET";
    const QList<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    return TestSupport::handMadePdf(objects);
}

TEST_F(Unsorted, ADocumentsTextIsReadOnceARuleAsksForItAndLetGoWhenNoneDoes)
{
    Store::WatchedFolder* downloads = f.addFolder(s("Downloads"));
    downloads->setPaused(true);
    // A rule by kind: the content type is read from the start.
    Store::Rule* pictures = f.addRule(downloads, s("Pictures"), 0);
    pictures->setConditions({ Engine::Condition { Engine::Condition::Field::kind,
        Engine::Condition::Comparison::equals, s("image") } });
    f.store->save();
    f.dir.write(s("Downloads/scan 1.pdf"), textPdf("Invoice 42"));
    f.dir.write(s("Downloads/notes.xyz"), "notes");
    AppModel& model = f.makeModel();
    load(model);
    ASSERT_EQ(model.unsortedFacts(downloads->uuid()).read, 2);
    EXPECT_FALSE(factsByName(model.unsortedFacts(downloads->uuid())).value(s("scan 1.pdf"))->textRead);
    EXPECT_EQ(model.unsortedSurveys().value(downloads->uuid()).unmatched.size(), 2);

    // A rule by text: only the document's text is read, once.
    Store::Rule* invoices = f.addRule(downloads, s("Invoices"), 1);
    invoices->setConditions({ Engine::Condition { Engine::Condition::Field::pdfText,
        Engine::Condition::Comparison::contains, s("invoice") } });
    f.store->save();
    load(model);
    EXPECT_EQ(model.unsortedFacts(downloads->uuid()).read, 1);
    const Sort::SurveyedFacts* scan = factsByName(model.unsortedFacts(downloads->uuid())).value(s("scan 1.pdf"));
    ASSERT_NE(scan, nullptr);
    EXPECT_TRUE(scan->textRead);
    EXPECT_TRUE(scan->facts.pdfText.contains(s("Invoice 42")));
    Sort::FolderSurvey survey = model.unsortedSurveys().value(downloads->uuid());
    ASSERT_EQ(survey.matched.size(), 1);
    EXPECT_EQ(survey.matched.first().ruleName, s("Invoices"));
    load(model);
    EXPECT_EQ(model.unsortedFacts(downloads->uuid()).read, 0);

    // Once no rule tests the text, the facts are as a run without it reads them.
    invoices->setConditions({ Engine::Condition { Engine::Condition::Field::kind,
        Engine::Condition::Comparison::equals, s("archive") } });
    f.store->save();
    load(model);
    EXPECT_EQ(model.unsortedFacts(downloads->uuid()).read, 0);
    scan = factsByName(model.unsortedFacts(downloads->uuid())).value(s("scan 1.pdf"));
    EXPECT_FALSE(scan->textRead);
    EXPECT_TRUE(scan->facts.pdfText.isEmpty());
    EXPECT_EQ(model.unsortedSurveys().value(downloads->uuid()).unmatched.size(), 2);
}

TEST_F(Unsorted, LeftFilesStayAwayUntilTheyChangeAndUndoSparesFilesSortedSince)
{
    Store::WatchedFolder* downloads = folderWithPdfRule(s("Downloads"));
    // Paused, so that the engine's own scans do not record these files meanwhile.
    downloads->setPaused(true);
    f.store->save();
    f.dir.write(s("Downloads/a.xyz"));
    f.dir.write(s("Downloads/b.xyz"));
    f.dir.write(s("Downloads/c.xyz"));
    AppModel& model = f.makeModel();
    load(model);
    const QList<Engine::Sorter::FileEntry> unmatched = model.unsortedSurveys().value(downloads->uuid()).unmatched;
    ASSERT_EQ(unmatched.size(), 3);

    QUndoStack undo;
    const QList<AppModel::LeftRow> rows = model.leaveFiles(unmatched.mid(0, 2), &undo);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(undo.undoText(), s("Leave Files"));
    load(model);
    EXPECT_EQ(names(model.unsortedSurveys().value(downloads->uuid()).unmatched), QStringList { s("c.xyz") });

    // One left file grows: it shows again.
    f.dir.write(s("Downloads/b.xyz"), "grown");
    load(model);
    EXPECT_EQ(names(model.unsortedSurveys().value(downloads->uuid()).unmatched),
        (QStringList { s("b.xyz"), s("c.xyz") }));

    // The record of a.xyz becomes a real move before the undo.
    Store::MoveRecord* sorted = f.store->fetch<Store::MoveRecord>(
        { Store::Predicate::equals(s("uuid"), rows.at(0).recordID) }).value(0);
    ASSERT_NE(sorted, nullptr);
    sorted->setStatus(Store::MoveStatus::moved);
    f.store->save();

    undo.undo();
    EXPECT_FALSE(undo.canRedo()) << "a leave is not redone";
    EXPECT_EQ(undo.count(), 0);
    EXPECT_FALSE(sorted->isDeleted());
    EXPECT_EQ(sorted->status(), Store::MoveStatus::moved);
    const QList<Store::MoveRecord*> other = f.store->fetch<Store::MoveRecord>(
        { Store::Predicate::equals(s("uuid"), rows.at(1).recordID) });
    EXPECT_TRUE(other.isEmpty() || other.first()->status() != Store::MoveStatus::leftInPlace);

    model.leaveFiles(unmatched.mid(2, 1), &undo);
    EXPECT_EQ(undo.undoText(), s("Leave File"));
}

TEST_F(Unsorted, DroppedFoldersAreAddedInOrderAndOfferedOneAtATime)
{
    const QString first = f.dir.makeFolder(s("First"));
    f.dir.write(s("First/a.pdf"));
    const QString second = f.dir.makeFolder(s("Second"));
    f.dir.write(s("Second/b.pdf"));
    const QString quiet = f.dir.makeFolder(s("Quiet"));
    f.dir.write(s("Quiet/c.xyz"));
    const QString later = f.dir.makeFolder(s("Later"));
    f.dir.write(s("Later/d.xyz"));
    const QString file = f.dir.write(s("loose.pdf"));
    AppModel& model = f.makeModel();
    model.setSidebar(Store::SidebarItem::history);

    EXPECT_FALSE(model.addDroppedFolders({ QUrl::fromLocalFile(file) }));
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::history);

    EXPECT_TRUE(model.addDroppedFolders({ QUrl::fromLocalFile(first), QUrl::fromLocalFile(quiet),
        QUrl::fromLocalFile(second), QUrl::fromLocalFile(later) }));
    EXPECT_EQ(model.sidebar(), Store::SidebarItem::folders);
    // The last is added once the survey of the one before it is done: by
    // then the second folder's offer waits behind the first's.
    ASSERT_TRUE(settle([&] { return model.folders().size() == 4 && model.sortExistingFolder(); }));
    QStringList paths;
    for (const Store::WatchedFolder* folder : model.folders())
        paths << folder->path();
    EXPECT_EQ(paths, (QStringList { first, quiet, second, later }));
    ASSERT_NE(model.sortExistingFolder(), nullptr);
    EXPECT_EQ(model.sortExistingFolder()->path(), first);
    EXPECT_EQ(model.folders().at(0)->rules().size(), Engine::DefaultRule::starters().size());

    // The sheet closes: the next folder whose files a rule would move is offered.
    model.setSortExistingFolder(nullptr);
    ASSERT_NE(model.sortExistingFolder(), nullptr);
    EXPECT_EQ(model.sortExistingFolder()->path(), second);
    model.setSortExistingFolder(nullptr);
    EXPECT_EQ(model.sortExistingFolder(), nullptr);
}

TEST_F(Unsorted, RedoClosesThePutBackWindowOnlyWhenTheEngineTakesTheFile)
{
    Store::WatchedFolder* downloads = folderWithPdfRule(s("Downloads"));
    auto* undone = new Store::MoveRecord(s("a.pdf"), f.dir.write(s("Downloads/a.pdf")),
        downloads->path() + s("/Documents/a.pdf"), s("Documents"));
    undone->setStatus(Store::MoveStatus::undone);
    auto* moved = new Store::MoveRecord(s("b.pdf"), downloads->path() + s("/b.pdf"),
        f.dir.write(s("Downloads/Documents/b.pdf")), s("Documents"));
    f.store->insert(undone);
    f.store->insert(moved);
    f.store->save();
    AppModel& model = f.makeModel();

    model.armPutBack(moved);
    EXPECT_FALSE(model.redoPutBack(moved));
    EXPECT_EQ(model.popoverPutBack(), moved);

    model.armPutBack(undone);
    EXPECT_TRUE(model.redoPutBack(undone));
    EXPECT_EQ(model.popoverPutBack(), nullptr);
}

} // namespace
