/*
 * Drives the History and folder store through real SQLite files in a temporary directory and
 * checks both sides of it: what an open context answers to fetches, counts and signals, and what a
 * second, plain SQLite connection finds in the same file. Most tests follow one path: insert or
 * change records, look at them while they are pending, save in place or on the writer thread, then
 * read the file or open it again. The second connection also plays the disturber, by holding the
 * write lock, taking a row number or reading the log, so that failing commits can be provoked at a
 * chosen moment. Ends of background commits are delivered by the event loop, so a test has to run
 * TestSupport::settle before it can count them.
 */
#include "app/store/Context.h"
#include "app/store/Held.h"
#include "app/store/Models.h"
#include "engine/FolderFacts.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSemaphore>
#include <QThread>
#include <QUuid>

#include <random>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Store;

namespace {

// Decodes as UTF-8, which the paths with umlauts and an emoji further down depend on; a Latin-1
// reading would turn one such letter into two.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own directory and
// no store in it. The contexts and connections are locals of the test bodies and are therefore
// gone before m_dir is destroyed.
class StoreFile : public ::testing::Test {
protected:
    // The same path on each call, so a test can close its context, open another and get the rows
    // of the first one back. The SQLite side files are found by adding -wal or -shm to it.
    QString path() const { return m_dir.filePath(s("Lumkett/Lumkett.store")); }

    // Opens or reopens the one store of the test. A failure is recorded with EXPECT, which does
    // not stop the test, and null is returned, so a caller that might meet it asserts on the
    // pointer first. Tests that expect a refusal call Context::open themselves. Calling this and
    // dropping the result creates the file with its tables and closes it again at the end of the
    // statement.
    std::unique_ptr<Context> open(Context::Options options = {})
    {
        auto result = Context::open(path(), options);
        EXPECT_TRUE(result.ok()) << qPrintable(result.ok() ? QString() : result.error());
        return result.ok() ? std::move(result.value()) : nullptr;
    }

