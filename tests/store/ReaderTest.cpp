#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/Reader.h"
#include "tests/support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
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
