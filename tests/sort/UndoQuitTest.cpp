// The real engine, in a child process, undoes a photo whose missing date it
// wrote, and the quit (SIGTERM, as a logout sends it) comes while the photo
// is put back from its backup, two pieces into the copy, on a disk that
// takes its time over each: the program ends at once, the original's bytes
// stay in the backup its record names, and the next start finishes the undo
// with a true record.

#include "tests/sort/RecordFixture.h"
#include "tests/sort/UndoChildRun.h"

#include "engine/DateFill.h"
#include "engine/ImageMetadata.h"

#include <QDirIterator>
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
