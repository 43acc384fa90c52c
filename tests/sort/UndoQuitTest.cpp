// A quit while an undo is under way. The real engine, in a child process,
// undoes a photo whose missing date it wrote, and the quit (SIGTERM, as a
// logout sends it) comes while the photo is put back from its backup, two
// pieces into the copy, on a disk that takes its time over each: the program
// ends at once, the original's bytes stay in the backup its record names,
// and the next start finishes the undo with a true record. In this process,
// the quit heard by the engine alone stops an undo between its pieces too.

#include "tests/sort/RecordFixture.h"
#include "tests/sort/UndoChildRun.h"

#include "engine/DateFill.h"
#include "engine/DateFillSteps.h"
#include "engine/ImageMetadata.h"
#include "engine/MoveJournal.h"
#include "platform/SafeFile.h"
#include "tests/support/RecordTruth.h"

#include <QDirIterator>
#include <QTimeZone>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>

using namespace SortTest;

namespace {

const QString kPhoto = QStringLiteral("IMG_20230615_123456.jpg");

// A camera's photo without a date taken, whose name gives one: noise at
// full quality, as large as a camera's, so that its backup goes back in
// several pieces.
QByteArray noisyPhoto(const QString& path)
{
    QImage image(2600, 2000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    EXPECT_TRUE(image.save(path, "JPEG", 100));
    return TestSupport::readAll(path);
}

QStringList hiddenBelow(const QString& folder)
{
    QStringList hidden;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(QLatin1Char('.')))
            hidden.append(it.filePath());
    }
    return hidden;
}

} // namespace

TEST(UndoQuit, AQuitInTheMiddleOfAnUndosCopyEndsTheProgramAtOnceAndTheNextStartFinishesTheUndo)
{
    TestSupport::TempDir dir;
    const QString downloads = dir.makeFolder(QStringLiteral("Downloads"));
    const QString pictures = dir.filePath(QStringLiteral("Pictures"));
    const QString storePath = dir.filePath(QStringLiteral("data/Lumkett.store"));
    const QString photo = downloads + QLatin1Char('/') + kPhoto;
    const QByteArray original = noisyPhoto(photo);
    // Three pieces of 4 MiB at least: the quit comes with one written and more to come.
    ASSERT_GT(original.size(), 2 * (4 << 20)) << "the backup goes back in too few pieces";
    {
        auto opened = Store::Context::open(storePath);
        ASSERT_TRUE(opened.ok());
        Store::Context& store = *opened.value();
        auto* folder = new Store::WatchedFolder(downloads);
        store.insert(folder);
        auto* rule = new Store::Rule(QStringLiteral("Photos"), folder, pictures);
        rule->setConditionsData(Engine::encodeConditions({ Engine::Condition {
            Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, QStringLiteral("jpg") } }));
        rule->setSubfolderRaw(QStringLiteral("none"));
        rule->setDateSourceRaw(QStringLiteral("taken"));
        rule->setFillsMissingDate(true);
        store.insert(rule);
        ASSERT_TRUE(store.save());
    }
    const ChildRun sorted = runChild({ storePath, downloads, QStringLiteral("settle") });
    ASSERT_TRUE(sorted.finished) << sorted.how();
    ASSERT_EQ(sortedBy(sorted), 1);
    const QString dated = pictures + QLatin1Char('/') + kPhoto;
    ASSERT_TRUE(Engine::ImageMetadata::read(dated).dateTaken.has_value()) << "the date was not written";

    // The quit comes while the backup is copied back, a piece in.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(TW_UNDO_CHILD), { storePath, downloads, QStringLiteral("quitting"), kPhoto });
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray said;
    while (!said.contains("copying\n") && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        said += child.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("copying\n")) << "the undo never copied the backup back: " << said.toStdString();
    QElapsedTimer ending;
    ending.start();
    ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000));
    const qint64 endedMs = ending.elapsed();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_LT(endedMs, 3000) << "the quit waited for the undo";

    // Stopped: the photo stands dated where the undo moved it, its original
    // whole in the backup its record still names, no hidden copy left.
    {
        auto reopened = Store::Context::open(storePath);
        ASSERT_TRUE(reopened.ok());
        const QList<Store::MoveRecord*> records = reopened.value()->fetch<Store::MoveRecord>();
        ASSERT_EQ(records.size(), 1);
        const auto done = records.first()->dateFillDone();
        ASSERT_TRUE(done && done->backupPath);
        EXPECT_EQ(TestSupport::readAll(*done->backupPath), original) << "the original's bytes are gone";
        EXPECT_EQ(hiddenBelow(dir.path()), QStringList());
    }

    // The next start finishes the undo from its journal.
    const ChildRun next = runChild({ storePath, downloads, QStringLiteral("settle") });
    ASSERT_TRUE(next.finished) << next.how();
    EXPECT_EQ(sortedBy(next), 0) << "the photo was sorted again";
    EXPECT_EQ(TestSupport::readAll(photo), original);
    EXPECT_EQ(namesIn(pictures), QStringList());
    EXPECT_EQ(hiddenBelow(dir.path()), QStringList());
    EXPECT_EQ(namesIn(storePath + QStringLiteral("-pending")), QStringList()) << "a journal is left";
    EXPECT_EQ(namesIn(storePath + QStringLiteral("-dates")), QStringList()) << "the backup is left";
    auto reopened = Store::Context::open(storePath);
    ASSERT_TRUE(reopened.ok());
    const QList<Store::MoveRecord*> records = reopened.value()->fetch<Store::MoveRecord>();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first()->status(), Store::MoveStatus::undone);
    EXPECT_EQ(records.first()->note(), QStringLiteral("The photo is back as it was before the date was filled in."));
    EXPECT_FALSE(records.first()->dateFillDone().has_value());
}

