#pragma once

// Calls into the sort engine's undo and History clean-up, which arrive with the
// engine's second part. Until the engine offers them, undo has nothing to call
// and pruned records name no backups to remove; the model builds either way.

#include <QList>

namespace Shell::EngineCalls {

template <typename Engine, typename Record>
void undo(Engine& engine, const Record& record)
{
    if constexpr (requires { engine.undo(record); })
        engine.undo(record);
}

template <typename Engine, typename Record>
void pruneDateBackups(Engine& engine, const QList<Record*>& records)
{
    if constexpr (requires { engine.pruneDateBackups(records); })
        engine.pruneDateBackups(records);
}

} // namespace Shell::EngineCalls
