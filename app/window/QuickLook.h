#pragma once

// A small preview window for one file, in place of the desktop's missing
// Quick Look: a picture, the start of a text file, or else the file's icon,
// name and size with an Open button. Files are shown, never run. One window
// is reused for every preview of its owner. GUI thread.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace Ui {

class QuickLook : public QDialog {
    Q_OBJECT
public:
    explicit QuickLook(QWidget* parent = nullptr);

    // Shows the file; false when nothing is at the path.
    bool preview(const QString& path);
    QString path() const { return m_path; }

    // What the window shows of a file.
    enum class Kind { picture, text, other };
    Kind kind() const { return m_kind; }

private:
    QString m_path;
    Kind m_kind = Kind::other;
    QLabel* m_picture = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_size = nullptr;
    QPushButton* m_open = nullptr;
};

} // namespace Ui
