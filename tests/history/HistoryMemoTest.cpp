// The History memo as tables: key, filters, search, groups, sections, titles.

#include "app/history/HistoryMemo.h"
#include "app/history/HistoryRows.h"
#include "tests/support/TempDir.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using Store::HistoryScope;
using Store::MoveStatus;
using Ui::HistoryFilters;
using Ui::HistoryMemo;
using Ui::HistoryRow;

using namespace Qt::StringLiterals;

namespace {

const Engine::Calendar utc = Engine::Calendar::gregorian(QTimeZone::utc());
const QDateTime now = QDateTime(QDate(2026, 3, 18), QTime(15, 0), QTimeZone::utc()); // a Wednesday

HistoryRow row(qint64 id, const QString& name, MoveStatus status = MoveStatus::moved, const QString& set = {},
    const QDateTime& date = now.addSecs(-60))
{
    HistoryRow r;
    r.id = { Store::Model::moveRecord, id };
    r.fileName = name;
    r.sourcePath = QStringLiteral("/home/u/Downloads/") + name;
    r.destinationPath = QStringLiteral("/home/u/Files/") + name;
    r.ruleName = QStringLiteral("Files");
    r.status = status;
    r.setID = set;
    r.date = date;
    return r;
}

QStringList names(const QList<HistoryRow>& rows, const QList<int>& indices)
{
    QStringList out;
    for (int i : indices)
        out << rows.at(i).fileName;
    return out;
}

// The names of the memo's rows of these indices.
QStringList names(const HistoryMemo& memo, const QList<int>& indices)
{
    QStringList out;
    for (int i : indices)
        out << memo.row(i).fileName;
    return out;
}

} // namespace

TEST(HistoryMemoKey, EmptyHistoryGivesEightPartsAndNoContent)
{
    const QList<HistoryRow> rows;
    const QString expected = QStringList { u"0"_s, u"0"_s, u"0"_s, u"0"_s, u""_s, u"all"_s, u"-"_s, u"-"_s }.join(QChar(0x1F));
    EXPECT_EQ(HistoryMemo::key(0, Ui::HistoryRowList(rows), {}), expected);
    HistoryMemo memo;
    EXPECT_TRUE(memo.update(0, rows, {}, now, utc));
    EXPECT_EQ(memo.currentKey(), expected);
    EXPECT_TRUE(memo.sections().isEmpty());
    EXPECT_TRUE(memo.timeOnly().isEmpty());
    EXPECT_TRUE(memo.setTitles().isEmpty());
    EXPECT_TRUE(memo.bySet().isEmpty());
    EXPECT_TRUE(memo.ruleNames().isEmpty());
}

TEST(HistoryMemoKey, ChangesWithEachInputAndOnlyThen)
{
    const QList<HistoryRow> rows { row(3, u"a.pdf"_s), row(2, u"b.pdf"_s), row(1, u"c.pdf"_s) };
    HistoryMemo memo;
    HistoryFilters filters;
    EXPECT_TRUE(memo.update(1, rows, filters, now, utc));
    // The same inputs (a selection change, a redraw) leave the memo alone.
    EXPECT_FALSE(memo.update(1, rows, filters, now, utc));
    EXPECT_EQ(memo.rebuilds(), 1);
    EXPECT_TRUE(memo.update(2, rows, filters, now, utc)) << "a store save";
    filters.search = QStringLiteral("  ");
    EXPECT_TRUE(memo.update(2, rows, filters, now, utc)) << "the search as typed";
    filters.rule = QStringLiteral("Files");
    EXPECT_TRUE(memo.update(2, rows, filters, now, utc));
    filters.folder = QStringLiteral("/home/u/Downloads");
    EXPECT_TRUE(memo.update(2, rows, filters, now, utc));
    filters.scope = HistoryScope::skipped;
    EXPECT_TRUE(memo.update(2, rows, filters, now, utc));
    EXPECT_TRUE(memo.update(2, rows.mid(1), filters, now, utc)) << "first record gone";
    EXPECT_EQ(memo.rebuilds(), 7);
}

struct ScopeCase {
    HistoryScope scope;
    MoveStatus status;
    bool shown;
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const ScopeCase& c, std::ostream* out)
{
    *out << qPrintable(Engine::rawValue(c.scope) + QStringLiteral(" scope, ") + Engine::rawValue(c.status));
}

class HistoryMemoScope : public ::testing::TestWithParam<ScopeCase> { };

