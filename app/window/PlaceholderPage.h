#pragma once

// A plain page that stands in for a page of the main window until that page is
// built, so that every sidebar item and menu command has somewhere to go. It
// lists plain lines, read again after the saves of the store while it is shown.

#include <QWidget>

#include <functional>

class QListWidget;

namespace Shell {
class AppModel;
}

namespace Ui {

class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    using Lines = std::function<QStringList()>;

    PlaceholderPage(const QString& page, const QString& title, Shell::AppModel& model, Lines lines = {},
        QWidget* parent = nullptr);

private:
    void refresh();

    Lines m_lines;
    QListWidget* m_list = nullptr;
};

} // namespace Ui