    TestSupport::TempDir m_dir;
};

TEST_F(StoreFile, StoreAndItsFolderAreTheOwnersAlone)
{
    // A store of an older version was made readable by all.
    m_dir.write(s("Lumkett/Lumkett.store-wal"), "");
    // Qt's permission digits stand for owner, current user, group and others. 0x6644 lets the
    // owner read and write and lets the group and others read, so the log starts out too open and
    // opening the store has to take the last two digits away.
    QFile::setPermissions(m_dir.filePath(s("Lumkett/Lumkett.store-wal")), QFileDevice::Permissions(0x6644));
    auto store = open();
    ASSERT_TRUE(store);
    store->insert(new WatchedFolder(s("/somewhere/Downloads")));
    store->save();
    // Looked at while the store is open, since SQLite removes the log when the last connection
    // closes cleanly. The mask 0x0077 keeps the group and others digits: 0x6644 & 0x0077 gives
    // 0x0044 and would fail, 0x6600 & 0x0077 gives 0. The folder is checked too, because it
    // existed before the store was opened.
    for (const QString& name : { s("Lumkett"), s("Lumkett/Lumkett.store"), s("Lumkett/Lumkett.store-wal") })
        EXPECT_EQ(QFileInfo(m_dir.filePath(name)).permissions() & 0x0077, 0) << name.toStdString();
}

// A second connection to the same file, as another program would have it.
class OtherConnection {
public:
    // Qt keeps its connections in one registry for the whole process, by name. A fresh UUID keeps
    // this connection apart from the context's own and from any other OtherConnection alive at the
    // same time.
    explicit OtherConnection(const QString& path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(s("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~OtherConnection()
    {
        // removeDatabase wants no QSqlDatabase or QSqlQuery left that uses the connection. The
        // handle here is a temporary and ends with its statement; queries got from query() have to
        // be gone by now, which holds in the tests because they are declared after the connection.
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // The query keeps using this connection, and a lock taken with BEGIN IMMEDIATE lasts until the
    // same connection rolls back or commits, not until the query object goes.
    QSqlQuery query() const { return QSqlQuery(QSqlDatabase::database(m_name)); }
    // Runs a statement and gives the first column of its first row. A statement that fails or
    // finds no row gives an invalid QVariant, which toInt() reads as 0 and toString() as an empty
    // string.
    QVariant scalar(const QString& sql) const
    {
        QSqlQuery q = query();
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }

private:
    QString m_name;
};

// Makes a record and inserts it without saving. The name also decides the source path, "a" giving
// /home/u/Downloads/a, so tests can look the record up by path. Row number and id can be read at
// once, before a save. The object belongs to the context from here on; callers keep a plain
// pointer that is good while the context holds the record.
MoveRecord* newMove(Context& context, const QString& name, const QString& status, qint64 msecs)
{
    auto* move = new MoveRecord(name, s("/home/u/Downloads/") + name, QString(), QString());
    move->setStatusRaw(status);
    // Small fixed times in UTC serve as sort keys and comparison values, independent of the clock
    // and of the local time zone.
    move->setDate(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
    context.insert(move);
    return move;
}

} // namespace

TEST_F(StoreFile, NewRecordsHaveTheirDefaults)
{
    // The two clock readings bracket the making of the records, so a default time can be checked
    // without knowing its exact value: it has to lie between them, both ends included.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    WatchedFolder folder(s("/home/u/Downloads"));
    MoveRecord move(s("a.pdf"), s("/home/u/Downloads/a.pdf"), QString(), QString());
    Tally tally;
    const QDateTime after = QDateTime::currentDateTimeUtc();

    EXPECT_FALSE(folder.isPaused());
    EXPECT_EQ(folder.delaySeconds(), 0);
    EXPECT_FALSE(folder.includesSubfolders());
    EXPECT_TRUE(folder.handledData().isEmpty());
    EXPECT_FALSE(folder.bookmark().has_value());
    EXPECT_TRUE(folder.rules().isEmpty());
    EXPECT_TRUE(folder.addedAt() >= before && folder.addedAt() <= after);
    EXPECT_FALSE(folder.uuid().isNull());
    // The row identity comes with insertion into a context, and these records are in none. The
    // UUID checked above it is there from construction.
    EXPECT_TRUE(folder.id().isNull());

    // Naming the folder in the constructor is enough to join its list of rules, as the check of
    // folder.rules() below shows.
    Rule rule(s("Invoices"), &folder, {}, s("/home/u/Invoices"));
    EXPECT_EQ(rule.order(), 0);
    EXPECT_TRUE(rule.isEnabled());
    EXPECT_TRUE(rule.matchAll());
    EXPECT_EQ(rule.subfolderRaw(), s("none"));
    EXPECT_EQ(rule.actionRaw(), s("move"));
    EXPECT_EQ(rule.dateSourceRaw(), s("added"));
    EXPECT_EQ(rule.renamePattern(), QString());
    EXPECT_EQ(rule.tagsRaw(), QString());
    EXPECT_FALSE(rule.fillsMissingDate());
    EXPECT_NE(rule.uuid(), folder.uuid());
    EXPECT_EQ(rule.folder(), &folder);
    EXPECT_EQ(folder.rules(), QList<Rule*> { &rule });
    // Takes the rule off the folder's list again. Both live on the stack here, with no context to
    // look after them, so the link is undone before either is destroyed.
    rule.setFolder(nullptr);

    EXPECT_EQ(move.statusRaw(), s("moved"));
    EXPECT_EQ(move.skipReasonRaw(), QString());
    EXPECT_EQ(move.movedFileID(), 0);
    EXPECT_FALSE(move.dateFillOldCreated().has_value());
    EXPECT_FALSE(move.dateFillOldModified().has_value());
    EXPECT_FALSE(move.isCopy());
    EXPECT_FALSE(move.isSmartNamed());
    EXPECT_TRUE(move.date() >= before && move.date() <= after);

    EXPECT_EQ(tally.sorted(), 0);
    EXPECT_TRUE(tally.since() >= before && tally.since() <= after);
}

// Gives fields values that differ from their defaults, so a column that is not written or not read
// back shows up as the default. The second context shares no objects with the first and has to
// build everything from the file.
TEST_F(StoreFile, ReopeningKeepsEveryField)
{
    // The odd 123 milliseconds matter: a store that kept dates in whole seconds would hand back a
    // different time and fail the comparisons below.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    const QUuid folderID = QUuid::createUuid();
    const QUuid moveID = QUuid::createUuid();
    PersistentID folderRow;
    PersistentID moveRow;
    {
        auto context = open();
        auto* folder = new WatchedFolder(s("/home/u/Dröwnloads"));
        folder->setPaused(true);
        folder->setAddedAt(when);
        folder->setUuid(folderID);
        // The length is given because the bytes contain zeros. Without it QByteArray would stop at
        // the first zero and hold one byte instead of eight, and the test would say nothing about
        // binary data.
        folder->setHandledData(QByteArray("\x01\x00\x00\x00\x00\x00\x00\x00", 8));
        folder->setBookmark(QByteArray("bm"));
        folder->setDelaySeconds(3600);
        folder->setIncludesSubfolders(true);
        auto* rule = new Rule(s("Invoices"), folder, {}, s("/home/u/Invoices"));
        // A negative order, like the negative file ID further down, has to come back with its
        // sign.
        rule->setOrder(-3);
        rule->setEnabled(false);
        rule->setMatchAll(false);
        rule->setConditionsData(QByteArray("[]"));
        rule->setSubfolderRaw(s("yearMonth"));
        rule->setActionRaw(s("copy"));
        rule->setRenamePattern(s("{date} {name}"));
        rule->setDateSourceRaw(s("taken"));
        rule->setTagsRaw(s("work, tax"));
        rule->setFillsMissingDate(true);
        context->insert(folder);
        EXPECT_EQ(rule->context(), context.get()) << "inserting a folder stores its rules";

        auto* move = new MoveRecord(s("a.pdf"), s("/s/a.pdf"), s("/d/b.pdf"), s("Invoices"));
        move->setDate(when);
        move->setStatusRaw(s("skipped"));
        move->setNote(s("Renamed to b.pdf"));
        move->setUuid(moveID);
        move->setSmartNamed(true);
        move->setTagsAdded(s("work,tax"));
        move->setSetID(s("set-1"));
        move->setCopy(true);
        move->setSkipReasonRaw(s("moveFailed"));
        move->setSeenSize(1234);
        move->setDateFillBackup(s("/b/a.jpg"));
        move->setDateFillDigest(s("ab"));
        move->setDateFillOldCreated(when.addSecs(-60));
        move->setDateFillOldModified(when.addSecs(-30));
        move->setDateFillWroteInside(true);
        move->setDateFillBackupDigest(s("cd"));
        move->setMovedFileID(-5);
        context->insert(move);
        auto* tally = new Tally;
        tally->setSorted(9);
        tally->setSince(when);
        context->insert(tally);
        ASSERT_TRUE(context->save());
        // The ids are copied out, as the records themselves go when the context closes at the end
        // of the block. An id names a model and a row and can be used with any context on the same
        // file.
        folderRow = folder->id();
        moveRow = move->id();
    }
    auto context = open();
    auto* folder = context->record<WatchedFolder>(folderRow);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->path(), s("/home/u/Dröwnloads"));
    EXPECT_TRUE(folder->isPaused());
    EXPECT_EQ(folder->addedAt(), when);
    EXPECT_EQ(folder->uuid(), folderID);
    EXPECT_EQ(folder->handledData(), QByteArray("\x01\x00\x00\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(folder->bookmark(), std::optional<QByteArray>(QByteArray("bm")));
    EXPECT_EQ(folder->delaySeconds(), 3600);
    EXPECT_TRUE(folder->includesSubfolders());
    // The folder was asked for by id and its rule was not. The relationship therefore has to be
    // filled from the stored rule row, and the rule's own folder pointer has to lead back to the
    // same folder object.
    ASSERT_EQ(folder->rules().size(), 1);
    Rule* rule = folder->rules().first();
    EXPECT_EQ(rule->folder(), folder);
    EXPECT_EQ(rule->name(), s("Invoices"));
    EXPECT_EQ(rule->order(), -3);
    EXPECT_FALSE(rule->isEnabled());
    EXPECT_FALSE(rule->matchAll());
    EXPECT_EQ(rule->conditionsData(), QByteArray("[]"));
    EXPECT_EQ(rule->destinationPath(), s("/home/u/Invoices"));
    EXPECT_EQ(rule->subfolderRaw(), s("yearMonth"));
    EXPECT_EQ(rule->actionRaw(), s("copy"));
    EXPECT_EQ(rule->renamePattern(), s("{date} {name}"));
    EXPECT_EQ(rule->dateSourceRaw(), s("taken"));
    EXPECT_EQ(rule->tagsRaw(), s("work, tax"));
    EXPECT_TRUE(rule->fillsMissingDate());

    auto* move = context->record<MoveRecord>(moveRow);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->fileName(), s("a.pdf"));
    EXPECT_EQ(move->sourcePath(), s("/s/a.pdf"));
    EXPECT_EQ(move->destinationPath(), s("/d/b.pdf"));
    EXPECT_EQ(move->ruleName(), s("Invoices"));
    EXPECT_EQ(move->date(), when);
    EXPECT_EQ(move->statusRaw(), s("skipped"));
    EXPECT_EQ(move->note(), s("Renamed to b.pdf"));
    EXPECT_EQ(move->uuid(), moveID);
    EXPECT_TRUE(move->isSmartNamed());
    EXPECT_EQ(move->tagsAdded(), s("work,tax"));
    EXPECT_EQ(move->setID(), s("set-1"));
    EXPECT_TRUE(move->isCopy());
    EXPECT_EQ(move->skipReasonRaw(), s("moveFailed"));
    EXPECT_EQ(move->seenSize(), 1234);
    EXPECT_EQ(move->dateFillBackup(), s("/b/a.jpg"));
    EXPECT_EQ(move->dateFillDigest(), s("ab"));
    EXPECT_EQ(move->dateFillOldCreated(), std::optional<QDateTime>(when.addSecs(-60)));
    EXPECT_EQ(move->dateFillOldModified(), std::optional<QDateTime>(when.addSecs(-30)));
    EXPECT_TRUE(move->dateFillWroteInside());
    EXPECT_EQ(move->dateFillBackupDigest(), s("cd"));
    EXPECT_EQ(move->movedFileID(), -5);

    const auto tallies = context->fetch<Tally>();
    ASSERT_EQ(tallies.size(), 1);
    EXPECT_EQ(tallies.first()->sorted(), 9);
    EXPECT_EQ(tallies.first()->since(), when);
}

TEST_F(StoreFile, FetchesSeeUnsavedChangesAndHandBackTheSameObjects)
{
    auto context = open();
    newMove(*context, s("old.pdf"), s("moved"), 1000);
    ASSERT_TRUE(context->save());

    // From here on the file holds old.pdf alone, while the context holds three records. The counts
    // and fetches below mix the saved row with the two unsaved ones: status "moved" matches
    // old.pdf and new.pdf, which makes 2.
    MoveRecord* newer = newMove(*context, s("new.pdf"), s("moved"), 3000);
    newMove(*context, s("skip.pdf"), s("skipped"), 2000);
    const Predicate moved = Predicate::equals(s("statusRaw"), s("moved"));
    EXPECT_EQ(context->count<MoveRecord>(moved), 2);
    // One filter, one sort key and a limit of 1. The false means descending, so of the two moved
    // records the one dated 3000 comes before the one dated 1000. The same descriptor is used
    // again after each change, so a different answer is due to the change alone.
    FetchDescriptor newest { moved, { { s("date"), false } }, 1 };
    EXPECT_EQ(context->fetch<MoveRecord>(newest), QList<MoveRecord*> { newer });

    // A change of a field is seen by filters and sort orders before a save.
    newer->setStatusRaw(s("undone"));
    // With new.pdf now undone, old.pdf is the newest record still matching, although the change
    // has not been saved.
    const auto first = context->fetch<MoveRecord>(newest);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.first()->fileName(), s("old.pdf"));
    EXPECT_EQ(context->fetch<MoveRecord>(newest), first) << "the same row gives the same object";

    // An unsaved delete is gone from fetches and counts.
    context->remove(first.first());
    // The removed object can still be read: it knows it is deleted and keeps its id. Looking that
    // id up in the context gives null, and the count falls from 3 to 2.
    EXPECT_TRUE(first.first()->isDeleted());
    EXPECT_TRUE(context->fetch<MoveRecord>(newest).isEmpty());
    EXPECT_EQ(context->count<MoveRecord>(), 2);
    EXPECT_EQ(context->record<MoveRecord>(first.first()->id()), nullptr);

    // Nothing of it reaches the file before the save.
    OtherConnection other(path());
    // The other connection sees committed rows alone. It finds 1, the old.pdf that the context
    // already counts as deleted, and after the save 2, new.pdf and skip.pdf.
    EXPECT_EQ(other.scalar(s("SELECT count(*) FROM MoveRecord")).toInt(), 1);
    ASSERT_TRUE(context->save());
    EXPECT_EQ(other.scalar(s("SELECT count(*) FROM MoveRecord")).toInt(), 2);
}

TEST_F(StoreFile, FiltersCombineAndCompareExactly)
{
    auto context = open();
    // The four paths are chosen around SQL's LIKE, where % and _ are wildcards and ASCII case is
    // ignored. A prefix test built on plain LIKE would also accept c, where an X stands for the
    // underscore, and d, which differs in case. Just a and b really begin with /w/100%_done/.
    MoveRecord* a = newMove(*context, s("a"), s("skipped"), 1000);
    a->setSourcePath(s("/w/100%_done/a"));
    MoveRecord* b = newMove(*context, s("b"), s("leftInPlace"), 2000);
    b->setSourcePath(s("/w/100%_done/sub/b"));
    MoveRecord* c = newMove(*context, s("c"), s("skipped"), 3000);
    c->setSourcePath(s("/w/100X_done/c"));
    MoveRecord* d = newMove(*context, s("d"), s("moved"), 4000);
    d->setSourcePath(s("/W/100%_DONE/d"));

    const Predicate open = Predicate::isIn(s("statusRaw"), { s("skipped"), s("leftInPlace") });
    const Predicate inside = Predicate::startsWith(s("sourcePath"), s("/w/100%_done/"));
    const FetchDescriptor byName { open && inside, { { s("fileName"), true } } };
    EXPECT_EQ(context->fetch<MoveRecord>(byName), (QList<MoveRecord*> { a, b }));
    // The negation leaves the one record that is neither skipped nor left in place, which is d.
    EXPECT_EQ(context->count<MoveRecord>(!open), 1);
    // d matches by status and a by its date of 1000. b is dated exactly 2000 and stays out, since
    // the comparison is strict, so the count is 2.
    EXPECT_EQ(context->count<MoveRecord>(Predicate::equals(s("statusRaw"), s("moved"))
                  || Predicate::lessThan(s("date"), QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC))),
        2);
    // The last two numbers are limit and offset. By date descending the order is d, c, b, a;
    // skipping one and taking two gives c and b.
    const FetchDescriptor page { {}, { { s("date"), false } }, 2, 1 };
    EXPECT_EQ(context->fetch<MoveRecord>(page), (QList<MoveRecord*> { c, b }));
    EXPECT_EQ(context->count<MoveRecord>(Predicate::equals(s("uuid"), c->uuid())), 1);

    // A field the model lacks makes the fetch fail, never run.
    EXPECT_FALSE(context->tryFetch<MoveRecord>({ Predicate::equals(s("nope"), 1) }).has_value());
    EXPECT_FALSE(context->tryCount<MoveRecord>(Predicate::equals(s("fileName); DROP TABLE x"), 1)).has_value());
}

// The store's folder test must agree with the engine's on every path, so
// that counts made in the store match what the engine calls "in the folder".
TEST_F(StoreFile, FolderFilterAgreesWithTheEnginesFolderTest)
{
    auto context = open();
    // The list gathers the borders of "in the folder": the folder itself with and without a
    // closing slash, doubled slashes, names that merely begin like the folder, other case, LIKE
    // wildcards, characters of several bytes, the root, a relative path and an empty one.
    const QStringList paths { s("/w/Downloads/a.pdf"), s("/w/Downloads/sub/b.pdf"), s("/w/Downloads/sub/deep/c"),
        s("/w/Downloads"), s("/w/Downloads/"), s("/w/Downloads/d/"), s("/w/Downloads//e"), s("/w/Downloads.pdf"),
        s("/w/Downloadsx/f"), s("/w/downloads/g"), s("/w/50%_off/h"), s("/w/50abc_off/i"), s("/w/50%_off/j/k"),
        s("/w/Dö/l"), s("/w/Dö/😀/m"), s("/n"), s("/"), s("//"), s("rel"), s("") };
    for (const QString& path : paths) {
        MoveRecord* record = newMove(*context, path, s("moved"), 1000);
        record->setSourcePath(path);
    }
    const QStringList folders { s("/w/Downloads"), s("/w/Downloads/"), s("/w/50%_off"), s("/w/Dö"), s("/w"), s("/"),
        s("") };
    for (const QString& folder : folders)
        for (const bool subfolders : { false, true }) {
            SCOPED_TRACE(folder.toStdString() + (subfolders ? " with subfolders" : ""));
            // The engine's own test supplies the expected list, so no rule about slashes or roots
            // is written down twice. The paths stay in insertion order, and the comparison below
            // is by order too, so the fetch without a sort key has to return the rows in that
            // order.
            QStringList expected;
            for (const QString& path : paths)
                if (Engine::FolderFacts::contains(path, folder, subfolders))
                    expected.append(path);
            // The same question is asked in two forms, ranged and tested only, for each of 7
            // folders with and without subfolders, 28 comparisons in all. Both forms have to give
            // the engine's answer, so one cannot drift from the other unnoticed.
            for (const bool ranged : { true, false }) {
                const Predicate inFolder = ranged ? Predicate::inFolder(s("sourcePath"), folder, subfolders)
                                                  : Predicate::inFolderTestedOnly(s("sourcePath"), folder, subfolders);
                QStringList found;
                for (const MoveRecord* r : context->fetch<MoveRecord>({ inFolder }))
                    found.append(r->sourcePath());
                EXPECT_EQ(found, expected) << (ranged ? "ranged" : "tested only");
            }
        }
}

TEST_F(StoreFile, OneSavedSignalPerSaveThatWrites)
{
    auto context = open();
    QSignalSpy saved(context.get(), &Context::saved);
    QSignalSpy changed(context.get(), &Context::recordsChanged);
    EXPECT_FALSE(context->hasChanges());
    // A save with nothing pending succeeds and emits nothing. Listeners can take saved() as a sign
    // that rows were written.
    EXPECT_TRUE(context->save());
    EXPECT_EQ(saved.count(), 0);

    auto* folder = new WatchedFolder(s("/a"));
    context->insert(folder);
    newMove(*context, s("x"), s("moved"), 1);
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(context->save());
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FALSE(context->hasChanges());
    // Two inserts of two different models give two signals, and the first carries the model of the
    // first insert. Here no batch gathers them.
    ASSERT_EQ(changed.count(), 2) << "lists hear of inserts before the save";
    EXPECT_EQ(changed.at(0).at(0).value<Model>(), Model::watchedFolder);

    // The second call sets the value already held and adds nothing; the first is a real change, so
    // the save emits one more signal and the count goes from 1 to 2.
    folder->setPaused(true);
    folder->setPaused(true);
    EXPECT_TRUE(context->save());
    EXPECT_EQ(saved.count(), 2);

    folder->setPaused(true);
    EXPECT_FALSE(context->hasChanges()) << "writing the value already held is no change";
}

TEST_F(StoreFile, ASaveSaysWhichRowsItWrote)
{
    auto context = open();
    auto* folder = new WatchedFolder(s("/a"));
    context->insert(folder);
    auto* kept = newMove(*context, s("kept"), s("moved"), 1);
    auto* gone = newMove(*context, s("gone"), s("moved"), 2);
    ASSERT_TRUE(context->save());

    QSignalSpy saved(context.get(), &Context::saved);
    // Covers the four things that can happen to a row between two saves: inserted, changed,
    // deleted, and inserted then deleted. The last one leaves no trace in what the save tells,
    // though the record had an id.
    auto* added = newMove(*context, s("added"), s("moved"), 3);
    auto* never = newMove(*context, s("never"), s("moved"), 4);
    context->remove(never);
    kept->setRuleName(s("Invoices"));
    // Copied before the removal, to compare with the facts the save gives for the deleted row.
    const QString goneSource = gone->sourcePath();
    context->remove(gone);
    ASSERT_TRUE(context->save());
    ASSERT_EQ(saved.count(), 1);
    const auto changes = saved.at(0).at(0).value<SavedChanges>();

    using Kind = SavedChanges::Kind;
    EXPECT_EQ(changes.rows(Model::moveRecord, Kind::inserted), QList<qint64> { added->id().row });
    EXPECT_EQ(changes.rows(Model::moveRecord, Kind::changed), QList<qint64> { kept->id().row });
    EXPECT_EQ(changes.rows(Model::moveRecord, Kind::deleted), QList<qint64> { gone->id().row });
    EXPECT_FALSE(changes.kindOf(never->id())) << "a row inserted and deleted before the save was never written";
    EXPECT_FALSE(changes.touches(Model::watchedFolder));
    // A deleted record is described as it was, so a view can tell whose counts it changed.
    const QList<SavedChanges::Move> moves = changes.moves();
    // The moves are searched by kind, not by position, as the list also holds the inserted and the
    // changed record. A deleted entry has facts from before and none after, and facts() gives the
    // earlier ones in that case.
    const auto deleted = std::find_if(moves.cbegin(), moves.cend(), [](const auto& m) { return m.kind == Kind::deleted; });
    ASSERT_NE(deleted, moves.cend());
    EXPECT_EQ(deleted->facts().sourcePath, goneSource);
    EXPECT_FALSE(deleted->after);
    EXPECT_TRUE(changes.ruleNames().contains(s("Invoices")));

    folder->setPaused(true);
    ASSERT_TRUE(context->save());
    // The second save reports its own rows and nothing left over from the first: the folder as
    // changed, and no History record.
    const auto second = saved.at(1).at(0).value<SavedChanges>();
    EXPECT_EQ(second.rows(Model::watchedFolder, Kind::changed), QList<qint64> { folder->id().row });
    EXPECT_FALSE(second.touches(Model::moveRecord));
}

TEST(SavedChangesTest, MergingKeepsWhatHappenedLast)
{
    using Kind = SavedChanges::Kind;
    struct Case {
        Kind earlier;
        Kind later;
        Kind merged;
    };
    // Each row reads: what the first save said, what the second said, what the two together say.
    // Inserted then changed stays inserted, since whoever heard neither has not met the row.
    // Deletion wins from either side, and a change told after a deletion does not bring the row
    // back.
    const Case cases[] = {
        { Kind::inserted, Kind::changed, Kind::inserted },
        { Kind::inserted, Kind::deleted, Kind::deleted },
        { Kind::changed, Kind::changed, Kind::changed },
        { Kind::changed, Kind::deleted, Kind::deleted },
        { Kind::deleted, Kind::changed, Kind::deleted },
    };
    // Each save's facts as a real one gives them: none before an insert, none after a delete.
    const SavedChanges::MoveFacts was { s("skipped"), {}, {}, s(""), s("/d/a") };
    const SavedChanges::MoveFacts between { s("moved"), {}, {}, s("Old"), s("/d/a") };
    const SavedChanges::MoveFacts last { s("moved"), {}, {}, s("New"), s("/d/b") };
    // Builds an entry for row 7 with the side that its kind lacks left empty: no earlier facts for
    // an insert, no later facts for a delete.
    const auto move = [](Kind kind, const SavedChanges::MoveFacts& before, const SavedChanges::MoveFacts& after) {
        return SavedChanges::Move { 7, kind, kind == Kind::inserted ? std::nullopt : std::optional(before),
            kind == Kind::deleted ? std::nullopt : std::optional(after) };
    };
    for (const Case& c : cases) {
        SavedChanges first;
        first.addMove(move(c.earlier, was, between));
        // The rule with row 3 goes through the plain form, which carries a kind and no facts. Both
        // forms have to merge kinds in the same way.
        first.add({ Model::rule, 3 }, c.earlier);
        SavedChanges second;
        second.addMove(move(c.later, between, last));
        second.add({ Model::rule, 3 }, c.later);
        first.merge(second);
        EXPECT_EQ(first.kindOf({ Model::moveRecord, 7 }), c.merged);
        EXPECT_EQ(first.kindOf({ Model::rule, 3 }), c.merged);
        // Two saves of row 7 become one entry and not two. For inserted then changed it has no
        // before and ends with last; for changed then deleted it starts with was and has no after.
        ASSERT_EQ(first.moves().size(), 1);
        const SavedChanges::Move merged = first.moves().constFirst();
        EXPECT_EQ(merged.kind, c.merged);
        // What the first found, and what the last left.
        EXPECT_EQ(merged.before, c.earlier == Kind::inserted ? std::nullopt : std::optional(was));
        EXPECT_EQ(merged.after, c.merged == Kind::deleted ? std::nullopt : std::optional(last));
    }
}

// Every save says what each move record it wrote held before it, as the
// saves told so far left it, and what it holds now; what is not told yet
// (pending, being committed, or committed after a failed commit) starts from
// what was told last.
TEST_F(StoreFile, SavesTellEachMoveRecordsFactsBeforeAndAfter)
{
    using Kind = SavedChanges::Kind;
    using Facts = SavedChanges::MoveFacts;
    // With a busy timeout of 0 a commit that meets a foreign lock fails at once instead of waiting
    // for it, which keeps the failing step short and certain.
    auto context = open({ .busyTimeoutMs = 0 });
    QList<SavedChanges> told;
    QObject::connect(context.get(), &Context::saved, [&told](const SavedChanges& changes) { told.append(changes); });
    QList<bool> ends;
    QObject::connect(context.get(), &Context::committed, [&ends](quint64, bool ok) { ends.append(ok); });
    // Expects exactly one move and hands it back. value(0) gives a default entry when the list is
    // empty, so the test goes on to report the mismatch instead of reading past the end.
    const auto only = [](const SavedChanges& changes) {
        EXPECT_EQ(changes.moves().size(), 1);
        return changes.moves().value(0);
    };
    const auto at = [](qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC); };
    const QString source = s("/home/u/Downloads/a");

    MoveRecord* a = newMove(*context, s("a"), s("skipped"), 1);
    a->setSkipReasonRaw(s("stillWriting"));
    const Facts waiting { s("skipped"), s("stillWriting"), at(1), QString(), source };
    // untold() can be asked before a save. The record was inserted and nothing has been told of
    // it, so it has no before, and its after already includes the skip reason set after the
    // insert.
    EXPECT_EQ(only(context->untold()), (SavedChanges::Move { a->id().row, Kind::inserted, std::nullopt, waiting }));
    ASSERT_TRUE(context->save());
    EXPECT_EQ(only(told.last()).after, waiting);
    EXPECT_TRUE(context->untold().isEmpty());

    // Two commits under way: the second starts from what the first leaves.
    a->setStatusRaw(s("moved"));
    a->setRuleName(s("Invoices"));
    a->setSkipReasonRaw(QString());
    const Facts moved { s("moved"), QString(), at(1), s("Invoices"), source };
    context->saveInBackground();
    // This change is made while the first commit may still be running. It belongs to the second
    // commit, so the first has to be told with date 1 and the second with date 2. The note is not
    // among the facts and leaves no mark on them.
    a->setDate(at(2));
    a->setNote(s("not a fact"));
    const Facts later { s("moved"), QString(), at(2), s("Invoices"), source };
    context->saveInBackground();
    // Neither commit has been told yet, so what is untold spans both, from waiting straight to
    // later. Once both have ended, the same way is told in two steps that join: waiting to moved,
    // then moved to later.
    EXPECT_EQ(only(context->untold()), (SavedChanges::Move { a->id().row, Kind::changed, waiting, later }));
    ASSERT_TRUE(TestSupport::settle([&] { return ends.size() == 2; }));
    ASSERT_EQ(told.size(), 3);
    EXPECT_EQ(only(told.at(1)), (SavedChanges::Move { a->id().row, Kind::changed, waiting, moved }));
    EXPECT_EQ(only(told.at(2)), (SavedChanges::Move { a->id().row, Kind::changed, moved, later }));

    // A failed commit tells nothing: its changes start again from what was told.
    {
        OtherConnection other(path());
        QSqlQuery lock = other.query();
        // BEGIN IMMEDIATE takes the file's single write lock for the other connection, so the
        // commit on the writer thread cannot get it.
        ASSERT_TRUE(lock.exec(s("BEGIN IMMEDIATE")));
        a->setStatusRaw(s("undone"));
        context->saveInBackground();
        // Made after the failing commit was handed over. The failed status change and this new one
        // end up together in what is untold, both measured from later, the last state that was
        // told.
        a->setRuleName(s("Renamed"));
        ASSERT_TRUE(TestSupport::settle([&] { return ends.size() == 3; }));
        EXPECT_FALSE(ends.last());
        ASSERT_TRUE(lock.exec(s("ROLLBACK")));
    }
    const Facts undone { s("undone"), QString(), at(2), s("Renamed"), source };
    EXPECT_EQ(only(context->untold()), (SavedChanges::Move { a->id().row, Kind::changed, later, undone }));
    ASSERT_TRUE(context->save());
    EXPECT_EQ(only(told.last()), (SavedChanges::Move { a->id().row, Kind::changed, later, undone }));

    // Deleted after an unsaved change: described as it was told, rule name and all.
    a->setRuleName(s("Another"));
    context->remove(a);
    ASSERT_TRUE(context->save());
    EXPECT_EQ(only(told.last()), (SavedChanges::Move { a->id().row, Kind::deleted, undone, std::nullopt }));
    EXPECT_EQ(told.last().ruleNames(), QSet<QString> { s("Renamed") });
}

// Rows deleted unread (History pruning) are deleted as a loaded record is:
// the save tells them with the facts given, fetches and the open rows no
// longer hold them, and a row loaded meanwhile, or deleted already, is
// deleted once.
TEST_F(StoreFile, RowsDeletedUnreadAreToldAndGone)
{
    using Kind = SavedChanges::Kind;
    using Facts = SavedChanges::MoveFacts;
    // The row numbers outlive the first context. The records are inserted and saved there so that
    // the second context starts with none of them loaded.
    qint64 waiting = 0;
    qint64 moved = 0;
    {
        auto context = open();
        waiting = newMove(*context, s("w"), s("skipped"), 1)->id().row;
        moved = newMove(*context, s("m"), s("moved"), 2)->id().row;
        newMove(*context, s("kept"), s("moved"), 3);
        ASSERT_TRUE(context->save());
    }
    auto context = open();
    const QString waitingPath = s("/home/u/Downloads/w");
    // The first question about open records starts their reading on a worker. Waiting until the
    // rows are known makes sure the removal below has to correct the map kept in memory, not just
    // a lookup in the file.
    ASSERT_TRUE(context->openMoveRecords({ waitingPath }).has_value());
    ASSERT_TRUE(TestSupport::settle([&] { return context->openRowsKnown(); }));
    // One of the two rows is loaded before the removal and the other is not, so both ways through
    // removeMoveRows are taken.
    MoveRecord* loaded = context->record<MoveRecord>({ Model::moveRecord, moved });
    ASSERT_NE(loaded, nullptr);
    QSignalSpy saved(context.get(), &Context::saved);

    const Facts waitingFacts { s("skipped"), QString(), QDateTime::fromMSecsSinceEpoch(1, Qt::UTC), QString(),
        waitingPath };
    const Facts movedFacts { s("moved"), QString(), QDateTime::fromMSecsSinceEpoch(2, Qt::UTC), QString(),
        s("/home/u/Downloads/m") };
    // The waiting row is listed twice on purpose. It has to be deleted and told once, which the
    // list of deleted rows below shows by holding two numbers, not three. The facts come from the
    // caller, as an unloaded row has no object to take them from.
    context->removeMoveRows({ { waiting, waitingFacts }, { moved, movedFacts }, { waiting, waitingFacts } });
    EXPECT_TRUE(loaded->isDeleted());
    EXPECT_EQ(context->count<MoveRecord>(), 1);
    // The fallback is a map with one entry, so a lookup that fails gives something that is not
    // empty and the check does not pass by accident.
    EXPECT_TRUE(context->openMoveRecords({ waitingPath }).value_or(QHash<QString, MoveRecord*> { { s("x"), nullptr } }).isEmpty());
    ASSERT_TRUE(context->save());
    ASSERT_EQ(saved.count(), 1);
    const auto changes = saved.at(0).at(0).value<SavedChanges>();
    EXPECT_EQ(changes.rows(Model::moveRecord, Kind::deleted), (QList<qint64> { waiting, moved }));
    for (const SavedChanges::Move& move : changes.moves())
        EXPECT_EQ(move.before, move.row == waiting ? waitingFacts : movedFacts);

    context.reset();
    OtherConnection other(path());
    EXPECT_EQ(other.scalar(s("SELECT group_concat(fileName) FROM MoveRecord")).toString(), s("kept"));
}

TEST_F(StoreFile, FailedSaveKeepsChangesPending)
{
    auto context = open({ .busyTimeoutMs = 0 });
    auto* folder = new WatchedFolder(s("/a"));
    context->insert(folder);
    ASSERT_TRUE(context->save());
    QSignalSpy saved(context.get(), &Context::saved);

    // Another connection holds the write lock, so nothing can be written.
    auto other = std::make_unique<OtherConnection>(path());
    QSqlQuery lock = other->query();
    ASSERT_TRUE(lock.exec(s("BEGIN IMMEDIATE")));

    folder->setPath(s("/b"));
    // A changed row and a new one are both pending when the save fails, so the update and the
    // insert are each shown to survive.
    auto* move = new MoveRecord(s("f"), s("/b/f"), QString(), QString());
    context->insert(move);
    EXPECT_FALSE(context->save());
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(folder->path(), s("/b"));
    EXPECT_FALSE(context->tryCount<MoveRecord>().has_value()) << "a fetch that cannot see the changes fails";

    ASSERT_TRUE(lock.exec(s("ROLLBACK")));
    // Replacing the query drops the finished statement, so nothing of it is left on the other
    // connection when the context writes again.
    lock = QSqlQuery();
    // The fetch succeeds now, before any new save, because the pending changes can be written into
    // the context's transaction again.
    EXPECT_EQ(context->count<MoveRecord>(), 1);
    EXPECT_EQ(context->fetch<WatchedFolder>({ Predicate::equals(s("path"), s("/b")) }), QList<WatchedFolder*> { folder });
    EXPECT_TRUE(context->save());
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(other->scalar(s("SELECT path FROM WatchedFolder")).toString(), s("/b"));
    EXPECT_EQ(other->scalar(s("SELECT count(*) FROM MoveRecord")).toInt(), 1);
    // The record kept the row number it was given at its insert; the failed save did not use up
    // another one.
    EXPECT_EQ(move->id().row, 1);
}

TEST_F(StoreFile, DeletingAFolderTakesItsRulesAndLeavesHistory)
{
    PersistentID keptRule;
    {
        auto context = open();
        auto* folder = new WatchedFolder(s("/a"));
        auto* other = new WatchedFolder(s("/b"));
        context->insert(folder);
        context->insert(other);
        auto* r1 = new Rule(s("One"), folder, {}, s("/x"));
        auto* r2 = new Rule(s("Two"), folder, {}, s("/y"));
        auto* kept = new Rule(s("Kept"), other, {}, s("/z"));
        EXPECT_EQ(r1->context(), context.get()) << "a rule given a stored folder is stored";
        // The History record names the rule by text and has no link to it, so it stays when the
        // folder and its rules go.
        newMove(*context, s("f"), s("moved"), 1)->setRuleName(s("One"));
        ASSERT_TRUE(context->save());

        // Removing the folder marks both of its rules deleted at once, before any save, and a
        // fetch of rules gives just the one of the other folder.
        context->remove(folder);
        EXPECT_TRUE(r1->isDeleted());
        EXPECT_TRUE(r2->isDeleted());
        EXPECT_EQ(context->fetch<Rule>(), QList<Rule*> { kept });
        EXPECT_EQ(context->count<MoveRecord>(), 1);
        ASSERT_TRUE(context->save());
        keptRule = kept->id();

        // A rule handed the deleted folder belongs to none, and still saves.
        auto* late = new Rule(s("Late"), other, s("/l"));
        // Setting a deleted folder leaves the rule without one, instead of tying it to a row that
        // is gone and making the next save fail.
        late->setFolder(folder);
        EXPECT_EQ(late->folder(), nullptr);
        context->remove(late);
        ASSERT_TRUE(context->save());

        // Deleting a rule leaves its folder.
        auto* gone = new Rule(s("Gone"), other, {}, s("/q"));
        context->remove(gone);
        EXPECT_EQ(other->rules(), QList<Rule*> { kept });
        EXPECT_FALSE(other->isDeleted());
    }
    auto context = open();
    EXPECT_EQ(context->count<WatchedFolder>(), 1);
    const auto rules = context->fetch<Rule>();
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules.first()->id(), keptRule);
    EXPECT_EQ(rules.first()->folder()->path(), s("/b"));
    EXPECT_EQ(context->count<MoveRecord>(), 1);
}

// A removal the store could not take is taken back with the changes made
// before it that no save wrote yet: they are still to be saved, and the next
// save writes them. A History record taken back is told as changed from what
// the last commit left, and is an open row again.
TEST_F(StoreFile, ARemovalTakenBackKeepsTheChangesStillWaitingToBeSaved)
{
    using Kind = SavedChanges::Kind;
    auto context = open({ .busyTimeoutMs = 0 });
    auto* folder = new WatchedFolder(s("/a"));
    context->insert(folder);
    // The test covers three kinds of removal: a folder, which takes this rule with it, a single
    // rule, and a History record.
    auto* rule = new Rule(s("Invoices"), folder, {}, s("/x"));
    auto* kept = new Rule(s("Kept"), new WatchedFolder(s("/b")), {}, s("/y"));
    context->insert(kept);
    MoveRecord* left = newMove(*context, s("notes.txt"), s("leftInPlace"), 1);
    ASSERT_TRUE(context->save());
    // The record left in place is an open row. Its map is brought into memory first, so that the
    // removal has to take it out and the taking back has to put it in again.
    ASSERT_TRUE(context->openMoveRecords({ left->sourcePath() }).has_value());
    ASSERT_TRUE(TestSupport::settle([&] { return context->openRowsKnown(); }));
    QList<SavedChanges> told;
    QObject::connect(context.get(), &Context::saved, [&told](const SavedChanges& changes) { told.append(changes); });

    {
        // Another connection holds the write lock, so nothing can be written.
        OtherConnection other(path());
        QSqlQuery lock = other.query();
        ASSERT_TRUE(lock.exec(s("BEGIN IMMEDIATE")));
        folder->setDelaySeconds(300);
        rule->setName(s("Bills"));
        kept->setName(s("Kept too"));
        left->setSeenSize(42);
        left->setRuleName(s("Notes"));
        // This failed save leaves all five field changes pending. The removals come after it, so
        // the records go while they carry changes that no commit has written.
        EXPECT_FALSE(context->save());

        context->remove(folder);
        context->remove(kept);
        context->remove(left);
        EXPECT_FALSE(context->save());
        // Taking back the folder brings its rule back as well, which is why there is no call for
        // the rule. The flags and the folder's list are checked while the lock is still held, so
        // taking back needs no write to the file.
        EXPECT_TRUE(context->takeBackRemoval(folder));
        EXPECT_TRUE(context->takeBackRemoval(kept));
        EXPECT_TRUE(context->takeBackRemoval(left));
        EXPECT_FALSE(folder->isDeleted() || rule->isDeleted() || kept->isDeleted() || left->isDeleted());
        EXPECT_EQ(folder->rules(), QList<Rule*> { rule });
        EXPECT_EQ(context->openMoveRecords({ left->sourcePath() }).value_or(QHash<QString, MoveRecord*>()),
            (QHash<QString, MoveRecord*> { { left->sourcePath(), left } }));
        EXPECT_TRUE(context->hasChanges());
        ASSERT_TRUE(lock.exec(s("ROLLBACK")));
    }

    ASSERT_TRUE(context->save());
    // Neither failed save emitted anything, so the one entry is that of the successful save. It
    // has no deleted folder in it, as if the removal had not been asked for.
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().rows(Model::watchedFolder, Kind::deleted).isEmpty());
    ASSERT_EQ(told.first().moves().size(), 1);
    const SavedChanges::Move move = told.first().moves().first();
    EXPECT_EQ(move.kind, Kind::changed);
    ASSERT_TRUE(move.before && move.after);
    EXPECT_EQ(move.before->ruleName, QString()) << "told from what the last commit left";
    EXPECT_EQ(move.after->ruleName, s("Notes"));
    EXPECT_FALSE(context->takeBackRemoval(left)) << "a record the store holds has no removal to take back";
    context.reset();

