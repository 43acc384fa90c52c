/*
 * Runs Sort::SortEngine::survey over real files in temporary folders and checks how it sorts them
 * into lists: matched plans, unmatched files and files already filed. The helpers build
 * one-condition rules and block on the coroutine, so a test writes files, surveys, then compares
 * the result. A default-constructed FolderSurvey is the expected value wherever there is nothing
 * to do. Tests that need progress reports or the facts of an earlier survey call the engine
 * directly instead of through the helper. The ordering test touches no files and calls the
 * comparison function alone.
 */
#include "tests/sort/RecordFixture.h"

#include <QCoroTask>
#include <QFile>
#include <QImage>

#include <fcntl.h>
#include <unistd.h>

using namespace SortTest;
using Engine::RuleAction;

namespace {

// Builds a rule with a single condition, extension equals the given text, and leaves every other
// field at its default. Tests set tags, rename pattern or date options on the returned value.
Engine::RuleSpec rule(const QString& name, const QString& extension, const QString& destination,
                      RuleAction action = RuleAction::move)
{
    Engine::RuleSpec spec;
    spec.name = name;
    spec.conditions = { Engine::Condition { Engine::Condition::Field::fileExtension,
                                            Engine::Condition::Comparison::equals, extension } };
    spec.destination = destination;
    spec.action = action;
    return spec;
}

// Holds the remaining survey arguments fixed, so that results differ only by folder, rules,
// skipIdentical and cancel. The default token is empty, which means the survey cannot be
// cancelled.
Sort::FolderSurvey surveyOf(const QString& folder, const QList<Engine::RuleSpec>& rules, bool skipIdentical = true,
                            Sort::CancelToken cancel = {})
{
    return QCoro::waitFor(
        Sort::SortEngine::survey(rules, folder, false, {}, true, false, {}, skipIdentical,
                                 QDateTime::currentDateTimeUtc(), std::move(cancel)));
}

// Writes a real image, not just bytes with a .jpg name. QImage stores no capture date in it, which
// is what the missing-date test relies on.
void jpegAt(const QString& path)
{
    // QImage::save does not create folders, so the parent has to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(path, "JPEG");
}

// Reduces entries to bare file names but keeps their order, so expectations don't depend on the
// temporary folder's path and still check which file comes first.
QStringList pathsOf(const QList<Engine::Sorter::FileEntry>& entries)
{
    QStringList paths;
    for (const auto& entry : entries)
        paths.append(Engine::Text::lastComponent(entry.path));
    return paths;
}

} // namespace

TEST(SurveyTest, NothingToSurveyReportsTheStartAndTheEnd)
{
    TestSupport::TempDir dir;
    // The name fits the rule below, but the file has zero bytes, and the survey is expected to
    // leave it out.
    dir.write(QStringLiteral("empty.pdf"), QByteArray());
    dir.write(QStringLiteral("movie.mp4.crdownload"), "partial");
    QList<Sort::SortProgress> reports;
    const auto survey = QCoro::waitFor(Sort::SortEngine::survey(
        { rule(QStringLiteral("Docs"), QStringLiteral("pdf"), dir.filePath(QStringLiteral("Docs"))) }, dir.path(),
        false, {}, true, true, [&](Sort::SortProgress p) { reports.append(p); }, true,
        QDateTime::currentDateTimeUtc()));
    // Runs events still pending on this thread, so a report delivered through the event loop is in
    // the list before it is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(survey, Sort::FolderSurvey {});
    // With no files to count, the first and last reports are both 0 of 0, so the expected list
    // holds the same value twice.
    const Sort::SortProgress nothing { Sort::SortProgress::Phase::checking, 0, 0, std::nullopt };
    EXPECT_EQ(reports, (QList<Sort::SortProgress> { nothing, nothing }));
}

