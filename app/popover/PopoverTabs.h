#pragma once

// The switch between the moved and the skipped list: "Moved" with the moves
// of the last seven days, "Skipped" with the skipped files and a badge for
// those that need the user. The choice lives in the model; the counts and the
// selection change in place. GUI thread.

#include "app/shell/Requests.h"

#include <QWidget>

namespace Shell {
class AppModel;
}

namespace Ui::Popover {

class TabButton;

class PopoverTabs : public QWidget {
    Q_OBJECT
public:
    explicit PopoverTabs(Shell::AppModel& model, QWidget* parent = nullptr);

    void setState(qint64 movedCount, qint64 skippedCount, qint64 needsYou, Shell::PopoverTab tab);

private:
    TabButton* m_moved;
    TabButton* m_skipped;
};

} // namespace Ui::Popover
