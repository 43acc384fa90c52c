// Shows the main window's pages on a real store in a temporary home, for
// looking at them under Xvfb in light and dark: the Folders page with a
// watched, a paused and a missing folder, the sort-existing sheet with its
// plan, and the Unsorted page with its groups at the window's smallest,
// default and maximised sizes, a file row selected from the keyboard. Writes
// PNGs into the folder
// given as the first argument; "dark" as the second argument uses the dark
// palette.

#include "app/theme/Themed.h"
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QDir>

#include "app/window/SortExistingSheet.h"
#include "app/window/UnsortedPage.h"
#include "app/window/UnsortedState.h"

#include <QTreeView>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(window);
    Q_INIT_RESOURCE(theme);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const bool dark = argc > 2 && qstrcmp(argv[2], "dark") == 0;
    if (dark)
        QApplication::setPalette(Ui::Themed::darkPalette());
    const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");

    TestSupport::WindowFixture f;
    Ui::MainWindow& window = f.start();
    Store::WatchedFolder* downloads = f.folderWithPdfRule(QStringLiteral("Downloads"));
    Store::WatchedFolder* desk = f.folderWithPdfRule(QStringLiteral("Desktop/Scans with a rather long folder name"));
    Store::WatchedFolder* gone = f.folderWithPdfRule(QStringLiteral("Old Projects"));
    for (const char* name : { "Invoice 2026-03.pdf", "Report.PDF", "notes.txt", "todo.txt", "draft.txt", "photo.png",
             "archive.tar.gz", "README", "DSC_0042.JPG", "DSC_0043.JPG",
             "A rather long name of a downloaded file that goes on and on_final_v2 (1).txt" })
        f.dir.write(QStringLiteral("Downloads/") + QString::fromUtf8(name));
    f.model().setPaused(true, desk);
    QDir(gone->path()).removeRecursively();
    f.model().engine().refreshFolders();
    f.model().loadUnsortedSurveys();
    TestSupport::settle([&] { return !f.model().unsortedLoading(); });

    window.present();
    TestSupport::settle([&] { return window.isVisible(); }, 2000);
    TestSupport::settle([] { return false; }, 500);
    window.grab().save(out + QStringLiteral("/folders") + suffix);

    f.model().setSortExistingFolder(downloads);
    auto* sheet = qobject_cast<Ui::SortExistingSheet*>(window.sheet(Ui::MainWindow::Sheet::sortExisting));
    TestSupport::settle([&] { return sheet && sheet->planned().has_value(); });
    TestSupport::settle([] { return false; }, 500);
    sheet->grab().save(out + QStringLiteral("/sheet") + suffix);
    sheet->reject();

    f.model().setSidebar(Store::SidebarItem::unsorted);
    TestSupport::settle([] { return false; }, 300);
    auto* page = window.findChild<Ui::UnsortedPage*>(QStringLiteral("unsortedPage"));
    const QString txt = Ui::UnsortedState::groupKey(downloads->uuid(), QStringLiteral("txt"));
    page->setExpanded(txt, true);
    page->setExpanded(Ui::UnsortedState::groupKey(downloads->uuid(), QStringLiteral("jpg")), true);
    // A file row chosen from the keyboard, so that its focus shows.
    page->tree()->setFocus(Qt::TabFocusReason);
    page->tree()->setCurrentIndex(page->tree()->model()->index(0, 0, page->groupIndex(txt)));
    const QList<std::pair<QString, QSize>> sizes { { QStringLiteral("min"), window.minimumSize() },
        { QStringLiteral("default"), QSize(920, 600) }, { QStringLiteral("max"), QSize() } };
    for (const auto& [name, size] : sizes) {
        if (size.isValid()) {
            window.showNormal();
            window.resize(size);
        } else {
            window.showMaximized();
        }
        TestSupport::settle([] { return false; }, 700);
        window.grab().save(out + QStringLiteral("/unsorted-") + name + suffix);
    }

    // The keyboard's place in the sidebar and on a group header's button.
    window.showNormal();
    window.resize(920, 600);
    window.findChild<QWidget*>(QStringLiteral("sidebarList"))->setFocus(Qt::TabFocusReason);
    TestSupport::settle([] { return false; }, 500);
    window.grab().save(out + QStringLiteral("/focus-sidebar") + suffix);
    if (QWidget* header = page->groupHeader(txt)) {
        header->findChild<QWidget*>(QStringLiteral("leaveButton"))->setFocus(Qt::TabFocusReason);
        TestSupport::settle([] { return false; }, 500);
        window.grab().save(out + QStringLiteral("/focus-header") + suffix);
    }
    return 0;
}
