// A watched folder with thousands of files handled long ago takes a burst of
// new files; the real engine, in a child process, is killed in the middle of
// it, more than once, and finally runs to the end. Each time it was killed,
// the folder's stored handled set reads, as an earlier version reads it,
// every file handled before the burst, no file still waiting to be sorted,
// nothing of no file, and each number once. At the end every new file is
// sorted once, no file handled before the burst has moved, and the set holds
// none of the files moved out of the folder.

#include "tests/sort/RecordFixture.h"
#include "tests/support/TestEnvironment.h"

#include "platform/FileSystem.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QtEndian>

#include <csignal>

#include <signal.h>

using namespace SortTest;

namespace {

constexpr int kOld = 6000;
constexpr int kNew = 1200;

struct Stored {
    QByteArray handled;
    // Source paths of the committed "moved" records.
    QSet<QString> moved;
    bool read = false;
};

// What is committed in the store, read beside (or after) the child.
Stored readStored(const QString& storePath)
{
    const QString connection = QStringLiteral("handled-crash-reader");
    Stored stored;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(storePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            // One read transaction, so the set and the records are of one commit.
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("BEGIN"))) {
                bool ok = query.exec(QStringLiteral("SELECT handledData FROM WatchedFolder")) && query.next();
                if (ok)
                    stored.handled = query.value(0).toByteArray();
                ok = ok && query.exec(QStringLiteral("SELECT sourcePath FROM MoveRecord WHERE statusRaw = 'moved'"));
                while (ok && query.next())
                    stored.moved.insert(query.value(0).toString());
                stored.read = ok;
                query.exec(QStringLiteral("COMMIT"));
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return stored;
}

// The numbers as an earlier version reads them: a zero word and the
// numbering, then 8 little-endian bytes a number. Each number is counted.
QHash<quint64, int> earlierReading(const QByteArray& data)
{
    QHash<quint64, int> numbers;
    if (data.isEmpty())
        return numbers;
    EXPECT_GE(data.size(), 24);
    EXPECT_EQ(data.size() % 8, 0);
    EXPECT_EQ(qFromLittleEndian<quint64>(data.constData()), 0u);
    EXPECT_EQ(qFromLittleEndian<quint64>(data.constData() + 8), 2u);
    for (qsizetype offset = 16; offset + 8 <= data.size(); offset += 8)
        ++numbers[qFromLittleEndian<quint64>(data.constData() + offset)];
    return numbers;
}

} // namespace

TEST(HandledCrash, AStoredSetKilledInTheMiddleOfABurstReadsBackWhole)
{
    TestSupport::TempDir dir;
    const QString downloads = dir.makeFolder(QStringLiteral("Downloads"));
    const QString documents = dir.makeFolder(QStringLiteral("Documents"));

    // Files handled long ago, which a rule would catch were they new.
    QHash<quint64, QString> numbers;
    QSet<quint64> old;
    for (int i = 0; i < kOld; ++i) {
        const QString path = downloads + QStringLiteral("/old-%1.bin").arg(i);
        writeAt(path, "old");
        const quint64 number = Platform::FileSystem::fileNumbers(path)->number;
        old.insert(number);
        numbers.insert(number, path);
    }

    const QString storePath = dir.filePath(QStringLiteral("data/Lumkett.store"));
    {
        auto opened = Store::Context::open(storePath);
        ASSERT_TRUE(opened.ok());
        Store::Context& store = *opened.value();
        auto* folder = new Store::WatchedFolder(downloads);
        folder->setHandledData(Store::WatchedFolder::handledDataFrom(old));
        store.insert(folder);
        auto* rule = new Store::Rule(QStringLiteral("bin"), folder, documents);
        rule->setConditionsData(Engine::encodeConditions({ Engine::Condition {
            Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, QStringLiteral("bin") } }));
        rule->setActionRaw(QStringLiteral("move"));
        rule->setSubfolderRaw(QStringLiteral("none"));
        store.insert(rule);
        ASSERT_TRUE(store.save());
    }
    for (int i = 0; i < kNew; ++i) {
        const QString path = downloads + QStringLiteral("/new-%1.bin").arg(i);
        writeAt(path, contentsFor(path, 64));
        numbers.insert(Platform::FileSystem::fileNumbers(path)->number, path);
    }
    ASSERT_EQ(numbers.size(), kOld + kNew);

    const QStringList arguments { storePath, downloads, QString::number(kOld) };
    int kills = 0;
    for (const int killAt : { kNew / 5, kNew / 2, kNew * 4 / 5 }) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(TW_HANDLED_CHILD), arguments);
        ASSERT_TRUE(child.waitForStarted(10000));
        bool killed = false;
        QElapsedTimer running;
        running.start();
        while (!killed && !child.waitForFinished(5)) {
            const bool stuck = running.elapsed() > 120000;
            if (stuck || readStored(storePath).moved.size() >= killAt) {
                ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
                killed = true;
                ASSERT_FALSE(stuck) << "the burst stopped before " << killAt << " files were sorted";
            }
        }
        child.waitForFinished(10000);
        if (!killed)
            break; // done before the kill
        ++kills;

        const Stored stored = readStored(storePath);
        ASSERT_TRUE(stored.read);
        const QHash<quint64, int> handled = earlierReading(stored.handled);
        EXPECT_EQ(Store::WatchedFolder::handledSetFrom(stored.handled), QSet<quint64>(handled.keyBegin(), handled.keyEnd()));
        int twice = 0;
        int foreign = 0;
        int early = 0;
        for (auto it = handled.cbegin(); it != handled.cend(); ++it) {
            twice += it.value() > 1 ? 1 : 0;
            const QString path = numbers.value(it.key());
            if (path.isEmpty())
                ++foreign;
            else if (!old.contains(it.key()) && !stored.moved.contains(path))
                ++early; // stored as handled before its move was recorded
        }
        int lost = 0;
        for (const quint64 number : std::as_const(old))
            lost += handled.contains(number) ? 0 : 1;
        EXPECT_EQ(twice, 0) << "kill " << kills;
        EXPECT_EQ(foreign, 0) << "kill " << kills;
        EXPECT_EQ(early, 0) << "kill " << kills;
        EXPECT_EQ(lost, 0) << "kill " << kills;
    }
    EXPECT_GE(kills, 1);

    QProcess last;
    last.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    last.start(QStringLiteral(TW_HANDLED_CHILD), arguments);
    ASSERT_TRUE(last.waitForFinished(180000));
    ASSERT_EQ(last.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(last.exitCode(), 0);

    const Stored stored = readStored(storePath);
    ASSERT_TRUE(stored.read);
    EXPECT_EQ(stored.moved.size(), kNew);
    for (const QString& source : std::as_const(stored.moved))
        EXPECT_TRUE(source.contains(QLatin1String("/new-"))) << source.toStdString();
    EXPECT_EQ(namesIn(downloads).size(), kOld);
    EXPECT_EQ(namesIn(documents).size(), kNew);
    const QSet<quint64> handled = Store::WatchedFolder::handledSetFrom(stored.handled);
    EXPECT_TRUE(handled.contains(old));
    // The files moved out of the folder are not stored as handled there.
    EXPECT_EQ(handled - old, QSet<quint64>()) << (handled - old).size() << " moved files still stored";
}
