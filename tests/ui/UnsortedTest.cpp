// The Unsorted page: its groups and texts as tables, then the page on real
// folders: sections, leaving a group with undo, refresh keeping open groups,
// Sort Now… of the right folder and the notices of files that are gone.

#include "app/theme/ElidedLabel.h"
#include "app/window/QuickLook.h"
#include "app/window/UnsortedPage.h"
#include "app/window/UnsortedRows.h"
#include "app/window/UnsortedState.h"
#include "tests/ui/WindowFixture.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Ui;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

Engine::Sorter::FileEntry file(const QString& name)
{
    Engine::Sorter::FileEntry entry;
    entry.name = name;
    entry.path = s("/in/") + name;
    return entry;
}

QList<Engine::Sorter::FileEntry> files(const QStringList& names)
{
    QList<Engine::Sorter::FileEntry> list;
    for (const QString& name : names)
        list << file(name);
    return list;
}

QStringList extsOf(const QList<ExtensionGroup>& groups)
{
    QStringList exts;
    for (const ExtensionGroup& group : groups)
        exts << group.ext + s(":") + QString::number(group.files.size());
    return exts;
}

TEST(ExtensionGroups, GroupingAndOrder)
{
    // Case folds together; the last extension counts; ties by extension, none first.
    QList<ExtensionGroup> groups = ExtensionGroup::group(files({ s("Report.PDF"), s("scan.pdf"), s("archive.tar.gz"),
        s("README"), s("b.png"), s("Makefile"), s("a.png"), s("c.png"), s("x.jpg"), s("y.jpg"), s("z.jpg") }));
    EXPECT_EQ(extsOf(groups), (QStringList { s("jpg:3"), s("png:3"), s(":2"), s("pdf:2"), s("gz:1") }));
    EXPECT_EQ(groups.at(3).files.at(0).name, s("Report.PDF")) << "survey order within a group";
    EXPECT_EQ(groups.at(1).files.at(0).name, s("b.png"));

    groups = ExtensionGroup::group(
        files({ s("a.txt"), s("b.txt"), s("c.txt"), s("d.txt"), s("e.txt"), s("f"), s("g"), s("h.pdf"), s("i.pdf") }));
    EXPECT_EQ(extsOf(groups), (QStringList { s("txt:5"), s(":2"), s("pdf:2") }));
    EXPECT_TRUE(ExtensionGroup::group({}).isEmpty());
}

TEST(ExtensionGroups, HeaderTexts)
{
    const ExtensionGroup one { s("pdf"), files({ s("a.pdf") }) };
    EXPECT_EQ(UnsortedState::groupTitle(one), s(".pdf · 1 file"));
    EXPECT_EQ(UnsortedState::namesLine(one), s("a.pdf"));
    EXPECT_EQ(UnsortedState::showGroupHelp(one), s("Show this file in the file manager"));

    const ExtensionGroup none { QString(), files({ s("a"), s("b"), s("c") }) };
    EXPECT_EQ(UnsortedState::groupTitle(none), s("No extension · 3 files"));
    EXPECT_EQ(UnsortedState::namesLine(none), s("a, b, c"));
    const ExtensionGroup four { s("x"), files({ s("d"), s("a"), s("c"), s("b") }) };
    EXPECT_EQ(UnsortedState::namesLine(four), s("d, a, c and 1 more"));

    ExtensionGroup many { s("pdf"), {} };
    for (int i = 0; i < 1234; ++i)
        many.files << file(QString::number(i) + s(".pdf"));
    EXPECT_EQ(UnsortedState::groupTitle(many), s(".pdf · 1234 files"));
    EXPECT_EQ(UnsortedState::showGroupHelp(many), s("Select these 1,234 files in the file manager"));
    EXPECT_EQ(UnsortedState::namesLine(many), s("0.pdf, 1.pdf, 2.pdf and 1231 more"));

    EXPECT_EQ(UnsortedState::matchedText(1), s("1 file matches a rule but is still here"));
    EXPECT_EQ(UnsortedState::matchedText(3), s("3 files match a rule but are still here"));
    EXPECT_EQ(UnsortedState::matchedText(1234), s("1,234 files match a rule but are still here"));

    const QUuid id(s("{6f9619ff-8b86-d011-b42d-00cf4fc964ff}"));
    EXPECT_EQ(UnsortedState::groupKey(id, s("pdf")), s("6F9619FF-8B86-D011-B42D-00CF4FC964FF/pdf"));
    EXPECT_EQ(UnsortedState::groupKey(id, QString()), s("6F9619FF-8B86-D011-B42D-00CF4FC964FF/"));
}

