/*
 * Checks how rules, watched folders and move records turn the raw text and bytes they are stored
 * as into typed values, and what one-line texts they build from them. Most tests walk a table:
 * each row sets raw fields through the setters, then compares a typed getter or a finished
 * sentence with what the row expects. The handled-file tests go both ways, from bytes to a set of
 * numbers and back, and compare an incrementally changed form with a plain set. Each test builds
 * its own objects, so none depends on another having run; only the moved-again test works with
 * files on disk.
 */
#include "app/store/HandledSet.h"
#include "app/store/Models.h"
#include "app/store/RuleDraft.h"
#include "app/store/StoredEnums.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Store;
using Engine::Condition;

namespace {

// An empty literal gives an empty text that is not null, unlike QString(). The two compare equal,
// so a test that cares about the difference has to ask isNull().
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

Condition cond(Condition::Field field, Condition::Comparison comparison, const char* value)
{
    return Condition { field, comparison, s(value) };
}

constexpr auto ext = Condition::Field::fileExtension;
constexpr auto kind = Condition::Field::kind;
constexpr auto name = Condition::Field::name;
constexpr auto is = Condition::Comparison::equals;
constexpr auto contains = Condition::Comparison::contains;

} // namespace

// Stored enumerations

TEST(StoredEnums, RuleRawTextsOutsideTheirTableReadAsTheFirstCase)
{
    // The rule belongs to no folder and has no conditions; only its raw texts matter here.
    Rule rule(s("r"), nullptr, {}, s("/d"));
    // Matching is exact: "Copy" differs from "copy" only by its capital, yet it falls back to
    // move, just as the empty text does.
    const struct {
        const char* action;
        Engine::RuleAction expected;
    } actions[] = { { "copy", Engine::RuleAction::copy }, { "Copy", Engine::RuleAction::move },
        { "keep", Engine::RuleAction::keep }, { "", Engine::RuleAction::move } };
    for (const auto& c : actions) {
        rule.setActionRaw(s(c.action));
        EXPECT_EQ(rule.action(), c.expected) << c.action;
    }
    // A null text falls back in the same way as an unknown one, here to no subfolder.
    rule.setSubfolderRaw(QString());
    EXPECT_EQ(rule.subfolder(), Engine::SubfolderPattern::none);
    rule.setSubfolderRaw(s("yearMonth"));
    EXPECT_EQ(rule.subfolder(), Engine::SubfolderPattern::yearMonth);
    // The trailing space is not trimmed away, so "taken " is unknown and reads as the added date.
    rule.setDateSourceRaw(s("taken "));
    EXPECT_EQ(rule.spec().dateSource, Engine::DateSource::added);
    rule.setDateSourceRaw(s("document"));
    EXPECT_EQ(rule.spec().dateSource, Engine::DateSource::document);
}

TEST(StoredEnums, StatusAndSkipReasonNeverFailToRead)
{
    MoveRecord record(s("a"), s("/s/a"), QString(), QString());
    // Three of these texts are unknown and one is the real raw value; all four must read as moved.
    for (const char* raw : { "", "bogus", "Moved", "moved" }) {
        record.setStatusRaw(s(raw));
        EXPECT_EQ(record.status(), MoveStatus::moved) << raw;
    }
    // A known status other than the fallback shows that the text is really read, since a getter
    // stuck on moved would pass the loop above.
    record.setStatusRaw(s("leftInPlace"));
    EXPECT_EQ(record.status(), MoveStatus::leftInPlace);

    // A skip reason has no first-case fallback: unknown text reads as no reason at all, even
    // "NoRule" with its wrong capital.
    for (const char* raw : { "", "bogus", "NoRule" }) {
        record.setSkipReasonRaw(s(raw));
        EXPECT_FALSE(record.skipReason().has_value()) << raw;
    }
    record.setSkipReason(Engine::SkipReason::alreadyFiled);
    EXPECT_EQ(record.skipReasonRaw(), s("alreadyFiled"));
    EXPECT_EQ(record.skipReason(), Engine::SkipReason::alreadyFiled);
    record.setSkipReason(std::nullopt);
    EXPECT_EQ(record.skipReasonRaw(), QString());
    // Clearing the reason must leave an empty text, not a null one. The comparison before this
    // cannot tell them apart, so it is checked on its own.
    EXPECT_FALSE(record.skipReasonRaw().isNull());
}

