// The main window's derivations as tables: the sidebar's counts and change
// key, the status cells, a folder row, planned-move texts and the
// sort-existing sheet's states and file sizes.

#include "app/theme/DesktopWords.h"
#include "app/window/FolderRowState.h"
#include "app/rules/PlannedMoveList.h"
#include "app/theme/Fonts.h"
#include "app/window/SidebarState.h"
#include "app/window/SortExistingState.h"
#include "app/window/StatusCells.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Ui;
using Store::FolderStatus;

namespace {

// Decodes UTF-8 because the expected texts hold curly quotes, arrows, middle dots and ellipses,
// which a Latin-1 conversion would garble. A null pointer gives a null QString, so a caller for
// whom "absent" differs from "empty" has to test the pointer first, as FileTextBelowTheRoot does
// for its root.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Makes a listed file from a path alone; nothing has to exist on disk. The name is what follows
// the last slash, so "/in/IMG_7.HEIC.aae" is named "IMG_7.HEIC.aae". The other fields of the entry
// keep their defaults.
Engine::Sorter::FileEntry entry(const QString& path)
{
    Engine::Sorter::FileEntry file;
    file.path = path;
    file.name = path.section(QLatin1Char('/'), -1);
    return file;
}

// fileName is the name the file would get in folder, independent of the name it has now, which
// entry() takes from path. Tests that need followers, a reason or a date origin set them on the
// returned value.
Sort::PlannedMove planned(const QString& path, const QString& folder, const QString& fileName,
    Engine::RuleAction action = Engine::RuleAction::move)
{
    Sort::PlannedMove move;
    move.file = entry(path);
    move.folder = folder;
    move.fileName = fileName;
    move.action = action;
    return move;
}

// ---- Sidebar ---------------------------------------------------------------

TEST(SidebarState, UnsortedCountTakesMatchedAndUnmatchedOnly)
{
    // Counted: three matched and one unmatched here, one unmatched in the second survey, so 5. The
    // three files already filed, one here and two there, would make it 8 if they were counted.
    Sort::FolderSurvey one;
    one.matched = { planned(s("/a/1"), s("/b"), s("1")), planned(s("/a/2"), s("/b"), s("2")),
        planned(s("/a/3"), s("/b"), s("3")) };
    one.unmatched = { entry(s("/a/4")) };
    one.alreadyFiled = { planned(s("/a/5"), s("/b"), s("5")) };
    Sort::FolderSurvey two;
    two.unmatched = { entry(s("/c/1")) };
    two.alreadyFiled = { planned(s("/c/2"), s("/b"), s("2")), planned(s("/c/3"), s("/b"), s("3")) };
    EXPECT_EQ(SidebarState::unsortedCount({ { QUuid::createUuid(), one }, { QUuid::createUuid(), two } }), 5);

    // A folder whose files are all filed and a program without folders both count 0.
    Sort::FolderSurvey filedOnly;
    filedOnly.alreadyFiled = one.alreadyFiled;
    EXPECT_EQ(SidebarState::unsortedCount({ { QUuid::createUuid(), filedOnly } }), 0);
    EXPECT_EQ(SidebarState::unsortedCount({}), 0);
}

TEST(SidebarState, WatchingCountsOnlyWatchingFoldersWhileNotPaused)
{
    // One folder per status, so only the first may count. The leading flag is the pause of the
    // whole program and overrides every folder's own status: the same list then gives 0.
    const QList<FolderStatus> three { FolderStatus::watching, FolderStatus::paused, FolderStatus::noAccess };
    EXPECT_EQ(SidebarState::watchingCount(false, three), 1);
    EXPECT_EQ(SidebarState::watchingCount(true, three), 0);
    EXPECT_EQ(SidebarState::watchingCount(false, {}), 0);
    EXPECT_EQ(SidebarState::watchingCount(false, { FolderStatus::watching, FolderStatus::watching }), 2);
}

TEST(SidebarState, WatchKeyFollowsWhatChangesTheSurveys)
{
    // The fourth member, reachable, keeps its default here. The last check sets it to false and
    // expects another key, so that default has to stay true.
    const QList<SidebarState::FolderKey> folders { { s("/home/a/Downloads"), false, false }, { s("/home/a/Desk"), true, false } };
    const QStringList rules { s("rule-one"), s("rule-two") };
    const QString key = SidebarState::watchKey(7, rules, folders);
    // Only the outer form of the key is fixed: the number in plain digits, a hyphen, and at least
    // one more hyphen after it. How the rules and folders are encoded behind that may change
    // freely.
    EXPECT_TRUE(key.startsWith(s("7-")));
    EXPECT_EQ(key.count(QLatin1Char('-')) >= 2, true);
    // Equal input has to give an equal key, or surveys would look outdated when nothing had
    // changed.
    EXPECT_EQ(SidebarState::watchKey(7, rules, folders), key);

    EXPECT_NE(SidebarState::watchKey(8, rules, folders), key);
    // The order of the rules is part of the key, so they must not be sorted or gathered in a set
    // before it is built.
    EXPECT_NE(SidebarState::watchKey(7, { s("rule-two"), s("rule-one") }, folders), key) << "reordered rules";
    EXPECT_NE(SidebarState::watchKey(7, { s("rule-one") }, folders), key);
    // Each variation starts from a fresh copy of folders, so exactly one field differs from the
    // original. Without the new copy a field missing from the key would go unnoticed, because an
    // earlier change would still make the keys differ.
    auto changed = folders;
    changed[0].includesSubfolders = true;
    EXPECT_NE(SidebarState::watchKey(7, rules, changed), key);
    changed = folders;
    changed[1].isPaused = false;
    EXPECT_NE(SidebarState::watchKey(7, rules, changed), key);
    changed = folders;
    changed[1].path = s("/home/a/Desktop");
    EXPECT_NE(SidebarState::watchKey(7, rules, changed), key);
    changed = folders;
    changed[0].reachable = false;
    EXPECT_NE(SidebarState::watchKey(7, rules, changed), key) << "a folder that went";
}

// ---- Status cells ----------------------------------------------------------

TEST(StatusCells, FolderStatusLabels)
{
    struct Case {
        FolderStatus status;
        const char* title;
        const char* symbol;
        Emphasis emphasis;
    };
    // The two statuses in which a folder can't be sorted carry primary emphasis; watching and
    // paused stay in the quieter secondary one.
    const Case cases[] = {
        { FolderStatus::watching, "Watching", "eye", Emphasis::secondary },
        { FolderStatus::paused, "Paused", "pause.circle", Emphasis::secondary },
        { FolderStatus::noAccess, "No Access", "lock", Emphasis::primary },
        { FolderStatus::missing, "Folder Missing", "questionmark.folder", Emphasis::primary },
    };
    for (const Case& c : cases) {
        const CellPresentation cell = StatusCells::folderStatus(c.status);
        EXPECT_EQ(cell.title, s(c.title));
        EXPECT_EQ(cell.symbol, s(c.symbol));
        EXPECT_EQ(cell.emphasis, c.emphasis) << c.title;
    }
}

// Stored texts, not the enumerations: one case is a status no version wrote.
struct RecordCase {
    // Becomes the last part of the test's name through the generator at the end of the table, so
    // it has to be unique and made of letters, digits or underscores. The rows use designated
    // initialisers, which C++ accepts only in the order of declaration: moving a field of this
    // struct means reordering the rows that name it.
    const char* name;
    const char* status;
    // The empty text stands for a record without a skip reason.
    const char* reason = "";
    bool smartNamed = false;
    bool copy = false;
    const char* note = "";
    // Ends in the same name as the original file, a.pdf, so a row that keeps this default
    // describes a move without renaming. Rows about a new name give a destination of their own.
    const char* destination = "/home/ann/Documents/Invoices/a.pdf";
    // Not part of the stored record: it is handed to both cell functions beside it. No value means
    // that no undo has failed.
    std::optional<QString> undoProblem = std::nullopt;
    // The Status cell.
    const char* title = "";
    const char* symbol = "";
    Emphasis emphasis = Emphasis::primary;
    // The Moved To cell.
    const char* where = "";
    const char* whereHelp = "";
    // Rows that show a folder path override this with the middle, which keeps both ends of the
    // path readable. Sentences are cut at their end.
    Qt::TextElideMode elide = Qt::ElideRight;
    // Moved To is the record's skip-reason sentence.
    bool reasonSentence = false;
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const RecordCase& c, std::ostream* out)
{
    *out << c.name;
}

// Holds no state of its own; it only ties the table's rows to the test body.
class MoveCells : public ::testing::TestWithParam<RecordCase> { };

// Builds one record from the row and derives both cells from it with the same undo problem, so a
// row also shows that the Status and Moved To cells agree about what happened.
TEST_P(MoveCells, StatusAndMovedTo)
{
    const RecordCase& c = GetParam();
    Store::MoveRecord record(s("a.pdf"), s("/home/ann/Downloads/a.pdf"), s(c.destination), s("Invoices"));
    // The raw setters take any text, which lets the row with "teleported" reach the code that
    // reads an unknown status as moved. The typed setters couldn't express it.
    record.setStatusRaw(s(c.status));
    record.setSkipReasonRaw(s(c.reason));
    record.setSmartNamed(c.smartNamed);
    record.setCopy(c.copy);
    record.setNote(s(c.note));
    const CellPresentation status = StatusCells::moveStatus(record, c.undoProblem);
    EXPECT_EQ(status.title, s(c.title));
    EXPECT_EQ(status.symbol, s(c.symbol));
    EXPECT_EQ(status.emphasis, c.emphasis);
    // The wording of this tooltip is left open; it just may not be empty.
    EXPECT_FALSE(status.help.isEmpty());
    const CellPresentation where = StatusCells::moveDestination(record, c.undoProblem);
    // The sentence is fetched from the record instead of being repeated in the table, so rewording
    // it needs no change here. A missing sentence would count as empty text;
    // SkipReasonSentencesFillMovedTo checks for noRule that there is one.
    const QString expected = c.reasonSentence ? record.skipReasonText().value_or(QString()) : s(c.where);
    EXPECT_EQ(where.title, expected);
    // A sentence is repeated in full as the tooltip, since the cell may be too narrow for it.
    EXPECT_EQ(where.help, c.reasonSentence ? expected : s(c.whereHelp));
    EXPECT_EQ(where.elide, c.elide);
}

// Rows copy this as their undo problem. They spell the same sentence out again as the expected
// text, because where and whereHelp are plain character pointers; both have to be changed
// together.
const QString kProblem = s("Tidewren can’t find a.pdf. It was moved or renamed after sorting.");

// Moved To shows the last two folders of the path: "/home/ann/Documents/Invoices/b.pdf" gives
// "Documents/Invoices", then " · b.pdf" because the name differs from a.pdf. A note takes the
// place of the new name. An undone move shows the source folder, "ann/Downloads", instead. An undo
// problem replaces the text of both cells, with primary emphasis over a moved record and secondary
// over a skipped one. A smart name outranks a copy: that row reads "Moved" with sparkles, not
// "Copied".
INSTANTIATE_TEST_SUITE_P(Table, MoveCells,
    ::testing::Values(
        RecordCase { .name = "moved", .status = "moved", .title = "Moved", .symbol = "checkmark.circle",
            .where = "Documents/Invoices", .whereHelp = "/home/ann/Documents/Invoices/a.pdf", .elide = Qt::ElideMiddle },
        RecordCase { .name = "unknownStatusReadsMoved", .status = "teleported", .title = "Moved",
            .symbol = "checkmark.circle", .where = "Documents/Invoices",
            .whereHelp = "/home/ann/Documents/Invoices/a.pdf", .elide = Qt::ElideMiddle },
        RecordCase { .name = "copied", .status = "moved", .copy = true, .title = "Copied", .symbol = "checkmark.circle",
            .where = "Documents/Invoices", .whereHelp = "/home/ann/Documents/Invoices/a.pdf", .elide = Qt::ElideMiddle },
        RecordCase { .name = "copiedAndSmartNamed", .status = "moved", .smartNamed = true, .copy = true,
            .destination = "/home/ann/Documents/Invoices/Rent 2024.pdf", .title = "Moved", .symbol = "sparkles",
            .where = "Documents/Invoices · Rent 2024.pdf",
            .whereHelp = "Named by the language model on this computer. Undo Move brings back “a.pdf”.",
            .elide = Qt::ElideMiddle },
        RecordCase { .name = "smartNamedWithoutNewName", .status = "moved", .smartNamed = true, .title = "Moved",
            .symbol = "sparkles", .where = "Documents/Invoices", .whereHelp = "/home/ann/Documents/Invoices/a.pdf",
            .elide = Qt::ElideMiddle },
        RecordCase { .name = "noteWinsOverNewName", .status = "moved", .note = "Tagged Tax",
            .destination = "/home/ann/Documents/Invoices/b.pdf", .title = "Moved", .symbol = "checkmark.circle",
            .where = "Documents/Invoices · Tagged Tax", .whereHelp = "/home/ann/Documents/Invoices/b.pdf\nTagged Tax",
            .elide = Qt::ElideRight },
        RecordCase { .name = "newName", .status = "moved", .destination = "/home/ann/Documents/Invoices/b.pdf",
            .title = "Moved", .symbol = "checkmark.circle", .where = "Documents/Invoices · b.pdf",
            .whereHelp = "/home/ann/Documents/Invoices/b.pdf", .elide = Qt::ElideMiddle },
        RecordCase { .name = "undoProblemOverridesMoved", .status = "moved", .undoProblem = kProblem,
            .title = "Problem", .symbol = "exclamationmark.triangle", .emphasis = Emphasis::primary,
            .where = "Tidewren can’t find a.pdf. It was moved or renamed after sorting.",
            .whereHelp = "Tidewren can’t find a.pdf. It was moved or renamed after sorting." },
        RecordCase { .name = "undoProblemOfSkipped", .status = "skipped", .undoProblem = kProblem,
            .title = "Problem", .symbol = "exclamationmark.triangle", .emphasis = Emphasis::secondary,
            .where = "Tidewren can’t find a.pdf. It was moved or renamed after sorting.",
            .whereHelp = "Tidewren can’t find a.pdf. It was moved or renamed after sorting." },
        RecordCase { .name = "undone", .status = "undone", .note = "Put back", .title = "Undone",
            .symbol = "arrow.uturn.backward", .emphasis = Emphasis::secondary, .where = "ann/Downloads · Put back",
            .whereHelp = "/home/ann/Downloads/a.pdf", .elide = Qt::ElideMiddle },
        RecordCase { .name = "failed", .status = "failed", .note = "The disk is full.", .title = "Not Moved",
            .symbol = "exclamationmark.triangle", .emphasis = Emphasis::secondary, .where = "The disk is full.",
            .whereHelp = "The disk is full." },
        RecordCase { .name = "waitingWhileWriting", .status = "skipped", .reason = "stillWriting", .title = "Waiting",
            .symbol = "clock", .emphasis = Emphasis::secondary, .reasonSentence = true },
        RecordCase { .name = "waitingForVolume", .status = "skipped", .reason = "destinationOffline",
            .title = "Waiting", .symbol = "clock", .emphasis = Emphasis::secondary, .reasonSentence = true },
        RecordCase { .name = "skippedWithoutReason", .status = "skipped", .title = "Skipped", .symbol = "pause.circle",
            .emphasis = Emphasis::secondary, .where = "", .whereHelp = "" },
        RecordCase { .name = "leftInPlace", .status = "leftInPlace", .reason = "noRule", .title = "Left",
            .symbol = "pin", .emphasis = Emphasis::secondary, .reasonSentence = true }),
    [](const ::testing::TestParamInfo<RecordCase>& param) { return std::string(param.param.name); });

// Complements the table: here the reason is set through the typed setters, and the sentence itself
// must exist.
TEST(StatusCells, SkipReasonSentencesFillMovedTo)
{
    // The sentences are the record's own; a left file keeps its former reason's.
    for (const Store::MoveStatus status : { Store::MoveStatus::skipped, Store::MoveStatus::leftInPlace }) {
        // Without a destination there is no folder to show, so any text in the cell has to come
        // from the reason.
        Store::MoveRecord record(s("a.pdf"), s("/home/ann/Downloads/a.pdf"), QString(), QString());
        record.setStatus(status);
        record.setSkipReason(Engine::SkipReason::noRule);
        const CellPresentation where = StatusCells::moveDestination(record, std::nullopt);
        // Needed beside the next check, which would also pass if the record had no sentence and
        // the cell were empty.
        EXPECT_FALSE(where.title.isEmpty());
        EXPECT_EQ(where.title, record.skipReasonText().value_or(QString()));
        EXPECT_EQ(where.help, where.title);
        EXPECT_EQ(where.emphasis, Emphasis::secondary);
    }
}

// ---- A folder row ----------------------------------------------------------

TEST(FolderRowState, SummaryProblemAndButtons)
{
    // The members are given by position, and the two flags and the three counts sit next to each
    // other with the same types. Reordering FolderRowInput would still compile here and quietly
    // change what is tested.
    FolderRowInput input { s("Downloads"), s("~/Downloads"), FolderStatus::watching, false, false, 3, 0, 0 };
    FolderRowView view = folderRowView(input);
    EXPECT_EQ(view.pathLine, s("~/Downloads"));
    EXPECT_FALSE(view.hasProblem);
    EXPECT_EQ(view.summary, s("3 rules"));
    // A count of zero is left out altogether: no "0 sorted this week" in the summary and no link
    // for waiting files.
    EXPECT_FALSE(view.waitingLink.has_value());
    EXPECT_EQ(view.pauseTitle, s("Pause"));
    EXPECT_EQ(view.pauseSymbol, s("pause"));
    EXPECT_TRUE(view.sortNowEnabled);
    EXPECT_TRUE(view.showsDelayMenu);
    EXPECT_EQ(view.accessibleName, s("Downloads, Watching"));

    // Only these three fields change, so the additions to the row come from them alone. The sorted
    // count joins the summary, the waiting count gets a link of its own, and the subfolders are
    // mentioned on the path line.
    input.sortedThisWeek = 12;
    input.waiting = 4;
    input.includesSubfolders = true;
    view = folderRowView(input);
    EXPECT_EQ(view.summary, s("3 rules · 12 sorted this week"));
    EXPECT_EQ(view.waitingLink, s("4 waiting"));
    EXPECT_EQ(view.pathLine, s("~/Downloads · with subfolders"));

    // Assigning a whole new value also resets the counts and the subfolder flag set above, which
    // would otherwise leak into this row. A single rule takes the singular.
    input = { s("Desk"), s("/srv/Desk"), FolderStatus::paused, true, false, 1, 0, 0 };
    view = folderRowView(input);
    EXPECT_EQ(view.summary, s("1 rule"));
    EXPECT_EQ(view.pauseTitle, s("Resume"));
    EXPECT_EQ(view.pauseSymbol, s("play"));
    EXPECT_TRUE(view.showsDelayMenu) << "a paused folder keeps its delay menu";
    EXPECT_EQ(view.accessibleName, s("Desk, Paused"));

    // A folder that can't be read offers neither sorting nor a delay. Having no rules is worded as
    // "No rules yet", not as a zero.
    input = { s("Locked"), s("~/Locked"), FolderStatus::noAccess, false, false, 0, 0, 2 };
    view = folderRowView(input);
    EXPECT_TRUE(view.hasProblem);
    EXPECT_EQ(view.problemText, s("No access, so nothing here is sorted."));
    EXPECT_EQ(view.summary, s("No rules yet"));
    EXPECT_FALSE(view.sortNowEnabled);
    EXPECT_FALSE(view.showsDelayMenu);
    EXPECT_EQ(view.accessibleName, s("Locked, No Access"));

    // Everything but the status stays as in the row before, so the new problem text and accessible
    // name follow from the status alone.
    input.status = FolderStatus::missing;
    view = folderRowView(input);
    EXPECT_EQ(view.problemText, s("Moved or deleted, so nothing here is sorted."));
    EXPECT_FALSE(view.sortNowEnabled);
    EXPECT_EQ(view.accessibleName, s("Locked, Folder Missing"));
}

TEST(FolderRowState, RemoveDialogTexts)
{
    // Without rules the message drops the clause about removing them.
    const RemoveDialogTexts none = removeDialogTexts(s("Downloads"), 0);
    EXPECT_EQ(none.title, s("Remove “Downloads” from Tidewren?"));
    EXPECT_EQ(none.message, s("Tidewren stops watching it. No file is touched, and History is kept."));
    EXPECT_EQ(removeDialogTexts(s("Downloads"), 2).message,
        s("Tidewren stops watching it and removes its 2 rules. No file is touched, and History is kept."));
    // The number stands without a thousands separator, unlike the sort-existing sheet, which
    // writes "1,204" through its locale.
    EXPECT_EQ(removeDialogTexts(s("Downloads"), 1234).message,
        s("Tidewren stops watching it and removes its 1234 rules. No file is touched, and History is kept."));
}

// ---- Planned-move texts ----------------------------------------------------

TEST(PlannedMoveTexts, FileTextBelowTheRoot)
{
    struct Case {
        const char* root; // nullptr: no root
        const char* file;
        const char* shown;
    };
    // A file below the root is shown relative to it, one outside by its name alone. The match has
    // to end at a folder boundary: "/Users/ann/Down" is a textual prefix of
    // "/Users/ann/Downloads/a.pdf", and a plain prefix test would show "loads/a.pdf".
    const Case cases[] = {
        { nullptr, "/Users/ann/Downloads/Scans/b.pdf", "b.pdf" },
        { "/Users/ann/Downloads", "/Users/ann/Downloads/a.pdf", "a.pdf" },
        { "/Users/ann/Downloads", "/Users/ann/Downloads/Scans/b.pdf", "Scans/b.pdf" },
        { "/Users/ann/Downloads", "/Users/ann/Desktop/c.pdf", "c.pdf" },
        { "/tmp/in", "/private/tmp/in/a.pdf", "a.pdf" },
        // A folder that no longer exists resolves to nothing: its own path,
        // standardised, stands in, never an empty prefix.
        { "/Users/ann/Downloads/", "/Users/ann/Downloads/Invoices/2024/scan.pdf", "Invoices/2024/scan.pdf" },
        { "/Users/ann/Down", "/Users/ann/Downloads/a.pdf", "a.pdf" },
        { "/nowhere/gone", "/elsewhere/x.pdf", "x.pdf" },
    };
    for (const Case& c : cases) {
        const Sort::PlannedMove move = planned(s(c.file), s("/dst"), s("x"));
        // No root and an empty root are different inputs, so the null pointer has to become an
        // empty optional before s() could turn it into a null string.
        const std::optional<QString> root = c.root ? std::optional<QString>(s(c.root)) : std::nullopt;
        EXPECT_EQ(PlannedMoveText::fileText(move, root), s(c.shown)) << c.file;
    }
}

TEST(PlannedMoveTexts, FileTextThroughALinkedRoot)
{
    TestSupport::TempDir dir;
    const QString real = dir.makeFolder(s("real"));
    const QString link = dir.filePath(s("link"));
    // Asserted rather than expected: without the link the check below would say nothing about
    // resolving one.
    ASSERT_TRUE(QFile::link(real, link));
    // A root written through a link, with a trailing slash: only the resolved
    // candidate matches the listed path.
    const Sort::PlannedMove move = planned(real + s("/Sub/a.pdf"), s("/dst"), s("a.pdf"));
    // The listed path goes through "real" while the root is written as "link/". Comparing only the
    // written root would find no match and fall back to the bare "a.pdf", losing "Sub/".
    EXPECT_EQ(PlannedMoveText::fileText(move, link + s("/")), s("Sub/a.pdf"));
}

TEST(PlannedMoveTexts, OutcomeAndTooltip)
{
    // The outcome shortens the folder to its last two parts and turns the placeholder {title} into
    // "✦ title". The tooltip keeps the full path and the placeholder as stored.
    Sort::PlannedMove move = planned(s("/in/a.pdf"), s("/Users/ann/Documents/Invoices"), s("{title} 2024-03-05.pdf"));
    EXPECT_EQ(PlannedMoveText::outcome(move), s("→ Documents/Invoices/✦ title 2024-03-05.pdf"));
    EXPECT_EQ(PlannedMoveText::tooltip(move), s("/Users/ann/Documents/Invoices/{title} 2024-03-05.pdf"));

    move = planned(s("/in/IMG_1.jpg"), s("/Volumes/Backup/Photos"), s("IMG_1.jpg"), Engine::RuleAction::copy);
    EXPECT_EQ(PlannedMoveText::outcome(move), s("→ copy to Backup/Photos/IMG_1.jpg"));

    // With the keep action the file stays in its folder, so only the new name is shown, and the
    // braces around title stay.
    move = planned(s("/in/a.pdf"), s("/in"), s("{title} a.pdf"), Engine::RuleAction::keep);
    EXPECT_EQ(PlannedMoveText::outcome(move), s("→ renamed {title} a.pdf"));

    move = planned(s("/in/IMG_7.HEIC"), s("/Users/ann/Pictures/2024"), s("IMG_7.HEIC"));
    // Followers are named by their last extension, in the order of the list: "IMG_7.HEIC.aae"
    // gives "aae", not "HEIC.aae". Most keep the case they are written in, but jpeg in the next
    // list comes out as "JPEG".
    move.followers = { entry(s("/in/IMG_7.ARW")), entry(s("/in/IMG_7.HEIC.aae")), entry(s("/in/IMG_7.MOV")) };
    EXPECT_EQ(PlannedMoveText::outcome(move), s("→ Pictures/2024/IMG_7.HEIC · with ARW, aae, MOV"));
    move.followers = { entry(s("/in/IMG_7.jpeg")), entry(s("/in/IMG_7.xmp")) };
    EXPECT_EQ(PlannedMoveText::outcome(move), s("→ Pictures/2024/IMG_7.HEIC · with JPEG, xmp"));

    move = planned(s("/in/a.pdf"), s("/Archive"), s("a.pdf"));
    EXPECT_EQ(PlannedMoveText::outcome(move), s("→ //Archive/a.pdf"));
    EXPECT_EQ(PlannedMoveText::tooltip(move), s("/Archive/a.pdf"));

    // The same reason is set apart by a middle dot on the one-line outcome and by a line break in
    // the tooltip.
    move.reason = s("Date from the file name");
    EXPECT_EQ(PlannedMoveText::outcome(move), s("→ //Archive/a.pdf · Date from the file name"));
    EXPECT_EQ(PlannedMoveText::tooltip(move), s("/Archive/a.pdf\nDate from the file name"));
}

// A row's second line, in the caption size, keeps the underscores at its
// end: clipped at the line's foot they would leave no ink.
TEST(PlannedMoveTexts, UnderscoresOfTheOutcomeAreDrawn)
{
    // The list is never shown; its delegate paints straight into an image, so the test needs no
    // visible window. The size only gives it a sensible layout.
    PlannedMoveList list;
    list.resize(500, 200);
    // Paints the single row for a move with this target name and returns the picture. Each call
    // replaces the plans, so row 0 is always the one just set.
    auto draw = [&](const QString& fileName) {
        list.setPlans({ planned(s("/in/a.txt"), s("/dst"), fileName) });
        const QModelIndex row = list.model()->index(0, 0);
        QStyleOptionViewItem option;
        // Copies the list's palette, font and state into the option, as a view would before it
        // paints a row.
        option.initFrom(&list);
        // The height comes from the delegate's own size hint, because a row too low for its text
        // is what would cut the underscores off. The width is then fixed, so that names of
        // different length give images of equal size.
        option.rect = QRect(QPoint(0, 0), list.itemDelegate()->sizeHint(option, row));
        option.rect.setWidth(480);
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels; without the fill the comparison would count noise
        // as ink.
        image.fill(Qt::white);
        QPainter painter(&image);
        list.itemDelegate()->paint(&painter, option, row);
        return image;
    };
    // The two names differ only in the eight underscores, so everything else in the row cancels
    // out when the images are subtracted.
    const QImage without = draw(s("x"));
    const QImage with = draw(s("x________"));
    // The loop reads both images at the same coordinates, which is valid only if they are equally
    // large.
    ASSERT_EQ(with.size(), without.size());
    qint64 ink = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            ink += std::abs(qGray(with.pixel(x, y)) - qGray(without.pixel(x, y)));
    const QFontMetrics caption(Fonts::font(Fonts::TextStyle::caption));
    // The ink that one fully covered pixel adds on white, taking the palette's placeholder colour
    // as that of the text.
    const int contrast = 255 - qGray(list.palette().color(QPalette::PlaceholderText).rgb());
    // Asks for as much ink as a line a quarter of a pixel high along all eight underscores, which
    // leaves room for antialiasing and thin fonts. With an advance of 40 pixels and a contrast of
    // 120 the limit is 40 × 120 / 4 = 1200; clipped underscores would add nothing.
    EXPECT_GE(ink, qint64(caption.horizontalAdvance(s("________"))) * contrast / 4);
}

// ---- The sort-existing sheet's states ---------------------------------------

TEST(SortExistingState, FourStates)
{
    // A fixed locale, so that "1,204" doesn't depend on the settings of the machine that runs the
    // test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    using Body = SortExistingView::Body;
    using Sort::SortProgress;

    // Checking, before and after the survey's first report; an empty folder's total counts as one.
    SortExistingView view = sortExistingView(s("Downloads"), std::nullopt, false, std::nullopt, english);
    // The state follows from the arguments: no plan yet means checking, an empty plan nothing to
    // sort, a filled one the plan, and the flag after it means that sorting runs. Progress only
    // decides between an indicator and a bar with numbers.
    EXPECT_EQ(view.title, s("Sort Downloads Now"));
    EXPECT_EQ(view.body, Body::checkingIndicator);
    EXPECT_EQ(view.text, s("Checking the files in Downloads…"));
    EXPECT_EQ(view.firstButton, s("Cancel"));
    EXPECT_EQ(view.sortButton, s("Sort Files"));
    EXPECT_FALSE(view.sortEnabled);
    view = sortExistingView(s("Downloads"), std::nullopt, false,
        SortProgress { SortProgress::Phase::checking, 25, 1204, std::nullopt }, english);
    EXPECT_EQ(view.body, Body::checkingBar);
    EXPECT_EQ(view.text, s("Checking 25 of 1,204 files…"));
    EXPECT_EQ(view.value, 25);
    EXPECT_EQ(view.maximum, 1204);
    view = sortExistingView(s("Downloads"), std::nullopt, false,
        SortProgress { SortProgress::Phase::checking, 0, 0, std::nullopt }, english);
    // A Qt progress bar whose range is 0 to 0 shows a busy animation instead of an empty bar, so
    // the maximum may not be 0.
    EXPECT_EQ(view.maximum, 1);

    // Nothing to sort.
    view = sortExistingView(s("Downloads"), QList<Sort::PlannedMove> {}, false, std::nullopt, english);
    // The list is empty but present; passing no list at all would bring back the checking state.
    EXPECT_EQ(view.body, Body::nothingToSort);
    EXPECT_EQ(view.text, s("No file in Downloads matches a rule."));
    EXPECT_EQ(view.sortButton, s("Sort 0 Files"));
    EXPECT_FALSE(view.sortEnabled);

    // A plan of one, and of 1,204 with dates from names and sidecars.
    const Sort::PlannedMove one = planned(s("/in/a.pdf"), s("/dst"), s("a.pdf"));
    view = sortExistingView(s("Downloads"), QList<Sort::PlannedMove> { one }, false, std::nullopt, english);
    EXPECT_EQ(view.body, Body::plan);
    EXPECT_EQ(view.text, s("1 file would move. Each move shows up in History and can be undone."));
    EXPECT_EQ(view.sortButton, s("Sort 1 File"));
    EXPECT_TRUE(view.sortEnabled);
    EXPECT_FALSE(view.dateLine.has_value());
    QList<Sort::PlannedMove> many(1204, one);
    // Two of the 1,204 moves are enough to bring up the line about dates. Only its presence is
    // checked, not its words.
    many[0].fillsDateFrom = Engine::DateOrigin::fileName;
    many[1].fillsDateFrom = Engine::DateOrigin::takeout;
    view = sortExistingView(s("Downloads"), many, false, std::nullopt, english);
    EXPECT_EQ(view.sortButton, s("Sort 1,204 Files"));
    EXPECT_TRUE(view.dateLine.has_value());

    // Sorting: before the engine's progress, counting, and paused for heat or memory.
    view = sortExistingView(s("Downloads"), many, true, std::nullopt, english);
    // The plan is still passed, but the running sort takes precedence over it. The first button
    // now stops the work instead of cancelling the sheet.
    EXPECT_EQ(view.body, Body::sortingIndicator);
    EXPECT_EQ(view.text, s("Sorting the files in Downloads…"));
    EXPECT_EQ(view.firstButton, s("Stop"));
    EXPECT_FALSE(view.sortEnabled);
    view = sortExistingView(s("Downloads"), many, true,
        SortProgress { SortProgress::Phase::sorting, 1000, 1204, std::nullopt }, english);
    EXPECT_EQ(view.body, Body::sortingBar);
    EXPECT_EQ(view.text, s("Sorted 1,000 of 1,204"));
    view = sortExistingView(s("Downloads"), many, true,
        SortProgress { SortProgress::Phase::sorting, 3, 1204, SortProgress::Pause::heat }, english);
    // The pause takes over the text, while the value stays at 3 so that the bar keeps its place.
    EXPECT_EQ(view.text, s("Paused while the computer cools down"));
    EXPECT_EQ(view.value, 3);
    view = sortExistingView(s("Downloads"), many, true,
        SortProgress { SortProgress::Phase::sorting, 3, 1204, SortProgress::Pause::memory }, english);
    EXPECT_EQ(view.text, s("Paused while the computer is short of memory"));
}

// ---- Sizes ------------------------------------------------------------------------

TEST(DesktopWords, FileSizes)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Units step by 1000, not 1024: 12'000 bytes are "12 kB", where binary steps would give about
    // 11.7. The decimals are those asked for, so 1'500'000 with one decimal is "1.5 MB". Exactly
    // one byte takes the singular.
    const struct {
        qint64 bytes;
        int decimals;
        const char* text;
    } cases[] = {
        { 0, 0, "0 bytes" },
        { 1, 0, "1 byte" },
        { 999, 0, "999 bytes" },
        { 12'000, 0, "12 kB" },
        { 1'500'000, 1, "1.5 MB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopWords::fileSize(c.bytes, c.decimals, english), s(c.text)) << c.bytes;
}

} // namespace
