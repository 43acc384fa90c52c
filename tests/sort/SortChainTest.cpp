// Planning on the chain: the second look for a download source and the
// document title from the language model.

#include "tests/sort/EngineFixture.h"

#include "platform/FileSystem.h"
#include "platform/LanguageModel.h"

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

using namespace SortTest;
using namespace std::chrono_literals;
using Sort::SortEngine;

namespace {

// Adds a pdf rule whose condition looks at the download source, and saves it. A file without a
// recorded source can't meet that condition, so the tests using it depend on what planning does
// when the source is absent.
Store::Rule* sourceRule(EngineFixture& f, Store::WatchedFolder* folder, const QString& destination)
{
    Store::Rule* rule = f.addRule(folder, QStringLiteral("From the shop"), QStringLiteral("pdf"), destination);
    rule->setConditionsData(Engine::encodeConditions({ Engine::Condition { Engine::Condition::Field::source,
                                                                           Engine::Condition::Comparison::contains,
                                                                           QStringLiteral("shop.example") } }));
    f.store->save();
    return rule;
}

// Hands out the prepared answers in order, whatever it is asked, and counts the requests.
class FakeModel final : public Platform::LanguageModel {
public:
    QStringList answers;
    int requests = 0;
    bool isAvailable() const override { return true; }
    std::optional<QString> respond(const QString&, const QString&) override
    {
        ++requests;
        // Running out of answers counts as a request without a reply; takeFirst() must not be
        // called on an empty list.
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    }
};

// Makes a real PDF with drawn text, since the title test needs words that can be read back out of
// the file.
QString writeTextPdf(const QString& path, const QString& text)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one unit is one point, so the font is 14 points high and the text box
    // 500 points wide.
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.drawText(QRect(40, 40, 500, 400), Qt::TextWordWrap, text);
    // Ending the painter completes the PDF, so the caller gets the path of a finished file.
    painter.end();
    return path;
}

} // namespace

TEST(SortEngineChain, NewDownloadWithoutSourceGetsOneSecondLookTwoSecondsLater)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("Downloads"));
    const QString out = f.dir.filePath(QStringLiteral("Shop"));
    sourceRule(f, folder, out);
    f.makeEngine();
    const QString file = f.dir.write(QStringLiteral("Downloads/receipt.pdf"), "receipt");
    f.scan(folder);
    // Moves the clock past the settling time; the wait below then looks for a chain that is busy
    // with one timer pending, rather than for an idle one.
    f.clock.advance(2s);
    // The chain read the facts, found no source and now sleeps two seconds.
    ASSERT_TRUE(f.settle([&] { return !f.engine->chain().isIdle() && f.clock.pendingTimers() == 1; }));
    // While the chain sleeps, the record keeps the status from the first scan.
    EXPECT_EQ(statusOf(f.recordOf(file)), QStringLiteral("skipped/stillWriting"));

    // The browser writes the source meanwhile: the second look sorts the file.
    ASSERT_EQ(Platform::FileSystem::writeAttribute(file, QStringLiteral("user.xdg.origin.url"),
                                                   "https://shop.example/receipt.pdf"),
              0);
    // Four seconds after the scan in all: two for the size to settle, two for the second look.
    f.advance(2s);
    EXPECT_EQ(statusOf(f.recordOf(file)), QStringLiteral("moved/"));
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/receipt.pdf")));
}

TEST(SortEngineChain, SecondLookThatStillFindsNothingRecordsNoRule)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("Downloads"));
    Store::Rule* rule = sourceRule(f, folder, f.dir.filePath(QStringLiteral("Shop")));
    rule->setEnabled(false); // a disabled rule on the source still earns the second look
    f.store->save();
    f.makeEngine();
    const QString file = f.dir.write(QStringLiteral("Downloads/receipt.pdf"), "receipt");
    f.scan(folder);
    f.clock.advance(2s);
    ASSERT_TRUE(f.settle([&] { return !f.engine->chain().isIdle() && f.clock.pendingTimers() == 1; }));
    EXPECT_EQ(statusOf(f.recordOf(file)), QStringLiteral("skipped/stillWriting"));
    // The source is still absent, so this look is final: the record leaves stillWriting instead of
    // waiting for a third.
    f.advance(2s);
    EXPECT_EQ(statusOf(f.recordOf(file)), QStringLiteral("skipped/noRule"));
}