TEST(SurveyTest, PhotoSetIsPlannedOrMissedAsOne)
{
    TestSupport::TempDir dir;
    dir.write(QStringLiteral("In/IMG_4.JPG"), "jpg");
    dir.write(QStringLiteral("In/IMG_4.ARW"), "raw");
    const QString dest = dir.filePath(QStringLiteral("Photos"));

    // The rule names only jpg, yet the ARW with the same base name must come along as a follower.
    // Matching JPG also shows that case in the extension is ignored.
    const auto caught = surveyOf(dir.filePath(QStringLiteral("In")), { rule(QStringLiteral("Photos"), QStringLiteral("jpg"), dest) });
    ASSERT_EQ(caught.matched.size(), 1);
    EXPECT_EQ(caught.matched[0].file.name, QStringLiteral("IMG_4.JPG"));
    EXPECT_EQ(pathsOf(caught.matched[0].followers), QStringList { QStringLiteral("IMG_4.ARW") });
    EXPECT_EQ(caught.matched[0].folder, dest);
    EXPECT_EQ(caught.matched[0].fileName, QStringLiteral("IMG_4.JPG"));
    EXPECT_EQ(caught.matched[0].ruleName, QStringLiteral("Photos"));
    EXPECT_FALSE(caught.matched[0].reason.isEmpty());
    // A sort marks the set handled by its file numbers: they are the listing's.
    const QList<Engine::Sorter::FileEntry> listed = Engine::Sorter::scan(dir.filePath(QStringLiteral("In")));
    ASSERT_EQ(listed.size(), 2);
    // Checked separately because two entries that both lacked a number would still compare equal
    // below.
    EXPECT_NE(caught.matched[0].file.id, 0u);
    // The listing puts IMG_4.ARW first and IMG_4.JPG second, while the survey makes the JPG the
    // lead, hence the crossed indexes.
    EXPECT_EQ(caught.matched[0].file, listed[1]);
    EXPECT_EQ(caught.matched[0].followers, QList<Engine::Sorter::FileEntry> { listed[0] });

    const auto missed = surveyOf(dir.filePath(QStringLiteral("In")), { rule(QStringLiteral("Docs"), QStringLiteral("pdf"), dest) });
    EXPECT_TRUE(missed.matched.isEmpty());
    EXPECT_EQ(pathsOf(missed.unmatched), (QStringList { QStringLiteral("IMG_4.JPG"), QStringLiteral("IMG_4.ARW") }));
    // Each file of the set gets its own entry, keyed by full path, so the follower can also be
    // looked up with the rule that passed it over.
    EXPECT_EQ(missed.missed.size(), 2);
    EXPECT_EQ(missed.missed.value(dir.filePath(QStringLiteral("In/IMG_4.ARW"))).ruleName, QStringLiteral("Docs"));
}

TEST(SurveyTest, IdenticalCopyAlreadyFiled)
{
    TestSupport::TempDir dir;
    dir.write(QStringLiteral("In/bill.pdf"), "same");
    dir.write(QStringLiteral("Bills/bill.pdf"), "same");
    const QString in = dir.filePath(QStringLiteral("In"));
    const QString bills = dir.filePath(QStringLiteral("Bills"));

    // A copy rule whose identical copy is already in place leaves nothing to do, so the file
    // appears in no list. A move rule reports the same file as already filed, since the original
    // is still in the source folder.
    EXPECT_EQ(surveyOf(in, { rule(QStringLiteral("B"), QStringLiteral("pdf"), bills, RuleAction::copy) }),
              Sort::FolderSurvey {});
    const auto filed = surveyOf(in, { rule(QStringLiteral("B"), QStringLiteral("pdf"), bills) });
    ASSERT_EQ(filed.alreadyFiled.size(), 1);
    EXPECT_TRUE(filed.matched.isEmpty());
    EXPECT_EQ(filed.alreadyFiled[0].fileName, QStringLiteral("bill.pdf"));
    EXPECT_EQ(filed.alreadyFiled[0].reason, QString());
    EXPECT_EQ(filed.alreadyFiled[0].file, Engine::Sorter::scan(in).value(0));
    // With skipIdentical off the file is planned anyway. As bill.pdf is taken in the destination,
    // the plan uses the next free name, bill 2.pdf.
    const auto again = surveyOf(in, { rule(QStringLiteral("B"), QStringLiteral("pdf"), bills) }, false);
    ASSERT_EQ(again.matched.size(), 1);
    EXPECT_EQ(again.matched[0].fileName, QStringLiteral("bill 2.pdf"));
}

