#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/Reader.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace Store;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// As a worker reads: on a thread of its own.
std::optional<QStringList> readOnWorker(const QString& path, const QString& field, const Predicate& predicate)
{
    std::optional<QStringList> found;
    std::thread worker([&] { found = Reader::texts(path, Model::moveRecord, field, predicate); });
    worker.join();
    return found;
}

} // namespace

TEST(StoreReader, AWorkerReadsWhatTheContextCommittedInRowOrder)
{
    TestSupport::TempDir dir;
    const QString path = dir.filePath(s("Lumkett/Lumkett.store"));
    auto context = std::move(Context::open(path).value());
    const auto add = [&](const char* source, MoveStatus status) {
        auto* move = new MoveRecord(s("f"), s(source), QString(), QString());
        move->setStatus(status);
        context->insert(move);
        return move;
    };
    add("/in/b.pdf", MoveStatus::skipped);
    add("/in/a.pdf", MoveStatus::skipped);
    add("/in/c.pdf", MoveStatus::moved);
    MoveRecord* later = add("/in/d.pdf", MoveStatus::skipped);
    add("/other/e.pdf", MoveStatus::skipped);
    ASSERT_TRUE(context->save());
    const Predicate skippedIn = statusIs(MoveStatus::skipped) && Predicate::startsWith(s("sourcePath"), s("/in/"));
    EXPECT_EQ(readOnWorker(path, s("sourcePath"), skippedIn),
              (QStringList { s("/in/b.pdf"), s("/in/a.pdf"), s("/in/d.pdf") }));

    // What the context holds pending is not in the file yet: neither a new
    // row, a change nor a deletion.
    add("/in/f.pdf", MoveStatus::skipped);
    later->setStatus(MoveStatus::moved);
    {
        Context::Batch batch(*context);
        add("/in/g.pdf", MoveStatus::skipped);
    }
    EXPECT_EQ(readOnWorker(path, s("sourcePath"), skippedIn),
              (QStringList { s("/in/b.pdf"), s("/in/a.pdf"), s("/in/d.pdf") }));
    ASSERT_TRUE(context->save());
    EXPECT_EQ(readOnWorker(path, s("sourcePath"), skippedIn),
              (QStringList { s("/in/b.pdf"), s("/in/a.pdf"), s("/in/f.pdf"), s("/in/g.pdf") }));

    // A field the model lacks reads nothing; nor does a store that is not there, which stays so.
    EXPECT_FALSE(readOnWorker(path, s("nope"), {}).has_value());
    const QString missing = dir.filePath(s("Elsewhere/none.store"));
    EXPECT_FALSE(readOnWorker(missing, s("sourcePath"), {}).has_value());
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(StoreReader, SeveralFieldsComeInTheOrderAskedForAndAnUnknownOneReadsNothing)
{
    TestSupport::TempDir dir;
    const QString path = dir.filePath(s("Lumkett/Lumkett.store"));
    auto context = std::move(Context::open(path).value());
    for (const char* source : { "/in/a.pdf", "/in/b.pdf" }) {
        auto* move = new MoveRecord(s("f"), s(source), s(source).replace(s("/in/"), s("/out/")), QString());
        move->setStatus(MoveStatus::skipped);
        move->setSkipReason(Engine::SkipReason::destinationOffline);
        context->insert(move);
    }
    ASSERT_TRUE(context->save());
    const Predicate offline = statusIs(MoveStatus::skipped) && skipReasonIn({ Engine::SkipReason::destinationOffline });
    std::optional<QList<QStringList>> found;
    std::thread worker([&] { found = Reader::rows(path, Model::moveRecord, { s("destinationPath"), s("sourcePath") }, offline); });
    worker.join();
    EXPECT_EQ(found, (QList<QStringList> { { s("/out/a.pdf"), s("/in/a.pdf") }, { s("/out/b.pdf"), s("/in/b.pdf") } }));
    EXPECT_FALSE(Reader::rows(path, Model::moveRecord, { s("sourcePath"), s("nope") }, offline).has_value());

    // In any order, each row with its record's number, which tells the order again.
    found = Reader::rows(path, Model::moveRecord, { s("id"), s("sourcePath") }, offline, Reader::Order::any);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 2);
    std::sort(found->begin(), found->end(),
              [](const QStringList& a, const QStringList& b) { return a.at(0).toLongLong() < b.at(0).toLongLong(); });
    EXPECT_EQ(found->at(0).at(1), s("/in/a.pdf"));
    EXPECT_EQ(found->at(1).at(1), s("/in/b.pdf"));
}

