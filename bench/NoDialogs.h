#pragma once

// Choosers that never answer: benchmarks ask the user nothing.

#include "app/shell/Dialogs.h"

namespace BenchDisk {

class NoDialogs final : public Shell::Dialogs {
public:
    std::optional<QString> pickFolder(const QString&, const QString&, const std::optional<QString>&) override
    {
        return std::nullopt;
    }
    std::optional<QString> pickFile(const QString&, const QString&, const std::optional<QString>&) override
    {
        return std::nullopt;
    }
};

} // namespace BenchDisk
