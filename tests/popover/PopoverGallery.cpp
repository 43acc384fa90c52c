// Shows the popover over a made-up store in a temporary folder, for looking
// at it under Xvfb: "empty" (no folder), "moves" (folders and moves) or
// "skipped" (the Skipped tab), "card" (the rule card open) or "tray" (the
// tray item, the popover opening on a click). Follows the desktop portal like the program.

#include "app/popover/MenuBarLabel.h"
#include "app/popover/MenuBarView.h"
#include "app/shell/AppModel.h"
#include "app/theme/Appearance.h"
#include "app/theme/ThemeStore.h"
#include "app/theme/Themed.h"
#include "app/theme/WrenGlyph.h"
#include "tests/shell/ModelFixture.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    Q_INIT_RESOURCE(theme);
    QApplication application(argc, argv);
    const QString scene = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("moves");
    TestSupport::ModelFixture f;
    Ui::Appearance appearance;
    Ui::ThemeStore themes(f.settings);
    themes.setThemeID(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("blue"));
    Ui::Themed themed(themes, appearance);
    QApplication::setWindowIcon(Ui::WrenGlyph::icon(false, QColor(0x8A, 0x4F, 0x00)));

    std::optional<Store::PersistentID> poster;
    if (scene != QStringLiteral("empty")) {
        Store::WatchedFolder* downloads = f.addFolder(QStringLiteral("Downloads"));
        Store::WatchedFolder* scans = f.addFolder(QStringLiteral("Scans"));
        if (scene != QStringLiteral("tray"))
            f.store->insert(new Store::WatchedFolder(f.dir.filePath(QStringLiteral("Gone"))));
        scans->setPaused(true);
        const auto moved = [&](const QString& name, const QString& to, qint64 age, const QString& set) {
            const QString destination = f.dir.write(to + QStringLiteral("/") + name, "x");
            auto* record = new Store::MoveRecord(name, downloads->path() + QStringLiteral("/") + name, destination,
                QStringLiteral("Invoices"));
            record->setDate(f.clock.now().addSecs(-age));
            record->setSetID(set);
            f.store->insert(record);
        };
        moved(QStringLiteral("IMG_0042.CR2"), QStringLiteral("Pictures/2025/2025-03"), 300, QStringLiteral("s1"));
        moved(QStringLiteral("IMG_0042.JPG"), QStringLiteral("Pictures/2025/2025-03"), 300, QStringLiteral("s1"));
        moved(QStringLiteral("setup-2.4.1.dmg"), QStringLiteral("Installers"), 5400, QString());
        moved(QStringLiteral("Screenshot 2025-03-02 at 14.30.png"), QStringLiteral("Pictures/Screenshots"), 86400 * 2, QString());
        moved(QStringLiteral("Invoice-ACME-2025-0117.pdf"), QStringLiteral("Documents/Invoices/2025"), 40, QString());
        const auto skipped = [&](const QString& name, const QString& reason) {
            // In the paused folder, which no scan touches while the gallery runs.
            auto* record = new Store::MoveRecord(name, f.dir.write(QStringLiteral("Scans/") + name), QString(), QString());
            record->setStatus(Store::MoveStatus::skipped);
            record->setSkipReasonRaw(reason);
            record->setDate(f.clock.now());
            f.store->insert(record);
            return record;
        };
        skipped(QStringLiteral("notes-from-meeting.xyz"), QStringLiteral("noRule"));
        Store::MoveRecord* psd = skipped(QStringLiteral("poster.psd"), QStringLiteral("noRule"));
        skipped(QStringLiteral("ubuntu-24.04.iso.part"), QStringLiteral("stillWriting"));
        f.store->save();
        poster = psd->id();
    }
    Shell::AppModel& model = f.makeModel();
    if (scene == QStringLiteral("skipped") || scene == QStringLiteral("card"))
        model.setPopoverTab(Shell::PopoverTab::skipped);
    if (scene == QStringLiteral("card"))
        model.setPopoverDraftRow(poster);
    Ui::MenuBarView popover(model);
    // Without a window manager the popover would lose activation at once and hide.
    struct KeepOpen : QObject {
        bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::WindowDeactivate; }
    } keepOpen;
    if (scene != QStringLiteral("tray")) {
        popover.installEventFilter(&keepOpen);
        popover.popUp(QRect(600, 0, 24, 24));
    }
    // "tray": the tray item over the same store, for clicking under a tray host.
    Ui::MenuBarLabel label(model, appearance, popover);
    // The fixture's clock stands still; here it follows the real one, so sorting runs.
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, &ticks, [&f] { f.clock.advance(std::chrono::milliseconds(100)); });
    if (scene == QStringLiteral("tray")) {
        ticks.start(100);
        label.show();
        std::printf("%s\n", qPrintable(f.dir.path()));
        std::fflush(stdout);
    }
    return QApplication::exec();
}