TEST(StoredEnums, HistoryScopesIncludeTheirStatuses)
{
    // An undone move still belongs to the moved scope, and a file left in place counts as skipped.
    // A failed one is in neither and shows up only under all.
    const struct {
        MoveStatus status;
        bool all, moved, skipped;
    } cases[] = {
        { MoveStatus::moved, true, true, false },
        { MoveStatus::undone, true, true, false },
        { MoveStatus::failed, true, false, false },
        { MoveStatus::skipped, true, false, true },
        { MoveStatus::leftInPlace, true, false, true },
    };
    for (const auto& c : cases) {
        const QString raw = Engine::rawValue(c.status);
        EXPECT_EQ(includes(HistoryScope::all, c.status), c.all) << qPrintable(raw);
        EXPECT_EQ(includes(HistoryScope::moved, c.status), c.moved) << qPrintable(raw);
        EXPECT_EQ(includes(HistoryScope::skipped, c.status), c.skipped) << qPrintable(raw);
    }
    EXPECT_EQ(Engine::fromRaw<HistoryScope>(s("skipped")), HistoryScope::skipped);
    EXPECT_FALSE(Engine::fromRaw<HistoryScope>(s("Skipped")).has_value());
}

TEST(StoredEnums, SidebarItemsAndSortDelaysComeOnlyFromExactValues)
{
    // The about item is a sidebar item but not a settings page, so code that treats the two as the
    // same would go wrong on it.
    EXPECT_EQ(Engine::fromRaw<SidebarItem>(s("about")), SidebarItem::about);
    EXPECT_FALSE(isSettingsPage(SidebarItem::about));
    EXPECT_TRUE(isSettingsPage(SidebarItem::general));
    EXPECT_FALSE(Engine::fromRaw<SidebarItem>(s("About")).has_value());
    EXPECT_EQ(Engine::allCases<SidebarItem>().size(), 6);

    // Delays are stored as seconds and must match a case exactly: 60 is none of them and is not
    // rounded to the nearest, 300 is five minutes, and 604800 is 7 × 24 × 3600, a week.
    EXPECT_FALSE(sortDelayFrom(60).has_value());
    EXPECT_EQ(sortDelayFrom(300), SortDelay::fiveMinutes);
    EXPECT_EQ(sortDelayFrom(604800), SortDelay::week);
    EXPECT_EQ(choiceLabel(SortDelay::none), s("Sort right away"));
    EXPECT_EQ(label(FolderStatus::missing), s("Folder Missing"));
}

// Handled-file set

TEST(HandledSet, ReadsBothStoredForms)
{
    // Each int is cut down to one byte, so values up to 0xFF can be written plainly, such as the
    // 0x80 in the "high bit" row.
    const auto bytes = [](std::initializer_list<int> values) {
        QByteArray data;
        for (int v : values)
            data.append(char(v));
        return data;
    };
    // Packed numbers take eight bytes each, lowest byte first, so 1 followed by seven zeros is 1,
    // and 0x80 in the last place is bit 63. A header is sixteen bytes, a zero number and then 2,
    // and neither half ends up in the set. Bytes that do not fill a whole number are dropped. The
    // older form is JSON text. "[18446744073709551616]" is one past the largest 64-bit number, so
    // its 22 bytes are read as packed: two numbers from the first sixteen, with the last six left
    // over.
    const struct {
        const char* label;
        QByteArray data;
        QSet<quint64> expected;
    } cases[] = {
        { "empty", QByteArray(), {} },
        { "one", bytes({ 1, 0, 0, 0, 0, 0, 0, 0 }), { 1 } },
        { "header", bytes({ 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0 }), { 5 } },
        { "header alone", bytes({ 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0 }), {} },
        { "remainder ignored", bytes({ 2, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9 }), { 2 } },
        { "seven bytes", bytes({ 1, 2, 3, 4, 5, 6, 7 }), {} },
        { "duplicates", bytes({ 3, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0 }), { 3 } },
        { "high bit", bytes({ 0, 0, 0, 0, 0, 0, 0, 0x80 }), { quint64(1) << 63 } },
        { "legacy", QByteArray("[5, 5, 7]"), { 5, 7 } },
        { "legacy empty", QByteArray("[]"), {} },
        { "legacy large", QByteArray("[18446744073709551615]"), { std::numeric_limits<quint64>::max() } },
        { "legacy negative", QByteArray("[-1]"), {} },
        { "legacy overflow", QByteArray("[18446744073709551616]"), { 0x343736343438315bull, 0x3539303733373034ull } },
    };
    for (const auto& c : cases) {
        // The expected value is a set, so a number stored twice, in either form, counts once.
        EXPECT_EQ(WatchedFolder::handledSetFrom(c.data), c.expected) << c.label;
        // Only a header says the numbers were made with the volume's identity.
        const bool headed = c.data.size() >= 16 && c.data.startsWith(QByteArray(8, '\0'));
        // Empty data counts as numbered by volume although it has no header, so it needs its own
        // arm here. Everything else without a header, the JSON text included, is by device.
        EXPECT_EQ(WatchedFolder::handledNumbering(c.data),
                  headed || c.data.isEmpty() ? WatchedFolder::FileNumbering::byVolume
                                             : WatchedFolder::FileNumbering::byDevice)
            << c.label;
    }
}

