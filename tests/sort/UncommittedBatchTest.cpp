// A batch whose records cannot be committed, because another program holds
// the store's lock or the store's disk is full, keeps its journal until the
// program ends, and the next start records every file of it exactly once.

#include "tests/sort/RecordFixture.h"

#include "tests/support/SmallVolume.h"

#include <QCoroTask>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <optional>
#include <unistd.h>

using namespace SortTest;

namespace {

// Fewer than a batch: every file is in one journal written before any moves.
constexpr int kFiles = 20;

QString fileName(int i)
{
    return QStringLiteral("statement ") + QString::number(i) + QStringLiteral(".pdf");
}

// A paused folder (only planned sorts move its files) whose rule moves PDFs
// into Statements, and its files.
struct Scene {
    EngineFixture fx;
    QString downloads;
    QString statements;
    QString storePath;

    Scene()
    {
        Store::WatchedFolder* folder = fx.addFolder(QStringLiteral("Downloads"));
        folder->setPaused(true);
        downloads = folder->path();
        statements = fx.dir.filePath(QStringLiteral("Statements"));
        fx.addRule(folder, QStringLiteral("Statements"), QStringLiteral("pdf"), statements);
        for (int i = 0; i < kFiles; ++i)
            writeAt(downloads + QLatin1Char('/') + fileName(i), contentsFor(fileName(i), 512));
        storePath = fx.store->filePath();
    }

    QString pending() const { return storePath + QStringLiteral("-pending"); }

    // The next start, on the store as the program left it.
    void restart()
    {
        fx.engine.reset();
        fx.store.reset();
        fx.store = std::move(Store::Context::open(storePath).value());
        fx.makeEngine().start();
    }

    void expectEveryFileRecordedOnce()
    {
        EXPECT_TRUE(namesIn(pending()).isEmpty());
        EXPECT_TRUE(namesIn(downloads).isEmpty());
        EXPECT_EQ(namesIn(statements).size(), kFiles);
        const QList<Store::MoveRecord*> records = fx.records();
        EXPECT_EQ(records.size(), kFiles);
        QSet<QString> names;
        for (Store::MoveRecord* record : records) {
            EXPECT_EQ(statusOf(record), QStringLiteral("moved/")) << record->fileName().toStdString();
            EXPECT_TRUE(existsAt(record->destinationPath())) << record->destinationPath().toStdString();
            names.insert(record->fileName());
        }
        EXPECT_EQ(names.size(), kFiles);
    }
};

} // namespace

TEST(UncommittedBatch, StoreLockedUntilTheProgramEndsIsRecordedAtTheNextStart)
{
    Scene scene;
    scene.fx.store.reset();
    scene.fx.store = std::move(Store::Context::open(scene.storePath, Store::Context::Options { 10 }).value());
    Sort::SortEngine& engine = scene.fx.makeEngine();
    Store::WatchedFolder* folder = scene.fx.store->fetch<Store::WatchedFolder>().first();

    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        other.setDatabaseName(scene.storePath);
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

        EXPECT_EQ(QCoro::waitFor(sortAll(engine, folder)), kFiles);
        EXPECT_EQ(namesIn(scene.statements).size(), kFiles);
        EXPECT_TRUE(engine.saveProblem().has_value());
        EXPECT_EQ(engine.uncommittedJournals(), 1);
        EXPECT_EQ(namesIn(scene.pending()).size(), 1) << "one journal for the batch";

        // The program ends while the lock is still held.
        EXPECT_FALSE(engine.commitGroup());
        scene.fx.engine.reset();
        scene.fx.store.reset();
        EXPECT_EQ(namesIn(scene.pending()).size(), 1);
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(connection);

    scene.restart();
    scene.expectEveryFileRecordedOnce();
}

namespace {

// Runs the sort in the full-disk helper on a small disk under the store;
// its report, or none when the machine allows no private mount.
std::optional<QString> sortOnFullDisk(Scene& scene, const QByteArray& when)
{
    scene.fx.store.reset();
    const QString data = scene.storePath.left(scene.storePath.lastIndexOf(QLatin1Char('/')));
    const QString volume = scene.fx.dir.makeFolder(QStringLiteral("volume"));
    const QString report = scene.fx.dir.filePath(QStringLiteral("report.txt"));

    // The helper is prepared before the fork: the child only executes it.
    const QByteArray helper = QByteArrayLiteral(TW_FULL_DISK_HELPER);
    QList<QByteArray> args { helper, QFile::encodeName(data), QFile::encodeName(volume), QFile::encodeName(report) };
    if (!when.isEmpty())
        args.append(when);
    std::vector<char*> argv;
    for (const QByteArray& arg : args)
        argv.push_back(const_cast<char*>(arg.constData()));
    argv.push_back(nullptr);
    const int status = TestSupport::onSmallVolume(volume, 4 << 20, [&argv] {
        ::execv(argv.front(), argv.data());
        return 127;
    });
    if (status == TestSupport::noSmallVolume)
        return std::nullopt;
    EXPECT_EQ(status, 0);
    return QString::fromUtf8(TestSupport::readAll(report));
}

} // namespace

TEST(UncommittedBatch, DiskFullUntilTheProgramEndsIsRecordedAtTheNextStart)
{
    Scene scene;
    const auto seen = sortOnFullDisk(scene, {});
    if (!seen)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_TRUE(seen->contains(QStringLiteral("sorted %1\n").arg(kFiles))) << seen->toStdString();
    EXPECT_TRUE(seen->contains(QStringLiteral("saveProblem 1\n"))) << seen->toStdString();
    EXPECT_TRUE(seen->contains(QStringLiteral("journals 1\n"))) << seen->toStdString();
    EXPECT_EQ(namesIn(scene.statements).size(), kFiles);
    EXPECT_EQ(namesIn(scene.pending()).size(), 1) << "the journal outlives the program";

    scene.restart();
    scene.expectEveryFileRecordedOnce();
}

// With no room for the journal, no file moves: a move whose journal did not
// reach the disk would have no record if the program stopped before its
// History was saved.
TEST(UncommittedBatch, DiskFullBeforeTheJournalMovesNothing)
{
    Scene scene;
    const auto seen = sortOnFullDisk(scene, "start");
    if (!seen)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_TRUE(seen->contains(QStringLiteral("journals 0\n"))) << seen->toStdString();
    EXPECT_TRUE(seen->contains(QStringLiteral(" is full. Free some space on it (empty the Trash, for example). "
                                              "The file stays where it is, and Tidewren tries again every minute.")))
        << seen->toStdString();
    EXPECT_TRUE(namesIn(scene.statements).isEmpty());
    EXPECT_EQ(namesIn(scene.downloads).size(), kFiles);
    EXPECT_TRUE(namesIn(scene.pending()).isEmpty());

    scene.restart();
    EXPECT_EQ(namesIn(scene.downloads).size(), kFiles);
    EXPECT_TRUE(namesIn(scene.statements).isEmpty());
    for (Store::MoveRecord* record : scene.fx.records())
        EXPECT_NE(record->status(), Store::MoveStatus::moved) << record->fileName().toStdString();
}
