#pragma once

// A plain page that stands in for a page of the main window until that page is
// built, so that every sidebar item and menu command has somewhere to go.

#include <QWidget>

class QListWidget;

namespace Ui {

class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& page, const QString& title, QWidget* parent = nullptr);

    // Plain lines under the title (folder paths, rules, History rows).
    void setLines(const QStringList& lines);

private:
    QListWidget* m_list = nullptr;
};

} // namespace Ui
