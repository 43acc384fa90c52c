// The real engine, in a child process, undoes and redoes two sorted sets and
// is killed at a random moment of that work, over and over: a photo and its
// raw twin filed on this disk with the photo's missing date written in, and
// a raw file with its sidecar filed on another disk (copied back when
// undone). After each kill the program starts again and settles; then every
// file exists once, whole, and each set stands in one place, its records
// say where (one "moved" record per file at its destination, none while it
// is back), a written date is either out of the photo or named by its
// record, no hidden file or journal is left, and a start after an undo
// sorts nothing again. TIDEWREN_UNDO_KILLS sets the number of kills
// (TIDEWREN_CRASH_SEED repeats a run).

#include "tests/sort/RecordFixture.h"
#include "tests/sort/UndoChildRun.h"
#include "tests/support/TestEnvironment.h"

#include "engine/DateFill.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace SortTest;

namespace {

QByteArray digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

struct Found {
    QStringList paths;
    QStringList hidden;
};

// Every file below the folders, by digest; the photo (whose bytes its date
// changes) by its extension instead.
QHash<QByteArray, Found> survey(const QStringList& folders)
{
    QHash<QByteArray, Found> found;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().startsWith(QLatin1Char('.'))) {
                found[QByteArray()].hidden.append(path);
                continue;
            }
            const QByteArray key = path.endsWith(QLatin1String(".jpg")) ? QByteArray("jpg")
                                                                          : digest(TestSupport::readAll(path));
            found[key].paths.append(path);
        }
    }
    return found;
}

// A rule of the watched folder for one file extension, filed by date taken
// straight into the destination.
Store::Rule* extensionRule(Store::Context& store, Store::WatchedFolder* folder, const QString& extension,
                           const QString& destination, const QString& action, int order)
{
    auto* rule = new Store::Rule(extension, folder, destination);
    rule->setConditionsData(Engine::encodeConditions({ Engine::Condition {
        Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, extension } }));
    rule->setActionRaw(action);
    rule->setSubfolderRaw(QStringLiteral("none"));
    rule->setDateSourceRaw(QStringLiteral("taken"));
    rule->setOrder(order);
    store.insert(rule);
    return rule;
}

QString trashFolder()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/");
}

// What the Trash holds, by name.
QStringList trashed()
{
    return QDir(trashFolder()).entryList(QDir::Files);
}

} // namespace

