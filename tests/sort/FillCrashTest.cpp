// The real engine, in a child process, sorts a photo without a date taken
// and its raw twin with a rule that fills the date in, and is killed in the
// middle of the fill: at each of its steps (the backup made, the hidden copy
// made, the dated photo noted, the dated photo in the original's place, its
// file date set, the records written and not committed) and at random
// moments; for a move to this disk and to another, a copy, and a photo kept
// in place. Then the program starts again and settles, and starts once
// more. Every file is there once, the set together, whole or dated with its
// original in the backup its record names; each has one true record; no
// hidden file, journal or note is left; and the second start sorts nothing.
// TIDEWREN_FILL_KILLS sets the number of random kills per case
// (TIDEWREN_CRASH_SEED repeats a run).

#include "tests/sort/RecordFixture.h"
#include "tests/support/TestEnvironment.h"

#include "engine/DateFill.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>

#include <unistd.h>

using namespace SortTest;

namespace {

struct ChildRun {
    bool finished = false; // ran to its end, not killed
    QByteArray output;
    qint64 tookUs = 0;
};

ChildRun runChild(const QStringList& arguments, std::optional<qint64> killAfterUs = {})
{
    ChildRun run;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer since;
    since.start();
    child.start(QStringLiteral(TW_FILL_CHILD), arguments);
    if (!child.waitForStarted(10000))
        return run;
    if (killAfterUs) {
        ::usleep(static_cast<useconds_t>(*killAfterUs));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    }
    child.waitForFinished(120000);
    run.tookUs = since.nsecsElapsed() / 1000;
    run.output = child.readAll();
    run.finished = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return run;
}

int sortedBy(const ChildRun& run)
{
    const qsizetype at = run.output.lastIndexOf("sorted ");
    return at < 0 ? -1 : run.output.mid(at + 7).trimmed().toInt();
}

enum class Where { here, otherDisk, inPlace };

struct Case {
    const char* name;
    const char* action;
    Where where;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const QString kPhoto = QStringLiteral("IMG_20230615_123456.jpg");
const QString kTwin = QStringLiteral("IMG_20230615_123456.ARW");

class FillCrash : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (GetParam().where == Where::otherDisk && !TestSupport::folderOnOtherFileSystem(QDir::tempPath()))
            GTEST_SKIP() << "no second file system";
        prepare();
    }

