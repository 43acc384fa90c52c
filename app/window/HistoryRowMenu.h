#pragma once

// A History row's menu: the items its record allows (sort again, leave it,
// undo, Quick Look, the file or its copy in the file manager, a new rule
// from it), each acting on the record the menu was made for, whatever the
// table shows by the time one is chosen. Owned by the History page. GUI thread.

#include "app/history/HistoryRow.h"

#include <QObject>
#include <QPoint>

#include <functional>

class QMenu;
class QWidget;

namespace Shell {
class AppModel;
}

namespace Ui {

class HistoryRowMenu : public QObject {
    Q_OBJECT
public:
    struct Page {
        // Whether Undo can put the record's set back now.
        std::function<bool(const Store::PersistentID&)> canUndo;
        // Quick Look on the record's current file, or the notice that it is gone.
        std::function<void(const HistoryRow&)> preview;
    };

    HistoryRowMenu(Shell::AppModel& model, QWidget* page, Page actions);

    // The menu of the row's record, deleted once closed; empty without a row.
    QMenu* menuFor(const HistoryRow* row) const;
    // Pops the row's menu up at `global`; closed() follows once it is gone.
    void popUp(const HistoryRow& row, const QPoint& global);

Q_SIGNALS:
    // A menu popUp() showed went, after its chosen item (if any) ran.
    void closed();

private:
    void run(const HistoryRow& row, int action) const;

    Shell::AppModel& m_model;
    QWidget* m_page;
    Page m_actions;
};

} // namespace Ui