    OtherConnection other(path());
    // The file is read with plain SQL after the context closed. The changed delay, both changed
    // rule names, and the size and rule name of the record, joined as 42Notes, have all arrived.
    EXPECT_EQ(other.scalar(s("SELECT delaySeconds FROM WatchedFolder WHERE path = '/a'")).toInt(), 300);
    EXPECT_EQ(other.scalar(s("SELECT group_concat(name, ',') FROM (SELECT name FROM Rule ORDER BY name)")).toString(),
        s("Bills,Kept too"));
    EXPECT_EQ(other.scalar(s("SELECT seenSize || ruleName FROM MoveRecord")).toString(), s("42Notes"));
}

TEST_F(StoreFile, RulesMoveBetweenFoldersAndSortStably)
{
    auto context = open();
    auto* a = new WatchedFolder(s("/a"));
    auto* b = new WatchedFolder(s("/b"));
    context->insert(a);
    context->insert(b);
    // The rules have order 0 until one gets -1. Sorting puts negative first and leaves first and
    // second in the order they were added, as the sort has to be stable for equal orders.
    auto* first = new Rule(s("first"), a, {}, s("/x"));
    auto* second = new Rule(s("second"), a, {}, s("/x"));
    auto* negative = new Rule(s("negative"), a, {}, s("/x"));
    negative->setOrder(-1);
    // Added to a and then moved to b: it has to leave the one list and join the other, and the
    // stored folder column has to follow, which the count by folder checks before the save.
    auto* mover = new Rule(s("mover"), a, {}, s("/x"));
    mover->setFolder(b);
    EXPECT_EQ(a->sortedRules(), (QList<Rule*> { negative, first, second }));
    EXPECT_EQ(b->rules(), QList<Rule*> { mover });
    EXPECT_EQ(context->count<Rule>(Predicate::equals(s("folder"), b->id().row)), 1);
    ASSERT_TRUE(context->save());

    // Loaded again, the relationship keeps its order.
    const PersistentID aID = a->id();
    context.reset();
    context = open();
    auto* loaded = context->record<WatchedFolder>(aID);
    ASSERT_NE(loaded, nullptr);
    QStringList names;
    for (Rule* rule : loaded->sortedRules())
        names.append(rule->name());
    EXPECT_EQ(names, (QStringList { s("negative"), s("first"), s("second") }));
}

