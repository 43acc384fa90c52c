#pragma once

// Pieces the main window's pages share: a plain-text label in a pixel size,
// a page's title, and the empty-state views (the wren, a title, a line, and
// for "No Watched Folders" the Add Folder… button). GUI thread.

#include <QString>

class QLabel;
class QWidget;

namespace Shell {
class AppModel;
}

namespace Ui::PageParts {

QLabel* plainLabel(const QString& text, QWidget* parent, int pixels, bool bold = false);
// 22 px bold, named "titleLabel".
QLabel* pageTitle(const QString& text, QWidget* parent);
// The wren, the title and the description, centred.
QWidget* emptyState(QWidget* parent, const QString& objectName, const QString& title, const QString& description);
// "No Watched Folders" with an "Add Folder…" button (named "addFolderButton")
// that asks the model for a folder to watch.
QWidget* noFoldersState(Shell::AppModel& model, QWidget* parent, const QString& objectName);

} // namespace Ui::PageParts
