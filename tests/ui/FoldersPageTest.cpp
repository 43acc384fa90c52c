// The Folders page driven as a user would: adding from the empty state, the
// rows of watched, paused, missing and unreadable folders, the hover buttons,
// the delay menu, the waiting link, the context menu and the remove dialog.

#include "app/window/FolderRow.h"
#include "app/window/FoldersPage.h"
#include "app/theme/ElidedLabel.h"
#include "app/theme/Appearance.h"
#include "app/theme/Theme.h"
#include "app/theme/Themed.h"
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

using namespace Shell;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// WCAG's contrast ratio of a text colour (blended over its background) against that background.
double contrast(QColor text, const QColor& background)
{
    const double alpha = text.alphaF();
    text = QColor::fromRgbF(text.redF() * alpha + background.redF() * (1 - alpha),
        text.greenF() * alpha + background.greenF() * (1 - alpha), text.blueF() * alpha + background.blueF() * (1 - alpha));
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double a = luminance(text) + 0.05;
    const double b = luminance(background) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

// Whether the widget, drawn, shows a pixel of about this colour (a glyph's stem).
bool draws(QWidget* widget, const QColor& colour)
{
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                    + std::abs(pixel.blue() - colour.blue())
                < 48)
                return true;
        }
    return false;
}

class FoldersPageTest : public ::testing::Test {
protected:
    // The page refreshes while it is on screen, as in the program.
    void start()
    {
        f.start();
        f.window->show();
    }

    Ui::FoldersPage* page() { return f.window->findChild<Ui::FoldersPage*>(s("foldersPage")); }

    // Downloads with one PDF waiting, once the surveys are in.
    Store::WatchedFolder* downloadsWithAFileWaiting()
    {
        Store::WatchedFolder* folder = f.folderWithPdfRule(s("Downloads"));
        f.dir.write(s("Downloads/a.pdf"));
        f.model().loadUnsortedSurveys();
        EXPECT_TRUE(TestSupport::settle([&] { return !f.model().unsortedLoading(); }));
        return folder;
    }

    Ui::FolderRow* rowOf(const Store::WatchedFolder* folder)
    {
        QCoreApplication::processEvents();
        for (int index = 0; index < page()->rowCount(); ++index)
            if (page()->row(index)->folder() == folder)
                return page()->row(index);
        return nullptr;
    }

    template <typename T>
    static T* child(QWidget* row, const char* name)
    {
        return row->findChild<T*>(s(name));
    }

    TestSupport::WindowFixture f;
};