TEST_F(StoreFile, IdsAreNeverReused)
{
    qint64 newest = 0;
    {
        auto context = open();
        newMove(*context, s("a"), s("moved"), 1);
        MoveRecord* b = newMove(*context, s("b"), s("moved"), 2);
        ASSERT_TRUE(context->save());
        newest = b->id().row;
        // The row deleted is the one with the highest number. A plain SQLite table would give that
        // number out again for its next row, and an id kept from before would then name a
        // different record.
        context->remove(b);
        ASSERT_TRUE(context->save());
    }
    // A new context has no memory of the numbers given out, so what it goes by has to be in the
    // file.
    auto context = open();
    MoveRecord* c = newMove(*context, s("c"), s("moved"), 3);
    EXPECT_GT(c->id().row, newest);
    ASSERT_TRUE(context->save());
}

TEST_F(StoreFile, RecordsCompareByIdentity)
{
    auto context = open();
    MoveRecord* a = newMove(*context, s("same"), s("moved"), 5);
    MoveRecord* b = newMove(*context, s("same"), s("moved"), 5);
    // With the same name, status, date and UUID, the two records differ in nothing but their row.
    // They still count as two, both as pointers and as ids.
    b->setUuid(a->uuid());
    QSet<MoveRecord*> set { a, b };
    EXPECT_EQ(set.size(), 2);
    EXPECT_NE(a->id(), b->id());
    QSet<PersistentID> ids { a->id(), b->id() };
    EXPECT_EQ(ids.size(), 2);
}

