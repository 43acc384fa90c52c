#include "app/window/FileDialogs.h"

#include <QDir>
#include <QFileDialog>

namespace Ui {

namespace {

std::optional<QString> run(QWidget* parent, QFileDialog::FileMode mode, const QString& message,
    const QString& prompt, const std::optional<QString>& startingAt)
{
    // The desktop's dialog has no place for a message: it goes in the title.
    // Without a starting folder the chooser opens in the home folder, not in
    // whatever folder the program happened to be started from.
    QFileDialog dialog(parent, message, startingAt.value_or(QDir::homePath()));
    dialog.setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

FileDialogs::FileDialogs(QWidget* window)
    : m_window(window)
{
}

QWidget* FileDialogs::visibleParent() const
{
    return m_window && m_window->isVisible() ? m_window : nullptr;
}

std::optional<QString> FileDialogs::pickFolder(const QString& message, const QString& prompt,
    const std::optional<QString>& startingAt)
{
    return run(visibleParent(), QFileDialog::Directory, message, prompt, startingAt);
}

std::optional<QString> FileDialogs::pickFile(const QString& message, const QString& prompt,
    const std::optional<QString>& startingAt)
{
    return run(visibleParent(), QFileDialog::ExistingFile, message, prompt, startingAt);
}

} // namespace Ui