TEST_F(FoldersPageTest, EmptyStateAddsAFolder)
{
    start();
    EXPECT_TRUE(page()->showsEmptyState());
    f.dialogs.folderAnswer = f.dir.makeFolder(s("Downloads"));
    page()->findChild<QPushButton*>(s("addFolderButton"))->click();
    ASSERT_TRUE(TestSupport::settle([&] { return f.model().folders().size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page()->showsEmptyState());
    EXPECT_EQ(page()->rowCount(), 1);

    // The toolbar button asks with the same chooser.
    f.dialogs.folderAnswer.reset();
    page()->findChild<QToolButton*>(s("addFolderButton"), Qt::FindDirectChildrenOnly)->click();
    EXPECT_EQ(f.dialogs.messages.size(), 2);
    EXPECT_EQ(f.dialogs.messages.at(0), f.dialogs.messages.at(1));
}

TEST_F(FoldersPageTest, RowsShowStatusSummaryAndProblems)
{
    start();
    Store::WatchedFolder* watching = f.folderWithPdfRule(s("Downloads"));
    Store::WatchedFolder* paused = f.folderWithPdfRule(s("Desk"));
    Store::WatchedFolder* missing = f.folderWithPdfRule(s("Gone"));
    f.model().setPaused(true, paused);
    f.model().setIncludesSubfolders(true, watching);
    ASSERT_TRUE(QDir(missing->path()).removeRecursively());
    f.model().engine().refreshFolders();
    QCoreApplication::processEvents();

    Ui::FolderRow* row = rowOf(watching);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(child<Ui::ElidedLabel>(row, "nameLabel")->fullText(), s("Downloads"));
    EXPECT_EQ(child<Ui::ElidedLabel>(row, "pathLabel")->fullText(), watching->path() + s(" · with subfolders"));
    EXPECT_EQ(child<QLabel>(row, "statusLabel")->text(), s("Watching"));
    EXPECT_EQ(child<QLabel>(row, "summaryLabel")->text(), s("1 rule"));
    EXPECT_FALSE(child<QPushButton>(row, "waitingButton")->isVisibleTo(row));
    EXPECT_FALSE(child<QLabel>(row, "problemLabel")->isVisibleTo(row));
    EXPECT_TRUE(child<QComboBox>(row, "delayCombo")->isVisibleTo(row));
    EXPECT_EQ(row->toolTip(), watching->path());
    EXPECT_EQ(row->accessibleName(), s("Downloads, Watching"));

    row = rowOf(paused);
    EXPECT_EQ(child<QLabel>(row, "statusLabel")->text(), s("Paused"));
    EXPECT_EQ(child<QToolButton>(row, "pauseButton")->text(), s("Resume"));
    EXPECT_TRUE(child<QComboBox>(row, "delayCombo")->isVisibleTo(row));

    row = rowOf(missing);
    EXPECT_EQ(child<QLabel>(row, "statusLabel")->text(), s("Folder Missing"));
    EXPECT_TRUE(child<QLabel>(row, "problemLabel")->isVisibleTo(row));
    EXPECT_EQ(child<QLabel>(row, "problemLabel")->text(), s("Moved or deleted, so nothing here is sorted."));
    EXPECT_TRUE(child<QPushButton>(row, "locateButton")->isVisibleTo(row));
    EXPECT_TRUE(child<QPushButton>(row, "removeMissingButton")->isVisibleTo(row));
    EXPECT_FALSE(child<QPushButton>(row, "fixAccessButton")->isVisibleTo(row));
    EXPECT_FALSE(child<QComboBox>(row, "delayCombo")->isVisibleTo(row));
    EXPECT_FALSE(child<QToolButton>(row, "sortNowButton")->isEnabled());
    EXPECT_FALSE(page()->contextMenu(*missing)->findChild<QAction*>(s("sortNowAction"))->isEnabled());

    // Locate… moves the folder to where the user says it is now.
    const QString moved = f.dir.makeFolder(s("Gone Elsewhere"));
    f.dialogs.folderAnswer = moved;
    child<QPushButton>(row, "locateButton")->click();
    EXPECT_EQ(missing->path(), moved);
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QLabel>(rowOf(missing), "statusLabel")->text(), s("Watching"));
}

TEST_F(FoldersPageTest, ButtonsMenuAndDelayGoThroughTheModel)
{
    start();
    Store::WatchedFolder* folder = f.folderWithPdfRule(s("Downloads"));
    Ui::FolderRow* row = rowOf(folder);
    ASSERT_NE(row, nullptr);

    // Hover buttons show for the selected row and under the pointer only.
    EXPECT_FALSE(row->hoverButtonsShown());
    auto* list = page()->findChild<QListWidget*>(s("folderList"));
    list->item(0)->setSelected(true);
    EXPECT_EQ(f.model().selectedFolder(), folder->id());
    EXPECT_TRUE(row->hoverButtonsShown());

    child<QToolButton>(row, "pauseButton")->click();
    EXPECT_TRUE(folder->isPaused());
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QToolButton>(rowOf(folder), "pauseButton")->text(), s("Resume"));

    auto* delay = child<QComboBox>(rowOf(folder), "delayCombo");
    QStringList choices;
    for (int index = 0; index < delay->count(); ++index)
        choices << delay->itemText(index);
    EXPECT_EQ(choices, (QStringList { s("Sort right away"), s("Sort after 5 minutes"), s("Sort after 1 hour"),
                           s("Sort after 1 day"), s("Sort after 1 week") }));
    delay->setCurrentIndex(2);
    Q_EMIT delay->activated(2);
    EXPECT_EQ(folder->delaySeconds(), 3600);

    QMenu* menu = page()->contextMenu(*folder);
    EXPECT_EQ(menu->findChild<QAction*>(s("pauseAction"))->text(), s("Resume"));
    menu->findChild<QAction*>(s("pauseAction"))->trigger();
    EXPECT_FALSE(folder->isPaused());
    menu = page()->contextMenu(*folder);
    menu->findChild<QAction*>(s("includeSubfoldersAction"))->trigger();
    EXPECT_TRUE(folder->includesSubfolders());
    menu->findChild<QAction*>(s("sortNowAction"))->trigger();
    EXPECT_EQ(f.model().sortExistingFolder(), folder);
    f.model().setSortExistingFolder(nullptr);
}