TEST_F(StoreFile, SchemaHasTheTablesAndTheFiveHistoryIndexes)
{
    // Creates the store and closes it at once; the schema is then read from the file by a
    // connection that knows nothing of the models.
    open();
    OtherConnection other(path());
    QSqlQuery q = other.query();
    // sqlite_master's rowid follows the order of creation, so the list shows which indexes were
    // made first.
    ASSERT_TRUE(q.exec(s("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'MoveRecord' ORDER BY rowid")));
    QStringList indexes;
    while (q.next())
        indexes.append(q.value(0).toString());
    // The five of the model first; the store adds one of status and date.
    EXPECT_EQ(indexes.mid(0, 5),
        (QStringList { s("MoveRecord_sourcePath"), s("MoveRecord_statusRaw"), s("MoveRecord_setID"), s("MoveRecord_date"),
            s("MoveRecord_uuid") }));
    // WAL mode is a lasting property of the file, so the other connection finds it without having
    // set it. The version number sits in the file's header in the same way.
    EXPECT_EQ(other.scalar(s("PRAGMA journal_mode")).toString(), s("wal"));
    EXPECT_EQ(other.scalar(s("PRAGMA user_version")).toInt(), Context::schemaVersion());
}

// A store of an earlier version gains the indexes and the column added since
// and keeps its rows.
TEST_F(StoreFile, EarlierVersionStoresOpenWithTheNewIndexes)
{
    const QString ruleCount = s("MoveRecord_statusRaw_ruleName_sourcePath_date");
    const QString waiting = s("MoveRecord_statusRaw_skipReasonRaw");
    const QString openRows = s("MoveRecord_statusRaw_sourcePath_seenSize");
    // Each case names a version and the indexes a store of that version lacks. 3 and 4 lack the
    // same index and differ in a column: journalID is taken away below version 4. The digest
    // column is taken away in all five cases, version 5 included.
    const struct {
        int version;
        QStringList added;
    } cases[] = {
        { 1, { ruleCount, waiting, openRows } },
        { 2, { waiting, openRows } },
        { 3, { openRows } },
        { 4, { openRows } },
        { 5, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The side files go together with the store. A log left behind would belong to a database
        // that no longer exists, while the next case starts from an empty one.
        QFile::remove(path());
        QFile::remove(path() + s("-wal"));
        QFile::remove(path() + s("-shm"));
        {
            auto context = open();
            newMove(*context, s("a.pdf"), s("moved"), 1000);
            ASSERT_TRUE(context->save());
        }
        {
            OtherConnection other(path());
            // The old store is made by going backwards: a current one is written, then stripped of
            // what came later and given the old number. The row in it has to survive the opening
            // that follows.
            QSqlQuery q = other.query();
            for (const QString& index : c.added)
                ASSERT_TRUE(q.exec(s("DROP INDEX \"") + index + s("\"")));
            if (c.version < 4) {
                ASSERT_TRUE(q.exec(s("ALTER TABLE \"MoveRecord\" DROP COLUMN \"journalID\"")));
            }
            ASSERT_TRUE(q.exec(s("ALTER TABLE \"MoveRecord\" DROP COLUMN \"dateFillBackupDigest\"")));
            ASSERT_TRUE(q.exec(s("PRAGMA user_version = %1").arg(c.version)));
        }
        auto context = open();
        ASSERT_TRUE(context);
        ASSERT_EQ(context->count<MoveRecord>(), 1);
        // Its record names no journal, and no digest of a backup: its date
        // is undone as before.
        EXPECT_EQ(context->fetch<MoveRecord>().first()->journalID(), QString());
        EXPECT_EQ(context->fetch<MoveRecord>().first()->dateFillBackupDigest(), QString());
        OtherConnection other(path());
        // Exactly one index of each name: it was made again, and not twice.
        for (const QString& index : c.added)
            EXPECT_EQ(other.scalar(s("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = '") + index + s("'")).toInt(), 1);
        EXPECT_EQ(other.scalar(s("PRAGMA user_version")).toInt(), Context::schemaVersion());
    }
    // The rows that wait for a volume are counted without visiting every skipped row.
    OtherConnection other(path());
    // The store left by the last case serves for the plans. Column 3 of EXPLAIN QUERY PLAN is the
    // readable description of a step, and COVERING INDEX in it means the query is answered from
    // the index alone without reading table rows.
    QSqlQuery plan = other.query();
    ASSERT_TRUE(plan.exec(s("EXPLAIN QUERY PLAN SELECT count(*) FROM \"MoveRecord\" WHERE \"statusRaw\" = 'skipped' "
                            "AND \"skipReasonRaw\" IN ('destinationOffline')")));
    ASSERT_TRUE(plan.next());
    EXPECT_TRUE(plan.value(3).toString().contains(s("COVERING INDEX ") + waiting)) << qPrintable(plan.value(3).toString());
    // Nor are the sizes of the files left in place, read at start, a visit to each of their records.
    ASSERT_TRUE(plan.exec(s("EXPLAIN QUERY PLAN SELECT \"sourcePath\", \"seenSize\", \"id\" FROM \"MoveRecord\" "
                            "WHERE \"statusRaw\" = 'leftInPlace'")));
    ASSERT_TRUE(plan.next());
    EXPECT_TRUE(plan.value(3).toString().contains(s("COVERING INDEX ") + openRows)) << qPrintable(plan.value(3).toString());
}

TEST_F(StoreFile, RefusesFilesItCannotRead)
{
    {
        open();
        OtherConnection other(path());
        QSqlQuery q = other.query();
        // The tables are untouched; the number alone has to make the opening fail, before anything
        // is written in a layout the program does not know.
        ASSERT_TRUE(q.exec(s("PRAGMA user_version = 99")));
    }
    auto newer = Context::open(path());
    ASSERT_FALSE(newer.ok());
    EXPECT_EQ(newer.error(), s("The store was written by a newer version of Tidewren."));

    // 4096 bytes of x do not begin with SQLite's file header. The wording of the error comes from
    // outside the store, so the test asks just that there is one.
    const QString garbage = m_dir.write(s("garbage.store"), QByteArray(4096, 'x'));
    auto broken = Context::open(garbage);
    ASSERT_FALSE(broken.ok());
    EXPECT_FALSE(broken.error().isEmpty());
}

// Such a store would open and then fail every insert: it is refused at once.
TEST_F(StoreFile, RefusesAStoreThatLacksATableOrAColumn)
{
    // One case loses a column and the other a whole table. The version number still matches, so
    // the check of versions passes and the refusal has to come from comparing the tables with the
    // models. The error text names what is missing.
    const struct {
        const char* change;
        const char* error;
    } cases[] = {
        { R"(ALTER TABLE "MoveRecord" DROP COLUMN "movedFileID")", "The store's table MoveRecord has no column movedFileID." },
        { R"(DROP TABLE "Tally")", "The store has no table Tally." },
    };
    for (const auto& c : cases) {
        QFile::remove(path());
        QFile::remove(path() + s("-wal"));
        QFile::remove(path() + s("-shm"));
        {
            open();
            OtherConnection other(path());
            QSqlQuery q = other.query();
            ASSERT_TRUE(q.exec(s(c.change))) << qPrintable(q.lastError().text());
        }
        auto opened = Context::open(path());
        ASSERT_FALSE(opened.ok()) << c.change;
        EXPECT_EQ(opened.error(), s(c.error));
    }
}

TEST_F(StoreFile, ARecordDeletedByHandIsLoadedAfresh)
{
    auto context = open();
    auto* folder = new WatchedFolder(s("/a"));
    context->insert(folder);
    auto* rule = new Rule(s("r"), folder, s("/d"));
    ASSERT_TRUE(context->save());
    const PersistentID id = folder->id();
    // Deleting the object in memory is not a removal from the store: the row stays in the file.
    // The object has to leave its folder's list and the context's register as it goes, or the
    // lookups below would hand out a dangling pointer.
    delete rule;
    EXPECT_TRUE(folder->rules().isEmpty());
    delete folder;
    EXPECT_EQ(context->registered<WatchedFolder>(id), nullptr);
    // registered() gives null as no such object is loaded, while record() goes on to the file and
    // builds a new folder. Its rule comes back too, since that row was never removed.
    WatchedFolder* again = context->record<WatchedFolder>(id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->path(), s("/a"));
    EXPECT_EQ(again->rules().size(), 1) << "the stored rule is still there";
    EXPECT_EQ(context->fetch<WatchedFolder>(), QList<WatchedFolder*> { again });
}

// Letting go of settled History records: only committed records that no
// handle holds go, each is loaded again as a new object with what was
// stored, and the open rows, counts and later writes carry on as before.
TEST_F(StoreFile, SettledHistoryRecordsAreLetGoUnlessHeldOrUnsaved)
{
    auto context = open();
    auto* folder = new WatchedFolder(s("/w"));
    context->insert(folder);
    // With waiting and the fifty below this makes 52 History records, the number behind the counts
    // further down.
    auto* kept = newMove(*context, s("kept"), s("moved"), 1);
    auto* waiting = newMove(*context, s("waiting"), s("skipped"), 2);
    waiting->setNote(s("a note"));
    const PersistentID waitingID = waiting->id();
    for (int i = 0; i < 50; ++i)
        newMove(*context, s("f%1").arg(i), s("moved"), 10 + i);
    EXPECT_EQ(context->releaseSettled(), 0) << "nothing goes while its insert is unsaved";
    ASSERT_TRUE(context->save());

    // A handle keeps its record loaded. The QPointer does not; it turns null when the object is
    // destroyed, which is how the test sees that the record really went.
    const Held<MoveRecord> held(kept);
    QPointer<MoveRecord> gone(waiting);
    {
        Context::Batch batch(*context);
        kept->setNote(s("pending"));
        EXPECT_EQ(context->releaseSettled(), 0) << "nor inside a batch";
    }
    EXPECT_EQ(context->releaseSettled(), 0) << "nor while a change is unsaved";
    // The commit may finish at any moment on its thread, but its end counts once the event loop
    // has told it. The release asked for in the next step therefore still finds a commit under
    // way.
    context->saveInBackground();
    EXPECT_EQ(context->releaseSettled(), 0) << "nor while a commit runs";
    ASSERT_TRUE(TestSupport::settle([&] { return !context->hasChanges(); }));

    // A number that stands for which records of the model are loaded. A list that remembered the
    // old one can tell that its pointers may be gone.
    const qint64 membership = context->membership(Model::moveRecord);
    // 52 records less the held one are let go of, and one stays loaded. They leave memory alone;
    // the count below still finds 52.
    EXPECT_EQ(context->releaseSettled(), 51);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(held.data(), kept) << "a held record stays";
    EXPECT_EQ(context->loadedMoveRecords(), 1);
    EXPECT_NE(context->membership(Model::moveRecord), membership) << "lists fetched before it no longer hold";
    EXPECT_EQ(context->fetch<WatchedFolder>(), QList<WatchedFolder*> { folder }) << "folders stay";

    MoveRecord* again = context->record<MoveRecord>(waitingID);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->fileName(), s("waiting"));
    EXPECT_EQ(again->note(), s("a note"));
    EXPECT_EQ(context->fetch<MoveRecord>(Predicate::equals(s("fileName"), s("kept"))), QList<MoveRecord*> { kept });
    // The map of open records has to lead to the new object. An entry still holding the pointer
    // from before the release would point to freed memory.
    const auto open = context->openMoveRecords({ s("/home/u/Downloads/waiting") });
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->value(s("/home/u/Downloads/waiting")), again);
    EXPECT_EQ(context->count<MoveRecord>(), 52);

    again->setStatusRaw(s("moved"));
    ASSERT_TRUE(context->save());
    OtherConnection other(path());
    EXPECT_EQ(other.scalar(s("SELECT statusRaw FROM MoveRecord WHERE fileName = 'waiting'")).toString(), s("moved"));
    EXPECT_EQ(other.scalar(s("SELECT note FROM MoveRecord WHERE fileName = 'kept'")).toString(), s("pending"));

    {
        // Copies and moves of a handle hold as long as one of them is left.
        Held<MoveRecord> copy = held;
        Held<MoveRecord> taken = std::move(copy);
        Held<MoveRecord> assigned;
        assigned = taken;
        assigned = again;
    }
    // Just the reloaded record goes, which shows that its hold ended with the block and that kept
    // is still held by the first handle. The pointer again must not be used from here on.
    EXPECT_EQ(context->releaseSettled(), 1) << "the record loaded again";
    EXPECT_EQ(held.data(), kept);
}

