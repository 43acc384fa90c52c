// Batches whose records never reached the store: a store that stays locked
// until the program ends keeps the batch's journal, and the next start
// records the moved files; a program killed while it splits a leftover batch
// journal at start finishes the split at the following start. Either way
// every file is there once and has one record.

#include "tests/sort/RecordFixture.h"
#include "tests/support/LockedStore.h"

#include "engine/MoveJournal.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>

using namespace SortTest;

namespace {

QStringList pdfs(const QString& folder, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("scan %1.pdf").arg(i);
        writeAt(folder + QLatin1Char('/') + name, contentsFor(name, 64 + i));
        paths.append(folder + QLatin1Char('/') + name);
    }
    return paths;
}

// Every file in the folder once, each with one "moved" record, and no journal.
void expectAllRecordedOnce(Store::Context& store, const QString& scans, int count, const QString& pending)
{
    EXPECT_EQ(namesIn(scans).size(), count);
    EXPECT_TRUE(namesIn(pending).isEmpty());
    QHash<QString, int> moved;
    for (const Store::MoveRecord* record : store.fetch<Store::MoveRecord>()) {
        EXPECT_EQ(record->status(), Store::MoveStatus::moved) << record->fileName().toStdString();
        EXPECT_TRUE(existsAt(record->destinationPath())) << record->destinationPath().toStdString();
        ++moved[record->sourcePath()];
    }
    EXPECT_EQ(moved.size(), count);
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
}

} // namespace

TEST(BatchRecovery, RecordsThatCannotBeCommittedKeepTheJournalForTheNextStart)
{
    constexpr int kFiles = 40; // more than one batch
    EngineFixture fx;
    Store::WatchedFolder* folder = fx.addFolder(QStringLiteral("Downloads"));
    folder->setPaused(true);
    const QString scans = fx.dir.filePath(QStringLiteral("Scans"));
    fx.addRule(folder, QStringLiteral("Scans"), QStringLiteral("pdf"), scans);
    pdfs(folder->path(), kFiles);
    const QString storePath = fx.store->filePath();
    const QString pending = storePath + QStringLiteral("-pending");
    fx.store.reset();
    fx.store = std::move(Store::Context::open(storePath, Store::Context::Options { 10 }).value());
    folder = fx.store->fetch<Store::WatchedFolder>().first();

    {
        TestSupport::LockedStore other(storePath);
        ASSERT_TRUE(other.locked());

        Sort::SortEngine& engine = fx.makeEngine();
        EXPECT_EQ(QCoro::waitFor(sortAll(engine, folder)), kFiles);
        EXPECT_EQ(namesIn(scans).size(), kFiles);
        EXPECT_TRUE(engine.saveProblem().has_value());
        EXPECT_FALSE(namesIn(pending).isEmpty()) << "the journals wait for their records";

        // The program ends while the store is still locked: the records are lost.
        fx.engine.reset();
        fx.store.reset();
        ASSERT_TRUE(other.release());
    }

    fx.store = std::move(Store::Context::open(storePath).value());
    EXPECT_EQ(fx.store->count<Store::MoveRecord>(), 0);
    fx.makeEngine().start();
    expectAllRecordedOnce(*fx.store, scans, kFiles, pending);
    for (Store::MoveRecord* record : fx.records())
        EXPECT_TRUE(record->note().contains(QStringLiteral("Finished after Tidewren was stopped.")));
}

// A batch journal left by a kill in the middle of its moves is split into one
// journal per set at the next start; that start is killed while it splits,
// and so is the one after, at a later point.
TEST(BatchRecovery, KilledWhileSplittingALeftoverBatchEveryFileIsRecordedOnce)
{
    constexpr int kFiles = 300;
    EngineFixture fx;
    Store::WatchedFolder* folder = fx.addFolder(QStringLiteral("Downloads"));
    const QString scans = fx.dir.filePath(QStringLiteral("Scans"));
    fx.addRule(folder, QStringLiteral("Scans"), QStringLiteral("pdf"), scans);
    const QStringList sources = pdfs(folder->path(), kFiles);
    const QString storePath = fx.store->filePath();
    const QString pending = storePath + QStringLiteral("-pending");
    const QString downloads = folder->path();

    QList<Engine::MoveJournal> journals;
    for (const QString& source : sources)
        journals.append(Engine::MoveJournal::make(
            { { source, scans + QLatin1Char('/') + Engine::Text::lastComponent(source) } }, false,
            QStringLiteral("Scans"), {}, {}, false, QDateTime::currentDateTimeUtc()));
    const QString batchID = Engine::MoveJournal::make().id;
    ASSERT_TRUE(Engine::MoveJournal::writeBatch(journals, batchID, pending).ok());
    // Killed after the first half of the batch moved.
    QDir().mkpath(scans);
    for (int i = 0; i < kFiles / 2; ++i)
        ASSERT_TRUE(QFile::rename(sources.at(i), scans + QLatin1Char('/') + Engine::Text::lastComponent(sources.at(i))));
    fx.store.reset();

    int killedWhileSplitting = 0;
    for (const int splitAtLeast : { 1, kFiles / 2 }) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(TW_ENGINE_CHILD), { storePath, downloads });
        ASSERT_TRUE(child.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        while (child.state() == QProcess::Running && waited.elapsed() < 60000) {
            const QStringList names = namesIn(pending);
            // The batch file is still there beside journals split from it.
            if (names.contains(batchID + QStringLiteral(".json")) && names.size() > splitAtLeast) {
                ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
                ++killedWhileSplitting;
                break;
            }
            QThread::usleep(200);
        }
        child.waitForFinished(10000);
    }
    EXPECT_GE(killedWhileSplitting, 1) << "no start was killed while it split the batch";

    QProcess last;
    last.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    last.start(QStringLiteral(TW_ENGINE_CHILD), { storePath, downloads });
    ASSERT_TRUE(last.waitForFinished(120000));
    ASSERT_EQ(last.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(last.exitCode(), 0);

    auto reopened = Store::Context::open(storePath);
    ASSERT_TRUE(reopened.ok());
    expectAllRecordedOnce(*reopened.value(), scans, kFiles, pending);
    EXPECT_TRUE(namesIn(downloads).isEmpty());
}