TEST(HandledSet, WritesThePackedFormThatReadsBack)
{
    using Numbering = WatchedFolder::FileNumbering;
    // An empty set is written as no bytes at all, not as a header with nothing after it, though a
    // lone header would also read back as empty.
    EXPECT_TRUE(WatchedFolder::handledDataFrom({}).isEmpty());
    // The length is passed because the literal holds zero bytes; without it the array would end
    // after the first byte. Numbering by device writes no header, so one number is exactly eight
    // bytes.
    EXPECT_EQ(WatchedFolder::handledDataFrom({ 1 }, Numbering::byDevice), QByteArray("\x01\0\0\0\0\0\0\0", 8));
    const QByteArray headed = WatchedFolder::handledDataFrom({ 1 });
    // Sixteen bytes of header and eight for the number 1 make 24. Leaving out the numbering means
    // by volume.
    EXPECT_EQ(headed, QByteArray("\0\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0", 24));
    EXPECT_EQ(WatchedFolder::handledNumbering(headed), Numbering::byVolume);
    EXPECT_EQ(WatchedFolder::handledSetFrom(headed), QSet<quint64> { 1 });

    // A packed set whose first byte happens to be "[" is still read as packed.
    const QSet<quint64> bracket { 91 };
    EXPECT_EQ(WatchedFolder::handledSetFrom(WatchedFolder::handledDataFrom(bracket)), bracket);

    // The multiplier is odd, so the products stay distinct even after wrapping at 64 bits, and the
    // set really holds 1000 numbers. The first of them is 0, which must survive reading back
    // although the header starts with a zero number too.
    QSet<quint64> many;
    for (quint64 i = 0; i < 1000; ++i)
        many.insert(i * 0x9E3779B97F4A7C15ull);
    const QByteArray data = WatchedFolder::handledDataFrom(many);
    // 16 bytes of header plus 1000 × 8 bytes of numbers. The size also shows that no number was
    // written twice, which comparing sets would hide.
    EXPECT_EQ(data.size(), 16 + 8000);
    EXPECT_EQ(WatchedFolder::handledSetFrom(data), many);

    // Files still on their way are left out; with nothing left it is the empty form.
    EXPECT_EQ(WatchedFolder::handledSetFrom(Store::handledDataWithout({ 1, 2, 3 }, Numbering::byVolume, { 2, 9 })),
              (QSet<quint64> { 1, 3 }));
    // Taking out the last number must drop the header as well, so both numberings end in the same
    // empty data.
    EXPECT_TRUE(Store::handledDataWithout({ 4 }, Numbering::byVolume, { 4 }).isEmpty());
    EXPECT_TRUE(Store::handledDataWithout({ 4 }, Numbering::byDevice, { 4 }).isEmpty());
}