// Writes inside a batch reach SQLite together when it closes: new records
// carry the values set after their insert, lists hear of each model once,
// and a fetch inside the batch sees everything.
TEST_F(StoreFile, BatchWritesTogetherAndFetchesSeeIt)
{
    auto context = open();
    auto* earlier = newMove(*context, s("earlier"), s("skipped"), 1);
    ASSERT_TRUE(context->save());
    QSignalSpy changed(context.get(), &Context::recordsChanged);
    {
        Context::Batch batch(*context);
        for (int i = 0; i < 300; ++i) {
            auto* move = newMove(*context, s("f%1").arg(i), s("moved"), 2);
            // Set after the insert and still part of it: the batch puts off writing, so the row
            // can be written once with its note.
            move->setNote(s("note %1").arg(i));
        }
        earlier->setStatusRaw(s("moved"));
        earlier->setNote(s("changed"));
        EXPECT_EQ(changed.count(), 0);
        {
            // Closing the inner batch writes nothing and signals nothing; its folder waits for the
            // outer one.
            Context::Batch inner(*context);
            context->insert(new WatchedFolder(s("/w")));
        }
        EXPECT_EQ(changed.count(), 0) << "the outermost batch writes";
        // A count cannot answer from memory, so it makes the open batch write what it has
        // gathered. 300 new records and the earlier one, changed to moved, make 301.
        EXPECT_EQ(context->count<MoveRecord>(Predicate::equals(s("statusRaw"), s("moved"))), 301);
        EXPECT_EQ(changed.count(), 2) << "once per model, when a fetch made the batch write";
        // Added after that write and while the batch is still open. Closing it writes this folder
        // and brings the third signal.
        context->insert(new WatchedFolder(s("/v")));
    }
    EXPECT_EQ(changed.count(), 3);
    ASSERT_TRUE(context->save());

    OtherConnection other(path());
    EXPECT_EQ(other.scalar(s("SELECT count(*) FROM MoveRecord WHERE note LIKE 'note %'")).toInt(), 300);
    EXPECT_EQ(other.scalar(s("SELECT note FROM MoveRecord WHERE fileName = 'earlier'")).toString(), s("changed"));
    EXPECT_EQ(other.scalar(s("SELECT count(*) FROM WatchedFolder")).toInt(), 2);
}

// The batches of one transaction are written by the store's writer; a write
// of a later one that fails leaves nothing of the earlier ones committed,
// and a save once the fault is gone writes every record once.
TEST_F(StoreFile, AFailedBatchWriteLeavesNothingHalfWritten)
{
    auto context = open();
    // Takes row 1, so the two records below get rows 2 and 3, and the second of them meets the
    // intruder.
    newMove(*context, s("first"), s("moved"), 1);
    ASSERT_TRUE(context->save());
    auto other = std::make_unique<OtherConnection>(path());
    // The row the context will hand out third, taken behind its back.
    ASSERT_TRUE(other->query().exec(s("INSERT INTO MoveRecord (id, fileName) VALUES (3, 'intruder')")));

    {
        // Two separate batches, so the write of a succeeds and the write of b fails on the same
        // transaction. Were the first kept, the file would show a without b.
        Context::Batch batch(*context);
        newMove(*context, s("a"), s("moved"), 2)->setNote(s("kept"));
    }
    {
        Context::Batch batch(*context);
        newMove(*context, s("b"), s("moved"), 3);
    }
    EXPECT_FALSE(context->tryCount<MoveRecord>().has_value()) << "a fetch that cannot see the changes fails";
    EXPECT_FALSE(context->save());
    EXPECT_TRUE(context->hasChanges());
    // The record a is missing from the file although its own write ran. The transaction was undone
    // as a whole and both records are pending again.
    EXPECT_EQ(other->scalar(s("SELECT count(*) FROM MoveRecord")).toInt(), 2) << "the first and the intruder";

    // This write also shows that the failed save left no transaction open, as an open one would
    // still hold the write lock.
    ASSERT_TRUE(other->query().exec(s("DELETE FROM MoveRecord WHERE id = 3")));
    EXPECT_TRUE(context->save());
    EXPECT_EQ(other->scalar(s("SELECT count(*) FROM MoveRecord")).toInt(), 3);
    EXPECT_EQ(other->scalar(s("SELECT note FROM MoveRecord WHERE fileName = 'a'")).toString(), s("kept"));
    EXPECT_EQ(other->scalar(s("SELECT count(*) FROM MoveRecord WHERE fileName = 'b'")).toInt(), 1);
}

TEST_F(StoreFile, BatchThatCannotWriteKeepsItsChangesForTheNextSave)
{
    auto context = open({ .busyTimeoutMs = 0 });
    auto other = std::make_unique<OtherConnection>(path());
    QSqlQuery lock = other->query();
    // Taken before the batch opens, so the closing of the batch already fails. A closing batch has
    // no result to return; the failure shows in the save after it.
    ASSERT_TRUE(lock.exec(s("BEGIN IMMEDIATE")));
    {
        Context::Batch batch(*context);
        newMove(*context, s("a"), s("moved"), 1)->setNote(s("kept"));
        newMove(*context, s("b"), s("moved"), 1);
    }
    EXPECT_FALSE(context->save());
    EXPECT_TRUE(context->hasChanges());

    ASSERT_TRUE(lock.exec(s("ROLLBACK")));
    lock = QSqlQuery();
    // The note was set after the insert inside the failed batch, and has to come along with the
    // row now.
    EXPECT_TRUE(context->save());
    EXPECT_EQ(other->scalar(s("SELECT count(*) FROM MoveRecord")).toInt(), 2);
    EXPECT_EQ(other->scalar(s("SELECT note FROM MoveRecord WHERE fileName = 'a'")).toString(), s("kept"));
}

// A commit handed to the writer thread returns at once; its end is told from
// the event loop, in order, with saved() before committed(), and a fetch in
// between sees everything. One that cannot commit leaves its changes pending
// and fails the commits after it; the next commit writes them all once.
TEST_F(StoreFile, BackgroundCommitsEndInOrderAndAFailedOneKeepsItsChanges)
{
    auto context = open({ .busyTimeoutMs = 0 });
    // Pairs the number that saveInBackground returned with how that commit ended, so order and
    // identity are checked together and not just the count of signals.
    QList<std::pair<quint64, bool>> ends;
    QList<QString> order;
    QObject::connect(context.get(), &Context::saved, [&order](const SavedChanges&) { order.append(s("saved")); });
    QObject::connect(context.get(), &Context::committed, [&](quint64 number, bool ok) {
        ends.append({ number, ok });
        order.append(s("committed"));
    });

    {
        Context::Batch batch(*context);
        newMove(*context, s("a"), s("moved"), 1)->setNote(s("kept"));
    }
    const quint64 first = context->saveInBackground();
    EXPECT_TRUE(context->hasChanges()) << "until the commit has ended";
    // Changed while the first commit is under way, so it belongs to the second. The count below
    // sees both records before either end has been told.
    auto* b = newMove(*context, s("b"), s("moved"), 2);
    const quint64 second = context->saveInBackground();
    EXPECT_TRUE(ends.isEmpty()) << "told from the event loop only";
    EXPECT_EQ(context->count<MoveRecord>(), 2);
    // Runs the event loop, which delivers the ends. Each commit tells its rows first and its
    // number after that, and the pairs do not mix.
    ASSERT_TRUE(TestSupport::settle([&] { return ends.size() == 2; }));
    EXPECT_EQ(ends, (QList<std::pair<quint64, bool>> { { first, true }, { second, true } }));
    EXPECT_EQ(order, (QList<QString> { s("saved"), s("committed"), s("saved"), s("committed") }));
    EXPECT_FALSE(context->hasChanges());

    OtherConnection other(path());
    EXPECT_EQ(other.scalar(s("SELECT count(*) FROM MoveRecord")).toInt(), 2);

    QSqlQuery lock = other.query();
    ASSERT_TRUE(lock.exec(s("BEGIN IMMEDIATE")));
    {
        // Its writes and commit run on the writer thread, which finds the lock.
        Context::Batch batch(*context);
        b->setNote(s("changed"));
        newMove(*context, s("c"), s("moved"), 3);
    }
    // Both this commit and the next are queued while the lock is held, and both report false. The
    // file stays at the 2 rows of the first two commits.
    const quint64 third = context->saveInBackground();
    {
        Context::Batch batch(*context);
        newMove(*context, s("d"), s("moved"), 4);
    }
    const quint64 fourth = context->saveInBackground();
    ASSERT_TRUE(TestSupport::settle([&] { return ends.size() == 4; }));
    EXPECT_EQ(ends.mid(2), (QList<std::pair<quint64, bool>> { { third, false }, { fourth, false } }));
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(other.scalar(s("SELECT count(*) FROM MoveRecord")).toInt(), 2);

    ASSERT_TRUE(lock.exec(s("ROLLBACK")));
    lock = QSqlQuery();
    // One commit now carries what two failed ones held: the changed note of b and the records c
    // and d. Four rows with four different names show that nothing was lost and nothing was
    // written twice.
    const quint64 fifth = context->saveInBackground();
    ASSERT_TRUE(TestSupport::settle([&] { return ends.size() == 5; }));
    EXPECT_EQ(ends.last(), std::make_pair(fifth, true));
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(other.scalar(s("SELECT count(*) FROM MoveRecord")).toInt(), 4);
    EXPECT_EQ(other.scalar(s("SELECT count(DISTINCT fileName) FROM MoveRecord")).toInt(), 4);
    EXPECT_EQ(other.scalar(s("SELECT note FROM MoveRecord WHERE fileName = 'b'")).toString(), s("changed"));
}