namespace {

// One worker thread that stays, as a pool's does: each call runs on it and
// is waited for, so that its reads share the thread's kept connection.
class StayingThread {
public:
    StayingThread()
        : m_thread([this] { loop(); })
    {
    }
    ~StayingThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void run(const std::function<void()>& work)
    {
        std::unique_lock lock(m_mutex);
        m_work = work;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return !m_work; });
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || m_work; });
            if (!m_work)
                return;
            m_work();
            m_work = nullptr;
            m_wake.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_work;
    bool m_stopping = false;
    std::thread m_thread;
};

int checkpointBusy(const QString& path)
{
    // Another process's view: a connection of its own asks for the whole log
    // to be written back, which any read still open on the file holds up.
    int busy = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(s("QSQLITE"), s("checkpoint-test"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(s("PRAGMA wal_checkpoint(TRUNCATE)")) && query.next())
                busy = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(s("checkpoint-test"));
    return busy;
}

} // namespace

TEST(StoreReader, AThreadThatReadsAgainSeesEachCommitAndHoldsNothingOpenBetweenReads)
{
    TestSupport::TempDir dir;
    const QString path = dir.filePath(s("Lumkett/Lumkett.store"));
    StayingThread worker;
    const auto skippedPaths = [&](const QString& storePath) {
        std::optional<QStringList> found;
        worker.run([&] { found = Reader::texts(storePath, Model::moveRecord, s("sourcePath"), statusIs(MoveStatus::skipped)); });
        return found;
    };
    const auto skippedCount = [&](const QString& storePath) {
        std::optional<qint64> found;
        worker.run([&] { found = Reader::count(storePath, Model::moveRecord, statusIs(MoveStatus::skipped)); });
        return found;
    };
    {
        auto context = std::move(Context::open(path).value());
        const auto add = [&](const char* source) {
            auto* move = new MoveRecord(s("f"), s(source), QString(), QString());
            move->setStatus(MoveStatus::skipped);
            context->insert(move);
        };
        add("/in/a.pdf");
        ASSERT_TRUE(context->save());
        EXPECT_EQ(skippedPaths(path), QStringList { s("/in/a.pdf") });
        EXPECT_EQ(skippedCount(path), 1);
        // Between reads the thread holds no read open: the log can be
        // written back whole.
        EXPECT_EQ(checkpointBusy(path), 0);

        add("/in/b.pdf");
        ASSERT_TRUE(context->save());
        EXPECT_EQ(skippedPaths(path), (QStringList { s("/in/a.pdf"), s("/in/b.pdf") }));
        EXPECT_EQ(skippedCount(path), 2);
        EXPECT_EQ(checkpointBusy(path), 0);
    }

    // The store file made anew at the same path is the one read, and one
    // that is gone is not made again by a read.
    ASSERT_TRUE(QFile::remove(path));
    QFile::remove(path + s("-wal"));
    QFile::remove(path + s("-shm"));
    EXPECT_FALSE(skippedPaths(path).has_value());
    EXPECT_FALSE(QFile::exists(path));
    {
        auto context = std::move(Context::open(path).value());
        auto* move = new MoveRecord(s("f"), s("/in/new.pdf"), QString(), QString());
        move->setStatus(MoveStatus::skipped);
        context->insert(move);
        ASSERT_TRUE(context->save());
        EXPECT_EQ(skippedPaths(path), QStringList { s("/in/new.pdf") });
        EXPECT_EQ(skippedCount(path), 1);
    }
}
