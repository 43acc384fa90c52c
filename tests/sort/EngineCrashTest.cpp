// The real engine, in a child process, is killed while it sorts a few hundred
// files (moves on one file system and onto another, names already taken, a
// few large files) and started again until it is done: at random moments,
// between a batch's moves and its commit, and while the next start splits the
// batch left behind. Then a writer of another user stalls after the first
// megabyte of a file, which must wait for it and move whole.
// Afterwards every file is there exactly once with its bytes, no hidden file
// is left beside the user's files, and History holds one "moved" record per
// file. TIDEWREN_CRASH_ROUNDS, TIDEWREN_CRASH_FILES and TIDEWREN_CRASH_SEED
// make a longer run (scripts/crash-test).

#include "tests/sort/RecordFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace SortTest;

namespace {

QByteArray digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The digest of every file below each folder, counted; hidden names listed.
void survey(const QStringList& folders, QHash<QByteArray, int>& found, QStringList& hidden)
{
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().startsWith(QLatin1Char('.')))
                hidden.append(path);
            ++found[digest(TestSupport::readAll(path))];
        }
    }
}

QProcess::ExitStatus runChild(const QStringList& arguments, int killAfterMs, int& exitCode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(TW_ENGINE_CHILD), arguments);
    if (!child.waitForStarted(10000))
        return QProcess::CrashExit;
    if (killAfterMs > 0 && !child.waitForFinished(killAfterMs))
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(killAfterMs > 0 ? 10000 : 120000);
    exitCode = child.exitCode();
    return child.exitStatus();
}

// How many History records name the file, read beside the running child.
int recordsOf(const QString& storePath, const QString& fileName)
{
    const QString connection = QStringLiteral("crash-test-reader");
    int count = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(storePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT COUNT(*) FROM MoveRecord WHERE fileName = ?"));
            query.addBindValue(fileName);
            if (query.exec() && query.next())
                count = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return count;
}

// The names of the batch journals (several sets' journals in one file) in
// the journal folder.
QStringList batchFiles(const QString& pending)
{
    QStringList batches;
    for (const QString& name : QDir(pending).entryList({ QStringLiteral("*.json") }, QDir::Files)) {
        const QJsonDocument document = QJsonDocument::fromJson(TestSupport::readAll(pending + QLatin1Char('/') + name));
        if (document.isObject() && document.object().contains(QLatin1String("batch")))
            batches.append(name);
    }
    return batches;
}

// Starts the child on a leftover batch and kills it as soon as the first
// journal split off the batch is on disk: while it splits the batch.
// Whether the kill came in time to find the batch still there.
bool killDuringSplit(const QStringList& arguments, const QString& pending)
{
    const QStringList batches = batchFiles(pending);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, QFile::encodeName(pending).constData(), IN_MOVED_TO | IN_CREATE) < 0)
        return false;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(TW_ENGINE_CHILD), arguments);
    bool split = false;
    if (child.waitForStarted(10000)) {
        alignas(inotify_event) char buffer[4096];
        for (int waited = 0; !split && waited < 10000 && child.state() == QProcess::Running; ++waited) {
            pollfd ready { watch, POLLIN, 0 };
            if (::poll(&ready, 1, 1) <= 0)
                continue;
            const ssize_t length = ::read(watch, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                if (name.endsWith(QLatin1String(".json")) && !batches.contains(name))
                    split = true;
            }
        }
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished(10000);
    }
    ::close(watch);
    if (!split)
        return false;
    const QStringList left = batchFiles(pending);
    return std::any_of(batches.cbegin(), batches.cend(), [&](const QString& b) { return left.contains(b); });
}

} // namespace

