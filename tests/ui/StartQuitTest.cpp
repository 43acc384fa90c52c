// The program as a user starts it, on a store whose last run was quit while
// it undid the sort of a large photo: the photo was back in Downloads, still
// dated, its original to be copied back from the backup. The start finishes
// that undo before any window shows; a quit meanwhile (SIGTERM, as a logout
// sends it) ends the program between the pieces of that work, at once and
// as a quit does, and the next start finishes the undo with a true record.

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "engine/Condition.h"
#include "engine/DateFill.h"
#include "engine/MoveJournal.h"
#include "tests/support/RealProgram.h"
#include "tests/support/RecordTruth.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimeZone>

#include <csignal>
#include <functional>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

const QString kPhoto = s("IMG_20230615_123456.jpg");
// As large as a camera's largest photos: reading it back and copying its
// original in takes the start long enough to be quit in the middle.
constexpr int kPhotoMiB = 128;

// Whether the process has a file open at one of the paths.
bool holdsOpen(qint64 pid, const QStringList& paths)
{
    const QString fds = s("/proc/") + QString::number(pid) + s("/fd");
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (paths.contains(QFile::symLinkTarget(fds + QLatin1Char('/') + fd)))
            return true;
    return false;
}

QStringList hiddenIn(const QString& folder)
{
    return QDir(folder).entryList({ s(".*") }, QDir::Files | QDir::Hidden | QDir::System);
}

// The bytes a camera leaves past the picture, the same at the end of the
// dated photo and of its backup.
bool appendMiB(const QString& path, int mib)
{
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(11);
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / int(sizeof(quint32)));
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return false;
    for (int i = 0; i < mib; ++i)
        if (file.write(block) != block.size())
            return false;
    return true;
}

