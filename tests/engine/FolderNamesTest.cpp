/*
 * Asks a folder which variants of a name it holds, meaning the name itself and its numbered forms,
 * while files come, go and are renamed. The same questions are put before and after layOutChanges,
 * because laying out pending changes must not alter any answer. The steps build on one another in
 * a single folder, so their order matters.
 */
#include "engine/FolderNames.h"
#include "tests/support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace Engine;
using TestSupport::TempDir;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Takes a copy so that both sides can be sorted; variantsOf promises no order here.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// Each question against what the folder holds now, in no particular order.
void expectAnswers(const QString& folder, const std::vector<std::pair<const char*, QStringList>>& answers,
    const char* when)
{
    for (const auto& [name, expected] : answers) {
        const std::optional<QStringList> found = FolderNames::variantsOf(folder, s(name));
        // An empty list is a real answer, that no such name exists, and differs from having no
        // value. A failed ASSERT leaves only this helper, so the test goes on with its next stage.
        ASSERT_TRUE(found.has_value()) << when << ": " << name;
        EXPECT_EQ(sorted(*found), sorted(expected)) << when << ": " << name;
    }
}

} // namespace

TEST(FolderNames, AnswersFollowTheFolderBeforeAndAfterItsChangesAreLaidOut)
{
    TempDir dir;
    const QString dest = dir.makeFolder(s("dest"));
    // "report card.pdf", "report 3.txt" and "report 02.pdf" are there to be left out: no count,
    // another extension, a leading zero.
    for (const char* name : { "report.pdf", "report 2.pdf", "report 10.pdf", "report card.pdf", "report 3.txt",
             "notes", "notes 2", "report 02.pdf" })
        dir.write(s("dest/") + s(name), "x");
    expectAnswers(dest,
        { { "report.pdf", { s("report.pdf"), s("report 2.pdf"), s("report 10.pdf") } },
            { "notes", { s("notes"), s("notes 2") } }, { "missing.pdf", {} } },
        "as read");

    // Come, gone, renamed, and back again, some of them among what was read.
    dir.write(s("dest/report 4.pdf"), "x");
    ASSERT_TRUE(QFile::remove(dest + s("/report 2.pdf")));
    ASSERT_TRUE(QFile::rename(dest + s("/report 10.pdf"), dest + s("/report 11.pdf")));
    // Made and removed again before any question, so it must not turn up, while notes goes and
    // returns and must.
    dir.write(s("dest/report 5.pdf"), "x");
    ASSERT_TRUE(QFile::remove(dest + s("/report 5.pdf")));
    ASSERT_TRUE(QFile::remove(dest + s("/notes")));
    dir.write(s("dest/notes"), "x");
    dir.write(s("dest/missing 2.pdf"), "x");
    // "report 11.pdf" gives only itself, since its own variants would be called "report 11 2.pdf"
    // and so on. "missing 2.pdf" is found although the plain name doesn't exist.
    const std::vector<std::pair<const char*, QStringList>> changed {
        { "report.pdf", { s("report.pdf"), s("report 4.pdf"), s("report 11.pdf") } },
        { "report 11.pdf", { s("report 11.pdf") } }, { "report 2.pdf", {} }, { "notes", { s("notes"), s("notes 2") } },
        { "missing.pdf", { s("missing 2.pdf") } }, { "report 3.txt", { s("report 3.txt") } },
    };
    expectAnswers(dest, changed, "changed");
    FolderNames::layOutChanges();
    expectAnswers(dest, changed, "laid out");

    // Changes after a layout join it at the next.
    ASSERT_TRUE(QFile::remove(dest + s("/report 4.pdf")));
    dir.write(s("dest/report 2.pdf"), "x");
    // The plain name itself goes and comes back as number 6, so the variants now have to do
    // without it.
    ASSERT_TRUE(QFile::rename(dest + s("/report.pdf"), dest + s("/report 6.pdf")));
    const std::vector<std::pair<const char*, QStringList>> again {
        { "report.pdf", { s("report 2.pdf"), s("report 6.pdf"), s("report 11.pdf") } },
        { "report 4.pdf", {} }, { "missing.pdf", { s("missing 2.pdf") } },
    };
    expectAnswers(dest, again, "changed after the layout");
    FolderNames::layOutChanges();
    expectAnswers(dest, again, "laid out again");
    // With nothing pending a further layout must leave the answers alone.
    FolderNames::layOutChanges();
    expectAnswers(dest, again, "laid out with nothing changed");
}