TEST(EngineCrash, KilledAtRandomMomentsEveryFileEndsUpOnceAndRecordedOnce)
{
    const int rounds = TestSupport::positiveSetting("TIDEWREN_CRASH_ROUNDS", 3);
    const int count = TestSupport::positiveSetting("TIDEWREN_CRASH_FILES", 200);
    const quint32 seed = static_cast<quint32>(
        TestSupport::positiveSetting("TIDEWREN_CRASH_SEED", static_cast<int>(QRandomGenerator::global()->bounded(1 << 30))));
    SCOPED_TRACE("TIDEWREN_CRASH_SEED=" + std::to_string(seed));
    QRandomGenerator random(seed);

    TestSupport::TempDir dir;
    const auto shm = TestSupport::folderOnOtherFileSystem(dir.path());
    const QString downloads = dir.makeFolder(QStringLiteral("Downloads"));
    const QString documents = dir.makeFolder(QStringLiteral("Documents"));
    const QString other = shm ? shm->path() : dir.makeFolder(QStringLiteral("Other"));

    // What must exist exactly once at the end: every file to sort, and the
    // files already holding some of their names.
    QHash<QByteArray, int> expected;
    const auto make = [&](const QString& path, int size) {
        QByteArray bytes = path.toUtf8() + ':';
        while (bytes.size() < size)
            bytes += QByteArray::number(random.generate64());
        bytes.truncate(size);
        writeAt(path, bytes);
        ++expected[digest(bytes)];
    };
    for (int i = 0; i < count; ++i) {
        const QString name = (i % 2 ? QStringLiteral("note-%1.txt") : QStringLiteral("data-%1.bin")).arg(i);
        make(downloads + QLatin1Char('/') + name, 16 + static_cast<int>(random.bounded(32 * 1024)));
        if (i < 12)
            make((i % 2 ? documents : other) + QLatin1Char('/') + name, 100);
    }
    for (int i = 0; i < 3; ++i)
        make(downloads + QStringLiteral("/large-%1.bin").arg(i), 4 << 20);
    const int sorted = count + 3;

    const QString storePath = dir.filePath(QStringLiteral("data/Lumkett.store"));
    {
        auto opened = Store::Context::open(storePath);
        ASSERT_TRUE(opened.ok());
        Store::Context& store = *opened.value();
        auto* folder = new Store::WatchedFolder(downloads);
        store.insert(folder);
        int order = 0;
        for (const auto& [extension, destination] : { std::pair { QStringLiteral("txt"), documents },
                                                      std::pair { QStringLiteral("bin"), other } }) {
            auto* rule = new Store::Rule(extension, folder, destination);
            rule->setConditionsData(Engine::encodeConditions({ Engine::Condition {
                Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, extension } }));
            rule->setActionRaw(QStringLiteral("move"));
            rule->setSubfolderRaw(QStringLiteral("none"));
            rule->setOrder(order++);
            store.insert(rule);
        }
        ASSERT_TRUE(store.save());
    }

    const QStringList arguments { storePath, downloads };
    const QString pending = storePath + QStringLiteral("-pending");
    int exitCode = 0;
    int splitsCut = 0;
    bool lastWasSplit = false;
    for (int round = 0; round < rounds; ++round) {
        // A batch left by the round before is split at this start: killed
        // then. Every third round the child kills itself between a batch's
        // moves and its commit; the others are killed at a random moment.
        lastWasSplit = !lastWasSplit && !batchFiles(pending).isEmpty();
        if (lastWasSplit) {
            splitsCut += killDuringSplit(arguments, pending) ? 1 : 0;
            continue;
        }
        const bool betweenMovesAndCommit = round % 3 == 0;
        const QStringList withKill = betweenMovesAndCommit
            ? arguments + QStringList { QStringLiteral("batch:%1").arg(1 + random.bounded(6)) }
            : arguments;
        const int after = betweenMovesAndCommit ? 20000 : 50 + static_cast<int>(random.bounded(700));
        if (runChild(withKill, after, exitCode) == QProcess::NormalExit && exitCode == 0)
            break; // done before the kill
    }
    std::printf("kills during the split of a leftover batch: %d\n", splitsCut);
    ASSERT_EQ(runChild(arguments, 0, exitCode), QProcess::NormalExit);
    ASSERT_EQ(exitCode, 0);

    // A writer of another user, whom no lease shows, stalls after its first
    // megabyte of a file bound for the other file system: the file waits
    // until its writer closes it, and then moves whole. A partial download
    // keeps the engine running meanwhile.
    {
        const QString hold = downloads + QStringLiteral("/hold.part");
        writeAt(hold, "keeps the engine running");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(TW_ENGINE_CHILD), arguments);
        ASSERT_TRUE(child.waitForStarted(10000));
        // Its first scan has recorded the partial download: the folder is watched.
        ASSERT_TRUE(TestSupport::settle([&] { return recordsOf(storePath, QStringLiteral("hold.part")) > 0; }, 60000));

        const QString stalled = downloads + QStringLiteral("/stalled.bin");
        QByteArray bytes;
        while (bytes.size() < (4 << 20))
            bytes += QByteArray::number(random.generate64());
        bytes.truncate(4 << 20);
        const int fd = ::open(QFile::encodeName(stalled).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::fchown(fd, TestSupport::nobody, TestSupport::nobody), 0);
        }
        ASSERT_EQ(::write(fd, bytes.constData(), 1 << 20), 1 << 20);
        // The stall: the engine, its clock running fast, looks at the file
        // again and again meanwhile.
        QThread::msleep(1500);
        EXPECT_TRUE(QFile::exists(stalled)) << "moved while its writer still had it open";
        for (qsizetype at = 1 << 20; at < bytes.size(); at += 1 << 20)
            ASSERT_EQ(::write(fd, bytes.constData() + at, 1 << 20), 1 << 20);
        ::close(fd);
        ++expected[digest(bytes)];
        ASSERT_TRUE(QFile::remove(hold));
        ASSERT_TRUE(child.waitForFinished(120000));
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child.exitCode(), 0);
    }

    QHash<QByteArray, int> found;
    QStringList hidden;
    survey({ downloads, documents, other }, found, hidden);
    EXPECT_EQ(hidden, QStringList());
    EXPECT_EQ(found.size(), expected.size());
    int wrong = 0;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        if (found.value(it.key()) != it.value())
            ++wrong;
    EXPECT_EQ(wrong, 0) << "files missing, doubled or changed";

    auto reopened = Store::Context::open(storePath);
    ASSERT_TRUE(reopened.ok());
    QHash<QString, int> moved;
    for (const Store::MoveRecord* record : reopened.value()->fetch<Store::MoveRecord>()) {
        if (record->status() != Store::MoveStatus::moved)
            continue;
        ++moved[record->sourcePath()];
        EXPECT_TRUE(existsAt(record->destinationPath())) << record->destinationPath().toStdString();
    }
    EXPECT_EQ(moved.size(), sorted + 1); // and the stalled writer's file
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
}