    // A fresh Downloads with the set, a fresh destination and store.
    void prepare()
    {
        const Case& c = GetParam();
        m_other.reset();
        m_dir = std::make_unique<TestSupport::TempDir>();
        if (c.where == Where::otherDisk)
            m_other = TestSupport::folderOnOtherFileSystem(QDir::tempPath());
        m_downloads = m_dir->makeFolder(QStringLiteral("Downloads"));
        m_destination = m_other ? m_other->path() + QStringLiteral("/Pictures")
                                : m_dir->filePath(QStringLiteral("Pictures"));
        m_store = m_dir->filePath(QStringLiteral("data/Lumkett.store"));

        // No date taken: the name gives one, and the rule writes it in.
        QImage image(96, 64, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) % 256));
        ASSERT_TRUE(image.save(m_downloads + QLatin1Char('/') + kPhoto, "JPEG"));
        m_photo = TestSupport::readAll(m_downloads + QLatin1Char('/') + kPhoto);
        m_twin = contentsFor(QStringLiteral("raw twin"), 200 * 1024);
        writeAt(m_downloads + QLatin1Char('/') + kTwin, m_twin);

        auto opened = Store::Context::open(m_store);
        ASSERT_TRUE(opened.ok());
        Store::Context& store = *opened.value();
        auto* folder = new Store::WatchedFolder(m_downloads);
        store.insert(folder);
        auto* rule = new Store::Rule(QStringLiteral("Photos"), folder, m_destination);
        rule->setConditionsData(Engine::encodeConditions({ Engine::Condition {
            Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, QStringLiteral("jpg") } }));
        rule->setActionRaw(QString::fromLatin1(c.action));
        rule->setSubfolderRaw(QStringLiteral("none"));
        rule->setDateSourceRaw(QStringLiteral("taken"));
        rule->setFillsMissingDate(true);
        rule->setOrder(0);
        store.insert(rule);
        ASSERT_TRUE(store.save());
    }

    QStringList arguments(const QString& kill = {}) const
    {
        QStringList list { m_store, m_downloads };
        if (!kill.isEmpty())
            list.append(QStringLiteral("kill:") + kill);
        return list;
    }

    // Every file where the set can be, hidden ones apart.
    QStringList filesNamed(const QString& name, QStringList* hidden) const
    {
        QStringList found;
        for (const QString& folder : { m_downloads, m_destination }) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (it.fileName().startsWith(QLatin1Char('.'))) {
                    if (!hidden->contains(path))
                        hidden->append(path);
                } else if (Engine::Text::stem(it.fileName()).startsWith(Engine::Text::stem(name))
                           && Engine::Text::lowerExtension(it.fileName()) == Engine::Text::lowerExtension(name)) {
                    found.append(path);
                }
            }
        }
        return found;
    }

    // The files, records, backups and the program's own folder after a start.
    void check(const char* when)
    {
        SCOPED_TRACE(when);
        const Case& c = GetParam();
        QStringList hidden;
        const QStringList photos = filesNamed(kPhoto, &hidden);
        const QStringList twins = filesNamed(kTwin, &hidden);
        EXPECT_EQ(hidden, QStringList());
        const QString pending = m_store + QStringLiteral("-pending");
        EXPECT_EQ(QDir(pending).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList())
            << "journals or notes left";

        const QString original = m_downloads + QLatin1Char('/') + kPhoto;
        const QString originalTwin = m_downloads + QLatin1Char('/') + kTwin;
        QStringList sortedPhotos;
        QStringList sortedTwins;
        if (c.where == Where::inPlace) {
            ASSERT_EQ(photos, QStringList { original });
            ASSERT_EQ(twins, QStringList { originalTwin });
            sortedPhotos = photos;
            sortedTwins = twins;
        } else if (QString::fromLatin1(c.action) == QLatin1String("copy")) {
            // The originals stay as they were; the copies come together or not at all.
            ASSERT_TRUE(photos.contains(original) && twins.contains(originalTwin));
            EXPECT_EQ(TestSupport::readAll(original), m_photo) << "the original of a copy was dated";
            sortedPhotos = photos;
            sortedPhotos.removeAll(original);
            sortedTwins = twins;
            sortedTwins.removeAll(originalTwin);
            ASSERT_LE(sortedPhotos.size(), 1);
            EXPECT_EQ(sortedPhotos.size(), sortedTwins.size()) << "the set is split";
        } else {
            ASSERT_EQ(photos.size(), 1) << photos.join(QLatin1Char(' ')).toStdString();
            ASSERT_EQ(twins.size(), 1) << twins.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(Engine::Sorter::isInside(photos.first(), m_downloads),
                      Engine::Sorter::isInside(twins.first(), m_downloads))
                << "the set is split: " << photos.first().toStdString() << " " << twins.first().toStdString();
            if (!Engine::Sorter::isInside(photos.first(), m_downloads)) {
                sortedPhotos = photos;
                sortedTwins = twins;
            }
        }
        for (const QString& twin : twins)
            EXPECT_EQ(TestSupport::readAll(twin), m_twin) << twin.toStdString();

        auto reopened = Store::Context::open(m_store);
        ASSERT_TRUE(reopened.ok());
        const QList<Store::MoveRecord*> records = reopened.value()->fetch<Store::MoveRecord>();
        const auto recordsOf = [&](const QString& name) {
            QList<const Store::MoveRecord*> moved;
            for (const Store::MoveRecord* record : records) {
                if (record->fileName() != name)
                    continue;
                EXPECT_NE(record->status(), Store::MoveStatus::skipped)
                    << "a skipped row for " << name.toStdString() << ": " << record->note().toStdString();
                if (record->status() == Store::MoveStatus::moved)
                    moved.append(record);
            }
            return moved;
        };
        const QList<const Store::MoveRecord*> photoRecords = recordsOf(kPhoto);
        const QList<const Store::MoveRecord*> twinRecords = recordsOf(kTwin);
        ASSERT_EQ(photoRecords.size(), sortedPhotos.size()) << "records of the photo";
        ASSERT_EQ(twinRecords.size(), sortedTwins.size()) << "records of its twin";
        // Settled, nothing is left unsorted: a start sorts what was stopped.
        ASSERT_EQ(sortedPhotos.size(), 1) << "the set was not sorted";
        EXPECT_EQ(photoRecords.first()->destinationPath(), sortedPhotos.first());
        EXPECT_EQ(twinRecords.first()->destinationPath(), sortedTwins.first());

        const QString& photo = sortedPhotos.first();
        const auto done = photoRecords.first()->dateFillDone();
        // Dated as its rule asks, whenever the stop came: its record can undo
        // it, and the backup holds the original.
        EXPECT_NE(TestSupport::readAll(photo), m_photo) << "the photo was left without its date";
        ASSERT_TRUE(done.has_value()) << "no record of the fill: " << photoRecords.first()->note().toStdString();
        EXPECT_EQ(Engine::DateFill::fileDigest(photo), done->writtenDigest);
        ASSERT_TRUE(done->backupPath.has_value());
        EXPECT_EQ(TestSupport::readAll(*done->backupPath), m_photo) << "the original bytes are gone";
        // Only the backups records name are kept.
        const QDir backups(m_store + QStringLiteral("-dates"));
        for (const QString& name : backups.entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(done && done->backupPath == backups.filePath(name)) << "unnamed backup " << name.toStdString();
    }

    // Kills the child as `kill` says (a step, or after killAfterUs), starts
    // it again to settle, then once more, and checks.
    void killAndSettle(const QString& kill, std::optional<qint64> killAfterUs = {})
    {
        const ChildRun killed = runChild(arguments(kill), killAfterUs);
        if (!kill.isEmpty()) {
            EXPECT_FALSE(killed.finished) << "the step was never reached";
        }
        const ChildRun settled = runChild(arguments());
        ASSERT_TRUE(settled.finished) << settled.output.toStdString();
        check("after the kill and a start");
        const ChildRun again = runChild(arguments());
        ASSERT_TRUE(again.finished) << again.output.toStdString();
        EXPECT_EQ(sortedBy(again), 0) << "sorted again";
        check("after a second start");
    }

    std::unique_ptr<TestSupport::TempDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_other;
    QString m_downloads;
    QString m_destination;
    QString m_store;
    QByteArray m_photo;
    QByteArray m_twin;
};