// Changed a number at a time, the form stays what the whole set would be
// written as: the header, each number once, and nothing else.
TEST(HandledSet, FormChangedNumberByNumberIsTheFormOfTheSet)
{
    using Numbering = WatchedFolder::FileNumbering;
    for (const Numbering numbering : { Numbering::byVolume, Numbering::byDevice }) {
        SCOPED_TRACE(numbering == Numbering::byVolume ? "by volume" : "by device");
        // Only the numbering by volume writes the 16-byte header, and the size checks below add it
        // just for that case.
        const qsizetype header = numbering == Numbering::byVolume ? 16 : 0;
        QSet<quint64> expected { 11, 12, 13, 14 };
        // The third argument names numbers to leave out, so the form starts without 99 and equal
        // to the expected set. The loop draws from 1 to 60 and never brings 99 back.
        Store::HandledForm form(expected | QSet<quint64> { 99 }, numbering, { 99 });
        // The seed is fixed, so a failing step fails again at the same place in the next run.
        QRandomGenerator random(7);
        for (int step = 0; step < 3000; ++step) {
            // Few numbers, so that many changes find them there or gone.
            const quint64 number = 1 + random.bounded(60);
            // QByteArray shares its bytes between copies, so this copy notices if a later change
            // writes into them in place instead of into bytes of its own.
            const QByteArray before = form.data();
            // About one change in three removes and the rest insert. Removing a number that is not
            // there, or inserting one that is, must change nothing.
            if (random.bounded(3) == 0) {
                form.remove(number);
                expected.remove(number);
            } else {
                form.insert(number);
                expected.insert(number);
            }
            const QByteArray data = form.data();
            // Four numbers by volume make 16 + 4 × 8 = 48 bytes. A number stored twice would still
            // decode to the right set, so only the size gives it away.
            ASSERT_EQ(data.size(), expected.isEmpty() ? 0 : header + 8 * expected.size()) << step;
            ASSERT_EQ(WatchedFolder::handledSetFrom(data), expected) << step;
            // A form that has become empty loses its header and with it its numbering, so it reads
            // as by volume even in the by-device run.
            ASSERT_EQ(WatchedFolder::handledNumbering(data),
                      expected.isEmpty() ? Numbering::byVolume : numbering) << step;
            ASSERT_EQ(form.size(), expected.size());
            // The bytes handed out before stay as they were.
            ASSERT_EQ(WatchedFolder::handledSetFrom(before).size() * 8 + (before.isEmpty() ? 0 : header), before.size());
        }
    }

    // Equal bytes held elsewhere are taken on, so that their holder is seen to hold the form.
    Store::HandledForm form({ 1, 2 }, Numbering::byVolume, {});
    // Building from a pointer and a length copies the bytes, so this array equals the form's but
    // lives at another address.
    const QByteArray elsewhere(form.data().constData(), form.data().size());
    // On char pointers these checks compare addresses, not contents. If the two were already
    // shared, the check after shareWith would prove nothing.
    ASSERT_NE(elsewhere.constData(), form.data().constData());
    form.shareWith(elsewhere);
    EXPECT_EQ(form.data().constData(), elsewhere.constData());
    // Different bytes must be refused: the form keeps the ones it took on before.
    form.shareWith(QByteArray("other"));
    EXPECT_EQ(form.data().constData(), elsewhere.constData());
}

// Rules, drafts and specs

TEST(RuleConditions, StoreAsJsonAndReadBackWholeOrNotAtAll)
{
    Rule empty(s("r"), nullptr, {}, s("/d"));
    // A rule without conditions still stores a JSON list, so its data is not empty.
    EXPECT_EQ(empty.conditionsData(), QByteArray("[]"));

    Rule rule(s("r"), nullptr, { cond(ext, is, "pdf"), cond(name, contains, "scan") }, s("/d"));
    EXPECT_EQ(rule.conditions(), (QList<Condition> { cond(ext, is, "pdf"), cond(name, contains, "scan") }));

    // Only the second entry is unknown, by its comparison. The whole list is dropped, the two good
    // entries too, because a rule read with one condition missing would fit other files than the
    // one that was stored.
    rule.setConditionsData(QByteArray(R"([{"field":"fileExtension","comparison":"equals","value":"pdf"},
        {"field":"name","comparison":"startsWith","value":"x"},
        {"field":"name","comparison":"contains","value":"y"}])"));
    EXPECT_TRUE(rule.conditions().isEmpty());
    EXPECT_TRUE(rule.spec().conditions.isEmpty());
    const RuleDraft draft = RuleDraft::fromRule(rule);
    // The draft gets one blank condition in place of an empty list. The size is asserted first
    // because first() must not be called on an empty list.
    ASSERT_EQ(draft.conditions.size(), 1);
    EXPECT_EQ(draft.conditions.first(), Condition {});

    // Data that was never written reads as no conditions, the same as a list that cannot be read.
    rule.setConditionsData(QByteArray());
    EXPECT_TRUE(rule.conditions().isEmpty());
    EXPECT_EQ(RuleDraft::fromRule(rule).conditions, QList<Condition> { Condition {} });
}