TEST(UndoCrash, KilledWhileUndoingOrRedoingEveryFileEndsUpOnceInOnePlaceAndRecordedSo)
{
    const auto other = TestSupport::folderOnOtherFileSystem(QDir::tempPath());
    if (!other)
        GTEST_SKIP() << "no second file system";
    const int kills = TestSupport::positiveSetting("TIDEWREN_UNDO_KILLS", 6);
    const quint32 seed = static_cast<quint32>(
        TestSupport::positiveSetting("TIDEWREN_CRASH_SEED", static_cast<int>(QRandomGenerator::global()->bounded(1 << 30))));
    SCOPED_TRACE("TIDEWREN_CRASH_SEED=" + std::to_string(seed));
    QRandomGenerator random(seed);

    TestSupport::TempDir dir;
    const QString downloads = dir.makeFolder(QStringLiteral("Downloads"));
    const QString pictures = dir.filePath(QStringLiteral("Pictures"));
    const QString raws = other->path() + QStringLiteral("/Raw");

    // The photo has no date taken; its name gives one, and the rule writes it.
    const QString photoName = QStringLiteral("IMG_20230615_123456.jpg");
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) % 256));
    ASSERT_TRUE(image.save(downloads + QLatin1Char('/') + photoName, "JPEG"));
    const QByteArray photo = TestSupport::readAll(downloads + QLatin1Char('/') + photoName);
    const auto bytes = [&](int size, const QByteArray& start) {
        QByteArray made = start;
        while (made.size() < size)
            made += QByteArray::number(random.generate64());
        made.truncate(size);
        return made;
    };
    const QHash<QString, QByteArray> others {
        { QStringLiteral("IMG_20230615_123456.ARW"), bytes(300 * 1024, "twin") },
        { QStringLiteral("DSC_0001.ARW"), bytes(6 << 20, "raw") },
        { QStringLiteral("DSC_0001.xmp"), bytes(2000, "<x:xmpmeta/>") },
    };
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        writeAt(downloads + QLatin1Char('/') + it.key(), it.value());

    const QString storePath = dir.filePath(QStringLiteral("data/Lumkett.store"));
    {
        auto opened = Store::Context::open(storePath);
        ASSERT_TRUE(opened.ok());
        Store::Context& store = *opened.value();
        auto* folder = new Store::WatchedFolder(downloads);
        store.insert(folder);
        extensionRule(store, folder, QStringLiteral("jpg"), pictures, QStringLiteral("move"), 0)->setFillsMissingDate(true);
        extensionRule(store, folder, QStringLiteral("arw"), raws, QStringLiteral("move"), 1);
        ASSERT_TRUE(store.save());
    }

    const QStringList base { storePath, downloads };
    const QStringList leads { photoName, QStringLiteral("DSC_0001.ARW") };
    const QStringList toggle = base + QStringList { QStringLiteral("toggle") } + leads;
    const QStringList settle = base + QStringList { QStringLiteral("settle") };
    {
        const ChildRun first = runChild(settle);
        ASSERT_TRUE(first.finished) << first.how();
    }

    const QStringList sets[] = { { photoName, QStringLiteral("IMG_20230615_123456.ARW") },
                                 { QStringLiteral("DSC_0001.ARW"), QStringLiteral("DSC_0001.xmp") } };
    const QString pending = storePath + QStringLiteral("-pending");
    const QStringList everywhere { downloads, pictures, raws };

    // Where each set stands now: true when back in Downloads. Checks the
    // files and the records; false with a failure added when they disagree.
    const auto check = [&](const char* when, int trial, bool* photoBack, bool* rawBack) {
        SCOPED_TRACE(std::string(when) + " trial " + std::to_string(trial));
        const QHash<QByteArray, Found> found = survey(everywhere);
        EXPECT_EQ(found.value(QByteArray()).hidden, QStringList());
        EXPECT_EQ(QDir(pending).entryList({ QStringLiteral("*.json") }, QDir::Files), QStringList());
        QHash<QString, QString> pathOf; // by the name it was sorted under
        const QStringList jpgs = found.value("jpg").paths;
        ASSERT_EQ(jpgs.size(), 1) << jpgs.join(QLatin1Char(' ')).toStdString();
        pathOf.insert(photoName, jpgs.first());
        for (auto it = others.cbegin(); it != others.cend(); ++it) {
            const QStringList paths = found.value(digest(it.value())).paths;
            ASSERT_EQ(paths.size(), 1) << it.key().toStdString() << ": " << paths.join(QLatin1Char(' ')).toStdString();
            pathOf.insert(it.key(), paths.first());
        }

        auto reopened = Store::Context::open(storePath);
        ASSERT_TRUE(reopened.ok());
        const QList<Store::MoveRecord*> records = reopened.value()->fetch<Store::MoveRecord>();
        bool* back[] = { photoBack, rawBack };
        for (int s = 0; s < 2; ++s) {
            const bool home = Engine::Sorter::isInside(pathOf.value(sets[s].first()), downloads);
            *back[s] = home;
            for (const QString& name : sets[s]) {
                const QString path = pathOf.value(name);
                EXPECT_EQ(Engine::Sorter::isInside(path, downloads), home) << "set split: " << path.toStdString();
                QList<const Store::MoveRecord*> moved;
                for (const Store::MoveRecord* record : records) {
                    if (record->fileName() != name)
                        continue;
                    EXPECT_NE(record->status(), Store::MoveStatus::skipped)
                        << "a waiting row for " << name.toStdString() << ": " << record->note().toStdString();
                    if (record->status() == Store::MoveStatus::moved)
                        moved.append(record);
                }
                if (home) {
                    EXPECT_EQ(moved.size(), 0) << name.toStdString() << " is back, its record says moved";
                    if (name == photoName) {
                        EXPECT_EQ(TestSupport::readAll(path), photo) << "the written date stayed in the photo";
                    }
                    continue;
                }
                ASSERT_EQ(moved.size(), 1) << name.toStdString() << " sorted, with this many moved records";
                EXPECT_EQ(moved.first()->destinationPath(), path);
                EXPECT_FALSE(moved.first()->movedAgain()) << path.toStdString();
                if (name != photoName)
                    continue;
                if (const auto done = moved.first()->dateFillDone()) {
                    EXPECT_EQ(Engine::DateFill::fileDigest(path), done->writtenDigest);
                    EXPECT_TRUE(done->backupPath && existsAt(*done->backupPath));
                } else {
                    EXPECT_EQ(TestSupport::readAll(path), photo);
                }
            }
        }
    };

    bool photoBack = true;
    bool rawBack = true;
    check("first sort", 0, &photoBack, &rawBack);
    ASSERT_FALSE(photoBack);
    ASSERT_FALSE(rawBack);
    ASSERT_FALSE(::testing::Test::HasFailure());

    // How long the work after "go" takes, to spread the kills over it.
    qint64 tookUs = 0;
    const ChildRun undone = runChild(toggle, std::nullopt, &tookUs);
    ASSERT_TRUE(undone.finished) << undone.how();
    check("undone whole", 0, &photoBack, &rawBack);
    ASSERT_TRUE(photoBack);
    ASSERT_TRUE(rawBack);
    const ChildRun redone = runChild(toggle);
    ASSERT_TRUE(redone.finished) << redone.how();
    const ChildRun settled = runChild(settle);
    ASSERT_TRUE(settled.finished) << settled.how();
    check("redone whole", 0, &photoBack, &rawBack);
    ASSERT_FALSE(photoBack);
    const qint64 spanUs = std::max<qint64>(tookUs, 2000);

    int cut = 0;
    for (int trial = 1; trial <= kills && !::testing::Test::HasFailure(); ++trial) {
        const bool undoing = !photoBack || !rawBack;
        // Early moments more often: most of the span is waiting for idle.
        const qint64 after = random.bounded(3) == 0 ? static_cast<qint64>(random.bounded(static_cast<quint32>(spanUs)))
                                                    : static_cast<qint64>(random.bounded(static_cast<quint32>(spanUs / 4 + 1)));
        cut += runChild(toggle, after).finished ? 0 : 1;
        const ChildRun start = runChild(settle);
        ASSERT_TRUE(start.finished) << start.how();
        const bool photoWas = photoBack;
        const bool rawWas = rawBack;
        check("after a kill", trial, &photoBack, &rawBack);
        // A set that was sorted, or undone, is not sorted again by a start.
        if (undoing && !photoWas && !rawWas) {
            EXPECT_EQ(sortedBy(start), 0) << "sorted again at the start after an undo";
        }
    }
    std::printf("kills in the middle of the work: %d of %d\n", cut, kills);
}

