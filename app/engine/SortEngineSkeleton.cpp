// Placeholders of the chain and the recording while the file operations they
// call are being built; each goes when its real file joins the build.

#include "app/engine/SortEngine.h"

namespace Sort {

void SortEngine::linkBatch(QList<Engine::PhotoSet>, QList<Engine::RuleSpec>, QUuid) { }
QCoro::Task<> SortEngine::chainIdle() { co_return; }
void SortEngine::deleteRow(const QString&) { }
bool SortEngine::rulesNeedText(const QList<Engine::RuleSpec>&) { return false; }
bool SortEngine::rulesNeedPhotoInfo(const QList<Engine::RuleSpec>&) { return false; }
void SortEngine::count(int) { }
Store::Tally* SortEngine::tally() { return nullptr; }
Store::MoveRecord* SortEngine::recordMoved(const QString&, const QString&, const QString&, const QString&, bool)
{
    return nullptr;
}

} // namespace Sort