TEST(RuleConditions, SpecsKeepFillingOnlyForTheTakenDate)
{
    WatchedFolder folder(s("/w"));
    Rule rule(s("Photos"), &folder, { cond(ext, is, "jpg") }, s("/p"));
    // The stored flag stays on whatever the date source is; the spec passes it on only when the
    // source is the taken date.
    rule.setFillsMissingDate(true);
    rule.setDateSourceRaw(s("document"));
    rule.setEnabled(false);
    // Nothing but separators and blanks, so the spec has no tags, while the draft below keeps the
    // text as it was typed.
    rule.setTagsRaw(s(" , ,\t,"));
    EXPECT_FALSE(rule.spec().fillsMissingDate);
    EXPECT_FALSE(rule.spec().isEnabled);
    EXPECT_TRUE(rule.spec().tags.isEmpty());

    // A draft copies the stored settings, not the spec's reading of them: its flag is still on,
    // and only its own spec turns it off for the document date.
    RuleDraft draft = RuleDraft::fromRule(rule);
    EXPECT_TRUE(draft.fillsMissingDate);
    EXPECT_EQ(draft.tags, s(" , ,\t,"));
    EXPECT_EQ(draft.folderID, folder.uuid());
    EXPECT_FALSE(draft.spec().fillsMissingDate);
    EXPECT_TRUE(draft.spec().isEnabled) << "a draft's spec is on even for a rule that is off";

    // With the source changed and the flag untouched, filling comes back for the rule and for a
    // new draft of it.
    rule.setDateSourceRaw(s("taken"));
    EXPECT_TRUE(rule.spec().fillsMissingDate);
    draft = RuleDraft::fromRule(rule);
    EXPECT_TRUE(draft.spec().fillsMissingDate);
    rule.setFolder(nullptr);
}

TEST(RuleConditions, SplitTagsTrimsAndDropsEmptyPieces)
{
    EXPECT_EQ(Rule::splitTags(s("work, , Invoices ,")), (QStringList { s("work"), s("Invoices") }));
    // Pieces are trimmed, tabs included, but duplicates stay, so three pieces give three tags.
    EXPECT_EQ(Rule::splitTags(s("a,\ta ,a")), (QStringList { s("a"), s("a"), s("a") }));
    EXPECT_TRUE(Rule::splitTags(s(" , ,, ")).isEmpty());
    // Only commas separate tags; a line break inside a piece is kept.
    EXPECT_EQ(Rule::splitTags(s("line\nbreak")), QStringList { s("line\nbreak") });
}

TEST(RuleDraftTest, HasContentLooksAtNameDestinationAndConditions)
{
    // One blank condition is what a new draft starts with, so it does not count, but a second one
    // does. Nothing is trimmed: a single space in the name or in a value is already content.
    const struct {
        const char* label;
        const char* name;
        const char* destination;
        QList<Condition> conditions;
        bool expected;
    } cases[] = {
        { "new draft", "", "", { Condition {} }, false },
        { "space value", "", "", { cond(ext, is, " ") }, true },
        { "space name", " ", "", { Condition {} }, true },
        { "destination", "", "/d", { Condition {} }, true },
        { "no conditions", "", "", {}, false },
        { "two empty conditions", "", "", { Condition {}, Condition {} }, true },
    };
    for (const auto& c : cases) {
        RuleDraft draft;
        draft.name = s(c.name);
        draft.destination = s(c.destination);
        draft.conditions = c.conditions;
        // Set in every row, so the rows expecting false also show that a rename pattern alone is
        // no content.
        draft.renamePattern = s("ignored");
        EXPECT_EQ(draft.hasContent(), c.expected) << c.label;
    }
}

// Record texts