TEST_F(FoldersPageTest, WaitingLinkOpensUnsorted)
{
    start();
    Store::WatchedFolder* folder = f.folderWithPdfRule(s("Downloads"));
    f.dir.write(s("Downloads/a.pdf"));
    f.dir.write(s("Downloads/b.txt"));
    f.model().loadUnsortedSurveys();
    ASSERT_TRUE(TestSupport::settle([&] { return !f.model().unsortedLoading(); }));
    Ui::FolderRow* row = rowOf(folder);
    auto* waiting = child<QPushButton>(row, "waitingButton");
    EXPECT_TRUE(waiting->isVisibleTo(row));
    EXPECT_EQ(waiting->text(), s("2 waiting"));
    waiting->click();
    EXPECT_EQ(f.model().sidebar(), Store::SidebarItem::unsorted);
}

// A change of status swaps the summary line for the taller problem line: the
// list item follows, so nothing is clipped and the list reads the new status.
TEST_F(FoldersPageTest, ItemFollowsItsRowWhenTheStatusChanges)
{
    start();
    Store::WatchedFolder* folder = f.folderWithPdfRule(s("Gone"));
    auto* list = page()->findChild<QListWidget*>(s("folderList"));
    ASSERT_NE(rowOf(folder), nullptr);
    EXPECT_EQ(list->item(0)->data(Qt::AccessibleTextRole).toString(), s("Gone, Watching"));

    ASSERT_TRUE(QDir(folder->path()).removeRecursively());
    f.model().engine().refreshFolders();
    ASSERT_TRUE(TestSupport::settle([&] {
        return child<QLabel>(rowOf(folder), "statusLabel")->text() == s("Folder Missing");
    }));
    // The item takes the row's new height once the list has laid it out again.
    TestSupport::settle([&] {
        const Ui::FolderRow* shown = rowOf(folder);
        return list->item(0)->data(Qt::AccessibleTextRole).toString() == s("Gone, Folder Missing")
            && list->visualItemRect(list->item(0)).height() >= shown->heightFor(shown->width());
    });
    Ui::FolderRow* row = rowOf(folder);
    EXPECT_EQ(list->item(0)->data(Qt::AccessibleTextRole).toString(), s("Gone, Folder Missing"));
    EXPECT_GE(list->visualItemRect(list->item(0)).height(), row->heightFor(row->width()));
    for (const char* name : { "locateButton", "removeMissingButton" }) {
        auto* button = child<QPushButton>(row, name);
        const QRect inRow(button->mapTo(row, QPoint()), button->size());
        EXPECT_TRUE(row->rect().contains(inRow)) << name;
        EXPECT_GE(button->height(), button->sizeHint().height()) << name;
    }
}

