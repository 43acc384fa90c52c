/*
 * Checks the popover's texts and choices as plain functions, without building a widget or opening
 * a store. Tables of inputs and expected results cover the tray label, the folder texts, the
 * receipt slot, the tile symbols and the menu rows. The fixture for move groups makes records in
 * memory, hands them to the grouping in a chosen order and looks at lead, member order and title.
 * The last test fills in one rule draft and then changes its kind group step by step, so its later
 * checks depend on the assignments before them.
 */
#include "app/popover/MoveGroups.h"
#include "app/popover/PopoverState.h"
#include "app/popover/RuleDraftCard.h"
#include "app/store/Models.h"

#include <QKeySequence>

#include <gtest/gtest.h>

#include <memory>

using namespace Ui;
using namespace Ui::Popover;

namespace {

// Decodes as UTF-8 because some expected texts hold characters outside ASCII, such as "…" and "·".
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// One row of the label table: attention, allPaused, justSorted and folders go into labelState in
// that order, and the other fields are what must come out.
struct LabelCase {
    qint64 attention;
    bool allPaused;
    bool justSorted;
    qint64 folders;
    LabelState::Kind kind;
    const char* symbol;
    bool filled;
    const char* accessible;
    const char* help;
};

TEST(PopoverStateTest, LabelPrefersAttentionThenPausedThenTheWren)
{
    // Rows with several conditions set at once prove the precedence. The first has attention,
    // pause and a recent sort together and must give attention; the third drops attention to 0 and
    // must give paused. Only the fourth, with nothing but justSorted, expects the filled glyph.
    // Counts of 0, 1 and 2 or more pin the singular and plural wording.
    const LabelCase cases[] = {
        { 1, true, true, 2, LabelState::Kind::attention, "exclamationmark.triangle", false,
            "Tidewren, 1 folder needs attention", "Tidewren: 1 folder needs attention" },
        { 3, false, false, 3, LabelState::Kind::attention, "exclamationmark.triangle", false,
            "Tidewren, 3 folders need attention", "Tidewren: 3 folders need attention" },
        { 0, true, true, 2, LabelState::Kind::paused, "pause.circle", false, "Tidewren, paused", "Tidewren: paused" },
        { 0, false, true, 2, LabelState::Kind::glyph, "", true, "Tidewren, watching 2 folders",
            "Tidewren: watching 2 folders" },
        { 0, false, false, 0, LabelState::Kind::glyph, "", false, "Tidewren, watching 0 folders",
            "Tidewren: watching 0 folders" },
        { 0, false, false, 1, LabelState::Kind::glyph, "", false, "Tidewren, watching 1 folder",
            "Tidewren: watching 1 folder" },
    };
    for (const LabelCase& item : cases) {
        const LabelState state = labelState(item.attention, item.allPaused, item.justSorted, item.folders);
        EXPECT_EQ(state.kind, item.kind) << item.accessible;
        EXPECT_EQ(state.symbol, s(item.symbol));
        EXPECT_EQ(state.filled, item.filled);
        EXPECT_EQ(state.accessibleText, s(item.accessible));
        EXPECT_EQ(state.helpText, s(item.help));
    }
}

// The record never enters a store, so the caller owns it and must keep it alive while its texts
// are read.
std::unique_ptr<Store::MoveRecord> record(const QString& name, const QString& source, const QString& destination)
{
    return std::make_unique<Store::MoveRecord>(name, source, destination, s("PDFs"));
}

TEST(PopoverStateTest, FolderTextsRelativeToHome)
{
    // Passed in rather than read from the system, so the results don't depend on the account that
    // runs the tests.
    const QString home = s("/Users/ann");
    struct Case {
        const char* destination;
        const char* text;
    };
    // The home prefix goes first, then at most three folders stay. Documents/Invoices/2025 has
    // three and is whole; with 2025-03 there are four, so the first gives way to "…". A file
    // directly in home leaves an empty text, and a path outside home only loses its leading slash.
    const Case destinations[] = {
        { "/Users/ann/Documents/Invoices/2025/a.pdf", "Documents/Invoices/2025" },
        { "/Users/ann/Documents/Invoices/2025/2025-03/a.pdf", "…/Invoices/2025/2025-03" },
        { "/Users/ann/a.pdf", "" },
        { "/Volumes/Card/a.jpg", "Volumes/Card" },
    };
    for (const Case& item : destinations) {
        const auto moved = record(s("a.pdf"), s("/Users/ann/Downloads/a.pdf"), s(item.destination));
        EXPECT_EQ(destinationFolderText(*moved, home), s(item.text)) << item.destination;
    }
    const auto fromDownloads = record(s("a.pdf"), s("/Users/ann/Downloads/a.pdf"), s("/x/a.pdf"));
    // Without a given name the text comes from the path; with one, as in the next check, that name
    // is used as it stands.
    EXPECT_EQ(sourceFolderText(*fromDownloads, std::nullopt, home), s("Downloads"));
    EXPECT_EQ(sourceFolderText(*fromDownloads, s("Downloads folder"), home), s("Downloads folder"));
    const auto fromCard = record(s("a.jpg"), s("/Volumes/Card/DCIM/100/a.jpg"), s("/x/a.jpg"));
    // The source text is shorter than the destination text: of Volumes/Card/DCIM/100 only the last
    // two folders stay. The put-back name below takes just the last one.
    EXPECT_EQ(sourceFolderText(*fromCard, std::nullopt, home), s("…/DCIM/100"));
    EXPECT_EQ(putBackFolderName(*fromCard), s("100"));
}

TEST(PopoverStateTest, ReceiptSlotChoice)
{
    using Shell::PopoverTab;
    // The first flag wins whatever the other two arguments are. With both flags false the slot is
    // empty on either tab, so the tab decides between compact and card only when the second flag
    // alone is set.
    EXPECT_EQ(receiptForm(true, false, PopoverTab::moved), ReceiptForm::putBack);
    EXPECT_EQ(receiptForm(true, true, PopoverTab::skipped), ReceiptForm::putBack);
    EXPECT_EQ(receiptForm(false, false, PopoverTab::moved), ReceiptForm::empty);
    EXPECT_EQ(receiptForm(false, false, PopoverTab::skipped), ReceiptForm::empty);
    EXPECT_EQ(receiptForm(false, true, PopoverTab::skipped), ReceiptForm::compact);
    EXPECT_EQ(receiptForm(false, true, PopoverTab::moved), ReceiptForm::card);
}

TEST(PopoverStateTest, TileSymbols)
{
    // "Screenshot" anywhere in the name, in any case, beats the extension: my-SCREENSHOT.pdf is a
    // display, not a doc. Only the last extension counts in backup.tar.gz, and a name with none,
    // or ending in a dot, falls back to doc.
    const std::pair<const char*, const char*> cases[] = {
        { "Screenshot at noon.png", "display" },
        { "my-SCREENSHOT.pdf", "display" },
        { "Report.PDF", "doc" },
        { "notes.txt", "doc.text" },
        { "backup.tar.gz", "shippingbox" },
        { "scan.tif", "doc" },
        { "IMG_1.CR3", "photo" },
        { "Makefile", "doc" },
        { "ends.", "doc" },
    };
    for (const auto& [name, symbol] : cases)
        EXPECT_EQ(tileSymbol(s(name)), s(symbol)) << name;
}

TEST(PopoverStateTest, MenuRows)
{
    const auto titles = [](const QList<MenuRow>& rows) {
        QStringList result;
        for (const MenuRow& row : rows)
            result << row.title;
        return result;
    };
    EXPECT_EQ(titles(menuRows(false, false)), (QStringList { s("Open Tidewren"), s("Quit Tidewren") }));
    // The first argument adds the pause row on top; the second, tried below, turns that row into
    // the resume one.
    EXPECT_EQ(titles(menuRows(true, false)), (QStringList { s("Pause for 1 Hour"), s("Open Tidewren"), s("Quit Tidewren") }));
    const QList<MenuRow> paused = menuRows(true, true);
    EXPECT_EQ(paused.first().title, s("Resume Sorting"));
    EXPECT_EQ(paused.first().action, MenuAction::resume);
    EXPECT_FALSE(paused.first().hint.isEmpty());
    // Pausing and resuming must show the same key hint, whatever it is.
    EXPECT_EQ(paused.first().hint, menuRows(true, false).first().hint);
    EXPECT_TRUE(paused[1].hint.isEmpty());
    // Compared with Qt's own text, since the standard Quit key differs between platforms.
    EXPECT_EQ(paused.last().hint, QKeySequence(QKeySequence::Quit).toString(QKeySequence::NativeText));
    EXPECT_EQ(movedTabTitle(0), s("Moved 0"));
    EXPECT_EQ(skippedTabTitle(12), s("Skipped 12"));
}

class MoveGroupsTest : public ::testing::Test {
protected:
    // The fixture keeps ownership in records. The returned pointer stays valid as more are added,
    // because a growing vector moves the unique_ptrs and not the records they point to.
    Store::MoveRecord* add(const char* name, const char* set = "", Store::MoveStatus status = Store::MoveStatus::moved)
    {
        auto record = std::make_unique<Store::MoveRecord>(s(name), s("/in/") + s(name), s("/out/") + s(name), s("R"));
        record->setSetID(s(set));
        record->setStatus(status);
        records.push_back(std::move(record));
        return records.back().get();
    }
    QStringList names(const QList<Store::MoveRecord*>& list)
    {
        QStringList result;
        for (const Store::MoveRecord* item : list)
            result << item->fileName();
        return result;
    }
    std::vector<std::unique_ptr<Store::MoveRecord>> records;
};

TEST_F(MoveGroupsTest, GroupsFollowTheFirstMemberAndSkipOtherStatuses)
{
    auto* a = add("a.pdf");
    auto* jpg = add("IMG_1.JPG", "set1");
    auto* skipped = add("s.pdf", "", Store::MoveStatus::skipped);
    auto* undone = add("u.pdf", "", Store::MoveStatus::undone);
    // A status text no version wrote reads as moved.
    auto* odd = add("odd.pdf");
    odd->setStatusRaw(s("somethingNew"));
    auto* cr2 = add("IMG_1.CR2", "set1");
    auto* xmp = add("IMG_1.xmp", "set1");
    // Skipped and undone records drop out, leaving five in three groups. The set stands where its
    // first member, jpg, came, so it precedes odd although cr2 and xmp follow odd in the input.
    const auto groups = PopoverMoveGroup::groups({ a, jpg, skipped, undone, odd, cr2, xmp });
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].lead, a);
    EXPECT_EQ(groups[0].title(), s("a.pdf"));
    EXPECT_EQ(groups[1].lead, jpg);
    // Members are sorted by name, so the lead need not come first: here it is the JPG, while the
    // CR2 heads the list and the title.
    EXPECT_EQ(names(groups[1].members), (QStringList { s("IMG_1.CR2"), s("IMG_1.JPG"), s("IMG_1.xmp") }));
    EXPECT_EQ(groups[1].title(), s("IMG_1 · RAW, JPEG, XMP"));
    EXPECT_EQ(groups[2].lead, odd);
    EXPECT_TRUE(PopoverMoveGroup::groups({ skipped, undone }).isEmpty());
}

