// The real engine, in a child process, is killed at random moments while it
// sorts a few hundred files (moves on one file system and onto another, names
// already taken, a few large files), then started again until it is done.
// Afterwards every file is there exactly once with its bytes, no hidden file
// is left beside the user's files, and History holds one "moved" record per
// file. TIDEWREN_CRASH_ROUNDS, TIDEWREN_CRASH_FILES and TIDEWREN_CRASH_SEED
// make a longer run (scripts/crash-test).

#include "tests/sort/RecordFixture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

using namespace SortTest;

namespace {

int setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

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

} // namespace

TEST(EngineCrash, KilledAtRandomMomentsEveryFileEndsUpOnceAndRecordedOnce)
{
    const int rounds = setting("TIDEWREN_CRASH_ROUNDS", 3);
    const int count = setting("TIDEWREN_CRASH_FILES", 200);
    const quint32 seed = static_cast<quint32>(
        setting("TIDEWREN_CRASH_SEED", static_cast<int>(QRandomGenerator::global()->bounded(1 << 30))));
    SCOPED_TRACE("TIDEWREN_CRASH_SEED=" + std::to_string(seed));
    QRandomGenerator random(seed);

    TestSupport::TempDir dir;
    QTemporaryDir shm(QStringLiteral("/dev/shm/tidewren-crash-XXXXXX"));
    const QString downloads = dir.makeFolder(QStringLiteral("Downloads"));
    const QString documents = dir.makeFolder(QStringLiteral("Documents"));
    const QString other = shm.isValid() ? shm.path() : dir.makeFolder(QStringLiteral("Other"));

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
    int exitCode = 0;
    for (int round = 0; round < rounds; ++round) {
        const int after = 50 + static_cast<int>(random.bounded(700));
        if (runChild(arguments, after, exitCode) == QProcess::NormalExit && exitCode == 0)
            break; // done before the kill
    }
    ASSERT_EQ(runChild(arguments, 0, exitCode), QProcess::NormalExit);
    ASSERT_EQ(exitCode, 0);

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
    EXPECT_EQ(moved.size(), sorted);
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
}