TEST(RuleSummary, ReadsAsOneLine)
{
    // Only the last folder of the destination is named, with or without a slash at its end, and
    // the subfolder follows it. Keep names neither, since the file stays where it is. Without
    // conditions the line begins with the space before the arrow. "Keep" with a capital is
    // unknown, so its row reads as a plain move. Tags are split and joined again: "a, ,b" comes
    // out as "a, b".
    const struct {
        const char* label;
        QList<Condition> conditions;
        bool matchAll;
        const char* action;
        const char* subfolder;
        const char* destination;
        const char* tags;
        const char* expected;
    } cases[] = {
        { "move with year and tags", { cond(ext, is, "pdf") }, true, "move", "year", "/home/me/Invoices", "work, tax",
            "Extension is pdf → Invoices/Year · tagged work, tax" },
        { "copy any", { cond(kind, is, "pdf"), cond(name, contains, "scan") }, false, "copy", "none", "/home/me/Scans", "",
            "Kind is PDF or Name contains scan → copy to Scans" },
        { "keep ignores subfolder", { cond(name, contains, "IMG") }, true, "keep", "year", "/x", "photos",
            "Name contains IMG → renamed in place · tagged photos" },
        { "copy month with odd tags", { cond(ext, is, "pdf") }, true, "copy", "yearMonth", "/Users/me/Scans", "a, ,b",
            "Extension is pdf → copy to Scans/Year and month · tagged a, b" },
        { "no conditions", {}, true, "move", "none", "/d/Dest/", "", " → Dest" },
        { "unknown action", { cond(ext, is, "zip") }, true, "Keep", "none", "/a/Zips", "", "Extension is zip → Zips" },
    };
    for (const auto& c : cases) {
        Rule rule(s("name"), nullptr, c.conditions, s(c.destination));
        rule.setMatchAll(c.matchAll);
        rule.setActionRaw(s(c.action));
        rule.setSubfolderRaw(s(c.subfolder));
        rule.setTagsRaw(s(c.tags));
        EXPECT_EQ(rule.summary(), s(c.expected)) << c.label;
    }
}