// "Sorted this week" is a rolling week: a move leaves it as time passes,
// with no save to say so. The window shown again counts anew.
TEST_F(FoldersPageTest, SortedThisWeekCountsAgainWhenTheWindowIsShownAgain)
{
    start();
    Store::WatchedFolder* watched = f.folderWithPdfRule(s("Downloads"));
    const QDateTime now = f.clock.now();
    for (const QDateTime& date : { now.addSecs(-7 * 24 * 3600 + 3600), now }) {
        auto* record = new Store::MoveRecord(s("f.pdf"), watched->path() + s("/f.pdf"), s("/x"), s("Documents"));
        record->setDate(date);
        f.store().insert(record);
    }
    f.store().save();
    TestSupport::settle([] { return false; }, 50);
    auto* summary = child<QLabel>(rowOf(watched), "summaryLabel");
    EXPECT_EQ(summary->text(), s("1 rule · 2 sorted this week"));

    f.window->hide();
    f.clock.advance(std::chrono::hours(2));
    f.window->show();
    TestSupport::settle([] { return false; }, 50);
    EXPECT_EQ(child<QLabel>(rowOf(watched), "summaryLabel")->text(), s("1 rule · 1 sorted this week"));
}

// At the window's default size the problem sentence and the summary are
// whole; the name and path are what shorten.
TEST_F(FoldersPageTest, ProblemAndSummaryKeepTheirNaturalSize)
{
    start();
    Store::WatchedFolder* watched = f.folderWithPdfRule(s("Downloads with a rather long folder name"));
    for (int i = 0; i < 12; ++i) {
        auto* record = new Store::MoveRecord(s("f.pdf"), watched->path() + s("/f%1.pdf").arg(i), s("/x"), s("Documents"));
        record->setDate(f.clock.now());
        f.store().insert(record);
    }
    f.store().save();
    Store::WatchedFolder* missing = f.folderWithPdfRule(s("Gone with an equally long folder name"));
    ASSERT_TRUE(QDir(missing->path()).removeRecursively());
    f.model().engine().refreshFolders();
    ASSERT_TRUE(TestSupport::settle([&] { return child<QLabel>(rowOf(missing), "problemLabel")->isVisible(); }));
    TestSupport::settle([] { return false; }, 50);

    auto* summary = child<QLabel>(rowOf(watched), "summaryLabel");
    EXPECT_EQ(summary->text(), s("1 rule · 12 sorted this week"));
    auto* problem = child<QLabel>(rowOf(missing), "problemLabel");
    for (QLabel* label : { summary, problem })
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();

    // At the smallest window the problem's buttons go below its sentence,
    // which wraps between words; nothing is cut or clipped.
    f.window->resize(f.window->minimumSize());
    TestSupport::settle([] { return false; }, 100);
    // The summary can no longer be whole there: it ends in an ellipsis, never mid-letter.
    EXPECT_GE(summary->contentsRect().width(), summary->fontMetrics().horizontalAdvance(summary->text()));
    EXPECT_TRUE(summary->text() == s("1 rule · 12 sorted this week") || summary->text().endsWith(QChar(0x2026)));
    Ui::FolderRow* row = rowOf(missing);
    EXPECT_GE(problem->height(), problem->heightForWidth(problem->width()));
    for (QWidget* part : { static_cast<QWidget*>(problem), static_cast<QWidget*>(child<QPushButton>(row, "locateButton")),
             static_cast<QWidget*>(child<QPushButton>(row, "removeMissingButton")) }) {
        EXPECT_TRUE(row->rect().contains(QRect(part->mapTo(row, QPoint()), part->size()))) << part->objectName().toStdString();
        EXPECT_GE(part->height(), part->minimumSizeHint().height()) << part->objectName().toStdString();
    }
}

