// A move whose journal cannot be written does not happen: the file stays,
// its record says why in the user's words, and it is tried again once the
// journal folder takes a write, which the minute's re-check looks for.

#include "tests/sort/RecordFixture.h"

#include "engine/Text.h"
#include "platform/FileSystem.h"

#include <QDir>

using namespace SortTest;
using namespace std::chrono_literals;

TEST(JournalFolder, AFileHeldForAnUnwritableJournalFolderMovesOnceItTakesWritesAgain)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("Downloads"));
    const QString statements = f.dir.filePath(QStringLiteral("Statements"));
    f.addRule(folder, QStringLiteral("Statements"), QStringLiteral("pdf"), statements);
    Sort::SortEngine& engine = f.makeEngine();
    // A file where the folder should be: no journal can be written, for the
    // administrator too.
    const QString journals = engine.journalFolder();
    QDir(journals).removeRecursively();
    writeAt(journals, "in the way");

    const QString file = f.dir.write(QStringLiteral("Downloads/statement.pdf"), "March");
    f.scan(folder);
    f.advance(2s);
    Store::MoveRecord* record = f.recordOf(file);
    ASSERT_TRUE(record);
    EXPECT_EQ(statusOf(record), QStringLiteral("skipped/moveFailed"));
    const QString data = Engine::Text::parentFolder(journals);
    EXPECT_TRUE(record->note().startsWith(QStringLiteral("Not moved yet: Tidewren notes each move in ") + data
                                          + QStringLiteral(" before it makes it, and couldn't write there.")))
        << record->note().toStdString();
    EXPECT_FALSE(record->note().contains(QStringLiteral("-pending"))) << record->note().toStdString();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(engine.folderWatch().problemRecheckRunning());

    // Neither a scan nor the re-check offers it again while nothing changed,
    // and a restart would: it is never stored as handled.
    f.scan(folder);
    f.advance(60s);
    f.advance(2s);
    EXPECT_EQ(statusOf(f.recordOf(file)), QStringLiteral("skipped/moveFailed"));
    EXPECT_TRUE(QFile::exists(file));
    engine.flushAndSave();
    const auto number = Engine::Sorter::fileNumber(file);
    ASSERT_TRUE(number);
    EXPECT_FALSE(Store::WatchedFolder::handledSetFrom(folder->handledData()).contains(*number));

    QFile::remove(journals);
    f.advance(60s);
    f.advance(2s);
    Store::MoveRecord* moved = f.recordOf(file);
    ASSERT_TRUE(moved);
    EXPECT_EQ(statusOf(moved), QStringLiteral("moved/"));
    EXPECT_EQ(moved->uuid(), record->uuid()) << "one record from first sight to the move";
    EXPECT_TRUE(QFile::exists(statements + QStringLiteral("/statement.pdf")));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(f.settle([&] { return !engine.folderWatch().problemRecheckRunning(); }));
}