namespace {

// Gives -1 when the file cannot be looked at, so a log that is gone is not taken for one that was
// cut to 0 bytes.
qint64 fileSize(const QString& path)
{
    struct stat file {};
    return ::stat(QFile::encodeName(path).constData(), &file) == 0 ? qint64(file.st_size) : -1;
}

} // namespace

// Under a burst's steady commits a checkpoint never caught up with the log,
// which grew to hundreds of megabytes and kept that size on the disk. Once
// work settles the log is copied back and cut to nothing, every record kept;
// while a read still uses it, it is left as it is, and the store's commits
// go on meanwhile.
TEST_F(StoreFile, ALongLogIsCutOnceWorkSettles)
{
    auto context = open();
    ASSERT_TRUE(context);
    newMove(*context, s("a"), s("moved"), 1);
    ASSERT_TRUE(context->save());
    const QString log = path() + s("-wal");
    OtherConnection writer(path());
    QSqlQuery write = writer.query();
    // Its log stays as long as the store's under a burst.
    ASSERT_TRUE(write.exec(s("PRAGMA wal_autocheckpoint=0")));
    ASSERT_TRUE(write.exec(s("CREATE TABLE scratch (x)")));
    // A single value of 6,000,000 random bytes passes through the log, which makes it longer than
    // 6 MB with one statement.
    ASSERT_TRUE(write.exec(s("INSERT INTO scratch VALUES (randomblob(6000000))")));
    const qint64 longLog = fileSize(log);
    ASSERT_GT(longLog, 6'000'000);

    {
        OtherConnection reader(path());
        QSqlQuery read = reader.query();
        ASSERT_TRUE(read.exec(s("BEGIN")));
        // BEGIN alone takes no view of the file; the first SELECT does. From then on the log has
        // to stay as it is for this reader.
        ASSERT_TRUE(read.exec(s("SELECT count(*) FROM scratch")) && read.next());
        // True says that a checkpoint was started, not that the log was cut. The save right after
        // it has to go through while that work is under way or has given up.
        EXPECT_TRUE(context->shrinkLog());
        newMove(*context, s("b"), s("moved"), 2);
        EXPECT_TRUE(context->save());
        ASSERT_TRUE(TestSupport::settle([&] { return context->checkpointIdle(); }));
        // At least the old length: the log was not cut under the reader, and the commit of b may
        // have added to it.
        EXPECT_GE(fileSize(log), longLog);
        // Ends the reader's view, and its connection closes with the block, so nothing stands in
        // the way of the second attempt.
        ASSERT_TRUE(read.exec(s("COMMIT")));
    }

    EXPECT_TRUE(context->shrinkLog());
    ASSERT_TRUE(TestSupport::settle([&] { return context->checkpointIdle(); }));
    EXPECT_EQ(fileSize(log), 0);
    // The log is already empty, so there is nothing to start and the answer is false.
    EXPECT_FALSE(context->shrinkLog());
    EXPECT_EQ(writer.scalar(s("SELECT group_concat(fileName) FROM MoveRecord")).toString(), s("a,b"));
    EXPECT_EQ(writer.scalar(s("SELECT length(x) FROM scratch")).toInt(), 6000000);
}

// Statements let go of once work settles are prepared again by the next
// work: the writer's for a batch, the connection's for fetches and updates.
TEST_F(StoreFile, StatementsLetGoOfAreMadeAgainForTheNextWork)
{
    auto context = open();
    ASSERT_TRUE(context);
    // Fifty records in one batch, so that the writer's statements are the ones in use. The prefix
    // keeps the names of the two rounds apart.
    const auto batchOf = [&](const QString& prefix) {
        Context::Batch batch(*context);
        for (int i = 0; i < 50; ++i)
            newMove(*context, prefix + QString::number(i), s("moved"), 1);
    };
    batchOf(s("a"));
    ASSERT_TRUE(context->save());
    EXPECT_EQ(context->count<MoveRecord>(Predicate::equals(s("statusRaw"), s("moved"))), 50);

    // After this the batch, the single insert, the update and the count each need a statement that
    // is no longer there. 50 records from each round and the changed one make 101.
    context->letGoOfStatements();
    batchOf(s("b"));
    auto* changed = newMove(*context, s("c"), s("skipped"), 2);
    ASSERT_TRUE(context->save());
    changed->setStatusRaw(s("moved"));
    ASSERT_TRUE(context->save());
    EXPECT_EQ(context->count<MoveRecord>(Predicate::equals(s("statusRaw"), s("moved"))), 101);
    // Let go of a second time, so that a delete is the first work to follow. 101 less the removed
    // record leaves 100.
    context->letGoOfStatements();
    context->remove(changed);
    ASSERT_TRUE(context->save());

    OtherConnection other(path());
    EXPECT_EQ(other.scalar(s("SELECT count(*) FROM MoveRecord WHERE statusRaw = 'moved'")).toInt(), 100);
    EXPECT_EQ(other.scalar(s("SELECT count(*) FROM MoveRecord WHERE fileName = 'c'")).toInt(), 0);
}

namespace {

// The store's log cannot grow while it lives, as on a full disk: the size
// limit of the process's files is lowered to the log's present size, and a
// write past it fails (EFBIG) instead of ending the process.
class LogCannotGrow {
public:
    // Leaves m_set false when there is no log, when it is empty or when the limit cannot be read,
    // and the test asserts set() before it relies on the limit. The limit covers every file the
    // process writes, not the log alone, so the object should live no longer than the step that
    // needs it.
    explicit LogCannotGrow(const QString& storePath)
    {
        struct stat log {};
        if (::stat(QFile::encodeName(storePath + s("-wal")).constData(), &log) != 0 || log.st_size == 0
            || ::getrlimit(RLIMIT_FSIZE, &m_before) != 0)
            return;
        // Has to come before the limit is lowered, since the default action of SIGXFSZ ends the
        // process at the first write past it.
        m_signal = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_before;
        // Lowers the soft limit alone. A process may raise that again up to the hard limit without
        // special rights, which the destructor depends on.
        limit.rlim_cur = rlim_t(log.st_size);
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~LogCannotGrow()
    {
        // The limit goes back up before the signal gets its old handler. The other way round, a
        // write between the two steps could end the process.
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_before);
        if (m_signal != SIG_ERR)
            ::signal(SIGXFSZ, m_signal);
    }
    // A copy would put limit and handler back a second time, and too early for the object still in
    // use.
    LogCannotGrow(const LogCannotGrow&) = delete;
    LogCannotGrow& operator=(const LogCannotGrow&) = delete;

    bool set() const { return m_set; }

private:
    struct rlimit m_before {};
    // SIG_ERR stands for "not changed", so the destructor leaves the handler alone when the
    // constructor stopped early.
    sighandler_t m_signal = SIG_ERR;
    bool m_set = false;
};

} // namespace

// A commit whose statements ran but whose log could not be written is a
// failure, in place and on the writer thread: its changes (an insert and a
// delete) stay pending and the next commit writes them, so nothing the store
// was handed is lost and nothing deleted comes back.
TEST_F(StoreFile, ACommitThatCannotBeWrittenFailsAndKeepsItsChanges)
{
    // The same sequence runs through save() and through saveInBackground(). Each round has a store
    // in its own folder, so the second does not start from the rows of the first.
    for (const bool background : { false, true }) {
        SCOPED_TRACE(background ? "on the writer thread" : "in place");
        const QString file = m_dir.filePath(background ? s("writer/Lumkett.store") : s("place/Lumkett.store"));
        auto opened = Context::open(file);
        ASSERT_TRUE(opened.ok());
        auto context = std::move(opened.value());
        QList<bool> ends;
        QObject::connect(context.get(), &Context::committed, [&ends](quint64, bool ok) { ends.append(ok); });
        MoveRecord* first = newMove(*context, s("first"), s("moved"), 1);
        newMove(*context, s("kept"), s("moved"), 1);
        // Leaves a log with content, whose present size becomes the limit. Anything a further
        // commit adds at its end goes past it.
        ASSERT_TRUE(context->save());
        ends.clear();
        {
            const LogCannotGrow full(file);
            ASSERT_TRUE(full.set());
            // The delete and the insert that follows belong to the same commit, so both have to
            // survive its failure together.
            context->remove(first);
            if (background) {
                {
                    Context::Batch batch(*context);
                    newMove(*context, s("second"), s("moved"), 2);
                }
                context->saveInBackground();
                ASSERT_TRUE(TestSupport::settle([&] { return !ends.isEmpty(); }));
                EXPECT_EQ(ends, QList<bool> { false });
            } else {
                newMove(*context, s("second"), s("moved"), 2);
                EXPECT_FALSE(context->save());
            }
            // The limit is still in force here. It is lifted at the end of the block, and the same
            // context then saves what it kept with no further change made to it.
            EXPECT_TRUE(context->hasChanges());
        }
        EXPECT_TRUE(context->save());
        EXPECT_FALSE(context->hasChanges());
        context.reset();
        OtherConnection other(file);
        // Read in order of row number: first is gone, kept has row 2 and second row 3. A lost
        // delete would show as first,kept,second and a lost insert as kept alone.
        EXPECT_EQ(other.scalar(s("SELECT group_concat(fileName) FROM (SELECT fileName FROM MoveRecord ORDER BY id)"))
                      .toString(),
                  s("kept,second"));
    }
}

// A write that fails on the writer thread fails the commit queued behind it:
// the writer never commits the part of a transaction before the failure.
TEST_F(StoreFile, AWriteThatFailsOnTheWriterFailsTheCommitBehindIt)
{
    auto context = open();
    newMove(*context, s("first"), s("moved"), 1);
    ASSERT_TRUE(context->save());
    auto other = std::make_unique<OtherConnection>(path());
    // The row the context will hand out third, taken behind its back.
    ASSERT_TRUE(other->query().exec(s("INSERT INTO MoveRecord (id, fileName) VALUES (3, 'intruder')")));
    QList<bool> ends;
    QObject::connect(context.get(), &Context::committed, [&ends](quint64, bool ok) { ends.append(ok); });

    {
        // The writer can write this record, row 2, and fails at the next one, row 3. The commit
        // queued behind both must not make the first permanent.
        Context::Batch batch(*context);
        newMove(*context, s("a"), s("moved"), 2);
    }
    {
        Context::Batch batch(*context);
        newMove(*context, s("b"), s("moved"), 3);
    }
    context->saveInBackground();
    ASSERT_TRUE(TestSupport::settle([&] { return !ends.isEmpty(); }));
    EXPECT_EQ(ends, QList<bool> { false });
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(other->scalar(s("SELECT count(*) FROM MoveRecord")).toInt(), 2) << "the first and the intruder";
    // Trying again does not help while the row is taken, and the failed attempt must leave the
    // changes pending once more.
    EXPECT_FALSE(context->save()) << "the intruder still holds the row";

    ASSERT_TRUE(other->query().exec(s("DELETE FROM MoveRecord WHERE id = 3")));
    EXPECT_TRUE(context->save());
    EXPECT_EQ(other->scalar(s("SELECT count(*) FROM MoveRecord WHERE fileName IN ('a', 'b')")).toInt(), 2);
}

