#pragma once

// The card at the top of the popover after the program stopped unexpectedly:
// send the report by mail, or let it be. The popover shows it while a crash
// report waits. GUI thread.

#include <QWidget>

namespace Shell {
class AppModel;
}

namespace Ui::Popover {

class CrashNotice : public QWidget {
    Q_OBJECT
public:
    explicit CrashNotice(Shell::AppModel& model, QWidget* parent = nullptr);
};

} // namespace Ui::Popover
