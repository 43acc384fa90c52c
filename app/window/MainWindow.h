#pragma once

// The main window "main". Owned by main(); lives on the GUI thread.

#include <QMainWindow>

namespace Ui {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace Ui