// A save waits for the commits still on the writer thread and tells of them
// before its own.
TEST_F(StoreFile, ASaveEndsTheBackgroundCommitsBeforeIt)
{
    auto context = open();
    QList<QString> order;
    QObject::connect(context.get(), &Context::saved, [&order](const SavedChanges&) { order.append(s("saved")); });
    QObject::connect(context.get(), &Context::committed,
                     [&order](quint64, bool ok) { order.append(ok ? s("committed") : s("failed")); });
    newMove(*context, s("a"), s("moved"), 1);
    context->saveInBackground();
    newMove(*context, s("b"), s("moved"), 2);
    // No event loop runs in this test. The save itself waits for the earlier commit and delivers
    // its signals, so the list is complete as soon as the call returns.
    EXPECT_TRUE(context->save());
    // The background commit gives saved and committed, the save in place gives saved alone; its
    // result is the return value.
    EXPECT_EQ(order, (QList<QString> { s("saved"), s("committed"), s("saved") }));
    EXPECT_FALSE(context->hasChanges());
    OtherConnection other(path());
    EXPECT_EQ(other.scalar(s("SELECT count(*) FROM MoveRecord")).toInt(), 2);
}

// The open rows are read on a worker, which sees only what is committed and
// at a moment of its own. Whatever was pending or committing when it began,
// and whatever changed and was saved while it ran, counts over what it read;
// until it is back each path is looked up in the file. (Saves before its
// read are among the random steps of the next test.)
TEST_F(StoreFile, OpenRecordsReadOnAWorkerKeepWhatChangedWhileItRan)
{
    const QStringList paths { s("/d/a"), s("/d/b"), s("/d/c"), s("/d/d"), s("/d/e"), s("/d/f"), s("/d/new") };
    // The model to compare with: a fetch, which sees pending changes, reduced to the first record
    // of each path. Rows come in the order of their numbers, so the first is the oldest.
    const auto fromFile = [](Context& context) {
        QHash<QString, MoveRecord*> oldest;
        for (MoveRecord* record : context.fetch<MoveRecord>(
                 FetchDescriptor(statusIn({ MoveStatus::skipped, MoveStatus::leftInPlace }))))
            if (!oldest.contains(record->sourcePath()))
                oldest.insert(record->sourcePath(), record);
        return oldest;
    };
    const auto add = [](Context& context, const QString& path, MoveStatus status) {
        auto* move = new MoveRecord(s("f"), path, QString(), QString());
        move->setStatus(status);
        context.insert(move);
        return move;
    };
    {
        auto context = open();
        for (const QString& path : paths.mid(0, 6))
            add(*context, path, MoveStatus::skipped);
        // A second open record for /d/b, row 7 beside row 2. It shows later which of two open
        // records stands for a path.
        add(*context, paths[1], MoveStatus::leftInPlace);
        ASSERT_TRUE(context->save());
    }

    // Four gates between the test and the worker: started and read tell the test how far the
    // worker is, reading and leave hold it until the test lets it go on. With them each change
    // below falls at a known point of the worker's read.
    QSemaphore started, reading, read, leave;
    std::atomic<bool> offTheGuiThread = false;
    auto context = open();
    // Called on the worker once before it reads, with false, and once after, with true. Each call
    // announces itself and then blocks until the test opens the next gate.
    context->setOpenRowsReading([&](bool done) {
        offTheGuiThread = QThread::currentThread() != qApp->thread();
        (done ? read : started).release();
        (done ? leave : reading).acquire();
    });
    // Finds the oldest record of a path whatever its status, so row(1) is row 2 even while it is
    // moved and row 7 stands for the path.
    const auto row = [&](int index) { return context->fetch<MoveRecord>(FetchDescriptor(
        Predicate::equals(s("sourcePath"), paths[index]))).constFirst(); };
    // Pending and committing when the read starts.
    row(0)->setStatus(MoveStatus::moved);
    ASSERT_TRUE(context->save());
    row(1)->setStatus(MoveStatus::moved);
    context->saveInBackground();
    row(2)->setSourcePath(paths[6]);

    // This question starts the worker, which stops at its first gate. The answer therefore comes
    // from looking each path up, and has to be right all the same.
    ASSERT_EQ(context->openMoveRecords(paths), fromFile(*context));
    ASSERT_TRUE(started.tryAcquire(1, 30000));
    EXPECT_TRUE(offTheGuiThread);
    // Before the worker reads, changes it cannot see.
    context->remove(row(3));
    add(*context, paths[6], MoveStatus::leftInPlace);
    EXPECT_EQ(context->openMoveRecords(paths), fromFile(*context));
    reading.release();
    ASSERT_TRUE(read.tryAcquire(1, 30000));
    // After it read: saves and commits of those and of more, and changes
    // still pending.
    ASSERT_TRUE(context->save());
    EXPECT_EQ(context->openMoveRecords(paths), fromFile(*context));
    row(4)->setStatus(MoveStatus::moved);
    ASSERT_TRUE(context->save());
    add(*context, paths[4], MoveStatus::skipped);
    context->saveInBackground();
    // Row 2 is opened again while row 7 is open too, so /d/b has to go back from the younger
    // record to the older one.
    MoveRecord* first = row(1);
    first->setStatus(MoveStatus::skipped);
    row(5)->setSourcePath(paths[0]);
    // The worker still waits at its last gate, so its rows cannot have arrived; only after
    // leave.release() can they be merged.
    EXPECT_FALSE(context->openRowsKnown());
    leave.release();
    ASSERT_TRUE(TestSupport::settle([&] { return context->openRowsKnown(); }));

    const QHash<QString, MoveRecord*> expected = fromFile(*context);
    EXPECT_EQ(context->openMoveRecords(paths), expected);
    EXPECT_EQ(expected.value(paths[1]), first) << "the oldest open record of the path";
    // /d/a leads to the record that came from /d/f, /d/b to row 2, /d/e to the record added last,
    // and /d/new to the one that came from /d/c. /d/c, /d/d and /d/f have no open record left.
    EXPECT_EQ(expected.keys().size(), 4);
    ASSERT_TRUE(context->save());
    EXPECT_EQ(context->openMoveRecords(paths), fromFile(*context));
}

// The open records the store keeps by path agree with what the file holds
// after every kind of write: inserts in and out of batches, status and path
// changes, deletes, saves, background commits (one of them failing), a
// pending record deleted by hand, and a store opened again.
TEST_F(StoreFile, OpenRecordsByPathFollowEveryWrite)
{
    // The last path is given out by path changes alone, as inserts pick from the first three.
    // Three paths for many records make several open ones on the same path common.
    const QStringList paths { s("/d/a"), s("/d/b"), s("/d/c"), s("/d/gone") };
    // The first two statuses make a record open and the other three do not, so a status change can
    // go in either direction or change nothing for the map.
    const QList<QString> statuses { s("skipped"), s("leftInPlace"), s("moved"), s("undone"), s("failed") };
    const auto fromFile = [](Context& context) {
        // The oldest open record of each path, as a query of the file finds it.
        QHash<QString, MoveRecord*> oldest;
        // Uses tryFetch, so a fetch that fails is reported as such and does not pass for a store
        // without open records.
        const auto open = context.tryFetch<MoveRecord>(
            FetchDescriptor(statusIn({ MoveStatus::skipped, MoveStatus::leftInPlace })));
        EXPECT_TRUE(open.has_value());
        for (MoveRecord* record : open.value_or(QList<MoveRecord*>()))
            if (!oldest.contains(record->sourcePath()))
                oldest.insert(record->sourcePath(), record);
        return oldest;
    };
    const auto insert = [&](Context& context, const QString& path, const QString& status) {
        auto* move = new MoveRecord(s("f"), path, QString(), QString());
        move->setStatusRaw(status);
        context.insert(move);
        return move;
    };
    {
        auto context = open();
        insert(*context, paths[0], s("moved"));
        insert(*context, paths[0], s("skipped"));
        insert(*context, paths[0], s("leftInPlace"));
        insert(*context, paths[1], s("leftInPlace"));
        ASSERT_TRUE(context->save());
    }

    auto context = open({ .busyTimeoutMs = 0 });
    // Read from the file, none of the records loaded yet.
    const auto first = context->openMoveRecords(paths);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->keys().size(), 2);
    EXPECT_EQ(*first, fromFile(*context)) << "the same objects a fetch hands back";

    // A fixed seed repeats the same choices on each run of a build, so the step and action named
    // in a failure can be reached again.
    std::mt19937 random(7);
    const auto pick = [&random](qsizetype count) { return qsizetype(random() % quint32(count)); };
    OtherConnection other(path());
    for (int step = 0; step < 400; ++step) {
        QList<MoveRecord*> live;
        for (MoveRecord* record : context->fetch<MoveRecord>())
            live.append(record);
        const int action = int(pick(9));
        // An empty store also leads here, since the other branches choose among live records and
        // pick(0) would divide by zero.
        if (action == 0 || live.isEmpty()) {
            insert(*context, paths[pick(3)], statuses[pick(statuses.size())]);
        } else if (action == 1) {
            // The batch is still open while an older record changes its status, so new rows and an
            // update are written together when the branch ends.
            Context::Batch batch(*context);
            for (int i = 0; i < 3; ++i)
                insert(*context, paths[pick(3)], statuses[pick(statuses.size())]);
            live[pick(live.size())]->setStatusRaw(statuses[pick(statuses.size())]);
        } else if (action == 2) {
            live[pick(live.size())]->setStatusRaw(statuses[pick(statuses.size())]);
        } else if (action == 3) {
            live[pick(live.size())]->setSourcePath(paths[pick(paths.size())]);
        } else if (action == 4) {
            context->remove(live[pick(live.size())]);
        } else if (action == 5) {
            // Ends what the steps before left open, background commits included, so a later
            // failure does not come from an old commit.
            ASSERT_TRUE(context->save());
        } else if (action == 6) {
            context->saveInBackground();
        } else if (action == 7) {
            // A commit that fails keeps its changes for the next one.
            ASSERT_TRUE(context->save()) << "no transaction of its own holds the file";
            QSqlQuery lock = other.query();
            ASSERT_TRUE(lock.exec(s("BEGIN IMMEDIATE")));
            insert(*context, paths[pick(3)], s("skipped"));
            QSignalSpy ends(context.get(), &Context::committed);
            const quint64 number = context->saveInBackground();
            // Waits for this very number, as ends of other commits may arrive through the same
            // signal.
            ASSERT_TRUE(TestSupport::settle([&] {
                return std::any_of(ends.cbegin(), ends.cend(),
                                   [number](const QList<QVariant>& end) { return end.at(0).toULongLong() == number; });
            }));
            EXPECT_FALSE(ends.last().at(1).toBool());
            ASSERT_TRUE(lock.exec(s("ROLLBACK")));
        } else {
            // Dropped by hand before it was saved: its insert may already be
            // in the open transaction.
            delete insert(*context, paths[pick(3)], s("skipped"));
        }
        // True at steps 39, 79 and so on up to 399, ten times in the run. In the other steps the
        // worker's rows may or may not be back, and the answer has to be the same either way.
        if (step % 40 == 39) {
            // Now and then the worker's read of the rows is let back in,
            // over the changes made since it started.
            context->openMoveRecords(paths);
            ASSERT_TRUE(TestSupport::settle([&] { return context->openRowsKnown(); })) << "step " << step;
        }
        const auto kept = context->openMoveRecords(paths);
        ASSERT_TRUE(kept.has_value()) << "step " << step;
        // Compared after each step, so a mismatch points to the action that caused it and not to
        // one many steps earlier. The values are pointers, so the map has to name the very objects
        // the fetch returns.
        ASSERT_EQ(*kept, fromFile(*context)) << "step " << step << ", action " << action;
    }
    ASSERT_TRUE(context->save());
    const QHash<QString, MoveRecord*> before = *context->openMoveRecords(paths);
    QHash<QString, qint64> rows;
    // Row numbers are kept instead of pointers, which end with the context. The reopened store
    // builds new objects, and these have to stand for the same rows.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        rows.insert(it.key(), it.value()->id().row);
    context.reset();
    auto again = open();
    QHash<QString, qint64> reopened;
    const auto after = again->openMoveRecords(paths);
    ASSERT_TRUE(after.has_value());
    for (auto it = after->cbegin(); it != after->cend(); ++it)
        reopened.insert(it.key(), it.value()->id().row);
    EXPECT_EQ(reopened, rows);
}