// A photo and its raw twin copied into Pictures as one set; their undo is
// stopped the moment the photo's copy lands in the Trash, while the raw
// copy is still being compared with its original. The next start sends the
// raw copy after it: both copies in the Trash, both records "undone",
// the originals as they were and not sorted again.
TEST(UndoCrash, ACopiedSetsUndoKilledBetweenItsFilesIsFinishedAtTheNextStart)
{
    const QString photoName = QStringLiteral("IMG_20230615_123456.jpg");
    const QString twinName = QStringLiteral("IMG_20230615_123456.ARW");
    // Large enough that comparing it with its original outlasts the wake of
    // the thread that stops the program; a kill that still came too late is
    // tried again on a fresh set.
    const QByteArray photo = contentsFor(QStringLiteral("photo"), 64 * 1024);
    const QByteArray twin = contentsFor(QStringLiteral("raw twin"), 32 << 20);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        TestSupport::TempDir dir;
        const QString downloads = dir.makeFolder(QStringLiteral("Downloads"));
        const QString pictures = dir.filePath(QStringLiteral("Pictures"));
        writeAt(downloads + QLatin1Char('/') + photoName, photo);
        writeAt(downloads + QLatin1Char('/') + twinName, twin);
        const QString storePath = dir.filePath(QStringLiteral("data/Lumkett.store"));
        {
            auto opened = Store::Context::open(storePath);
            ASSERT_TRUE(opened.ok());
            Store::Context& store = *opened.value();
            auto* folder = new Store::WatchedFolder(downloads);
            store.insert(folder);
            extensionRule(store, folder, QStringLiteral("jpg"), pictures, QStringLiteral("copy"), 0);
            ASSERT_TRUE(store.save());
        }
        const QStringList base { storePath, downloads };
        const ChildRun sorted = runChild(base + QStringList { QStringLiteral("settle") });
        ASSERT_TRUE(sorted.finished) << sorted.how();
        ASSERT_EQ(namesIn(pictures), (QStringList { twinName, photoName }));

        const QStringList trashedBefore = trashed();
        const ChildRun killed = runChild(base + QStringList { QStringLiteral("trashing"), photoName });
        ASSERT_FALSE(killed.finished) << "ran to its end: " << killed.how();
        const QStringList left = namesIn(pictures);
        if (left.isEmpty())
            continue; // the kill came after the raw copy went too
        ASSERT_EQ(left, QStringList { twinName }) << killed.how();
        const ChildRun start = runChild(base + QStringList { QStringLiteral("settle") });
        ASSERT_TRUE(start.finished) << start.how();

        EXPECT_EQ(namesIn(pictures), QStringList());
        QStringList newInTrash = trashed();
        for (const QString& name : trashedBefore)
            newInTrash.removeOne(name);
        QList<QByteArray> inTrash;
        for (const QString& name : std::as_const(newInTrash))
            inTrash.append(TestSupport::readAll(trashFolder() + name));
        EXPECT_EQ(inTrash.size(), 2);
        EXPECT_TRUE(inTrash.contains(photo));
        EXPECT_TRUE(inTrash.contains(twin));
        EXPECT_EQ(namesIn(downloads), (QStringList { twinName, photoName }));
        EXPECT_EQ(TestSupport::readAll(downloads + QLatin1Char('/') + photoName), photo);
        EXPECT_EQ(TestSupport::readAll(downloads + QLatin1Char('/') + twinName), twin);
        EXPECT_EQ(namesIn(storePath + QStringLiteral("-pending")), QStringList());
        EXPECT_EQ(sortedBy(start), 0) << "the originals sorted again";
        auto reopened = Store::Context::open(storePath);
        ASSERT_TRUE(reopened.ok());
        const QList<Store::MoveRecord*> records = reopened.value()->fetch<Store::MoveRecord>();
        ASSERT_EQ(records.size(), 2);
        for (const Store::MoveRecord* record : records) {
            SCOPED_TRACE(record->fileName().toStdString());
            EXPECT_TRUE(record->isCopy());
            EXPECT_EQ(record->status(), Store::MoveStatus::undone);
            EXPECT_EQ(record->note(), QStringLiteral("The copy is in the Trash."));
        }
        return;
    }
    FAIL() << "no kill landed between the two copies";
}