TEST(ExtensionGroups, ClosestRuleLooksAtTheFirstFileOnly)
{
    const ExtensionGroup group { s("pdf"), files({ s("a.pdf"), s("b.pdf") }) };
    Sort::FolderSurvey survey;
    survey.missed.insert(s("/in/b.pdf"), Engine::MatchReason { s("Invoices"), false, s("name lacks “invoice”"), true });
    EXPECT_FALSE(UnsortedState::closestRuleLine(group, survey).has_value());
    survey.missed.insert(s("/in/a.pdf"), Engine::MatchReason { s("Invoices"), false, s("name lacks “invoice”"), false });
    EXPECT_FALSE(UnsortedState::closestRuleLine(group, survey).has_value()) << "not close";
    survey.missed[s("/in/a.pdf")].isClose = true;
    EXPECT_EQ(UnsortedState::closestRuleLine(group, survey), s("Closest rule: Invoices · name lacks “invoice”"));
}

TEST(UnsortedOverlay, Decision)
{
    using Overlay = UnsortedState::Overlay;
    Sort::FolderSurvey empty;
    Sort::FolderSurvey content;
    content.unmatched = files({ s("a.txt") });
    Sort::FolderSurvey filedOnly;
    filedOnly.alreadyFiled = { Sort::PlannedMove {} };
    EXPECT_EQ(UnsortedState::overlay({}, true, true), Overlay::noFolders);
    EXPECT_EQ(UnsortedState::overlay({ std::nullopt }, true, false), Overlay::checking);
    EXPECT_EQ(UnsortedState::overlay({ std::nullopt }, false, false), Overlay::nothingLeft);
    EXPECT_EQ(UnsortedState::overlay({ empty, empty }, false, true), Overlay::nothingLeft);
    EXPECT_EQ(UnsortedState::overlay({ empty, content }, true, true), Overlay::none) << "earlier surveys stay shown";
    EXPECT_EQ(UnsortedState::overlay({ filedOnly }, false, true), Overlay::none);
    EXPECT_FALSE(UnsortedState::hasSection(std::nullopt));
    EXPECT_FALSE(UnsortedState::hasSection(empty));
    EXPECT_TRUE(UnsortedState::hasSection(filedOnly));
}

// The page as a user meets it: the window shown on the Unsorted page.
class UnsortedPageTest : public ::testing::Test {
protected:
    UnsortedPage* page() { return f.window->findChild<UnsortedPage*>(s("unsortedPage")); }

    void open()
    {
        f.start();
        f.window->present();
        f.model().setSidebar(Store::SidebarItem::unsorted);
    }

    void load()
    {
        f.model().loadUnsortedSurveys();
        ASSERT_TRUE(TestSupport::settle([&] { return !f.model().unsortedLoading(); }));
        QCoreApplication::processEvents();
    }

    ExtensionGroupHeader* header(const QString& key)
    {
        return qobject_cast<ExtensionGroupHeader*>(page()->groupHeader(key));
    }

    QStringList rowsUnder(const QModelIndex& parent)
    {
        QStringList rows;
        const QAbstractItemModel* model = page()->tree()->model();
        for (int row = 0; row < model->rowCount(parent); ++row)
            rows << model->index(row, 0, parent).data().toString();
        return rows;
    }

    TestSupport::WindowFixture f;
};

