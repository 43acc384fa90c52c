// The real engine, in a child process, sorts a photo without a date taken
// and its raw twin with a rule that fills the date in, and is killed between
// the moves of the set or in the middle of the fill: at each of its steps
// (the backup made, the hidden copy made, the dated photo noted, the dated
// photo in the original's place, its file date set, the records written and
// not committed) and at random moments; for a move to this disk and to
// another, a copy, and a photo kept in place. Then the program starts again and settles, and starts once
// more. Every file is there once, the set together, whole or dated with its
// original in the backup its record names; each has one true record; no
// hidden file, journal or note is left; and the second start sorts nothing.
// TIDEWREN_FILL_KILLS sets the number of random kills per case
// (TIDEWREN_CRASH_SEED repeats a run).

#include "tests/sort/RecordFixture.h"
#include "tests/support/RecordTruth.h"
#include "tests/support/TestEnvironment.h"

#include "engine/DateFill.h"

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>

#include <sys/time.h>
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

// The sentences the child's undos were refused with, by the text of each record's uuid.
QHash<QString, QString> refusalsOf(const ChildRun& run)
{
    QHash<QString, QString> refusals;
    for (const QByteArray& line : run.output.split('\n'))
        if (line.startsWith("refused "))
            if (const qsizetype tab = line.indexOf('\t'); tab > 8)
                refusals.insert(QString::fromUtf8(line.mid(8, tab - 8)), QString::fromUtf8(line.mid(tab + 1)));
    return refusals;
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

// A sorted set's home: Downloads, the destination, the store, for one rule.
class SortedSet : public ::testing::Test {
protected:
    void setUpFor(const Case& c)
    {
        m_case = c;
        if (c.where == Where::otherDisk && !TestSupport::folderOnOtherFileSystem(QDir::tempPath()))
            GTEST_SKIP() << "no second file system";
        prepare();
    }

    // A fresh Downloads with the set, a fresh destination and store.
    void prepare()
    {
        const Case& c = m_case;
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
        const Case& c = m_case;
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
        EXPECT_EQ(TestSupport::untrueRecords(records), QStringList());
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

    Case m_case {};
    std::unique_ptr<TestSupport::TempDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_other;
    QString m_downloads;
    QString m_destination;
    QString m_store;
    QByteArray m_photo;
    QByteArray m_twin;
};

class FillCrash : public SortedSet, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override { setUpFor(GetParam()); }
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

const char* const kSteps[] = { "memberArrived", "setArrived", "backupMade", "copyMade", "verified", "noted", "replaced", "beforeLastDigest", "record" };

TEST_P(FillCrash, KilledAtEachStepOfTheFillTheSetEndsTogetherDatedWithItsOriginalOrAsItWas)
{
    bool first = true;
    for (const char* step : kSteps) {
        SCOPED_TRACE(step);
        // A photo kept in place never moves.
        if (GetParam().where == Where::inPlace
            && (std::string_view(step) == "setArrived" || std::string_view(step) == "memberArrived"))
            continue;
        if (!std::exchange(first, false))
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

INSTANTIATE_TEST_SUITE_P(Cases, FillCrash,
                         ::testing::Values(Case { "MovedHere", "move", Where::here },
                                           Case { "MovedToAnotherDisk", "move", Where::otherDisk },
                                           Case { "CopiedHere", "copy", Where::here },
                                           Case { "CopiedToAnotherDisk", "copy", Where::otherDisk },
                                           Case { "KeptInPlace", "keep", Where::inPlace }),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// What the user does while the program is stopped, before it starts again.
enum class Change {
    none,
    newcomerInDownloads,   // the file of the photo's name in Downloads taken away, a new one dropped in
    sameNameAtDestination, // the sorted photo taken away, another put under its name
    editedInPlace,         // 64 bytes of the sorted photo overwritten, same size, same file
    movedAway,             // the sorted photo moved to Documents
    renamed,               // the sorted photo renamed in its folder
    deleted,               // the sorted photo deleted
    twinMovedAway,         // the sorted raw twin moved to Documents
    picturesRenamed,       // the destination folder renamed
    twinChangedInDownloads, // a line added to the raw twin not yet moved, in Downloads
    backupRemoved,         // the photo's backup deleted
    backupTouched,         // the photo's backup touched: its times set to now
    downloadsRenamed,      // the watched folder renamed
    picturesRenamedMidSet, // the destination folder renamed while the set stands split
    backupAppended,        // a byte added to the end of the photo's backup
    backupChangedAtItsSize, // a byte of the photo's backup turned, its size kept
};

struct Row {
    const char* name;
    QList<const char*> kills; // the steps the runs before the change are killed at, in turn
    Change change;
    // Once the set is sorted whole, its undo is killed at this step, before the change.
    const char* undoKill = nullptr;
};

struct UserRow {
    Case rule;
    Row row;
};

void PrintTo(const UserRow& r, std::ostream* out)
{
    *out << r.rule.name << "_" << r.row.name;
}

const Row kRows[] = {
    { "NewcomerInDownloads", { "replaced" }, Change::newcomerInDownloads },
    { "SameNameAtDestination", { "replaced" }, Change::sameNameAtDestination },
    { "PhotoEditedInPlace", { "replaced" }, Change::editedInPlace },
    { "PhotoMovedAway", { "replaced" }, Change::movedAway },
    { "PhotoRenamed", { "replaced" }, Change::renamed },
    { "PhotoDeleted", { "replaced" }, Change::deleted },
    { "TwinMovedAway", { "replaced" }, Change::twinMovedAway },
    { "PicturesRenamed", { "replaced" }, Change::picturesRenamed },
    // Before the fill began: the copies are made, no note written yet.
    { "NewcomerBeforeTheFill", { "setArrived" }, Change::newcomerInDownloads },
    // The dated copy being written, and checked: the hidden copy's folder moves.
    { "PicturesRenamedWhileTheCopyIsWritten", { "copyMade" }, Change::picturesRenamed },
    { "PicturesRenamedWhileTheCopyIsChecked", { "verified" }, Change::picturesRenamed },
    // The start's roll-back of a photo kept in place, stopped right after its
    // replace, and right after it returned.
    { "RollBackStoppedAfterItsReplace", { "replaced", "undoReplaced" }, Change::none },
    { "RollBackStoppedAfterItReturned", { "replaced", "rolledBack" }, Change::none },
    // Stopped between the moves (or copies) of the set: the photo gone ahead,
    // its twin still in Downloads, where the user changes it.
    { "TwinChangedBetweenTheMoves", { "memberArrived" }, Change::twinChangedInDownloads },
    // The backup of the dated photo, the original's only copy, taken away or touched.
    { "BackupRemoved", { "replaced" }, Change::backupRemoved },
    { "BackupTouched", { "replaced" }, Change::backupTouched },
    // The dated copy named, its replace not yet made: the folder moves.
    { "PicturesRenamedBetweenTheNamingAndTheReplace", { "noted" }, Change::picturesRenamed },
    // Stopped between the moves (or copies) of the set, the photo gone ahead
    // into the destination folder, which the user renames.
    { "PicturesRenamedBetweenTheMoves", { "memberArrived" }, Change::picturesRenamedMidSet },
    // The backup of the dated photo changed: before the Undo, or, for a
    // photo kept in place, before the start's roll-back.
    { "BackupAppendedTo", { "replaced" }, Change::backupAppended },
    { "BackupChangedAtItsSize", { "replaced" }, Change::backupChangedAtItsSize },
};

bool rowFits(const Case& rule, const Row& row)
{
    const bool inPlace = rule.where == Where::inPlace;
    const QString first = QString::fromLatin1(row.kills.first());
    if (row.change == Change::none)
        return inPlace; // only a photo kept in place is rolled back at a start
    if (inPlace)
        return row.change != Change::picturesRenamed && first != QLatin1String("setArrived")
            && first != QLatin1String("memberArrived");
    return true;
}

std::vector<UserRow> userRows()
{
    const Case rules[] = { { "MovedHere", "move", Where::here },
                           { "MovedToAnotherDisk", "move", Where::otherDisk },
                           { "CopiedHere", "copy", Where::here },
                           { "CopiedToAnotherDisk", "copy", Where::otherDisk },
                           { "KeptInPlace", "keep", Where::inPlace } };
    std::vector<UserRow> rows;
    for (const Case& rule : rules)
        for (const Row& row : kRows)
            if (rowFits(rule, row))
                rows.push_back({ rule, row });
    return rows;
}

// Every regular file under a folder, hidden ones too.
QStringList allFiles(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

QByteArray otherPhoto(const QColor& color)
{
    QImage other(80, 60, QImage::Format_RGB32);
    other.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    other.save(&buffer, "JPEG");
    return bytes;
}

// Killed during a dated set's sort (once the dated photo took its name, or
// before the fill, while its copy is written or checked, or once it is named
// for its replace, or between the moves of the set); while stopped, the user
// changes the files as a row says; then the program starts twice and, where
// a record remains, its set is undone. Whatever the user made or changed is
// the user's: its bytes stay, no record claims it by number or digest,
// nothing is sorted twice, and nothing is written into a file the user
// changed; the originals stay, in place or in a backup a record names,
// unless the user took the backup; no hidden copy, journal or note is left
// anywhere; every file the program put into the destination has its record;
// and after each start and after the undo every record holds against the
// disk.
class UserChangeCrash : public SortedSet, public ::testing::WithParamInterface<UserRow> {
protected:
    void SetUp() override
    {
        setUpFor(GetParam().rule);
        m_mustStay = { m_photo, m_twin };
    }

    QString sortedPhoto() const
    {
        return (m_case.where == Where::inPlace ? m_downloads : m_destination) + QLatin1Char('/') + kPhoto;
    }
    QString sortedTwin() const
    {
        return (m_case.where == Where::inPlace ? m_downloads : m_destination) + QLatin1Char('/') + kTwin;
    }
    QString documents() { return m_dir->makeFolder(QStringLiteral("Documents")); }

    // A file the user made or changed: its bytes must stay, and no record
    // may claim it. Outside a watched folder nothing may be written into it;
    // inside one it is a new file, sorted (and dated) as any.
    void userMade(const QString& path)
    {
        m_userBytes.append(TestSupport::readAll(path));
        if (!Engine::Sorter::isInside(path, m_downloads))
            m_userUntouched.append(m_userBytes.last());
        if (const auto number = Platform::FileSystem::fileNumber(path))
            m_userNumbers.append(static_cast<qint64>(*number));
        if (const auto digest = Engine::DateFill::fileDigest(path))
            m_userDigests.append(*digest);
        m_userPaths.append(path);
    }

    void moveAside(const QString& from, const QString& to)
    {
        ASSERT_TRUE(Engine::Sorter::moveItemExactly(from, to).ok()) << from.toStdString();
        m_userPaths.append(to);
    }

    void change(Change what)
    {
        switch (what) {
        case Change::none:
            break;
        case Change::newcomerInDownloads: {
            const QString there = m_downloads + QLatin1Char('/') + kPhoto;
            if (QFile::exists(there))
                moveAside(there, documents() + QLatin1Char('/') + kPhoto);
            writeAt(there, otherPhoto(Qt::darkMagenta));
            userMade(there);
            m_newcomer = m_userBytes.last();
            break;
        }
        case Change::sameNameAtDestination:
            moveAside(sortedPhoto(), documents() + QLatin1Char('/') + kPhoto);
            writeAt(sortedPhoto(), otherPhoto(Qt::darkCyan));
            userMade(sortedPhoto());
            break;
        case Change::editedInPlace: {
            QFile file(sortedPhoto());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(file.size() / 2));
            ASSERT_EQ(file.write(QByteArray(64, '\x5a')), 64);
            file.close();
            userMade(sortedPhoto());
            break;
        }
        case Change::movedAway:
            moveAside(sortedPhoto(), documents() + QLatin1Char('/') + kPhoto);
            break;
        case Change::renamed:
            moveAside(sortedPhoto(), QFileInfo(sortedPhoto()).absolutePath() + QStringLiteral("/Holiday.jpg"));
            break;
        case Change::deleted:
            ASSERT_TRUE(QFile::remove(sortedPhoto()));
            break;
        case Change::twinMovedAway:
            moveAside(sortedTwin(), documents() + QLatin1Char('/') + kTwin);
            break;
        case Change::picturesRenamed:
            renameFolder(m_destination);
            break;
        case Change::twinChangedInDownloads: {
            // Changed, it is the user's twin now: its bytes go wherever it
            // goes, and nothing is written into them.
            const QString twin = m_downloads + QLatin1Char('/') + kTwin;
            ASSERT_FALSE(QFile::exists(sortedTwin())) << "the twin had moved";
            ASSERT_TRUE(QFile::exists(m_destination + QLatin1Char('/') + kPhoto)) << "the photo had not moved";
            QFile file(twin);
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_GT(file.write("\nedited while Tidewren was stopped\n"), 0);
            file.close();
            m_mustStay.removeAll(m_twin);
            m_mustStay.append(TestSupport::readAll(twin));
            m_userUntouched.append(m_mustStay.last());
            m_changedTwin = true;
            break;
        }
        case Change::backupRemoved:
        case Change::backupTouched: {
            const QDir backups(m_store + QStringLiteral("-dates"));
            const QStringList names = backups.entryList(QDir::Files | QDir::Hidden);
            ASSERT_EQ(names.size(), 1) << "the photo's backup";
            const QString backup = backups.filePath(names.first());
            if (what == Change::backupRemoved) {
                ASSERT_TRUE(QFile::remove(backup));
                // The original's only copy is gone with it, by the user's hand.
                m_mustStay.removeAll(m_photo);
                m_backupRemoved = true;
            } else {
                ASSERT_EQ(::utimes(QFile::encodeName(backup).constData(), nullptr), 0);
            }
            break;
        }
        case Change::downloadsRenamed:
            renameFolder(m_downloads);
            break;
        case Change::backupAppended:
        case Change::backupChangedAtItsSize: {
            const QDir backups(m_store + QStringLiteral("-dates"));
            const QStringList names = backups.entryList(QDir::Files | QDir::Hidden);
            ASSERT_EQ(names.size(), 1) << "the photo's backup";
            ASSERT_TRUE(TestSupport::changeOneByte(backups.filePath(names.first()),
                                                   what == Change::backupChangedAtItsSize));
            // The original's only copy is the user's now; the dated photo
            // must keep its date, and the changed backup stay.
            m_mustStay.removeAll(m_photo);
            m_mustStay.append(TestSupport::readAll(backups.filePath(names.first())));
            m_changedBackup = m_mustStay.last();
            m_dated = TestSupport::readAll(sortedPhoto());
            break;
        }
        case Change::picturesRenamedMidSet:
            ASSERT_TRUE(QFile::exists(sortedPhoto())) << "the photo had not moved";
            ASSERT_FALSE(QFile::exists(sortedTwin())) << "the twin had moved";
            renameFolder(m_destination);
            break;
        }
    }

    // The destination folder renamed while the set stood split: after a
    // start, the set stands together in the folder as the user renamed it.
    void checkTheRenamedSet(const QList<Store::MoveRecord*>& records)
    {
        for (const QString& name : { kPhoto, kTwin }) {
            const bool there = std::any_of(records.cbegin(), records.cend(), [&](const Store::MoveRecord* r) {
                return r->status() == Store::MoveStatus::moved
                    && r->destinationPath() == renamedTo() + QLatin1Char('/') + name;
            });
            EXPECT_TRUE(there) << name.toStdString() << " was not sorted into the renamed folder";
        }
    }

    // Whether the Trash holds the file that stood at path: its info names that path.
    static bool inTrash(const QString& path)
    {
        QStringList trashes { qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash") };
        const QString other = TestSupport::otherFileSystem();
        if (!other.isEmpty())
            trashes.append(other + QStringLiteral("/.Trash-") + QString::number(::getuid()));
        for (const QString& trash : trashes) {
            QDirIterator infos(trash + QStringLiteral("/info"), { QStringLiteral("*.trashinfo") }, QDir::Files);
            while (infos.hasNext()) {
                const QString info = infos.next();
                for (const QByteArray& line : TestSupport::readAll(info).split('\n')) {
                    if (!line.startsWith("Path="))
                        continue;
                    const QString named = QUrl::fromPercentEncoding(line.mid(5));
                    const QString trashed = trash + QStringLiteral("/files/") + infos.fileInfo().completeBaseName();
                    if ((named == path || path.endsWith(QLatin1Char('/') + named)) && QFile::exists(trashed))
                        return true;
                }
            }
        }
        return false;
    }

    // After an undo stopped once its hidden copy had its name, and the folder
    // it stands in renamed: the start finished the undo there. Every record
    // of the set is undone; a copy is in the Trash, gone from the renamed
    // folder; a file that went back stands in the renamed folder with its
    // original bytes.
    void checkUndoFinished()
    {
        SCOPED_TRACE("the stopped undo");
        auto reopened = Store::Context::open(m_store);
        ASSERT_TRUE(reopened.ok());
        int undone = 0;
        for (const Store::MoveRecord* record : reopened.value()->fetch<Store::MoveRecord>()) {
            if (record->fileName() != kPhoto && record->fileName() != kTwin)
                continue;
            EXPECT_EQ(record->status(), Store::MoveStatus::undone)
                << record->fileName().toStdString() << ": " << record->note().toStdString();
            undone += record->status() == Store::MoveStatus::undone ? 1 : 0;
            EXPECT_FALSE(record->dateFillDone().has_value())
                << "the date stays in " << record->fileName().toStdString();
        }
        EXPECT_GT(undone, 0);
        EXPECT_EQ(QDir(m_store + QStringLiteral("-dates")).entryList(QDir::Files | QDir::Hidden), QStringList())
            << "a backup left";
        if (QString::fromLatin1(m_case.action) == QLatin1String("copy")) {
            EXPECT_EQ(allFiles(renamedTo()), QStringList()) << "copies left in the renamed folder";
            for (const QString& name : { kPhoto, kTwin })
                EXPECT_TRUE(inTrash(renamedTo() + QLatin1Char('/') + name))
                    << name.toStdString() << " not in the Trash";
        } else {
            EXPECT_EQ(TestSupport::readAll(renamedTo() + QLatin1Char('/') + kPhoto), m_photo)
                << "the photo is not back as it was";
            EXPECT_EQ(TestSupport::readAll(renamedTo() + QLatin1Char('/') + kTwin), m_twin);
        }
    }

    // The files of the set wherever they stand, under their names or a
    // name made free, the user's own and those the user moved aside apart.
    QStringList setFiles() const
    {
        const QString stem = Engine::Text::stem(kPhoto);
        QStringList files;
        for (const QString& folder : homes())
            for (const QString& file : allFiles(folder)) {
                const QString name = QFileInfo(file).fileName();
                if (name.startsWith(QLatin1Char('.')) || !name.startsWith(stem) || m_userPaths.contains(file)
                    || Engine::Sorter::isInside(file, m_store + QStringLiteral("-dates"))
                    || file.contains(QLatin1String("/Trash/")) || file.contains(QLatin1String("/.Trash-")))
                    continue;
                files.append(file);
            }
        return files;
    }

    // The user renames the folder while the program is down: " (old)" added.
    void renameFolder(const QString& folder)
    {
        const QString renamed = folder + QStringLiteral(" (old)");
        ASSERT_TRUE(QDir().rename(folder, renamed));
        m_renames.append({ folder, renamed });
    }
    // Where the folder the user renamed last is now.
    QString renamedTo() const { return m_renames.isEmpty() ? QString() : m_renames.last().to; }

    QStringList homes() const
    {
        QStringList folders { m_dir->path(), qEnvironmentVariable("HOME") };
        if (m_other)
            folders.append(m_other->path());
        return folders;
    }

    void checkAfter(const char* when, bool undone = false, const QHash<QString, QString>& refusals = {})
    {
        SCOPED_TRACE(when);
        auto reopened = Store::Context::open(m_store);
        ASSERT_TRUE(reopened.ok());
        const QList<Store::MoveRecord*> records = reopened.value()->fetch<Store::MoveRecord>();
        const QHash<QString, QByteArray> named = namedBackups(*reopened.value());
        const QString backups = m_store + QStringLiteral("-dates");

        // The files where they can be, backups only where a record names them.
        QList<QByteArray> present;
        QStringList hidden;
        for (const QString& folder : homes())
            for (const QString& file : allFiles(folder)) {
                if (QFileInfo(file).fileName().startsWith(QLatin1String(".tidewren-")))
                    hidden.append(file);
                if (!Engine::Sorter::isInside(file, backups))
                    present.append(TestSupport::readAll(file));
            }
        for (const QByteArray& untouched : std::as_const(m_userUntouched))
            EXPECT_TRUE(present.contains(untouched)) << "the user's own file was written into";
        for (const QByteArray& bytes : named)
            present.append(bytes);
        EXPECT_EQ(hidden, QStringList()) << "hidden copies left";
        const QList<QByteArray> mustStay = m_mustStay + m_userBytes;
        for (qsizetype i = 0; i < mustStay.size(); ++i)
            EXPECT_TRUE(present.contains(mustStay.at(i)))
                << "lost: " << (mustStay.at(i) == m_photo ? "the original photo" : mustStay.at(i) == m_twin ? "the twin" : "the user's own file");
        // A start settles what it finds once: no journal or note is left for the next.
        EXPECT_EQ(QDir(m_store + QStringLiteral("-pending")).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList())
            << "journals or notes left";
        // Every record, held against the disk, and every file of the set,
        // wherever it stands, named by one.
        EXPECT_EQ(TestSupport::untrueRecords(records, refusals, m_renames), QStringList());
        EXPECT_EQ(TestSupport::unnamedFiles(records, setFiles(), m_renames), QStringList());
        if (GetParam().row.change == Change::picturesRenamedMidSet && !undone)
            checkTheRenamedSet(records);

        // A backup the user changed is never written into the photo: the
        // photo keeps its date, the backup stays with its record, and the
        // record, or the refusal of its undo, says the backup is why.
        if (!m_changedBackup.isEmpty()) {
            EXPECT_TRUE(present.contains(m_dated)) << "the dated photo lost its date";
            EXPECT_TRUE(std::find(named.cbegin(), named.cend(), m_changedBackup) != named.cend())
                << "no record names the changed backup";
            const auto photoRecord = std::find_if(records.cbegin(), records.cend(), [](const Store::MoveRecord* r) {
                return r->fileName() == kPhoto && r->status() != Store::MoveStatus::skipped;
            });
            ASSERT_NE(photoRecord, records.cend()) << "no record of the dated photo";
            const QString said = (*photoRecord)->note() + QLatin1Char(' ')
                + refusals.value((*photoRecord)->uuid().toString(QUuid::WithoutBraces));
            if (undone || m_case.where == Where::inPlace) {
                EXPECT_TRUE(said.contains(QLatin1String("The backup of the photo was changed, so its date stays.")))
                    << said.toStdString();
            }
            EXPECT_FALSE(said.contains(QLatin1String("back as it was before the date was filled in"))) << said.toStdString();
        }

        // What the start wrote, the records of files the user's newcomer aside.
        for (const Store::MoveRecord* record : records) {
            if (!record->note().contains(QLatin1String("Tidewren was stopped")))
                continue;
            SCOPED_TRACE(record->fileName().toStdString() + " " + record->note().toStdString());
            if (record->movedFileID() != 0) {
                EXPECT_FALSE(m_userNumbers.contains(record->movedFileID())) << "a record claims the user's file";
            }
            if (const auto done = record->dateFillDone()) {
                EXPECT_FALSE(m_userDigests.contains(done->writtenDigest)) << "a record claims the user's bytes";
            }
        }

        if (undone)
            return;
        // The original's only copy gone, the dated photo stays dated, and
        // says so; one kept in place, which a start would have put back as
        // it was, says too that it can't be.
        if (m_backupRemoved) {
            const auto photoRecord = std::find_if(records.cbegin(), records.cend(), [](const Store::MoveRecord* r) {
                return r->fileName() == kPhoto && r->status() == Store::MoveStatus::moved;
            });
            ASSERT_NE(photoRecord, records.cend()) << "no record of the dated photo";
            EXPECT_TRUE((*photoRecord)->note().contains(QLatin1String("Date filled in")))
                << (*photoRecord)->note().toStdString();
            if (m_case.where == Where::inPlace) {
                EXPECT_TRUE((*photoRecord)->note().contains(QLatin1String("couldn't put the photo back as it was")))
                    << (*photoRecord)->note().toStdString();
            }
        }
        // The twin the user changed went with its set as it was: no date
        // went into it, and its record says why.
        if (m_changedTwin) {
            const auto twinRecord = std::find_if(records.cbegin(), records.cend(), [](const Store::MoveRecord* r) {
                return r->fileName() == kTwin && r->status() == Store::MoveStatus::moved;
            });
            ASSERT_NE(twinRecord, records.cend()) << "no record of the twin";
            EXPECT_FALSE((*twinRecord)->dateFillDone().has_value());
            EXPECT_TRUE((*twinRecord)->note().contains(QLatin1String("was changed after Tidewren was stopped")))
                << (*twinRecord)->note().toStdString();
            EXPECT_NE(QFileInfo((*twinRecord)->destinationPath()).lastModified().date().year(), 2023)
                << "the name's date was given to the twin";
        }
        // A newcomer is sorted as any new file: a record of its own says where it went.
        if (!m_newcomer.isEmpty()) {
            const bool sorted = std::any_of(records.cbegin(), records.cend(), [&](const Store::MoveRecord* r) {
                if (r->status() != Store::MoveStatus::moved || r->sourcePath() != m_downloads + QLatin1Char('/') + kPhoto)
                    return false;
                const auto done = r->dateFillDone();
                return TestSupport::readAll(r->destinationPath()) == m_newcomer
                    || (done && done->backupPath && named.value(*done->backupPath) == m_newcomer);
            });
            EXPECT_TRUE(sorted) << "the new file was not sorted";
        }
    }

    // Two starts after the stop (and the user's change), the second sorting
    // nothing again. Nothing the user changed is the program's, so a stop
    // with no change leaves one true record of the set, as a sort never
    // stopped does.
    void startTwice(const QStringList& startArguments, Change userChange)
    {
        for (int start = 0; start < 2; ++start) {
            const ChildRun run = runChild(startArguments);
            ASSERT_TRUE(run.finished) << run.output.toStdString();
            if (start == 1) {
                EXPECT_EQ(sortedBy(run), 0) << "sorted again";
            }
            checkAfter(start == 0 ? "after a start" : "after a second start");
        }
        if (userChange == Change::none)
            check("the set after the starts");
    }

    // The set undone by a run with `startArguments` and "undo".
    void undoAndCheck(const QStringList& startArguments)
    {
        const ChildRun undone = runChild(QStringList(startArguments) << QStringLiteral("undo"));
        ASSERT_TRUE(undone.finished) << undone.output.toStdString();
        checkAfter("after an undo", true, refusalsOf(undone));
    }

    // The set's own bytes, the original photo's and the twin's, unless the user changed them.
    QList<QByteArray> m_mustStay;
    bool m_changedTwin = false;
    bool m_backupRemoved = false;
    QList<QByteArray> m_userBytes;
    QList<QByteArray> m_userUntouched;
    QList<qint64> m_userNumbers;
    QStringList m_userDigests;
    QStringList m_userPaths;
    // The folders the user renamed while the program was down.
    TestSupport::Renames m_renames;
    QByteArray m_newcomer;
    // The backup the user changed, and the dated photo it was the original of.
    QByteArray m_changedBackup;
    QByteArray m_dated;
};

TEST_P(UserChangeCrash, WhatTheUserChangedWhileItWasStoppedStaysTheUsers)
{
    const Row& row = GetParam().row;
    for (const char* kill : row.kills)
        EXPECT_FALSE(runChild(arguments(QString::fromLatin1(kill))).finished) << kill << " was never reached";
    if (row.change != Change::none && !row.kills.isEmpty()
        && QString::fromLatin1(row.kills.first()) == QLatin1String("replaced")) {
        ASSERT_NE(TestSupport::readAll(sortedPhoto()), m_photo) << "not dated when killed";
    }
    if (row.undoKill) {
        const ChildRun sorted = runChild(arguments());
        ASSERT_TRUE(sorted.finished) << sorted.output.toStdString();
        ASSERT_NE(TestSupport::readAll(sortedPhoto()), m_photo) << "not dated";
        EXPECT_FALSE(runChild(arguments(QString::fromLatin1(row.undoKill)) << QStringLiteral("undo")).finished)
            << row.undoKill << " was never reached in the undo";
    }
    change(row.change);
    if (HasFatalFailure())
        return;

    startTwice(arguments(), row.change);
    if (HasFatalFailure())
        return;
    if (row.undoKill) {
        checkUndoFinished();
        if (HasFatalFailure())
            return;
    }
    undoAndCheck(arguments());
}

INSTANTIATE_TEST_SUITE_P(Rows, UserChangeCrash, ::testing::ValuesIn(userRows()),
                         [](const ::testing::TestParamInfo<UserRow>& param) {
                             return std::string(param.param.rule.name) + "_" + param.param.row.name;
                         });

// A stop between the naming of the dated copy and its replace, with the
// destination folder renamed while the program is down: the named copy is
// found by the fill's note in the renamed folder, and goes. Just before the
// naming, the note already tells the dated photo, but the photo in the
// renamed folder is still the one it was.
std::vector<UserRow> namingRows()
{
    const Row namings[] = { { "PicturesRenamedBetweenNamingAndReplace", { "named" }, Change::picturesRenamed },
                            { "PicturesRenamedJustBeforeTheNaming", { "noted" }, Change::picturesRenamed } };
    const Case rules[] = { { "MovedHere", "move", Where::here },
                           { "MovedToAnotherDisk", "move", Where::otherDisk },
                           { "CopiedHere", "copy", Where::here },
                           { "CopiedToAnotherDisk", "copy", Where::otherDisk } };
    std::vector<UserRow> rows;
    for (const Row& naming : namings)
        for (const Case& rule : rules)
            rows.push_back({ rule, naming });
    return rows;
}

INSTANTIATE_TEST_SUITE_P(StopAtTheName, UserChangeCrash, ::testing::ValuesIn(namingRows()),
                         [](const ::testing::TestParamInfo<UserRow>& param) {
                             return std::string(param.param.rule.name) + "_" + param.param.row.name;
                         });

// An undo of the sorted set stopped once the hidden copy its photo's date
// goes back through has its name, before that copy takes the photo's place;
// while the program is down the user renames the folder the undo's files
// stand in: Downloads, where the set is back already, or the copies' folder.
// The next start finishes the undo in the renamed folder.
std::vector<UserRow> undoStopRows()
{
    const Row downloads { "UndoStoppedAtItsHiddenCopyDownloadsRenamed", {}, Change::downloadsRenamed, "undoCopyMade" };
    const Row pictures { "UndoStoppedAtItsHiddenCopyPicturesRenamed", {}, Change::picturesRenamed, "undoCopyMade" };
    return { { { "MovedHere", "move", Where::here }, downloads },
             { { "MovedToAnotherDisk", "move", Where::otherDisk }, downloads },
             { { "KeptInPlace", "keep", Where::inPlace }, downloads },
             { { "CopiedHere", "copy", Where::here }, pictures },
             { { "CopiedToAnotherDisk", "copy", Where::otherDisk }, pictures } };
}

INSTANTIATE_TEST_SUITE_P(UndoStoppedAtTheName, UserChangeCrash, ::testing::ValuesIn(undoStopRows()),
                         [](const ::testing::TestParamInfo<UserRow>& param) {
                             return std::string(param.param.rule.name) + "_" + param.param.row.name;
                         });

// What a row of the named way does besides the kills of its sort.
struct NamedWayExtra {
    const char* row;
    bool inBackups = false; // the copy cut short is a backup, else a hidden copy beside a photo
    const char* option = nullptr; // given to the stopped runs too
    const char* undoKill = nullptr; // an undo stopped there, before the last one
};

const NamedWayExtra kNamedWayExtras[] = {
    { "BackupCutShort", true },
    { "DatedCopyCutShort" },
    { "DatedCopyCutShortPicturesRenamed" },
    { "RollBackCopyCutShort" },
    { "PutBackCopyCutShort", false, "unreadable" },
    { "UndoCopyCutShort", false, nullptr, "putBackPiece#2" },
};

const NamedWayExtra& extraOf(const Row& row)
{
    for (const NamedWayExtra& extra : kNamedWayExtras)
        if (std::string_view(extra.row) == row.name)
            return extra;
    static const NamedWayExtra none { "" };
    return none;
}

// On a disk without unnamed files (FAT, exFAT, many shares; here the file
// layer's fault switch) every copy of the date fill, its undo and its
// put-back is written under its hidden name from the start. Stopped in the
// middle of each (its second look for a stop, one piece written), and
// started again, nothing is left under a name: the next start clears it,
// wherever the user took its folder; the set ends as a stop at another
// moment leaves it, and a later undo still works.
class NamedWayCrash : public UserChangeCrash {
protected:
    // What the stop left under a name: the copy it cut short stands there.
    QStringList cutShort(bool inBackups) const
    {
        if (inBackups)
            return allFiles(m_store + QStringLiteral("-dates"));
        QStringList hidden;
        for (const QString& folder : homes())
            for (const QString& file : allFiles(folder))
                if (QFileInfo(file).fileName().startsWith(QLatin1String(".tidewren-")))
                    hidden.append(file);
        return hidden;
    }
};

TEST_P(NamedWayCrash, ACopyCutShortUnderItsNameIsClearedByTheNextStart)
{
    const Row& row = GetParam().row;
    const NamedWayExtra& extra = extraOf(row);
    const auto withOptions = [&](QStringList list, bool stopped) {
        list.append(QStringLiteral("named"));
        if (stopped && extra.option)
            list.append(QString::fromLatin1(extra.option));
        return list;
    };
    for (const char* kill : row.kills)
        EXPECT_FALSE(runChild(withOptions(arguments(QString::fromLatin1(kill)), true)).finished)
            << kill << " was never reached";
    if (!row.kills.isEmpty()) {
        EXPECT_EQ(cutShort(extra.inBackups).size(), 1) << "no copy cut short under its name";
    }
    change(row.change);
    if (HasFatalFailure())
        return;
    startTwice(withOptions(arguments(), false), row.change);
    if (HasFatalFailure())
        return;

    if (extra.undoKill) {
        const QStringList stopped = withOptions(arguments(QString::fromLatin1(extra.undoKill)), true)
            << QStringLiteral("undo");
        EXPECT_FALSE(runChild(stopped).finished) << extra.undoKill << " was never reached in the undo";
        EXPECT_EQ(cutShort(false).size(), 1) << "no copy cut short under its name";
        const ChildRun run = runChild(withOptions(arguments(), false));
        ASSERT_TRUE(run.finished) << run.output.toStdString();
        checkAfter("after an undo stopped midway and a start", true);
    }
    undoAndCheck(withOptions(arguments(), false));
}

std::vector<UserRow> namedWayRows()
{
    const Case movedHere { "MovedHere", "move", Where::here };
    const Case copiedElsewhere { "CopiedToAnotherDisk", "copy", Where::otherDisk };
    const Case keptInPlace { "KeptInPlace", "keep", Where::inPlace };
    return {
        // The backup of the photo as it was, and the dated copy.
        { movedHere, { "BackupCutShort", { "backupPiece#2" }, Change::none } },
        { movedHere, { "DatedCopyCutShort", { "copyPiece" }, Change::none } },
        { copiedElsewhere, { "DatedCopyCutShort", { "copyPiece" }, Change::none } },
        { movedHere, { "DatedCopyCutShortPicturesRenamed", { "copyPiece" }, Change::picturesRenamed } },
        // The start's roll-back of a photo dated in place, stopped in its copy.
        { keptInPlace, { "RollBackCopyCutShort", { "replaced", "putBackPiece#2" }, Change::none } },
        // The fill's put-back of a dated photo it cannot read back.
        { movedHere, { "PutBackCopyCutShort", { "putBackPiece#2" }, Change::none } },
        // The undo's copy of the original.
        { movedHere, { "UndoCopyCutShort", {}, Change::none } },
    };
}

INSTANTIATE_TEST_SUITE_P(NamedWay, NamedWayCrash, ::testing::ValuesIn(namedWayRows()),
                         [](const ::testing::TestParamInfo<UserRow>& param) {
                             return std::string(param.param.rule.name) + "_" + param.param.row.name;
                         });


// An undo stopped inside its date step, once the photo, or the copy, holds
// its original's bytes again and before its backup goes: the next start
// finishes that undo. The copy goes to the Trash, the moved photo stays
// back in Downloads as it was; each record says the photo is back as it
// was, and no backup or hidden copy is left.
class UndoStoppedCrash : public UserChangeCrash {};

TEST_P(UndoStoppedCrash, AnUndoStoppedOnceTheDateWentBackIsFinishedByTheNextStart)
{
    const ChildRun sorted = runChild(arguments());
    ASSERT_TRUE(sorted.finished) << sorted.output.toStdString();
    for (const char* kill : GetParam().row.kills)
        EXPECT_FALSE(runChild(arguments(QString::fromLatin1(kill)) << QStringLiteral("undo")).finished)
            << kill << " was never reached in the undo";
    const ChildRun started = runChild(arguments());
    ASSERT_TRUE(started.finished) << started.output.toStdString();
    checkAfter("after the stopped undo and a start", true);

    auto reopened = Store::Context::open(m_store);
    ASSERT_TRUE(reopened.ok());
    int photos = 0;
    for (const Store::MoveRecord* record : reopened.value()->fetch<Store::MoveRecord>()) {
        if (record->fileName() != kPhoto)
            continue;
        ++photos;
        SCOPED_TRACE(record->note().toStdString());
        EXPECT_EQ(record->status(), Store::MoveStatus::undone);
        EXPECT_TRUE(record->note().contains(QLatin1String("The photo is back as it was before the date was filled in.")));
        EXPECT_FALSE(record->dateFillDone().has_value());
        EXPECT_EQ(record->dateFillBackup(), QString());
    }
    EXPECT_EQ(photos, 1);
    EXPECT_EQ(TestSupport::readAll(m_downloads + QLatin1Char('/') + kPhoto), m_photo);
    EXPECT_EQ(allFiles(m_store + QStringLiteral("-dates")), QStringList()) << "a backup is left";
    EXPECT_EQ(allFiles(m_destination), QStringList()) << "a file is left where it was sorted";
}

INSTANTIATE_TEST_SUITE_P(UndoStopped, UndoStoppedCrash,
                         ::testing::Values(UserRow { { "CopiedHere", "copy", Where::here },
                                                     { "AfterTheReplace", { "undoReplaced" }, Change::none } },
                                           UserRow { { "CopiedToAnotherDisk", "copy", Where::otherDisk },
                                                     { "AfterTheReplace", { "undoReplaced" }, Change::none } },
                                           UserRow { { "MovedHere", "move", Where::here },
                                                     { "AfterTheReplace", { "undoReplaced" }, Change::none } }),
                         [](const ::testing::TestParamInfo<UserRow>& param) {
                             return std::string(param.param.rule.name) + "_" + param.param.row.name;
                         });

} // namespace