// The program's quit reaches an undo under way through the engine, and the
// event loop goes on turning: the undo stops at its next piece by its own
// stop (the file layer's is not raised), records nothing, and the next
// start finishes it with a true record.
TEST(UndoQuit, AnUndoTheQuitStopsRecordsNothingAndTheNextStartFinishesIt)
{
    EngineFixture fx;
    Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
    const QString pictures = fx.dir.filePath(QStringLiteral("Pictures"));
    fx.addRule(downloads, QStringLiteral("Pictures"), QStringLiteral("jpg"), pictures);
    Sort::SortEngine* engine = &fx.makeEngine();
    const QString photo = pictures + QLatin1Char('/') + kPhoto;
    QDir().mkpath(pictures);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(photo, "JPEG"));
    const QByteArray original = TestSupport::readAll(photo);
    const auto done = Engine::DateFill::fill(photo, QDateTime(QDate(2023, 6, 15), QTime(12, 34), Qt::UTC),
                                             engine->dateBackupFolder(), QTimeZone::utc());
    ASSERT_TRUE(done);
    Store::MoveRecord* record
        = movedRecord(*fx.store, kPhoto, fx.dir.filePath(QStringLiteral("Downloads/")) + kPhoto, photo);
    record->setDateFillDone(done.value());
    ASSERT_TRUE(fx.store->save());
    const QString note = record->note();

    // Held as it reads the dated photo back in Downloads, until the quit is heard.
    BatchGate gate(0);
    Engine::DateFill::FillSteps steps;
    steps.reached = [hold = gate.gate()](Engine::DateFill::FillSteps::Step step) {
        if (step == Engine::DateFill::FillSteps::Step::digestPiece)
            hold(0);
    };
    Engine::DateFill::setTestSteps(std::move(steps));
    ASSERT_TRUE(engine->undo(record));
    ASSERT_TRUE(fx.settle([&] { return gate.held(); }));
    engine->stopForQuit();
    gate.open();
    EXPECT_TRUE(fx.settle([&] { return !engine->undoing().isBusy(); }));
    Engine::DateFill::setTestSteps({});
    ASSERT_FALSE(Platform::SafeFile::isStopping());

    EXPECT_EQ(record->status(), Store::MoveStatus::moved);
    EXPECT_EQ(record->note(), note);
    EXPECT_TRUE(record->dateFillDone().has_value());
    EXPECT_EQ(engine->undoProblems().value(record->id()), QString());
    EXPECT_EQ(namesIn(engine->journalFolder()).size(), 1) << "the undo's journal is gone";
    EXPECT_EQ(TestSupport::readAll(*done.value().backupPath), original);

    // The next start.
    engine = &fx.makeEngine();
    engine->start();
    ASSERT_TRUE(fx.settleEngine());
    const QList<Store::MoveRecord*> records = fx.records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first()->status(), Store::MoveStatus::undone);
    EXPECT_EQ(records.first()->note(), QStringLiteral("The photo is back as it was before the date was filled in."));
    EXPECT_EQ(TestSupport::readAll(records.first()->sourcePath()), original);
    EXPECT_EQ(TestSupport::untrueRecords(records), QStringList());
    EXPECT_EQ(namesIn(engine->journalFolder()), QStringList());
}

// A copied set's copies go to the Trash one by one: a quit heard as the
// first goes stops the undo before the next one is begun, and the next
// start sends that one after it.
TEST(UndoQuit, ACopiedSetsUndoStopsBetweenItsCopies)
{
    EngineFixture fx;
    fx.addRule(fx.addFolder(QStringLiteral("Downloads")), QStringLiteral("Backup"), QStringLiteral("pdf"),
               fx.dir.filePath(QStringLiteral("Backup")), QStringLiteral("copy"));
    Sort::SortEngine& engine = fx.makeEngine();
    const auto [originals, records, members, ids] = copiedSet(fx, { 1000, 2000 });
    Sort::UndoMoves::Work work;
    work.originals = originals;
    work.dates = { std::nullopt, std::nullopt };
    work.journal = Engine::MoveJournal::make(members, false, QStringLiteral("Backup"), {}, QStringLiteral("SET"), false,
                                             QDateTime::currentDateTimeUtc());
    work.journal.undo = Engine::MoveJournal::Undo { Engine::MoveJournal::Undo::Kind::trashCopy,
                                                    Engine::MoveJournal::Undo::Step::dates, ids, { QString(), QString() } };
    work.journalFolder = engine.journalFolder();

    const QString first = members.at(0).source;
    const QString second = members.at(1).source;
    const Sort::UndoMoves::WorkDone stopped = Sort::UndoMoves::run(work, [&] { return existsAt(first); });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(existsAt(first));
    EXPECT_TRUE(existsAt(second));
    EXPECT_EQ(stopped.refusals.value(1), QString()) << "the second copy was looked at after the stop";

    // The next start.
    Sort::SortEngine& next = fx.makeEngine();
    next.start();
    ASSERT_TRUE(fx.settleEngine());
    EXPECT_FALSE(existsAt(second));
    for (const Store::MoveRecord* record : std::as_const(records))
        EXPECT_EQ(record->status(), Store::MoveStatus::undone) << record->fileName().toStdString();
    EXPECT_EQ(TestSupport::untrueRecords(records), QStringList());
    EXPECT_EQ(namesIn(next.journalFolder()), QStringList());
}