struct Program {
    QProcess process;
    explicit Program(const TestSupport::TempDir& home)
    {
        QProcessEnvironment env = TestSupport::programEnvironmentIn(home);
        env.insert(s("QT_QPA_PLATFORM"), s("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(s(TIDEWREN_PROGRAM), {});
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

struct Stored {
    std::unique_ptr<Store::Context> store;
    QList<Store::MoveRecord*> records;
    explicit Stored(const QString& path)
    {
        auto opened = Store::Context::open(path);
        if (!opened.ok())
            return;
        store = std::move(opened.value());
        records = store->fetch<Store::MoveRecord>();
    }
};

} // namespace

TEST(StartQuit, AQuitWhileTheStartFinishesAnUndoEndsTheProgramAndTheNextStartFinishesIt)
{
    TestSupport::TempDir home;
    const QString downloads = home.makeFolder(s("Downloads"));
    const QString pictures = home.makeFolder(s("Pictures"));
    const QString data = home.makeFolder(s(".local/share/Lumkett"));
    QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString storePath = data + s("/Lumkett.store");
    const QString sorted = pictures + QLatin1Char('/') + kPhoto;
    const QString back = downloads + QLatin1Char('/') + kPhoto;

    // The photo as the stopped undo left it: back in Downloads, dated.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(back, "JPEG"));
    QDir().mkpath(storePath + s("-dates"));
    auto filled = Engine::DateFill::fill(back, QDateTime(QDate(2023, 6, 15), QTime(12, 34), Qt::UTC),
                                         storePath + s("-dates"), QTimeZone::utc());
    ASSERT_TRUE(filled);
    Engine::DateFill::Done done = filled.value();
    ASSERT_TRUE(done.backupPath);
    const QString backup = *done.backupPath;
    ASSERT_TRUE(appendMiB(back, kPhotoMiB));
    ASSERT_TRUE(appendMiB(backup, kPhotoMiB));
    done.writtenDigest = Engine::DateFill::fileDigest(back).value_or(QString());
    const QString datedDigest = done.writtenDigest;
    const QString originalDigest = Engine::DateFill::fileDigest(backup).value_or(QString());
    ASSERT_FALSE(originalDigest.isEmpty());
    done.backupDigest = originalDigest;
    {
        auto opened = Store::Context::open(storePath);
        ASSERT_TRUE(opened.ok());
        Store::Context& store = *opened.value();
        auto* folder = new Store::WatchedFolder(downloads);
        store.insert(folder);
        auto* rule = new Store::Rule(s("Photos"), folder, pictures);
        rule->setConditionsData(Engine::encodeConditions({ Engine::Condition {
            Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, s("jpg") } }));
        rule->setFillsMissingDate(true);
        store.insert(rule);
        auto* record = new Store::MoveRecord(kPhoto, back, sorted, s("Photos"));
        record->setDateFillDone(done);
        store.insert(record);
        ASSERT_TRUE(store.save());
        // Its journal, at the step where only the photo's date was left to go back.
        auto journal = Engine::MoveJournal::make({ { sorted, back } }, false, s("Photos"), {}, {}, false,
                                                 QDateTime::currentDateTimeUtc());
        journal.undo = Engine::MoveJournal::Undo { Engine::MoveJournal::Undo::Kind::move,
                                                   Engine::MoveJournal::Undo::Step::dates,
                                                   { record->uuid().toString(QUuid::WithoutBraces) },
                                                   { downloads + s("/.tidewren-undo-0-") + kPhoto } };
        ASSERT_TRUE(journal.write(storePath + s("-pending")));
    }

    // The quit comes as the start reads the photo back.
    {
        Program first(home);
        ASSERT_TRUE(first.process.waitForStarted(10000));
        const qint64 pid = first.process.processId();
        ASSERT_TRUE(TestSupport::settle(
            [&] { return holdsOpen(pid, { back, backup }) || first.process.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(first.process.state(), QProcess::Running) << "the start ended without reading the photo";
        QElapsedTimer ending;
        ending.start();
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        ASSERT_TRUE(first.process.waitForFinished(60000));
        const qint64 endedMs = ending.elapsed();
        EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit) << "ended by the signal";
        EXPECT_EQ(first.process.exitCode(), 0);
        EXPECT_LT(endedMs, 3000) << "the quit waited for the undo";
    }

    // Stopped: the photo dated where the undo moved it, its original whole in
    // the backup its record names, and the journal there for the next start
    // (until it is finished, the record still says where the photo was sorted).
    {
        Stored stored(storePath);
        ASSERT_EQ(stored.records.size(), 1);
        EXPECT_EQ(stored.records.first()->status(), Store::MoveStatus::moved);
        EXPECT_EQ(stored.records.first()->dateFillDone(), std::optional(done));
    }
    EXPECT_EQ(Engine::DateFill::fileDigest(back), datedDigest);
    EXPECT_EQ(Engine::DateFill::fileDigest(backup), originalDigest) << "the original's bytes are gone";
    EXPECT_EQ(QDir(storePath + s("-pending")).entryList(QDir::Files).size(), 1) << "the undo's journal is gone";
    EXPECT_EQ(hiddenIn(downloads), QStringList());

    // The next start finishes the undo; once its start is done, a quit.
    {
        Program next(home);
        ASSERT_TRUE(next.process.waitForStarted(10000));
        ASSERT_TRUE(TestSupport::settle(
            [&] {
                return (QDir(storePath + s("-pending")).isEmpty()
                        && TestSupport::catchesSignal(next.process.processId(), SIGTERM))
                    || next.process.state() == QProcess::NotRunning;
            },
            120000));
        ::kill(static_cast<pid_t>(next.process.processId()), SIGTERM);
        ASSERT_TRUE(next.process.waitForFinished(60000));
        EXPECT_EQ(next.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(next.process.exitCode(), 0);
    }
    Stored stored(storePath);
    ASSERT_EQ(stored.records.size(), 1);
    EXPECT_EQ(stored.records.first()->status(), Store::MoveStatus::undone);
    EXPECT_EQ(stored.records.first()->note(), s("The photo is back as it was before the date was filled in."));
    EXPECT_EQ(TestSupport::untrueRecords(stored.records), QStringList());
    EXPECT_EQ(Engine::DateFill::fileDigest(back), originalDigest);
    EXPECT_FALSE(QFile::exists(backup));
    EXPECT_EQ(QDir(storePath + s("-pending")).entryList(QDir::Files), QStringList());
    EXPECT_EQ(hiddenIn(downloads), QStringList());
}
