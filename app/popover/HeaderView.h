#pragma once

// The popover's header line: the program's icon and name, and on the right
// how many folders are watched or until when sorting is paused. Changes its
// text in place. GUI thread.

#include "app/popover/PopoverParts.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

namespace Ui::Popover {

class HeaderView : public QWidget {
    Q_OBJECT
public:
    explicit HeaderView(QWidget* parent = nullptr);

    void setState(qint64 watching, qint64 total, const std::optional<QDateTime>& pausedUntil);
    QString statusText() const { return m_status->text(); }

private:
    RoleText* m_status;
};

} // namespace Ui::Popover
