// File numbers stored by earlier versions, made with the device number where
// numbers are now made with the volume's identity: handled sets and History
// records written then keep their meaning.

#include "tests/sort/RecordFixture.h"

#include "platform/FileSystem.h"

using namespace SortTest;
using namespace std::chrono_literals;
namespace FS = Platform::FileSystem;

namespace {

quint64 earlierNumber(const QString& path)
{
    return FS::fileNumbers(path)->earlier;
}

} // namespace

TEST(EarlierNumbers, AHandledSetStoredWithDeviceNumbersKeepsItsFilesHandled)
{
    // Files the user left in Downloads were handled before the upgrade; they
    // must stay where they are. A new file is still sorted.
    EngineFixture f;
    Store::WatchedFolder* downloads = f.addFolder(QStringLiteral("Downloads"));
    const QString documents = f.dir.filePath(QStringLiteral("Documents"));
    f.addRule(downloads, QStringLiteral("PDFs"), QStringLiteral("pdf"), documents, QStringLiteral("move"));
    const QString kept = f.dir.write(QStringLiteral("Downloads/kept.pdf"), "kept");
    const QString notes = f.dir.write(QStringLiteral("Downloads/notes.pdf"), "notes");
    downloads->setHandledData(Store::WatchedFolder::handledDataFrom(
        { earlierNumber(kept), earlierNumber(notes), 0x5eed }, Store::WatchedFolder::FileNumbering::byDevice));
    f.store->save();
    const QString fresh = f.dir.write(QStringLiteral("Downloads/new.pdf"), "new");

    Sort::SortEngine& engine = f.makeEngine();
    engine.start();
    ASSERT_TRUE(f.settleEngine());
    f.advance(3s);

    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_TRUE(QFile::exists(notes));
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/new.pdf")));
    EXPECT_EQ(f.recordOf(kept), nullptr);
    // Stored again in the present form, by present numbers, the gone file's dropped.
    const QByteArray stored = downloads->handledData();
    EXPECT_EQ(Store::WatchedFolder::handledNumbering(stored), Store::WatchedFolder::FileNumbering::byVolume);
    const QSet<quint64> handled = Store::WatchedFolder::handledSetFrom(stored);
    EXPECT_TRUE(handled.contains(*FS::fileNumber(kept)));
    EXPECT_TRUE(handled.contains(*FS::fileNumber(notes)));
    EXPECT_FALSE(handled.contains(0x5eed));

    // Read again after a restart, they are still handled.
    f.engine.reset();
    Sort::SortEngine& again = f.makeEngine();
    again.start();
    ASSERT_TRUE(f.settleEngine());
    f.advance(3s);
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_TRUE(QFile::exists(notes));
}

// A set in the earlier form is stored in the present one after its first
// scan, even when that scan finds nothing to add or drop: where a file's two
// numbers are one (no volume identity, as on overlay or network file
// systems) the set read says exactly what the scan sees. The stored number
// here is the present one to stand for that.
TEST(EarlierNumbers, AHandledSetOfTheEarlierFormIsStoredInThePresentOneAfterItsFirstScan)
{
    EngineFixture f;
    Store::WatchedFolder* downloads = f.addFolder(QStringLiteral("Downloads"));
    f.addRule(downloads, QStringLiteral("PDFs"), QStringLiteral("pdf"), f.dir.filePath(QStringLiteral("Documents")));
    const QString kept = f.dir.write(QStringLiteral("Downloads/kept.pdf"), "kept");
    downloads->setHandledData(Store::WatchedFolder::handledDataFrom(
        { *FS::fileNumber(kept) }, Store::WatchedFolder::FileNumbering::byDevice));
    f.store->save();

    Sort::SortEngine& engine = f.makeEngine();
    engine.start();
    ASSERT_TRUE(f.settleEngine());
    f.advance(3s);

    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_EQ(Store::WatchedFolder::handledNumbering(downloads->handledData()),
              Store::WatchedFolder::FileNumbering::byVolume);
    EXPECT_EQ(Store::WatchedFolder::handledSetFrom(downloads->handledData()), QSet<quint64> { *FS::fileNumber(kept) });
}

TEST(EarlierNumbers, UndoTakesARecordWrittenWithTheDeviceNumber)
{
    EngineFixture fx;
    fx.addFolder(QStringLiteral("Downloads"));
    Sort::SortEngine& engine = fx.makeEngine();
    const QString source = fx.dir.filePath(QStringLiteral("Downloads/scan.pdf"));
    const QString moved = fx.dir.write(QStringLiteral("Docs/scan.pdf"), "scan");
    auto* record = movedRecord(*fx.store, QStringLiteral("scan.pdf"), source, moved);
    record->setMovedFileID(static_cast<qint64>(earlierNumber(moved)));
    fx.store->save();

    EXPECT_FALSE(record->movedAgain());
    EXPECT_TRUE(undoAndSettle(engine, record));
    EXPECT_EQ(record->status(), Store::MoveStatus::undone);
    EXPECT_EQ(TestSupport::readAll(source), QByteArray("scan"));
}