TEST_F(UnsortedPageTest, SectionsGroupsLeaveUndoAndRefresh)
{
    open();
    EXPECT_EQ(page()->overlay(), UnsortedState::Overlay::noFolders);
    Store::WatchedFolder* a = f.folderWithPdfRule(s("A"));
    Store::WatchedFolder* b = f.folderWithPdfRule(s("B"));
    f.dir.write(s("A/one.pdf"));
    f.dir.write(s("A/notes.txt"));
    f.dir.write(s("A/todo.TXT"));
    f.dir.write(s("A/photo.png"));
    f.dir.write(s("B/two.pdf"));
    load();
    EXPECT_EQ(page()->overlay(), UnsortedState::Overlay::none);
    QTreeView* tree = page()->tree();
    EXPECT_EQ(rowsUnder({}), (QStringList { s("A"), s("B") }));
    const QModelIndex sectionA = tree->model()->index(0, 0);
    EXPECT_TRUE(tree->isExpanded(sectionA)) << "sections are always open";
    EXPECT_EQ(rowsUnder(sectionA), (QStringList { s("1 file matches a rule but is still here"), s(".txt · 2 files"),
                                       s(".png · 1 file") }));

    const QString txt = UnsortedState::groupKey(a->uuid(), s("txt"));
    ASSERT_NE(header(txt), nullptr);
    EXPECT_EQ(header(txt)->title(), s(".txt · 2 files"));
    EXPECT_TRUE(header(txt)->showsNames());
    EXPECT_EQ(header(txt)->namesLine(), s("notes.txt, todo.TXT"));
    EXPECT_FALSE(tree->isExpanded(page()->groupIndex(txt))) << "groups start closed";

    // Opening a group hides its names and shows its rows; a refresh keeps it
    // open and the other closed.
    tree->expand(page()->groupIndex(txt));
    EXPECT_TRUE(page()->isExpanded(txt));
    EXPECT_FALSE(header(txt)->showsNames());
    EXPECT_EQ(rowsUnder(page()->groupIndex(txt)), (QStringList { s("notes.txt"), s("todo.TXT") }));
    f.dir.write(s("A/more.txt"));
    page()->findChild<QToolButton*>(s("refreshButton"))->click();
    ASSERT_TRUE(TestSupport::settle([&] { return !f.model().unsortedLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(header(txt)->title(), s(".txt · 3 files"));
    EXPECT_TRUE(tree->isExpanded(page()->groupIndex(txt)));
    EXPECT_FALSE(header(txt)->showsNames());
    EXPECT_FALSE(tree->isExpanded(page()->groupIndex(UnsortedState::groupKey(a->uuid(), s("png")))));

    // Leave These removes the group; Ctrl+Z on the window brings it back.
    header(txt)->findChild<QPushButton*>(s("leaveButton"))->click();
    load();
    EXPECT_FALSE(page()->groupIndex(txt).isValid());
    EXPECT_EQ(f.window->undoStack().undoText(), s("Leave Files"));
    QAction* undo = f.window->findChild<QAction*>(s("undoAction"));
    undo->trigger();
    ASSERT_TRUE(TestSupport::settle([&] { return page()->groupIndex(txt).isValid(); }));
    EXPECT_TRUE(tree->isExpanded(page()->groupIndex(txt))) << "a group that comes back keeps its state";
    EXPECT_FALSE(f.window->undoStack().canRedo());

    // Sort Now… of the second folder's matched group opens that folder's sheet.
    QWidget* matchedB = page()->groupHeader(UnsortedState::groupKey(b->uuid(), s("matched")));
    ASSERT_NE(matchedB, nullptr);
    matchedB->findChild<QPushButton*>(s("sortNowButton"))->click();
    EXPECT_EQ(f.model().sortExistingFolder(), b);
    f.model().setSortExistingFolder(nullptr);

    // Turning to another page and back closes every group.
    f.model().setSidebar(Store::SidebarItem::history);
    f.model().setSidebar(Store::SidebarItem::unsorted);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page()->isExpanded(txt));
    EXPECT_FALSE(tree->isExpanded(page()->groupIndex(txt)));
}

TEST_F(UnsortedPageTest, AHiddenPageCatchesUpWhenShown)
{
    open();
    f.folderWithPdfRule(s("A"));
    f.dir.write(s("A/a.txt"));
    f.model().setSidebar(Store::SidebarItem::history);
    load();
    EXPECT_EQ(page()->tree()->model()->rowCount(), 0) << "nobody sees it: nothing is built";
    f.model().setSidebar(Store::SidebarItem::unsorted);
    EXPECT_EQ(rowsUnder({}), (QStringList { s("A") }));
}

TEST_F(UnsortedPageTest, ARefreshThatFindsNothingNewLeavesTheRowsAlone)
{
    open();
    Store::WatchedFolder* a = f.folderWithPdfRule(s("A"));
    f.dir.write(s("A/a.txt"));
    // No load has ended yet.
    EXPECT_TRUE(TestSupport::settle([&] { return page()->overlay() == UnsortedState::Overlay::checking; }));
    load();
    const QString key = UnsortedState::groupKey(a->uuid(), s("txt"));
    QPointer<QWidget> before = page()->groupHeader(key);
    ASSERT_NE(before, nullptr);

    // A save of what the engine keeps of the folder (which, after a scan,
    // may come this late) changes nothing the rows show.
    QSignalSpy saved(&f.model(), &Shell::AppModel::changesSaved);
    a->setHandledData(Store::WatchedFolder::handledDataFrom({ 1, 2, 3 }));
    a->setDelaySeconds(30);
    ASSERT_TRUE(f.store().save());
    ASSERT_TRUE(TestSupport::settle([&] { return !saved.isEmpty(); }));
    // A refresh it asked for would run at the next turn.
    QCoreApplication::processEvents();
    ASSERT_EQ(page()->groupHeader(key), before);

    // The load runs and ends: the surveys it brings are the same, so the
    // rows and their headers stay as they were.
    page()->findChild<QToolButton*>(s("refreshButton"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(page()->overlay(), UnsortedState::Overlay::none);
    ASSERT_TRUE(TestSupport::settle([&] { return !f.model().unsortedLoading(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(page()->groupHeader(key), before);

    // A header's button keeps the window's focus when the rows are made anew.
    before->findChild<QPushButton*>(s("addRuleButton"))->setFocus(Qt::TabFocusReason);
    f.dir.write(s("A/b.txt"));
    load();
    EXPECT_TRUE(TestSupport::settle([&] { return !before; })) << "the rows are made anew";
    EXPECT_EQ(header(key)->title(), s(".txt · 2 files"));
    QWidget* focused = f.window->focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), s("addRuleButton"));
    EXPECT_TRUE(header(key)->isAncestorOf(focused));
}

// A closed group's line of names sits whole in its row: the row is as tall
// as the header asks, so the underscores of "weird_file.xyz" are not cut off
// at the row's bottom edge.
TEST_F(UnsortedPageTest, AClosedGroupsNamesShowTheirUnderscores)
{
    open();
    Store::WatchedFolder* a = f.folderWithPdfRule(s("A"));
    f.dir.write(s("A/weird_file_1.xyz"));
    f.dir.write(s("A/weird_file_2.xyz"));
    load();
    QCoreApplication::processEvents();
    const QString key = UnsortedState::groupKey(a->uuid(), s("xyz"));
    ExtensionGroupHeader* group = header(key);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->showsNames());
    auto* names = group->findChild<ElidedLabel*>(s("namesLabel"));
    ASSERT_NE(names, nullptr);
    // The row has its full width once the tree has laid it out, which a busy
    // machine may not have done by the first turn of the event loop.
    EXPECT_TRUE(TestSupport::settle([&] { return names->text() == s("weird_file_1.xyz, weird_file_2.xyz"); }))
        << names->text().toStdString();
    EXPECT_GE(group->height(), group->sizeHint().height());
    EXPECT_GE(page()->tree()->visualRect(page()->groupIndex(key)).height(), group->sizeHint().height())
        << "the row is as tall as its header";
    EXPECT_GE(names->height(), names->fontMetrics().height());
    EXPECT_LE(names->geometry().bottom(), group->contentsRect().bottom());
    // A line of underscores alone leaves ink of at least a quarter of a full
    // line of the label's text colour (a thin underscore fills about 40%);
    // clipped at the bottom it leaves none.
    ElidedLabel* label = names;
    label->setFullText(s(""));
    const QImage blank = label->grab().toImage();
    label->setFullText(s("________"));
    const QImage underscores = label->grab().toImage();
    ASSERT_EQ(underscores.size(), blank.size());
    qint64 ink = 0;
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x)
            ink += std::abs(qGray(underscores.pixel(x, y)) - qGray(blank.pixel(x, y)));
    const int contrast = std::abs(qGray(label->palette().color(label->foregroundRole()).rgb())
        - qGray(label->palette().color(QPalette::Window).rgb()));
    const qreal line = label->fontMetrics().horizontalAdvance(s("________")) * label->devicePixelRatio();
    EXPECT_GE(ink, line * contrast / 4) << "the underscores are drawn";
}

TEST_F(UnsortedPageTest, AGroupOfThousandsIsRowsOfAModelNotWidgets)
{
    open();
    Store::WatchedFolder* a = f.folderWithPdfRule(s("A"));
    for (int i = 0; i < 3000; ++i)
        f.dir.write(s("A/") + QString::number(i) + s(".txt"));
    load();
    const QString key = UnsortedState::groupKey(a->uuid(), s("txt"));
    ASSERT_TRUE(page()->groupIndex(key).isValid());
    const qsizetype before = page()->findChildren<QWidget*>().size();
    page()->tree()->expand(page()->groupIndex(key));
    QCoreApplication::processEvents();
    EXPECT_EQ(page()->tree()->model()->rowCount(page()->groupIndex(key)), 3000);
    // The watcher may still bring a look at the folder's new files, which
    // makes the group's few header widgets again: a widget per row would be
    // thousands.
    EXPECT_LT(page()->findChildren<QWidget*>().size(), before + 100) << "no widget per file row";
}

TEST_F(UnsortedPageTest, GoneFilesPostNoticesAndSpacePreviews)
{
    open();
    f.folderWithPdfRule(s("A"));
    const QString kept = f.dir.write(s("A/kept.txt"), "hello");
    const QString gone = f.dir.write(s("A/gone.md"));
    load();
    QFile::remove(gone);

    Engine::Sorter::FileEntry goneEntry;
    goneEntry.path = gone;
    goneEntry.name = s("gone.md");
    page()->showInFileManager({ goneEntry });
    EXPECT_EQ(f.model().notice(), s("Tidewren can’t find these files. They were moved or renamed."));
    f.model().setNotice(std::nullopt);
    QCoreApplication::processEvents();
    page()->preview(gone);
    EXPECT_EQ(f.model().notice(), s("Tidewren can’t find gone.md. It was moved or renamed."));
    f.model().setNotice(std::nullopt);
    QCoreApplication::processEvents();

    // Space without a selection passes on; with one it previews the file.
    QTreeView* tree = page()->tree();
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_FALSE(page()->quickLook()->isVisible());
    const QModelIndex txt = page()->groupIndex(UnsortedState::groupKey(f.model().folders().constFirst()->uuid(), s("txt")));
    ASSERT_TRUE(txt.isValid());
    tree->expand(txt);
    tree->setCurrentIndex(tree->model()->index(0, 0, txt));
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_TRUE(page()->quickLook()->isVisible());
    EXPECT_EQ(page()->quickLook()->path(), kept);
    EXPECT_EQ(page()->quickLook()->kind(), QuickLook::Kind::text);
}

// A file row's name is drawn whole: an underscore is neither clipped below
// the line nor taken for a mnemonic.
TEST(UnsortedRowsDrawing, UnderscoresInNamesAreDrawn)
{
    QTreeView view;
    UnsortedModel model;
    auto* delegate = new UnsortedDelegate(&view);
    view.setModel(&model);
    view.setItemDelegate(delegate);
    view.resize(600, 300);
    auto draw = [&](const QString& name) {
        Sort::FolderSurvey survey;
        survey.unmatched = { file(name) };
        model.setSections({ { QUuid::createUuid(), s("A"), survey } });
        const QModelIndex row = model.index(0, 0, model.index(0, 0, model.index(0, 0)));
        EXPECT_EQ(row.data().toString(), name);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = QRect(QPoint(0, 0), QSize(500, delegate->sizeHint(option, row).height()));
        const UnsortedDelegate::Layout parts = delegate->layout(option.rect, UnsortedModel::Kind::file, option.font);
        EXPECT_GE(parts.name.height(), QFontMetrics(option.font).height());
        EXPECT_LE(parts.caption.bottom(), option.rect.bottom());
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate->paint(&painter, option, row);
        return image;
    };
    EXPECT_NE(draw(s("DSC_0042.JPG")), draw(s("DSC 0042.JPG")));
    EXPECT_NE(draw(s("a&b.txt")), draw(s("ab.txt")));
}

} // namespace

// The check mark of a folder's matched files is drawn in the text's colour:
// light on a dark palette, where a fixed dark mark vanished.
TEST(UnsortedLook, MatchedCheckFollowsTheTextColour)
{
    Ui::MatchedHeader header(3);
    auto* symbol = header.findChild<QLabel*>(QStringLiteral("matchedSymbolLabel"));
    ASSERT_TRUE(symbol);
    for (const QColor& text : { QColor(0xee, 0xee, 0xee), QColor(0x22, 0x22, 0x22) }) {
        QPalette palette = header.palette();
        palette.setColor(QPalette::WindowText, text);
        header.setPalette(palette);
        const QImage image = symbol->pixmap().toImage();
        ASSERT_FALSE(image.isNull());
        int drawn = 0;
        int off = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 200)
                    continue;
                ++drawn;
                off += std::abs(pixel.lightness() - text.lightness()) > 40 ? 1 : 0;
            }
        }
        EXPECT_GT(drawn, 10) << text.name().toStdString();
        EXPECT_EQ(off, 0) << text.name().toStdString();
    }
}
