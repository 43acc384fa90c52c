#pragma once

// The modal choosers the model asks the user through. The views implement it
// with the desktop's file dialogs; tests answer with fixed paths.

#include <QString>

#include <optional>

namespace Shell {

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A folder chooser in which new folders may be made; none when cancelled.
    virtual std::optional<QString> pickFolder(const QString& message, const QString& prompt,
        const std::optional<QString>& startingAt) = 0;
    // A chooser for one file; none when cancelled.
    virtual std::optional<QString> pickFile(const QString& message, const QString& prompt,
        const std::optional<QString>& startingAt) = 0;
};

} // namespace Shell
