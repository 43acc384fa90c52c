#pragma once

// The row above the popover's menu while a newer release waits: its version
// and a button that opens the release page (a Linux program is updated by
// its package manager). GUI thread.

#include <QWidget>

namespace Shell {
class AppModel;
}

namespace Ui::Popover {

class WrappedText;

class UpdateRow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateRow(Shell::AppModel& model, QWidget* parent = nullptr);

    void setVersion(const QString& version);
    QSize sizeHint() const override;

private:
    WrappedText* m_text;
};

} // namespace Ui::Popover