// Where a row has room, its name, path and summary are whole: the room of
// the hover buttons, which show on one row at a time, goes to the texts
// first. At the smallest window what gives way ends in an ellipsis, and no
// line gives up all its text while another keeps its.
TEST_F(FoldersPageTest, RowTextsAreWholeWhereTheRowHasRoom)
{
    start();
    // In the home the rows show "~/" paths, as long wherever the temporary
    // folders are ($TMPDIR may be long).
    QTemporaryDir home(QDir::homePath() + s("/XXXXXX"));
    ASSERT_TRUE(home.isValid());
    const auto watched = [&](const QString& name) {
        EXPECT_TRUE(QDir().mkpath(home.filePath(name)));
        auto* folder = new Store::WatchedFolder(home.filePath(name));
        f.store().insert(folder);
        return folder;
    };
    Store::WatchedFolder* old = watched(s("Old Projects"));
    Store::WatchedFolder* downloads = watched(s("Downloads"));
    f.store().insert(new Store::Rule(s("Documents"), downloads, downloads->path() + s("/Documents")));
    f.store().save();
    f.window->resize(920, 600);
    TestSupport::settle([] { return false; }, 100);
    for (Store::WatchedFolder* folder : { old, downloads }) {
        Ui::FolderRow* row = rowOf(folder);
        ASSERT_NE(row, nullptr);
        for (const char* name : { "nameLabel", "pathLabel", "summaryLabel" }) {
            auto* label = child<Ui::ElidedLabel>(row, name);
            EXPECT_EQ(label->text(), label->fullText()) << name;
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
        }
    }

    f.window->resize(f.window->minimumSize());
    TestSupport::settle([] { return false; }, 100);
    for (Store::WatchedFolder* folder : { old, downloads }) {
        Ui::FolderRow* row = rowOf(folder);
        EXPECT_EQ(child<Ui::ElidedLabel>(row, "nameLabel")->text(), folder->displayName());
        for (const char* name : { "pathLabel", "summaryLabel" }) {
            auto* label = child<Ui::ElidedLabel>(row, name);
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
            EXPECT_GE(label->text().size(), std::min<qsizetype>(label->fullText().size(), 6)) << name;
        }
    }
}

// Grey and accent texts on the selected row take the selection's text colour.
TEST_F(FoldersPageTest, SelectedRowKeepsItsTextsReadable)
{
    start();
    Store::WatchedFolder* folder = downloadsWithAFileWaiting();
    Ui::FolderRow* row = rowOf(folder);
    auto* list = page()->findChild<QListWidget*>(s("folderList"));
    list->item(0)->setSelected(true);
    const QColor highlight = list->palette().color(QPalette::Active, QPalette::Highlight);
    for (const char* name : { "nameLabel", "pathLabel", "summaryLabel", "statusLabel" }) {
        auto* label = child<QLabel>(row, name);
        EXPECT_GE(contrast(label->palette().color(QPalette::Active, label->foregroundRole()), highlight), 3.0) << name;
    }
    auto* waiting = child<QPushButton>(row, "waitingButton");
    ASSERT_TRUE(waiting->isVisible());
    EXPECT_TRUE(draws(waiting, list->palette().color(QPalette::Active, QPalette::HighlightedText)));
}

// The row's symbols are drawn in the palette's colours: after a switch to
// dark they are light, not the black of the light palette they were made
// in, and on the selected row they take the selection's text colour.
TEST_F(FoldersPageTest, SymbolsFollowTheAppearanceAndTheSelection)
{
    start();
    Store::WatchedFolder* folder = downloadsWithAFileWaiting();
    Ui::FolderRow* row = rowOf(folder);
    const QPalette light = QApplication::palette();
    const QPalette dark = Ui::Themed::darkPalette();
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    for (const char* name : { "folderIcon", "statusIcon" }) {
        EXPECT_TRUE(draws(child<QLabel>(row, name), dark.color(QPalette::Active, QPalette::WindowText))) << name;
        EXPECT_FALSE(draws(child<QLabel>(row, name), light.color(QPalette::Active, QPalette::WindowText))) << name;
    }
    page()->findChild<QListWidget*>(s("folderList"))->item(0)->setSelected(true);
    QCoreApplication::processEvents();
    for (const char* name : { "folderIcon", "statusIcon" })
        EXPECT_TRUE(draws(child<QLabel>(row, name), dark.color(QPalette::Active, QPalette::HighlightedText))) << name;
    QApplication::setPalette(light);
}