// The backups the records name, with the bytes each holds.
QHash<QString, QByteArray> namedBackups(Store::Context& store)
{
    QHash<QString, QByteArray> named;
    for (const Store::MoveRecord* record : store.fetch<Store::MoveRecord>()) {
        QString backup = record->dateFillBackup();
        if (const auto done = record->dateFillDone(); done && done->backupPath)
            backup = *done->backupPath;
        if (!backup.isEmpty())
            named.insert(backup, TestSupport::readAll(backup));
    }
    return named;
}

const char* const kSteps[] = { "backupMade", "copyMade", "noted", "replaced", "beforeLastDigest", "record" };

TEST_P(FillCrash, KilledAtEachStepOfTheFillTheSetEndsTogetherDatedWithItsOriginalOrAsItWas)
{
    for (const char* step : kSteps) {
        SCOPED_TRACE(step);
        if (step != kSteps[0])
            prepare();
        killAndSettle(QString::fromLatin1(step));
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST_P(FillCrash, KilledAtRandomMomentsTheSetEndsTogetherDatedWithItsOriginalOrAsItWas)
{
    const int kills = TestSupport::positiveSetting("TIDEWREN_FILL_KILLS", 3);
    const quint32 seed = static_cast<quint32>(
        TestSupport::positiveSetting("TIDEWREN_CRASH_SEED", static_cast<int>(QRandomGenerator::global()->bounded(1 << 30))));
    SCOPED_TRACE("TIDEWREN_CRASH_SEED=" + std::to_string(seed));
    QRandomGenerator random(seed);
    // How long a whole sort takes, to spread the kills over it; the
    // fresh setup for each kill is the same one.
    const qint64 spanUs = std::max<qint64>(runChild(arguments()).tookUs, 20000);
    for (int trial = 0; trial < kills && !::testing::Test::HasFailure(); ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        prepare();
        killAndSettle({}, static_cast<qint64>(random.bounded(static_cast<quint32>(spanUs))));
    }
}

// Killed once the dated photo took its name, its History not yet written;
// before the next start the user drops another photo of that name into
// Downloads, or takes the dated photo from Pictures to Documents. Two
// starts later the set is where it was sorted, and each photo's original is
// kept in a backup named on a record of that photo.
TEST_P(FillCrash, WhatTheUserChangesWhileItIsStoppedNeverCostsAnOriginal)
{
    if (GetParam().where == Where::inPlace || QString::fromLatin1(GetParam().action) != QLatin1String("move"))
        GTEST_SKIP() << "a moved set";
    enum class Change { newcomerInDownloads, photoTakenElsewhere };
    for (const Change change : { Change::newcomerInDownloads, Change::photoTakenElsewhere }) {
        SCOPED_TRACE(static_cast<int>(change));
        if (change != Change::newcomerInDownloads)
            prepare();
        EXPECT_FALSE(runChild(arguments(QStringLiteral("replaced"))).finished) << "the step was never reached";
        const QString sorted = m_destination + QLatin1Char('/') + kPhoto;
        ASSERT_NE(TestSupport::readAll(sorted), m_photo) << "not dated when killed";

        QList<QByteArray> originals { m_photo };
        QString photo = sorted;
        if (change == Change::newcomerInDownloads) {
            QImage other(80, 60, QImage::Format_RGB32);
            other.fill(Qt::darkMagenta);
            ASSERT_TRUE(other.save(m_downloads + QLatin1Char('/') + kPhoto, "JPEG"));
            originals.append(TestSupport::readAll(m_downloads + QLatin1Char('/') + kPhoto));
        } else {
            photo = m_dir->makeFolder(QStringLiteral("Documents")) + QLatin1Char('/') + kPhoto;
            ASSERT_TRUE(Engine::Sorter::moveItemExactly(sorted, photo).ok());
        }

        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            const ChildRun run = runChild(arguments());
            ASSERT_TRUE(run.finished) << run.output.toStdString();
            // The set stays where it was sorted; the dated photo where the user left it.
            EXPECT_EQ(TestSupport::readAll(m_destination + QLatin1Char('/') + kTwin), m_twin) << "the set is split";
            EXPECT_FALSE(QFile::exists(m_downloads + QLatin1Char('/') + kTwin)) << "the twin was put back";
            EXPECT_NE(TestSupport::readAll(photo), m_photo);

            auto reopened = Store::Context::open(m_store);
            ASSERT_TRUE(reopened.ok());
            const QHash<QString, QByteArray> named = namedBackups(*reopened.value());
            for (const QByteArray& bytes : originals)
                EXPECT_TRUE(std::find(named.cbegin(), named.cend(), bytes) != named.cend()
                            || TestSupport::readAll(m_downloads + QLatin1Char('/') + kPhoto) == bytes)
                    << "an original is gone";
            // The first photo's original is named on a record of its own.
            bool ownRecord = false;
            for (const Store::MoveRecord* record : reopened.value()->fetch<Store::MoveRecord>()) {
                const auto done = record->dateFillDone();
                const QString backup = done && done->backupPath ? *done->backupPath : record->dateFillBackup();
                ownRecord = ownRecord
                    || (record->status() == Store::MoveStatus::moved && record->destinationPath() == sorted
                        && record->sourcePath() == m_downloads + QLatin1Char('/') + kPhoto
                        && named.value(backup) == m_photo);
            }
            EXPECT_TRUE(ownRecord) << "no record of the dated photo names its original";
            const QDir backups(m_store + QStringLiteral("-dates"));
            for (const QString& name : backups.entryList(QDir::Files | QDir::Hidden))
                EXPECT_TRUE(named.contains(backups.filePath(name))) << "unnamed backup " << name.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FillCrash,
                         ::testing::Values(Case { "MovedHere", "move", Where::here },
                                           Case { "MovedToAnotherDisk", "move", Where::otherDisk },
                                           Case { "CopiedHere", "copy", Where::here },
                                           Case { "CopiedToAnotherDisk", "copy", Where::otherDisk },
                                           Case { "KeptInPlace", "keep", Where::inPlace }),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

} // namespace