TEST_F(MoveGroupsTest, LeadChoiceAndTitles)
{
    // In each of these pairs the expected lead is the second argument, so simply taking the first
    // record would fail.
    EXPECT_EQ(PopoverMoveGroup::pickLead({ add("IMG.JPG"), add("IMG.HEIC") })->fileName(), s("IMG.HEIC"));
    EXPECT_EQ(PopoverMoveGroup::pickLead({ add("B.jpeg"), add("B.jpg") })->fileName(), s("B.jpg"));
    EXPECT_EQ(PopoverMoveGroup::pickLead({ add("X.NEF"), add("X.DNG") })->fileName(), s("X.DNG"));
    EXPECT_EQ(PopoverMoveGroup::pickLead({ add("b.xmp"), add("a.mov") })->fileName(), s("a.mov"));
    EXPECT_EQ(PopoverMoveGroup::pickLead({}), nullptr);
    EXPECT_EQ(PopoverMoveGroup::leadPriority(s("x.HEIF")), 0);
    EXPECT_EQ(PopoverMoveGroup::leadPriority(s("x.rw2")), 10);
    EXPECT_EQ(PopoverMoveGroup::leadPriority(s("x")), 20);

    auto* jpg = add("IMG_2.JPG", "s2");
    auto* mov = add("IMG_2.MOV", "s2");
    // The title lists kinds in member order, not input order: mov is passed first, yet JPEG leads.
    // The JPG extension is written as JPEG.
    EXPECT_EQ(PopoverMoveGroup::groups({ mov, jpg }).first().title(), s("IMG_2 · JPEG, MOV"));
    auto* one = add("P_1.jpg", "s3");
    auto* two = add("P_1.jpeg", "s3");
    // Kinds are listed once per member and not merged, so both spellings of the extension appear
    // as JPEG.
    EXPECT_EQ(PopoverMoveGroup::groups({ one, two }).first().title(), s("P_1 · JPEG, JPEG"));
    // One member left of a set: the plain name.
    auto* left = add("Q.JPG", "s4");
    add("Q.CR2", "s4", Store::MoveStatus::undone);
    // Only the records passed in count, so this group has one member and its title is the full
    // file name.
    EXPECT_EQ(PopoverMoveGroup::groups({ left }).first().title(), s("Q.JPG"));
    // Numbers compare by value in member order.
    auto* ten = add("f10.jpg", "s5");
    auto* nine = add("f9.jpg", "s5");
    // Plain text order would put f10.jpg first, since "1" sorts before "9".
    EXPECT_EQ(names(PopoverMoveGroup::groups({ ten, nine }).first().members), (QStringList { s("f9.jpg"), s("f10.jpg") }));
}

} // namespace