// A keep rule that only fills a missing date has work to do: the survey
// must offer it, or sorting existing photos never fills their dates.
TEST(SurveyTest, KeepRuleHasWorkWhenItTagsOrFillsADate)
{
    TestSupport::TempDir dir;
    const QString in = dir.filePath(QStringLiteral("In"));
    jpegAt(in + QStringLiteral("/IMG-20240105-WA0001.jpg"));

    Engine::RuleSpec keep = rule(QStringLiteral("Keep"), QStringLiteral("jpg"), QString(), RuleAction::keep);
    // A keep rule with no tags and no date to fill changes nothing, so its file is neither matched
    // nor unmatched.
    EXPECT_EQ(surveyOf(in, { keep }), Sort::FolderSurvey {});

    Engine::RuleSpec tagged = keep;
    tagged.tags = { QStringLiteral("phone") };
    const auto withTag = surveyOf(in, { tagged });
    ASSERT_EQ(withTag.matched.size(), 1);
    EXPECT_EQ(withTag.matched[0].fileName, QStringLiteral("IMG-20240105-WA0001.jpg"));
    EXPECT_EQ(withTag.matched[0].folder, in);

    // Starts again from the plain rule, not the tagged one, because a tag alone would already make
    // the file match.
    Engine::RuleSpec dating = keep;
    dating.dateSource = Engine::DateSource::taken;
    // Choosing a date source is not work by itself; only fillsMissingDate turns the file into a
    // plan.
    const auto withoutFill = surveyOf(in, { dating });
    EXPECT_TRUE(withoutFill.matched.isEmpty());
    dating.fillsMissingDate = true;
    const auto withFill = surveyOf(in, { dating });
    ASSERT_EQ(withFill.matched.size(), 1);
    // The picture holds no date, so it is read from the name: IMG-20240105-WA0001 gives 5 January
    // 2024.
    EXPECT_EQ(withFill.matched[0].fillsDateFrom, Engine::DateOrigin::whatsApp);
    EXPECT_TRUE(withFill.matched[0].reason.endsWith(QStringLiteral(" · Date received, from the WhatsApp name")))
        << withFill.matched[0].reason.toStdString();
}

TEST(SurveyTest, CounterPatternNumbersPlannedFilesApart)
{
    TestSupport::TempDir dir;
    dir.write(QStringLiteral("In/a.pdf"));
    dir.write(QStringLiteral("In/b.pdf"));
    Engine::RuleSpec scans = rule(QStringLiteral("Scans"), QStringLiteral("pdf"), dir.filePath(QStringLiteral("Scans")));
    scans.renamePattern = QStringLiteral("Scan {counter}");
    const auto survey = surveyOf(dir.filePath(QStringLiteral("In")), { scans });
    ASSERT_EQ(survey.matched.size(), 2);
    // Neither file has been moved yet, so the destination folder cannot show that a number is
    // used. The survey has to count the names it has already planned.
    EXPECT_NE(survey.matched[0].fileName, survey.matched[1].fileName);
}

TEST(SurveyTest, CancelledSurveyIsEmpty)
{
    TestSupport::TempDir dir;
    for (int i = 0; i < 30; ++i)
        dir.write(QStringLiteral("In/f%1.pdf").arg(i));
    // The flag is set before the survey starts, and the result must be wholly empty, not a partial
    // plan of the 30 files.
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(surveyOf(dir.filePath(QStringLiteral("In")),
                       { rule(QStringLiteral("D"), QStringLiteral("pdf"), dir.filePath(QStringLiteral("D"))) }, true, cancel),
              Sort::FolderSurvey {});
}

TEST(SurveyTest, OrderByDateTakenThenName)
{
    const auto set = [](const char* name) {
        return Engine::PhotoSet { Engine::Sorter::FileEntry { QLatin1String(name), QString(), 0, 1 }, {} };
    };
    const auto taken = [](int year) {
        Engine::FileFacts facts;
        facts.dateTaken = QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
        return facts;
    };
    const Engine::FileFacts none;
    // The date outweighs the name: 2019 comes before 2021 although z sorts after a.
    EXPECT_TRUE(Sort::surveyPrecedes(set("z.jpg"), taken(2019), set("a.jpg"), taken(2021), true));
    // A set with a date goes before one without, whatever their names.
    EXPECT_TRUE(Sort::surveyPrecedes(set("z.jpg"), taken(2021), set("a.jpg"), none, true));
    // Without dates the names decide, with digits compared as numbers: 2 before 10, where a plain
    // character comparison would put "IMG 10" first.
    EXPECT_TRUE(Sort::surveyPrecedes(set("IMG 2.jpg"), none, set("IMG 10.jpg"), none, true));
    // With the last argument false, dates are ignored: the undated a.jpg precedes z.jpg from 2019.
    EXPECT_TRUE(Sort::surveyPrecedes(set("a.jpg"), none, set("z.jpg"), taken(2019), false));
}

