// Shows the History page in the main window on a real store in a temporary
// home, for looking at it under Xvfb in light and dark: at the window's
// minimum size, its default size and maximised, with a long file name, a
// long folder path, a move set and skipped, failed and undone records, and
// with a row selected (its receipt card above the table). Writes PNGs into
// the folder given as the first argument; "dark" as the second argument uses
// the dark palette.

#include "app/theme/Themed.h"
#include "app/window/HistoryPage.h"
#include "tests/support/HistoryRowsWait.h"
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QDir>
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
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString downloads = f.dir.makeFolder(QStringLiteral("Downloads"));
    const QString deep = QStringLiteral("Archive/Finance/Household/Statements and Letters/2026/Quarterly Reports");
    const auto add = [&](const QString& name, const QString& to, const QString& rule, Store::MoveStatus status,
                         qint64 minutesAgo, const QString& set = {}) {
        f.dir.write(to + QLatin1Char('/') + name, "x");
        auto* record = new Store::MoveRecord(name, downloads + QLatin1Char('/') + name,
            f.dir.filePath(to + QLatin1Char('/') + name), rule);
        record->setStatus(status);
        record->setSetID(set);
        record->setDate(now.addSecs(-60 * minutesAgo));
        if (status == Store::MoveStatus::skipped)
            record->setSkipReason(Engine::SkipReason::noRule);
        if (status == Store::MoveStatus::failed)
            record->setNote(QStringLiteral("The disk is full: Tidewren could not copy the file."));
        f.store().insert(record);
        return record;
    };
    Store::MoveRecord* selected = add(
        QStringLiteral("Quarterly statement for the household account, final version (2).pdf"), deep,
        QStringLiteral("Statements"), Store::MoveStatus::moved, 3);
    add(QStringLiteral("IMG_0412.HEIC"), QStringLiteral("Pictures/2026/03"), QStringLiteral("Photos"),
        Store::MoveStatus::moved, 10, QStringLiteral("set-1"));
    add(QStringLiteral("IMG_0412.ARW"), QStringLiteral("Pictures/2026/03"), QStringLiteral("Photos"),
        Store::MoveStatus::moved, 10, QStringLiteral("set-1"));
    add(QStringLiteral("notes without a rule.txt"), QStringLiteral("Downloads"), QString(), Store::MoveStatus::skipped, 30);
    add(QStringLiteral("Invoice 2026-03.pdf"), QStringLiteral("Documents/Invoices"), QStringLiteral("Invoices"),
        Store::MoveStatus::undone, 60 * 20);
    add(QStringLiteral("backup.zip"), QStringLiteral("Archive"), QStringLiteral("Archives"), Store::MoveStatus::failed,
        60 * 30);
    for (int i = 0; i < 40; ++i)
        add(QStringLiteral("Screenshot 2026-02-%1 at 10.%2.png").arg(i % 28 + 1).arg(i), QStringLiteral("Pictures/Screenshots"),
            QStringLiteral("Screenshots"), Store::MoveStatus::moved, 60 * 24 * (3 + i));
    f.store().save();

    f.model().setSidebar(Store::SidebarItem::history);
    const auto shoot = [&](const QString& name) {
        TestSupport::settle([] { return false; }, 400);
        window.grab().save(out + QLatin1Char('/') + name + suffix);
    };
    window.present();
    TestSupport::settle([&] { return window.isVisible(); }, 2000);
    TestSupport::historyRowsShown();
    window.resize(window.minimumSize());
    shoot(QStringLiteral("history-minimum"));
    window.resize(920, 600);
    shoot(QStringLiteral("history-default"));
    window.showMaximized();
    shoot(QStringLiteral("history-maximised"));
    window.showNormal();
    window.resize(920, 600);
    f.model().setSelectedMove(selected->id());
    shoot(QStringLiteral("history-selected"));
    f.model().setHistorySearch(QStringLiteral("a search that finds nothing at all in this history, however long"));
    shoot(QStringLiteral("history-noresults"));
    return 0;
}