namespace {

TEST(RuleDraftTextsTest, ProposalTexts)
{
    // The kind group has five extensions, one more than the condition summary spells out.
    Ui::Popover::RuleDraftTexts texts { s("scan.tiff"), s("/home/ann/Downloads/scan.tiff"),
        Engine::DefaultRule { s("Pictures"), { s("jpg"), s("jpeg"), s("png"), s("heic"), s("tiff") } } };
    EXPECT_EQ(texts.fileExtension(), s("tiff"));
    EXPECT_EQ(texts.sourceFolderName(), s("Downloads"));
    // Spaces around the name and its case are ignored. A name that matches the group keeps the
    // rule on the whole group; another name, such as Scans, narrows it to the file's own extension
    // in the summary and the note below.
    EXPECT_TRUE(texts.nameIsKindName(s("  pictures ")));
    EXPECT_FALSE(texts.nameIsKindName(s("Scans")));
    // The destination is a folder with the trimmed rule name inside the file's own folder. A blank
    // name falls back to the group's name.
    EXPECT_EQ(texts.destinationFor(s(" Scans ")), s("/home/ann/Downloads/Scans"));
    EXPECT_EQ(texts.destinationFor(s("  ")), s("/home/ann/Downloads/Pictures"));
    EXPECT_EQ(texts.destinationText(s("/home/ann/Downloads/Invoices"), s("/home/ann")), s("Downloads/Invoices"));
    // Two folders stay after the home prefix is dropped: Documents/Scans/2025 has three, so
    // Documents becomes "…".
    EXPECT_EQ(texts.destinationText(s("/home/ann/Documents/Scans/2025"), s("/home/ann")), s("…/Scans/2025"));
    EXPECT_EQ(texts.conditionSummary(s("Pictures")), s("if the extension is one of jpg, jpeg, png, heic…"));
    EXPECT_EQ(texts.conditionSummary(s("Scans")), s("if the extension is tiff"));
    EXPECT_EQ(texts.alsoSortsNote(s("Pictures")), s("Also sorts the next file of this kind that lands in Downloads."));
    EXPECT_EQ(texts.alsoSortsNote(s("Scans")), s("Also sorts the next tiff file that lands in Downloads."));

    // A group of four names all four, without the ellipsis; a one-extension group speaks of the extension.
    texts.kindGroup->extensions = { s("jpg"), s("jpeg"), s("png"), s("tiff") };
    EXPECT_EQ(texts.conditionSummary(s("Pictures")), s("if the extension is one of jpg, jpeg, png, tiff"));
    texts.kindGroup = Engine::DefaultRule { s("TIFF files"), { s("tiff") } };
    EXPECT_EQ(texts.conditionSummary(s("TIFF files")), s("if the extension is tiff"));
    texts.kindGroup.reset();
    // With neither a name nor a group there is nothing to append, so the file's own folder
    // remains.
    EXPECT_EQ(texts.destinationFor(QString()), s("/home/ann/Downloads"));
}

} // namespace