// A survey given the memo of the one before numbers an unchanged file as
// that one did, and a file put in its place under the same name (another
// file, of the same size) by its own number: the sort that carries the plan
// out records the number as the file it handled.
TEST(SurveyTest, ANumberKeptFromTheSurveyBeforeServesOnlyTheSameFile)
{
    TestSupport::TempDir dir;
    const QString kept = dir.write(QStringLiteral("kept.pdf"), "kept");
    const QString swapped = dir.write(QStringLiteral("swapped.pdf"), "one!");
    const QList<Engine::RuleSpec> rules { rule(QStringLiteral("Docs"), QStringLiteral("pdf"),
                                               dir.filePath(QStringLiteral("Docs"))) };
    // The memo is taken by value and moved into the survey; the facts it returns can feed the next
    // call.
    const auto surveyWith = [&](std::optional<Sort::SurveyFactsMemo> memo) {
        return QCoro::waitFor(Sort::SortEngine::survey(rules, dir.path(), false, {}, true, false, {}, true,
                                                       QDateTime::currentDateTimeUtc(), {}, std::move(memo)));
    };
    const auto numbersOf = [](const Sort::FolderSurvey& survey) {
        QHash<QString, quint64> numbers;
        for (const Sort::PlannedMove& move : survey.matched)
            numbers.insert(Engine::Text::lastComponent(move.file.path), move.file.id);
        return numbers;
    };
    const Sort::FolderSurvey first = surveyWith(Sort::SurveyFactsMemo {});
    const auto before = numbersOf(first);
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(before.value(QStringLiteral("kept.pdf")), Engine::Sorter::fileNumber(kept).value_or(0));

    // Written while swapped.pdf still exists, so the two files must have different numbers. Both
    // contents are four bytes long, so size cannot tell them apart.
    const QString other = dir.write(QStringLiteral("other.bin"), "two!");
    // rename replaces the target in one step and keeps the number of other.bin, so the old path
    // now leads to a different file.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(swapped).constData()), 0);
    const auto after = numbersOf(surveyWith(first.facts));
    EXPECT_EQ(after.value(QStringLiteral("kept.pdf")), before.value(QStringLiteral("kept.pdf")));
    EXPECT_EQ(after.value(QStringLiteral("swapped.pdf")), Engine::Sorter::fileNumber(swapped).value_or(0));
    EXPECT_NE(after.value(QStringLiteral("swapped.pdf")), before.value(QStringLiteral("swapped.pdf")));
}

// A name that is not text (bytes of another encoding) cannot be moved, named
// or shown: "Sort Now" offers only the files it can move.
TEST(SurveyTest, ANameThatIsNotTextIsNotOffered)
{
    // Declared outside the block so the path is still known after TempDir is destroyed, when the
    // removal is checked.
    QString folder;
    {
        TestSupport::TempDir dir;
        folder = dir.path();
        dir.write(QStringLiteral("In/good.pdf"), "pdf");
        // Built as raw bytes because a QString cannot carry this name. The byte e9 followed by a
        // dot is not valid UTF-8. The folder already exists, created by writing good.pdf.
        const QByteArray bad = QFile::encodeName(dir.filePath(QStringLiteral("In"))) + "/caf\xe9.pdf";
        const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "pdf", 3), 3);
        ::close(fd);
        const auto survey = surveyOf(dir.filePath(QStringLiteral("In")),
            { rule(QStringLiteral("Docs"), QStringLiteral("pdf"), dir.filePath(QStringLiteral("Docs"))) });
        QStringList offered;
        for (const Sort::PlannedMove& plan : survey.matched)
            offered << plan.file.name;
        EXPECT_EQ(offered, QStringList { QStringLiteral("good.pdf") });
        // The badly named file must not turn up as unmatched either, even though its extension
        // fits the rule.
        EXPECT_TRUE(survey.unmatched.isEmpty());
        EXPECT_TRUE(survey.alreadyFiled.isEmpty());
    }
    // The file whose name is not text goes with its folder.
    EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
}