// A start finishes the moved sets of a leftover batch and commits their
// records, and is stopped before the journals split from the batch go: the
// start after finds them again and must see their sets recorded. The clock
// was set back between the batch's writing and the first start (as a clock
// that the network corrects only later is), so the records are dated
// before their journals, and no set has an identifier.
TEST(BatchRecovery, JournalsLeftAfterTheirRecordsWereCommittedAddNoSecondRecord)
{
    constexpr int kFiles = 6;
    EngineFixture fx;
    Store::WatchedFolder* folder = fx.addFolder(QStringLiteral("Downloads"));
    const QString scans = fx.dir.filePath(QStringLiteral("Scans"));
    fx.addRule(folder, QStringLiteral("Scans"), QStringLiteral("pdf"), scans);
    const QStringList sources = pdfs(folder->path(), kFiles);
    const QString pending = fx.store->filePath() + QStringLiteral("-pending");

    QList<Engine::MoveJournal> journals;
    for (const QString& source : sources)
        journals.append(Engine::MoveJournal::make(
            { { source, scans + QLatin1Char('/') + Engine::Text::lastComponent(source) } }, false,
            QStringLiteral("Scans"), {}, {}, false, fx.clock.now().addSecs(3600)));
    ASSERT_TRUE(Engine::MoveJournal::writeBatch(journals, Engine::MoveJournal::make().id, pending).ok());
    QDir().mkpath(scans);
    for (int i = 0; i < kFiles / 2; ++i)
        ASSERT_TRUE(QFile::rename(sources.at(i), scans + QLatin1Char('/') + Engine::Text::lastComponent(sources.at(i))));

    fx.makeEngine().recovery().recoverJournal();
    EXPECT_TRUE(namesIn(pending).isEmpty());
    // Stopped after that commit, before the journals of the moved sets went.
    for (int i = 0; i < kFiles / 2; ++i)
        ASSERT_TRUE(journals.at(i).write(pending).ok());
    fx.engine.reset();
    fx.makeEngine().recovery().recoverJournal();

    expectAllRecordedOnce(*fx.store, scans, kFiles / 2, pending);
}

// The same for the records of a batch the engine sorts: each names its own
// part of the batch's journal, by which the journals split from that batch
// at a start are found recorded.
TEST(BatchRecovery, ASortedBatchsJournalsFoundAtTheNextStartAddNoSecondRecord)
{
    constexpr int kFiles = 6;
    EngineFixture fx;
    Store::WatchedFolder* folder = fx.addFolder(QStringLiteral("Downloads"));
    const QString scans = fx.dir.filePath(QStringLiteral("Scans"));
    fx.addRule(folder, QStringLiteral("Scans"), QStringLiteral("pdf"), scans);
    pdfs(folder->path(), kFiles);
    const QString pending = fx.store->filePath() + QStringLiteral("-pending");
    const QString kept = fx.dir.makeFolder(QStringLiteral("kept"));

    Sort::SortEngine& engine = fx.makeEngine();
    // Before each set moves its batch's journal is on disk: kept aside, as
    // a stop after the batch's commit and before its removal would leave it.
    engine.chain().setBatchGate([&](qsizetype) {
        for (const QString& name : namesIn(pending))
            (void)QFile::copy(pending + QLatin1Char('/') + name, kept + QLatin1Char('/') + name);
    });
    EXPECT_EQ(QCoro::waitFor(sortAll(engine, folder)), kFiles);
    waitForRemovals(engine.bookkeeping());
    EXPECT_EQ(fx.records().size(), kFiles);

    // Split as a start splits it; the clock was set back since.
    QList<Engine::MoveJournal> journals = Engine::MoveJournal::pending(kept);
    ASSERT_EQ(journals.size(), kFiles);
    for (Engine::MoveJournal& journal : journals) {
        journal.writtenAt = journal.writtenAt.value_or(fx.clock.now()).addSecs(3600);
        ASSERT_TRUE(journal.write(pending).ok());
    }
    fx.engine.reset();
    fx.makeEngine().recovery().recoverJournal();

    expectAllRecordedOnce(*fx.store, scans, kFiles, pending);
}