// The waiting link is drawn in the accent's light-or-dark form, and follows
// a change of theme; under the system theme that is the desktop's accent.
TEST_F(FoldersPageTest, WaitingLinkFollowsTheAccent)
{
    start();
    Store::WatchedFolder* folder = downloadsWithAFileWaiting();
    auto* waiting = child<QPushButton>(rowOf(folder), "waitingButton");
    ASSERT_TRUE(waiting->isVisible());
    const bool dark = Ui::Appearance::paletteIsDark(waiting->palette());
    for (const Ui::Theme& theme : { Ui::Theme::all().at(2), Ui::Theme::all().at(4), Ui::Theme::system() }) {
        SCOPED_TRACE(theme.id.toStdString());
        f.themes.setThemeID(theme.id);
        EXPECT_TRUE(draws(waiting, f.themes.adaptiveAccentColor({ dark, false })));
    }
}

TEST_F(FoldersPageTest, RemovingAsksFirstAndDeleteNeedsASelection)
{
    start();
    Store::WatchedFolder* folder = f.folderWithPdfRule(s("Downloads"));
    rowOf(folder);
    // Delete with nothing selected opens nothing.
    auto* list = page()->findChild<QListWidget*>(s("folderList"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(f.model().folderToRemove(), nullptr);
    EXPECT_EQ(page()->removeDialog(), nullptr);

    // Cancel keeps the folder.
    page()->contextMenu(*folder)->findChild<QAction*>(s("removeAction"))->trigger();
    QMessageBox* dialog = page()->removeDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), s("Remove “Downloads” from Tidewren?"));
    EXPECT_EQ(dialog->informativeText(),
        s("Tidewren stops watching it and removes its 1 rules. No file is touched, and History is kept."));
    dialog->findChild<QPushButton*>(s("cancelButton"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.model().folderToRemove(), nullptr);
    EXPECT_EQ(f.model().folders().size(), 1);

    // Delete on the selected folder, then "Remove Folder".
    list->item(0)->setSelected(true);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(f.model().folderToRemove(), folder);
    dialog = page()->removeDialog();
    ASSERT_NE(dialog, nullptr);
    const QString path = folder->path();
    dialog->findChild<QPushButton*>(s("removeFolderButton"))->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.model().folders().isEmpty());
    EXPECT_EQ(f.model().folderToRemove(), nullptr);
    EXPECT_TRUE(QDir(path).exists()) << "no file is touched";
    QCoreApplication::processEvents();
    EXPECT_TRUE(page()->showsEmptyState());
}

TEST(FoldersPageAccess, FolderWithoutAccessOffersTheFileManager)
{
    if (::geteuid() == 0) {
        // Root reads every folder: run this test again as nobody.
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(s("setpriv"),
            { s("--reuid=65534"), s("--regid=65534"), s("--clear-groups"), QCoreApplication::applicationFilePath(),
                s("--gtest_filter=FoldersPageAccess.FolderWithoutAccessOffersTheFileManager") });
        if (!child.waitForStarted() || !child.waitForFinished(60000))
            GTEST_SKIP() << "cannot run a child as another user here";
        const QByteArray output = child.readAll();
        if (!output.contains("[ RUN      ]") || output.contains("Failed to"))
            GTEST_SKIP() << "the test program cannot run as nobody here: " << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        return;
    }
    TestSupport::WindowFixture f;
    f.start();
    f.window->show();
    Store::WatchedFolder* folder = f.folderWithPdfRule(s("Locked"));
    QFile::setPermissions(folder->path(), QFileDevice::Permissions());
    f.model().engine().refreshFolders();
    QCoreApplication::processEvents();
    auto* page = f.window->findChild<Ui::FoldersPage*>(s("foldersPage"));
    Ui::FolderRow* row = page->row(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>(s("statusLabel"))->text(), s("No Access"));
    EXPECT_EQ(row->findChild<QLabel*>(s("problemLabel"))->text(), s("No access, so nothing here is sorted."));
    EXPECT_TRUE(row->findChild<QPushButton*>(s("fixAccessButton"))->isVisibleTo(row));
    EXPECT_FALSE(row->findChild<QComboBox*>(s("delayCombo"))->isVisibleTo(row));
    EXPECT_FALSE(row->findChild<QToolButton*>(s("sortNowButton"))->isEnabled());
    QFile::setPermissions(folder->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