TEST(RuleSummary, ConditionsSummaryGroupsOneTestOfAMatchAnyRule)
{
    // Values share one "Extension is" only when any match will do and field and comparison are the
    // same; otherwise each condition is written out, joined by "and" or "or". A lone kind shows
    // its label, PDF, while grouped kinds show their stored text. Values are not trimmed, hence
    // the double space before " pdf ".
    const struct {
        QList<Condition> conditions;
        bool matchAll;
        const char* expected;
    } cases[] = {
        { { cond(ext, is, "pdf"), cond(ext, is, "docx") }, false, "Extension is pdf, docx" },
        { { cond(ext, is, "pdf"), cond(ext, is, "docx") }, true, "Extension is pdf and Extension is docx" },
        { { cond(kind, is, "pdf"), cond(kind, is, "image") }, false, "Kind is pdf, image" },
        { { cond(kind, is, "pdf") }, false, "Kind is PDF" },
        { { cond(kind, is, "Image") }, true, "Kind is Image" },
        { { cond(ext, is, "pdf"), cond(ext, contains, "pd") }, false, "Extension is pdf or Extension contains pd" },
        { { cond(ext, is, " pdf "), cond(ext, is, "txt") }, false, "Extension is  pdf , txt" },
        { {}, false, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rule::conditionsSummary(c.conditions, c.matchAll), s(c.expected)) << c.expected;
}

TEST(RuleSummary, WatchKeyFollowsEverySettingButTheName)
{
    WatchedFolder folder(s("/w"));
    // A fixed identifier, so the key can be compared as a whole; it appears there in capitals and
    // without braces.
    folder.setUuid(QUuid(s("{6f1d2c3b-aaaa-4bbb-8ccc-0123456789ab}")));
    Rule rule(s("Docs"), &folder, { cond(ext, is, "pdf") }, s("/d/Docs"));
    rule.setOrder(-2);
    const QString key = rule.watchKey();
    // The parts are joined by the control character 0x1F, so commas and spaces inside a text do
    // not split it.
    const QStringList parts = key.split(QChar(0x1F));
    // Asserted, because the parts are looked up by position further down.
    ASSERT_EQ(parts.size(), 12);
    EXPECT_EQ(parts,
        (QStringList { s("Extension is pdf → Docs"), s("true"), s("-2"), QString(), s("added"), s("/d/Docs"), s("none"),
            s("move"), QString(), s("true"), s("false"), s("6F1D2C3B-AAAA-4BBB-8CCC-0123456789AB") }));

    // The "Docs" in the summary part comes from the destination folder, so a new name leaves the
    // key as it was.
    rule.setName(s("Renamed"));
    EXPECT_EQ(rule.watchKey(), key);
    rule.setEnabled(false);
    EXPECT_EQ(rule.watchKey().split(QChar(0x1F)).at(1), s("false"));
    rule.setFolder(nullptr);
    // Without a folder the last part is empty but still there, so the positions hold.
    EXPECT_EQ(rule.watchKey().split(QChar(0x1F)).at(11), QString());
}

TEST(RecordTexts, NewNameAndShortFolders)
{
    // The new name is the last part of the destination, given only when it differs from the
    // original name. The short folders are the last two names above the file.
    MoveRecord same(s("Invoice.pdf"), s("/Users/me/Downloads/Invoice.pdf"), s("/Users/me/Documents/Invoices/Invoice.pdf"),
        s("r"));
    EXPECT_FALSE(same.newName().has_value());
    EXPECT_EQ(same.shortDestinationFolder(), s("Documents/Invoices"));
    EXPECT_EQ(same.shortSourceFolder(), s("me/Downloads"));

    MoveRecord renamed(s("Invoice.pdf"), s("/s/Invoice.pdf"), s("/Volumes/Backup/Scans/2024-03-07 Invoice.pdf"), s("r"));
    EXPECT_EQ(renamed.newName(), s("2024-03-07 Invoice.pdf"));
    EXPECT_EQ(renamed.shortDestinationFolder(), s("Backup/Scans"));

    // Canonically equal names are the same name.
    MoveRecord composed(s("Cafe\u0301.txt"), s("/s/x"), s("/d/Caf\u00E9.txt"), s("r"));
    EXPECT_FALSE(composed.newName().has_value());

    // Without a destination there is nothing to compare, so no new name is reported. A file
    // directly in the root has "/" as its short folder.
    MoveRecord skipped(s("a.txt"), s("/a.txt"), QString(), QString());
    EXPECT_FALSE(skipped.newName().has_value());
    EXPECT_EQ(skipped.shortSourceFolder(), s("/"));

    // The root counts as one of the two names: "/y/z.pdf" gives "/y" but "/x/y/z.pdf" gives "x/y".
    // Doubled slashes count once, and one at the end is ignored, so "/x/y/" is the item y in "/x".
    const struct {
        const char* path;
        const char* folder;
    } folders[] = {
        { "/x/y/z.pdf", "x/y" }, { "/y/z.pdf", "/y" }, { "z.pdf", "/" },
        { "//a//b//c", "a/b" },  { "/x/y/", "/x" },    { "", "" },
    };
    for (const auto& c : folders) {
        const MoveRecord record(s("f"), s(c.path), s(c.path), s("r"));
        EXPECT_EQ(record.shortDestinationFolder(), s(c.folder)) << c.path;
    }
}

TEST(RecordTexts, SkipSentences)
{
    // No reason, or an unknown one, gives no text, but a failed move always gives its note, even
    // an empty one. For a file still being written the name decides: the ".crdownload" ending says
    // downloading, "movie.mov" says copying. An offline drive is named by the last two folders, an
    // identical copy by the last one only.
    const struct {
        const char* reason;
        const char* fileName;
        const char* destination;
        const char* note;
        std::optional<QString> expected;
    } cases[] = {
        { "", "a.pdf", "", "", std::nullopt },
        { "bogus", "a.pdf", "", "", std::nullopt },
        { "noRule", "a.pdf", "", "", s("No rule fits this file.") },
        { "stillWriting", "setup.dmg.crdownload", "", "", s("Still downloading.") },
        { "stillWriting", "movie.mov", "", "", s("Still copying. Tidewren tries again when it's done.") },
        { "destinationOffline", "a.pdf", "/media/me/Backup/Scans/a.pdf", "",
            s("The drive with Backup/Scans isn\u2019t connected. Tidewren tries again when it is.") },
        { "alreadyFiled", "a.pdf", "/home/me/Invoices/a.pdf", "", s("An identical copy is already in Invoices.") },
        { "moveFailed", "a.pdf", "", "", s("") },
        { "moveFailed", "a.pdf", "", "Permission denied.", s("Permission denied.") },
    };
    for (const auto& c : cases) {
        MoveRecord record(s(c.fileName), s("/w/") + s(c.fileName), s(c.destination), QString());
        record.setStatusRaw(s("skipped"));
        record.setSkipReasonRaw(s(c.reason));
        record.setNote(s(c.note));
        EXPECT_EQ(record.skipReasonText(), c.expected) << c.reason << " " << c.fileName;
    }
}

TEST(RecordTexts, CurrentPathFollowsTheStatus)
{
    // A new record counts as moved before any status is set, so its file is at the destination.
    // Every other status puts it back at the source.
    MoveRecord record(s("a"), s("/src/a"), s("/dst/a"), s("r"));
    EXPECT_EQ(record.currentPath(), s("/dst/a"));
    for (const char* status : { "undone", "failed", "skipped", "leftInPlace" }) {
        record.setStatusRaw(s(status));
        EXPECT_EQ(record.currentPath(), s("/src/a")) << status;
    }
}

TEST(RecordTexts, MovedAgainComparesTheFileNumberNoted)
{
    TestSupport::TempDir dir;
    const QString placed = dir.write(s("dst/a.pdf"));
    // Making the record does not look at the file; the number to compare with comes only from
    // noteMovedFile.
    MoveRecord record(s("a.pdf"), s("/src/a.pdf"), placed, s("r"));
    EXPECT_FALSE(record.movedAgain()) << "nothing noted";

    record.noteMovedFile(placed);
    EXPECT_NE(record.movedFileID(), 0);
    EXPECT_FALSE(record.movedAgain());

    // Another file in the same place is another file, even under the same name.
    ASSERT_TRUE(QFile::remove(placed));
    // Takes up the file number that the removed file may have freed. Without it a file system
    // could give that number to the new a.pdf, which would then look like the same file.
    dir.write(s("other.pdf"));
    dir.write(s("dst/a.pdf"), "new");
    EXPECT_TRUE(record.movedAgain());

    ASSERT_TRUE(QFile::remove(placed));
    // A missing file is not reported as moved again; that answer needs another file in its place.
    EXPECT_FALSE(record.movedAgain()) << "no file there";
    // Noting a path without a file sets the number back to 0, so the earlier one does not linger.
    record.noteMovedFile(placed);
    EXPECT_EQ(record.movedFileID(), 0);
}

TEST(RecordTexts, DateFillMirrorRoundTrips)
{
    MoveRecord record(s("p.jpg"), s("/s/p.jpg"), s("/d/p.jpg"), s("r"));
    EXPECT_FALSE(record.dateFillDone().has_value());
    // Clearing a record that never had a date fill must be harmless.
    record.setDateFillDone(std::nullopt);
    EXPECT_FALSE(record.dateFillDone().has_value());

    Engine::DateFill::Done done;
    done.writtenDigest = s("ab12");
    // Only the digest and one date are set, so this round trip shows that unset fields come back
    // unset.
    done.oldCreated = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    record.setDateFillDone(done);
    EXPECT_EQ(record.dateFillDone(), done);

    // Now the remaining fields are filled as well, and setting them again must replace the earlier
    // values.
    done.wroteInside = true;
    done.backupPath = s("/b/p.jpg");
    done.oldModified = QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC);
    done.backupDigest = s("cd34");
    record.setDateFillDone(done);
    EXPECT_EQ(record.dateFillDone(), done);

    // The digest decides whether there is a date fill at all: once it is empty, the others no
    // longer count.
    done.writtenDigest.clear();
    record.setDateFillDone(done);
    EXPECT_FALSE(record.dateFillDone().has_value()) << "an empty digest is no date written";

    record.setDateFillDone(std::nullopt);
    // The fields are read one by one, because the empty digest above already made dateFillDone
    // empty. Only this shows that clearing wipes the backup and the dates too.
    EXPECT_EQ(record.dateFillBackup(), QString());
    EXPECT_EQ(record.dateFillBackupDigest(), QString());
    EXPECT_FALSE(record.dateFillOldCreated().has_value());
    EXPECT_FALSE(record.dateFillWroteInside());
}