TEST(SortEngineChain, TitleFromTheModelNamesTheFileAndMarksItSmartNamed)
{
    struct Case {
        const char* name;
        QStringList answers;
        const char* expectedName;
        bool smart;
    };
    // Each word of the first title occurs in the PDF's text, while "Tax Return" and "Bank Letter"
    // share none with it. With both refused, the file keeps the name scan.pdf and isn't marked as
    // smart named.
    const QList<Case> cases = {
        { "grounded title", { QStringLiteral("Invoice Nordlys Energi") }, "Invoice Nordlys Energi.pdf", true },
        { "no usable title", { QStringLiteral("Tax Return"), QStringLiteral("Bank Letter") }, "scan.pdf", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
        const QString out = f.dir.filePath(QStringLiteral("Out"));
        Store::Rule* rule = f.addRule(folder, QStringLiteral("Titled"), QStringLiteral("pdf"), out);
        // The pattern is the title alone, and the extension is kept: "Invoice Nordlys Energi"
        // becomes "Invoice Nordlys Energi.pdf".
        rule->setRenamePattern(QStringLiteral("{title}"));
        f.store->save();
        FakeModel model;
        model.answers = c.answers;
        f.makeEngine().setLanguageModel(&model);
        const QString file = writeTextPdf(f.dir.filePath(QStringLiteral("In/scan.pdf")),
                                          QStringLiteral("Invoice from Nordlys Energi for electricity in March"));
        f.scan(folder);
        f.advance(2s);
        Store::MoveRecord* r = f.recordOf(file);
        ASSERT_TRUE(r);
        EXPECT_EQ(statusOf(r), QStringLiteral("moved/"));
        EXPECT_EQ(r->destinationPath(), out + QLatin1Char('/') + QString::fromUtf8(c.expectedName));
        EXPECT_EQ(r->isSmartNamed(), c.smart);
        // Shows in the second case that scan.pdf results from refused answers, not from a model
        // that was never asked.
        EXPECT_GE(model.requests, 1);
    }
}

TEST(SortEngineChain, BatchesOfTwoFoldersArePerformedInLinkOrder)
{
    EngineFixture f;
    Store::WatchedFolder* a = f.addFolder(QStringLiteral("A"));
    Store::WatchedFolder* b = f.addFolder(QStringLiteral("B"));
    f.addRule(a, QStringLiteral("A texts"), QStringLiteral("txt"), f.dir.filePath(QStringLiteral("OutA")));
    f.addRule(b, QStringLiteral("B texts"), QStringLiteral("txt"), f.dir.filePath(QStringLiteral("OutB")));
    SortEngine& engine = f.makeEngine();
    for (int i = 0; i < 3; ++i) {
        f.dir.write(QStringLiteral("A/a%1.txt").arg(i), "a");
        f.dir.write(QStringLiteral("B/b%1.txt").arg(i), "b");
    }
    f.scan(a);
    f.scan(b);
    // Each sorted set raises the generation once: note which files became moved.
    QStringList order;
    // The handler goes through all records at each signal, so names already noted are skipped.
    // Names start with their folder's letter, which makes them unique across both folders.
    QObject::connect(&engine, &SortEngine::unsortedGenerationChanged, &engine, [&] {
        for (Store::MoveRecord* r : f.records())
            if (r->status() == Store::MoveStatus::moved && !order.contains(r->fileName()))
                order.append(r->fileName());
    });
    f.clock.advance(2s); // both re-checks fire
    bool waited = false;
    // The lambda needs a name that outlives the coroutine: its captures live in the lambda object,
    // not in the coroutine's frame, and are used again after the wait.
    auto waiter = [&]() -> QCoro::Task<> {
        co_await engine.chain().idle();
        waited = true;
    };
    // The chain must have work before the waiter starts; a wait begun on an idle chain would show
    // nothing about work coming to an end.
    ASSERT_TRUE(f.settle([&] { return !engine.chain().isIdle(); }));
    waiter();
    ASSERT_TRUE(f.settleEngine());
    EXPECT_TRUE(waited);
    // Whichever listing finished first linked first; its sets all come before the other's.
    QString letters;
    // Only the folder letter is kept, so a0, a1, a2, b0, b1, b2 gives "aaabbb"; the order within a
    // folder isn't checked here.
    for (const QString& name : order)
        letters.append(name.at(0));
    // Interleaved sets, such as "abaabb", fail, and so does a file that was never moved, as the
    // string is then too short.
    EXPECT_TRUE(letters == QLatin1String("aaabbb") || letters == QLatin1String("bbbaaa")) << letters.toStdString();
}