TEST_P(HistoryMemoScope, ShowsTheStatusesOfItsScope)
{
    HistoryFilters filters;
    filters.scope = GetParam().scope;
    EXPECT_EQ(HistoryMemo::matchesFilters(row(1, u"a.pdf"_s, GetParam().status), filters), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, HistoryMemoScope,
    ::testing::Values(ScopeCase { HistoryScope::all, MoveStatus::moved, true },
        ScopeCase { HistoryScope::all, MoveStatus::undone, true },
        ScopeCase { HistoryScope::all, MoveStatus::failed, true },
        ScopeCase { HistoryScope::all, MoveStatus::skipped, true },
        ScopeCase { HistoryScope::all, MoveStatus::leftInPlace, true },
        ScopeCase { HistoryScope::moved, MoveStatus::moved, true },
        ScopeCase { HistoryScope::moved, MoveStatus::undone, true },
        ScopeCase { HistoryScope::moved, MoveStatus::failed, false },
        ScopeCase { HistoryScope::moved, MoveStatus::skipped, false },
        ScopeCase { HistoryScope::moved, MoveStatus::leftInPlace, false },
        ScopeCase { HistoryScope::skipped, MoveStatus::moved, false },
        ScopeCase { HistoryScope::skipped, MoveStatus::undone, false },
        ScopeCase { HistoryScope::skipped, MoveStatus::failed, false },
        ScopeCase { HistoryScope::skipped, MoveStatus::skipped, true },
        ScopeCase { HistoryScope::skipped, MoveStatus::leftInPlace, true }),
    [](const ::testing::TestParamInfo<ScopeCase>& each) {
        return QString(Engine::rawValue(each.param.scope) + u"Scope_"_s + Engine::rawValue(each.param.status)).toStdString();
    });

TEST(HistoryMemoFilters, RuleFilterIsExactAndNeverEmpty)
{
    QList<HistoryRow> rows { row(1, u"a.pdf"_s), row(2, u"b.pdf"_s), row(3, u"c.pdf"_s), row(4, u"d.pdf"_s) };
    rows[0].ruleName = QStringLiteral("Invoices");
    rows[1].ruleName = QStringLiteral("invoices");
    rows[2].ruleName = QStringLiteral("Invoices 2");
    rows[3].ruleName = QString();
    HistoryFilters filters;
    filters.rule = QStringLiteral("Invoices");
    EXPECT_EQ(names(rows, HistoryMemo::filtered(rows, filters)), QStringList { u"a.pdf"_s });
    filters.rule = QString();
    EXPECT_EQ(names(rows, HistoryMemo::filtered(rows, filters)), QStringList { u"d.pdf"_s })
        << "an empty rule name is a value like any other; the menu never offers it";
    HistoryMemo memo;
    memo.update(0, rows, {}, now, utc);
    EXPECT_EQ(memo.ruleNames(), (QStringList { u"Invoices"_s, u"invoices"_s, u"Invoices 2"_s }));
}

TEST(HistoryMemoFilters, FolderFilterTakesTheFolderAndBelowButNotASibling)
{
    QList<HistoryRow> rows { row(1, u"in.pdf"_s), row(2, u"below.pdf"_s), row(3, u"sibling.pdf"_s), row(4, u"dest.pdf"_s) };
    rows[0].sourcePath = QStringLiteral("/Volumes/Work/Scans/in.pdf");
    rows[1].sourcePath = QStringLiteral("/Volumes/Work/Scans/2026/below.pdf");
    rows[2].sourcePath = QStringLiteral("/Volumes/Work/Scans2/sibling.pdf");
    rows[3].destinationPath = QStringLiteral("/Volumes/Work/Scans/dest.pdf");
    for (const QString& folder : { QStringLiteral("/Volumes/Work/Scans"), QStringLiteral("/Volumes/Work/Scans/") }) {
        HistoryFilters filters;
        filters.folder = folder;
        EXPECT_EQ(names(rows, HistoryMemo::filtered(rows, filters)), (QStringList { u"in.pdf"_s, u"below.pdf"_s }))
            << folder.toStdString();
    }
}

struct SearchCase {
    const char* name;
    QString search;
    QStringList found;
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const SearchCase& c, std::ostream* out)
{
    *out << c.name;
}

class HistoryMemoSearch : public ::testing::TestWithParam<SearchCase> { };

TEST_P(HistoryMemoSearch, FindsInNameRuleAndPaths)
{
    QList<HistoryRow> rows { row(1, u"Invoice-3.pdf"_s), row(2, u"x.pdf"_s), row(3, u"y.pdf"_s), row(4, u"z.pdf"_s),
        row(5, u"Résumé.pdf"_s), row(6, u"line\nbreak.txt"_s) };
    rows[1].ruleName = QStringLiteral("Invoices");
    rows[2].sourcePath = QStringLiteral("/home/u/invoice/y.pdf");
    rows[3].destinationPath = QStringLiteral("/home/u/Invoice/z.pdf");
    HistoryFilters filters;
    filters.search = GetParam().search;
    EXPECT_EQ(names(rows, HistoryMemo::filtered(rows, filters)), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Table, HistoryMemoSearch,
    ::testing::Values(SearchCase { "nameRulePaths", u"invoice"_s, { u"Invoice-3.pdf"_s, u"x.pdf"_s, u"y.pdf"_s, u"z.pdf"_s } },
        SearchCase { "trimmed", QStringLiteral(" \tINVOICE-3\u00A0"), { u"Invoice-3.pdf"_s } },
        SearchCase { "onlySpaces", u"   "_s, { u"Invoice-3.pdf"_s, u"x.pdf"_s, u"y.pdf"_s, u"z.pdf"_s, u"Résumé.pdf"_s, u"line\nbreak.txt"_s } },
        SearchCase { "accentsCount", u"resume"_s, {} }, SearchCase { "accentsMatchCase", u"RÉSUMÉ"_s, { u"Résumé.pdf"_s } },
        SearchCase { "lineBreakNotTrimmed", u"\n"_s, { u"line\nbreak.txt"_s } }),
    [](const ::testing::TestParamInfo<SearchCase>& caseInfo) { return std::string(caseInfo.param.name); });

// The memo folds texts once and narrows a longer search to what the shorter
// one found; what it shows must still be exactly what the case-blind
// comparison finds, for letters whose case is unusual too, as the user types,
// takes back and changes the scope, the folder or the rule. Fed as the page
// feeds it, its own rows: what it kept of the filters and the searches
// before is what it starts from.
TEST(HistoryMemoSearch, AsTypedFindsWhatTheCaseBlindComparisonFinds)
{
    const QStringList fileNames { u"Straße.pdf"_s, u"STRASSE.pdf"_s, QStringLiteral("ΣΊΣΥΦΟΣ.txt"),
        QStringLiteral("σίσυφος.txt"), u"İstanbul.jpg"_s, u"istanbul.jpg"_s, QStringLiteral("\U00010400.txt"),
        QStringLiteral("\U00010428.txt"), QStringLiteral("\uFB01le.txt"), u"FILE.txt"_s, u"Résumé.pdf"_s,
        u"resume.pdf"_s, u"Kilo.txt"_s };
    QList<HistoryRow> rows;
    for (const QString& name : fileNames)
        rows << row(rows.size() + 1, name, rows.size() % 3 ? MoveStatus::moved : MoveStatus::skipped,
            rows.size() % 4 ? QString() : u"S"_s);
    for (qsizetype i = 0; i < rows.size(); i += 2)
        rows[i].sourcePath = u"/home/u/Desktop/"_s + rows[i].fileName;
    for (qsizetype i = 1; i < rows.size(); i += 3)
        rows[i].ruleName = u"Papers"_s;
    const QStringList typed { u"s"_s, u"st"_s, u"str"_s, u"stra"_s, u"straß"_s, u"stra"_s, u"ss"_s, u"ß"_s,
        QStringLiteral("σ"), QStringLiteral("ς"), QStringLiteral("Σ"), u"İ"_s, u"i"_s, QStringLiteral("\U00010428"),
        QStringLiteral("\U00010400"), u"fi"_s, QStringLiteral("\uFB01"), u"r"_s, u"ré"_s, u"rés"_s, u"re"_s,
        u"res"_s, u""_s, u"FILE"_s, QStringLiteral("\u212Ailo") };
    HistoryMemo memo;
    memo.update(0, rows, {}, now, utc);
    const std::optional<QString> desktop = u"/home/u/Desktop"_s;
    const std::optional<QString> papers = u"Papers"_s;
    struct Narrowing {
        HistoryScope scope;
        std::optional<QString> folder;
        std::optional<QString> rule;
    };
    // From one to the next only the folder, only the scope, or only the rule changes.
    const QList<Narrowing> narrowings { { HistoryScope::all, std::nullopt, std::nullopt },
        { HistoryScope::all, desktop, std::nullopt }, { HistoryScope::moved, desktop, std::nullopt },
        { HistoryScope::moved, std::nullopt, std::nullopt }, { HistoryScope::moved, std::nullopt, papers },
        { HistoryScope::moved, desktop, papers }, { HistoryScope::all, desktop, papers },
        { HistoryScope::all, desktop, std::nullopt } };
    for (const auto& [scope, folder, rule] : narrowings) {
        for (const QString& search : typed) {
            HistoryFilters filters;
            filters.scope = scope;
            filters.folder = folder;
            filters.rule = rule;
            filters.search = search;
            memo.update(0, memo.rows(), filters, now, utc);
            QSet<qint64> shown;
            for (const auto& section : memo.sections()) {
                for (const auto& group : section.items) {
                    shown.insert(memo.row(group.lead).id.row);
                    for (int child : group.children)
                        shown.insert(memo.row(child).id.row);
                }
            }
            QSet<qint64> expected;
            // Read through a const view: a detached copy would hand the memo a new list next time.
            for (const HistoryRow& r : std::as_const(rows)) {
                if (HistoryMemo::matchesFilters(r, filters)
                    && (r.fileName.contains(search, Qt::CaseInsensitive) || r.ruleName.contains(search, Qt::CaseInsensitive)
                        || r.sourcePath.contains(search, Qt::CaseInsensitive)
                        || r.destinationPath.contains(search, Qt::CaseInsensitive)))
                    expected.insert(r.id.row);
            }
            EXPECT_EQ(shown, expected) << qPrintable(search) << " scope " << qPrintable(Engine::rawValue(scope))
                                       << " folder " << qPrintable(folder.value_or(u"-"_s)) << " rule "
                                       << qPrintable(rule.value_or(u"-"_s));
        }
    }
}

// A long list is searched in parts (on several threads): what it shows must
// still be what the plain pass finds, in the list's order, while typing on,
// taking keys back and searching beyond ASCII.
TEST(HistoryMemoSearch, ALongListShowsWhatThePlainPassFindsInOrder)
{
    const QStringList stems { u"Invoice"_s, u"Straße"_s, u"photo"_s, u"STRASSE"_s, u"Résumé"_s, u"notes"_s, u"İz"_s };
    QList<HistoryRow> rows;
    for (int i = 0; i < 60000; ++i) {
        rows << row(i + 1, stems.at((i * 5 + i / 7) % stems.size()) + QString::number(i) + u".pdf"_s,
            i % 11 ? MoveStatus::moved : MoveStatus::skipped);
    }
    HistoryMemo memo;
    memo.update(0, rows, {}, now, utc);
    for (const QString& search : { u"i"_s, u"in"_s, u"inv"_s, u"in"_s, u"s"_s, u"ß"_s, u"é"_s, u"İ"_s, u"12"_s, u"zz"_s }) {
        HistoryFilters filters;
        filters.search = search;
        memo.update(0, memo.rows(), filters, now, utc);
        QList<qint64> shown;
        for (const auto& section : memo.sections()) {
            for (const auto& group : section.items)
                shown << memo.row(group.lead).id.row;
        }
        QList<qint64> found;
        for (int at : HistoryMemo::filtered(rows, filters))
            found << rows.at(at).id.row;
        EXPECT_EQ(shown, found) << qPrintable(search);
    }
}

TEST(HistoryMemoGroups, LeadChoiceChildrenOrderAndPlace)
{
    // Newest first: the jpg is newest, so the set stands where it stands.
    const QList<HistoryRow> rows { row(1, u"alone.pdf"_s), row(2, u"a.jpg"_s, MoveStatus::moved, u"S"_s),
        row(3, u"b.pdf"_s), row(4, u"a.heic"_s, MoveStatus::moved, u"S"_s), row(5, u"a.arw"_s, MoveStatus::moved, u"S"_s) };
    HistoryMemo memo;
    memo.update(0, rows, {}, now, utc);
    ASSERT_EQ(memo.sections().size(), 1);
    const auto& items = memo.sections().first().items;
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(memo.row(items[1].lead).fileName, u"a.heic"_s);
    EXPECT_EQ(names(memo, items[1].children), (QStringList { u"a.arw"_s, u"a.jpg"_s }));
    EXPECT_EQ(memo.row(items[2].lead).fileName, u"b.pdf"_s);
    EXPECT_EQ(memo.setTitles().value(rows[3].id), QStringLiteral("a · RAW, HEIC, JPEG"));
    EXPECT_EQ(memo.setTitles().size(), 1);
}

TEST(HistoryMemoGroups, ChildrenInNaturalOrderAndSetTitleOfPassingMembers)
{
    const QList<HistoryRow> rows { row(1, u"IMG_0412.HEIC"_s, MoveStatus::moved, u"S"_s),
        row(2, u"IMG_10.xmp"_s, MoveStatus::moved, u"S"_s), row(3, u"IMG_2.xmp"_s, MoveStatus::moved, u"S"_s),
        row(4, u"IMG_0412.ARW"_s, MoveStatus::moved, u"S"_s) };
    HistoryMemo memo;
    memo.update(0, rows, {}, now, utc);
    const auto& group = memo.sections().first().items.first();
    EXPECT_EQ(names(memo, group.children), (QStringList { u"IMG_2.xmp"_s, u"IMG_10.xmp"_s, u"IMG_0412.ARW"_s }));

    // Two of four pass the search: one child, and the title names those two only.
    HistoryFilters filters;
    filters.search = QStringLiteral("0412");
    memo.update(0, rows, filters, now, utc);
    const auto& narrowed = memo.sections().first().items;
    ASSERT_EQ(narrowed.size(), 1);
    EXPECT_EQ(names(memo, narrowed.first().children), QStringList { u"IMG_0412.ARW"_s });
    EXPECT_EQ(memo.setTitles().value(rows[0].id), QStringLiteral("IMG_0412 · RAW, HEIC"));
    EXPECT_EQ(memo.bySet().value(u"S"_s).size(), 4);

    // One passes: a plain row without set title.
    filters.search = QStringLiteral("IMG_2");
    memo.update(0, rows, filters, now, utc);
    EXPECT_TRUE(memo.sections().first().items.first().children.isEmpty());
    EXPECT_TRUE(memo.setTitles().isEmpty());
}

TEST(HistoryMemoSections, TitlesTimeOnlyAndSectionsByPosition)
{
    const QList<HistoryRow> rows { row(1, u"today.pdf"_s, MoveStatus::moved, u"T"_s, now.addSecs(-60)),
        row(2, u"today.heic"_s, MoveStatus::moved, u"T"_s, now.addSecs(-120)),
        row(3, u"yesterday.pdf"_s, MoveStatus::moved, {}, now.addDays(-1)),
        row(4, u"monday.pdf"_s, MoveStatus::moved, {}, now.addDays(-2)),
        row(5, u"feb.pdf"_s, MoveStatus::moved, {}, QDateTime(QDate(2026, 2, 3), QTime(9, 0), QTimeZone::utc())),
        // Out of date order: a second u"Today"_s section, kept apart from the first.
        row(6, u"late.pdf"_s, MoveStatus::moved, {}, now.addSecs(-30)) };
    HistoryMemo memo;
    memo.update(0, rows, {}, now, utc);
    QStringList titles;
    for (const auto& section : memo.sections())
        titles << section.title;
    EXPECT_EQ(titles, (QStringList { u"Today"_s, u"Yesterday"_s, u"Earlier This Week"_s, u"February 2026"_s, u"Today"_s }));
    EXPECT_EQ(memo.timeOnly(), (QSet<Store::PersistentID> { rows[0].id, rows[1].id, rows[2].id, rows[5].id }));
    // The set is dated by its lead (the heic, two minutes ago).
    EXPECT_EQ(memo.row(memo.sections().first().items.first().lead).fileName, u"today.heic"_s);

    // The day turns: nothing is redone until the key changes.
    EXPECT_FALSE(memo.update(0, rows, {}, now.addDays(1), utc));
    EXPECT_EQ(memo.sections().first().title, u"Today"_s);
    EXPECT_TRUE(memo.update(1, rows, {}, now.addDays(1), utc));
    EXPECT_EQ(memo.sections().first().title, u"Yesterday"_s);
}

TEST(HistoryMemoSets, BySetTakesTheWholeListWhateverTheFilters)
{
    const QList<HistoryRow> rows { row(1, u"a.jpg"_s, MoveStatus::undone, u"S"_s), row(2, u"a.heic"_s, MoveStatus::moved, u"S"_s),
        row(3, u"b.pdf"_s, MoveStatus::skipped) };
    HistoryFilters filters;
    filters.scope = HistoryScope::skipped;
    HistoryMemo memo;
    memo.update(0, rows, filters, now, utc);
    // In list order.
    EXPECT_EQ(names(memo, memo.bySet().value(u"S"_s)), (QStringList { u"a.jpg"_s, u"a.heic"_s }));
    EXPECT_EQ(memo.bySet().size(), 1);
    EXPECT_EQ(memo.ruleNames(), QStringList { u"Files"_s });
}

// A store file that is gone or is not a database gives no rows and no crash:
// the page then shows an empty History.
TEST(HistoryRowReader, AMissingOrDamagedStoreGivesNoRows)
{
    TestSupport::TempDir dir;
    Ui::HistoryRowReader missing(dir.filePath(u"gone/Lumkett.store"_s));
    EXPECT_FALSE(missing.load().has_value());
    Ui::HistoryRowReader damaged(dir.write(u"Lumkett.store"_s, QByteArray(4096, 'x')));
    EXPECT_FALSE(damaged.load().has_value());
}

namespace {

// What a memo shows, by record identifier: the sections with their groups,
// the time-only rows, the set titles, the sets and the rule names.
QStringList shownBy(const HistoryMemo& memo)
{
    const auto id = [&memo](int index) { return QString::number(memo.row(index).id.row); };
    QStringList out;
    for (const auto& section : memo.sections()) {
        out << section.title;
        for (const auto& group : section.items) {
            QStringList children;
            for (int child : group.children)
                children << id(child);
            out << u"  "_s + id(group.lead) + u" ["_s + children.join(u',') + u"] "_s
                    + memo.setTitles().value(memo.row(group.lead).id);
        }
    }
    QStringList timeOnly;
    for (const auto& row : memo.timeOnly())
        timeOnly << QString::number(row.row);
    timeOnly.sort();
    out << u"time only: "_s + timeOnly.join(u',');
    QStringList sets;
    for (auto it = memo.bySet().cbegin(); it != memo.bySet().cend(); ++it) {
        QStringList members;
        for (int member : it.value())
            members << id(member);
        sets << it.key() + u": "_s + members.join(u',');
    }
    sets.sort();
    out << sets << u"rules: "_s + memo.ruleNames().join(u',');
    QStringList order;
    for (const HistoryRow& r : memo.rows()) {
        if (!HistoryMemo::isHole(r))
            order << QString::number(r.id.row);
    }
    out << u"rows: "_s + order.join(u',');
    return out;
}

} // namespace

// A save merged into the memo shows what a memo built afresh on the list as
// it now stands shows, for every filter and for searches kept from before the
// save and typed after it: records inserted at the top and in between, a
// status that leaves the scope, a record sorted again (a new date), a set
// that gains and loses members, a rule that goes with its last record.
TEST(HistoryMemoMerge, ShowsWhatAMemoBuiltAfreshShows)
{
    QList<HistoryRow> rows;
    for (int i = 0; i < 40; ++i) {
        const QString set = i % 5 < 3 ? u"S%1"_s.arg(i / 5) : QString();
        const QString name = (i % 3 == 0 ? u"IMG_%1.heic"_s : u"doc_%1.pdf"_s).arg(i);
        HistoryRow r = row(100 - i, name, i % 7 == 3 ? MoveStatus::skipped : MoveStatus::moved, set,
            now.addSecs(-3600 * 7 * i));
        r.ruleName = i == 39 ? u"Old"_s : (i % 2 ? u"Photos"_s : u"Files"_s);
        if (i % 4 == 0)
            r.sourcePath = u"/home/u/Desktop/"_s + name;
        rows << r;
    }
    QList<HistoryRow> fresh;
    // A new record at the top, joining a set; one in between with a new rule.
    fresh << row(200, u"IMG_0.jpg"_s, MoveStatus::moved, u"S0"_s, now.addSecs(-10));
    fresh << row(201, u"late.pdf"_s, MoveStatus::moved, {}, rows.at(20).date.addSecs(60));
    fresh.last().ruleName = u"Fresh"_s;
    // A move undone; a skipped record sorted again (now the newest).
    HistoryRow undone = rows.at(1);
    undone.status = MoveStatus::undone;
    HistoryRow again = rows.at(3);
    again.date = now.addSecs(-5);
    fresh << undone << again;
    // Deleted: a set's member and the last record of the rule "Old".
    const QSet<qint64> touched { 200, 201, rows.at(1).id.row, rows.at(3).id.row, rows.at(5).id.row,
        rows.at(39).id.row };

    const auto filtersWith = [](QString search, HistoryScope scope, std::optional<QString> rule,
                                 std::optional<QString> folder) {
        return HistoryFilters { std::move(search), scope, std::move(rule), std::move(folder) };
    };
    const QList<HistoryFilters> cases { filtersWith({}, HistoryScope::all, {}, {}),
        filtersWith(u"img"_s, HistoryScope::all, {}, {}), filtersWith({}, HistoryScope::moved, {}, {}),
        filtersWith({}, HistoryScope::skipped, {}, {}), filtersWith(u"doc"_s, HistoryScope::all, u"Photos"_s, {}),
        filtersWith({}, HistoryScope::all, {}, u"/home/u/Desktop"_s) };
    const auto check = [&rows, &cases](const QSet<qint64>& saved, const QList<HistoryRow>& read) {
        QList<HistoryRow> after;
        for (const HistoryRow& r : std::as_const(rows)) {
            if (!saved.contains(r.id.row))
                after << r;
        }
        after << read;
        std::sort(after.begin(), after.end(), [](const HistoryRow& a, const HistoryRow& b) {
            return a.date != b.date ? a.date > b.date : a.id.row > b.id.row;
        });
        for (const HistoryFilters& filters : cases) {
            SCOPED_TRACE(qPrintable(filters.search + u" / "_s + Engine::rawValue(filters.scope) + u" / "_s
                + filters.rule.value_or(u"-"_s) + u" / "_s + filters.folder.value_or(u"-"_s)));
            HistoryMemo merged;
            const QList<HistoryRow> before = rows;
            merged.update(0, before, filters, now, utc);
            // A longer search before the save, kept by the memo.
            HistoryFilters longer = filters;
            longer.search += u"_1"_s;
            merged.update(0, before, longer, now, utc);
            merged.update(0, before, filters, now, utc);
            merged.prepareSearch(before.size());
            const HistoryMemo::Merged where = merged.merge(saved, read);
            // Every earlier row is found where it went, read again or not; a
            // deleted one nowhere. An earlier row's index is its place
            // counted from the end.
            if (!where.moved.isEmpty()) {
                ASSERT_EQ(where.from + where.moved.size(), before.size());
            }
            for (qsizetype i = 0; i < before.size(); ++i) {
                const bool exists = std::any_of(after.cbegin(), after.cend(),
                    [&](const HistoryRow& r) { return r.id == before.at(i).id; });
                const int now = where.to(int(before.size() - 1 - i));
                if (!exists) {
                    EXPECT_EQ(now, -1);
                } else {
                    ASSERT_GE(now, 0);
                    ASSERT_LT(now, merged.rows().size());
                    EXPECT_EQ(merged.row(now).id, before.at(i).id);
                }
            }
            QList<qint64> freshIds;
            for (int index : where.fresh)
                freshIds << merged.row(index).id.row;
            EXPECT_TRUE(std::is_sorted(where.fresh.cbegin(), where.fresh.cend()));
            EXPECT_EQ(freshIds.size(), read.size());
            for (qint64 id : freshIds)
                EXPECT_TRUE(saved.contains(id));
            EXPECT_TRUE(merged.update(1, merged.rows(), filters, now, utc));

            HistoryMemo afresh;
            afresh.update(1, after, filters, now, utc);
            EXPECT_EQ(shownBy(merged), shownBy(afresh));

            // Typed on after the save: narrowed from what the memo kept.
            for (const QString& more : { u"_1"_s, u"_"_s, u"_2"_s }) {
                HistoryFilters typed = filters;
                typed.search += more;
                merged.update(1, merged.rows(), typed, now, utc);
                afresh.update(1, after, typed, now, utc);
                EXPECT_EQ(shownBy(merged), shownBy(afresh)) << qPrintable(typed.search);
            }
        }
    };
    {
        SCOPED_TRACE("a few rows");
        check(touched, fresh);
    }

    // Only new records above every other, the most common save: the
    // sections take them in above the ones they have. One of them skipped,
    // two of a new set, one with the name of an earlier record.
    QSet<qint64> onTop;
    QList<HistoryRow> onTopFresh;
    onTopFresh << row(400, u"IMG_9.jpg"_s, MoveStatus::moved, u"N"_s, now.addSecs(40))
               << row(401, u"IMG_9.heic"_s, MoveStatus::moved, u"N"_s, now.addSecs(30))
               << row(402, u"doc_new.pdf"_s, MoveStatus::skipped, {}, now.addSecs(20))
               << row(403, u"doc_1.pdf"_s, MoveStatus::moved, {}, now.addSecs(10));
    for (const HistoryRow& r : std::as_const(onTopFresh))
        onTop.insert(r.id.row);
    {
        SCOPED_TRACE("only new records at the top");
        check(onTop, onTopFresh);
    }

    // New records at the top and records changed where they stand, as a
    // sort's saves mostly are: a set's member undone, a rule renamed, a
    // skipped record moved (it leaves one scope for another), one dated again.
    QSet<qint64> inPlace = onTop;
    QList<HistoryRow> inPlaceFresh = onTopFresh;
    HistoryRow member = rows.at(2);
    member.status = MoveStatus::undone;
    HistoryRow renamed = rows.at(6);
    renamed.ruleName = u"Renamed"_s;
    HistoryRow moved = rows.at(10);
    moved.status = MoveStatus::moved;
    // Dated again, still between its neighbours.
    HistoryRow redated = rows.at(14);
    redated.date = redated.date.addSecs(60);
    for (const HistoryRow& r : { member, renamed, moved, redated }) {
        inPlace.insert(r.id.row);
        inPlaceFresh << r;
    }
    {
        SCOPED_TRACE("records changed where they stand");
        check(inPlace, inPlaceFresh);
    }

    // Records sorted again among the newest, as in a burst: a set's member
    // dated again (now the newest), a record deleted, new ones on top and
    // between them. Only the head of the list is made again.
    QSet<qint64> head;
    QList<HistoryRow> headFresh;
    HistoryRow sortedAgain = rows.at(2);
    sortedAgain.date = now.addSecs(-5);
    headFresh << sortedAgain << row(500, u"newest.pdf"_s, MoveStatus::moved, {}, now.addSecs(50))
              << row(501, u"between.pdf"_s, MoveStatus::skipped, {}, rows.at(4).date.addSecs(30));
    for (const HistoryRow& r : std::as_const(headFresh))
        head.insert(r.id.row);
    head.insert(rows.at(3).id.row);
    {
        SCOPED_TRACE("the head of the list made again");
        check(head, headFresh);
        HistoryMemo memo;
        memo.update(0, rows, {}, now, utc);
        const HistoryMemo::Merged where = memo.merge(head, headFresh);
        EXPECT_EQ(where.from, rows.size() - 4) << "the rows from the fifth on keep their indices";
    }

    // Many rows at once (a pruning, a burst while the page was hidden):
    // every third record deleted, every fifth changed, new ones throughout.
    QSet<qint64> many;
    QList<HistoryRow> manyFresh;
    for (int i = 0; i < rows.size(); ++i) {
        if (i % 3 == 0) {
            many.insert(rows.at(i).id.row);
        } else if (i % 5 == 0) {
            HistoryRow changed = rows.at(i);
            changed.status = MoveStatus::undone;
            changed.ruleName = u"Changed"_s;
            many.insert(changed.id.row);
            manyFresh << changed;
        }
    }
    for (int i = 0; i < 30; ++i) {
        HistoryRow added = row(300 + i, u"added_%1.jpg"_s.arg(i), MoveStatus::moved, i % 4 ? QString() : u"S2"_s,
            now.addSecs(-3600 * 9 * i - 30));
        many.insert(added.id.row);
        manyFresh << added;
    }
    {
        SCOPED_TRACE("many rows");
        check(many, manyFresh);
    }
}

// Saves merged one after the other before the memo is brought up to date
// again (new records on top of new records, a set that gains a member in
// each, a record changed where it stands in between) show what a memo built
// afresh on the list as it then stands shows.
TEST(HistoryMemoMerge, SavesInARowShowWhatAMemoBuiltAfreshShows)
{
    QList<HistoryRow> rows;
    for (int i = 0; i < 12; ++i)
        rows << row(100 - i, u"doc_%1.pdf"_s.arg(i), i % 5 == 4 ? MoveStatus::skipped : MoveStatus::moved,
            i % 4 == 0 ? u"S%1"_s.arg(i / 4) : QString(), now.addSecs(-3600 * 9 * i - 600));
    const QList<QList<HistoryRow>> saves {
        { row(200, u"IMG_1.heic"_s, MoveStatus::moved, u"N"_s, now.addSecs(-300)) },
        { row(201, u"IMG_1.jpg"_s, MoveStatus::moved, u"N"_s, now.addSecs(-200)),
            [&rows] {
                HistoryRow undone = rows.at(4);
                undone.status = MoveStatus::undone;
                return undone;
            }() },
        // One more on top, and the newest before it dated again, still below it.
        { row(202, u"later.pdf"_s, MoveStatus::skipped, {}, now.addSecs(-100)),
            row(201, u"IMG_1.jpg"_s, MoveStatus::moved, u"N"_s, now.addSecs(-150)) },
    };
    for (const HistoryScope scope : { HistoryScope::all, HistoryScope::moved }) {
        SCOPED_TRACE(qPrintable(Engine::rawValue(scope)));
        HistoryFilters filters;
        filters.scope = scope;
        HistoryMemo merged;
        const QList<HistoryRow> before = rows;
        merged.update(0, before, filters, now, utc);
        QList<HistoryRow> after = rows;
        for (const QList<HistoryRow>& save : saves) {
            QSet<qint64> touched;
            for (const HistoryRow& r : save) {
                touched.insert(r.id.row);
                const auto at = std::find_if(after.begin(), after.end(), [&r](const HistoryRow& a) { return a.id == r.id; });
                if (at != after.end())
                    *at = r;
                else
                    after.prepend(r);
            }
            const HistoryMemo::Merged where = merged.merge(touched, save);
            EXPECT_TRUE(where.moved.isEmpty()) << "no earlier row moved";
        }
        EXPECT_TRUE(merged.update(1, merged.rows(), filters, now, utc));
        HistoryMemo afresh;
        afresh.update(1, after, filters, now, utc);
        EXPECT_EQ(shownBy(merged), shownBy(afresh));
    }
}

// A burst notes its files as waiting, then sorts them again a few at a time:
// each save puts the records it sorted again (and new ones) above every
// other row, and every row between keeps its index. Step by step the memo
// shows what a memo built afresh shows, for every filter and for a search
// kept from before; a save that does more (a record dated below the newest,
// a deletion) lets the holes go.
TEST(HistoryMemoMerge, RecordsSortedAgainToTheTopKeepEveryOtherIndex)
{
    QList<HistoryRow> rows;
    for (int i = 0; i < 20; ++i)
        rows << row(100 - i, u"old_%1.pdf"_s.arg(i), MoveStatus::moved, i % 6 == 0 ? u"S%1"_s.arg(i) : QString(),
            now.addSecs(-3600 * 5 * i - 600));
    // Noted as waiting, newest first.
    QList<HistoryRow> waiting;
    for (int i = 0; i < 8; ++i) {
        waiting << row(200 + i, u"wait_%1.pdf"_s.arg(i), MoveStatus::skipped, {}, now.addSecs(-300 + i));
        waiting.last().skipReason = Engine::SkipReason::noRule;
    }
    const auto sortedAgain = [&waiting](int i, int secondsAgo) {
        HistoryRow r = waiting.at(i);
        r.status = MoveStatus::moved;
        r.skipReason.reset();
        r.ruleName = u"Invoices"_s;
        r.date = now.addSecs(-secondsAgo);
        return r;
    };
    struct Step {
        const char* name;
        QList<HistoryRow> save;
        QList<qint64> deleted;
        // Whether every earlier row not touched keeps its index, and how
        // many holes the list then holds.
        bool indicesKept;
        int holes;
    };
    const QList<Step> steps {
        { "noted as waiting", waiting, {}, true, 0 },
        { "two sorted again", { sortedAgain(2, 100), sortedAgain(5, 100) }, {}, true, 2 },
        { "two more and a new set above them",
            { sortedAgain(0, 90), sortedAgain(7, 90), row(300, u"IMG_1.heic"_s, MoveStatus::moved, u"N"_s, now.addSecs(-80)),
                row(301, u"IMG_1.jpg"_s, MoveStatus::moved, u"N"_s, now.addSecs(-80)) },
            {}, true, 4 },
        { "the one sorted again last, again", { sortedAgain(7, 70) }, {}, true, 5 },
        // Dated below the newest: the head of the list is made again, down
        // to the record's old place, and the holes in it go.
        { "one dated below the newest", { sortedAgain(3, 95) }, {}, false, 2 },
        { "one more on top", { sortedAgain(4, 60) }, {}, true, 3 },
        { "an old record deleted", {}, { 95 }, false, 0 },
    };
    const QList<HistoryFilters> cases { HistoryFilters {}, HistoryFilters { u"wait"_s, HistoryScope::all, {}, {} },
        HistoryFilters { {}, HistoryScope::skipped, {}, {} }, HistoryFilters { {}, HistoryScope::moved, {}, {} },
        HistoryFilters { {}, HistoryScope::all, u"Invoices"_s, {} } };
    for (const HistoryFilters& filters : cases) {
        SCOPED_TRACE(qPrintable(filters.search + u" / "_s + Engine::rawValue(filters.scope) + u" / "_s
            + filters.rule.value_or(u"-"_s)));
        HistoryMemo merged;
        merged.update(0, rows, filters, now, utc);
        // A search typed before the burst, kept by the memo.
        HistoryFilters typed = filters;
        typed.search += u"_"_s;
        merged.update(0, rows, typed, now, utc);
        merged.update(0, rows, filters, now, utc);
        merged.prepareSearch(rows.size());
        // The same saves, with no look-up by identifier between them but the
        // merges' own: it finds the records the burst brought by itself.
        HistoryMemo lookedUpLate;
        lookedUpLate.update(0, rows, filters, now, utc);
        QList<HistoryRow> after = rows;
        qint64 generation = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            QSet<qint64> touched(step.deleted.cbegin(), step.deleted.cend());
            for (const HistoryRow& r : step.save) {
                touched.insert(r.id.row);
                after.removeIf([&r](const HistoryRow& a) { return a.id == r.id; });
                after << r;
            }
            after.removeIf([&step](const HistoryRow& a) { return step.deleted.contains(a.id.row); });
            std::sort(after.begin(), after.end(), [](const HistoryRow& a, const HistoryRow& b) {
                return a.date != b.date ? a.date > b.date : a.id.row > b.id.row;
            });
            const QList<HistoryRow> before = merged.rows().toList();
            const HistoryMemo::Merged where = merged.merge(touched, step.save);
            const HistoryMemo::Merged late = lookedUpLate.merge(touched, step.save);
            EXPECT_EQ(late.from, where.from);
            EXPECT_EQ(late.moved, where.moved);
            EXPECT_EQ(late.fresh, where.fresh);
            EXPECT_EQ(lookedUpLate.rows().size(), merged.rows().size());
            for (qsizetype place = 0; place < before.size(); ++place) {
                const HistoryRow& was = before.at(place);
                if (HistoryMemo::isHole(was))
                    continue;
                const int index = int(before.size() - 1 - place);
                const int to = where.to(index);
                if (step.deleted.contains(was.id.row)) {
                    EXPECT_EQ(to, -1);
                    continue;
                }
                ASSERT_GE(to, 0);
                EXPECT_EQ(merged.row(to).id, was.id);
                if (step.indicesKept && !touched.contains(was.id.row)) {
                    EXPECT_EQ(to, index) << qPrintable(was.fileName);
                }
            }
            EXPECT_EQ(std::count_if(merged.rows().cbegin(), merged.rows().cend(), HistoryMemo::isHole), step.holes);
            EXPECT_FALSE(merged.isEmpty());
            ++generation;
            EXPECT_TRUE(merged.update(generation, merged.rows(), filters, now, utc));
            HistoryMemo afresh;
            afresh.update(generation, after, filters, now, utc);
            EXPECT_EQ(shownBy(merged), shownBy(afresh));
            merged.update(generation, merged.rows(), typed, now, utc);
            afresh.update(generation, after, typed, now, utc);
            EXPECT_EQ(shownBy(merged), shownBy(afresh)) << qPrintable(typed.search);
            merged.update(generation, merged.rows(), filters, now, utc);
            for (const HistoryRow& r : std::as_const(after))
                EXPECT_EQ(merged.indexOf(r.id) >= 0 ? merged.row(merged.indexOf(r.id)).id : Store::PersistentID(), r.id);
        }
        for (const HistoryRow& r : std::as_const(after))
            EXPECT_EQ(lookedUpLate.indexOf(r.id), merged.indexOf(r.id)) << qPrintable(r.fileName);
        EXPECT_EQ(lookedUpLate.indexOf({ Store::Model::moveRecord, 95 }), -1) << "deleted";
    }
}
