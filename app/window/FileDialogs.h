#pragma once

// The desktop's file dialogs behind the model's choosers.

#include "app/shell/Dialogs.h"

class QWidget;

namespace Ui {

class FileDialogs : public Shell::Dialogs {
public:
    // Dialogs are centred on the main window when it is shown.
    explicit FileDialogs(QWidget* window = nullptr);
    void setWindow(QWidget* window) { m_window = window; }

    std::optional<QString> pickFolder(const QString& message, const QString& prompt,
        const std::optional<QString>& startingAt) override;
    std::optional<QString> pickFile(const QString& message, const QString& prompt,
        const std::optional<QString>& startingAt) override;

private:
    QWidget* visibleParent() const;

    QWidget* m_window = nullptr;
};

} // namespace Ui
