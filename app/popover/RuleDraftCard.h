#pragma once

// The small editor below a skipped file that no rule caught: it proposes a
// rule for files of that kind moving them into a folder of that name next to
// the file, lets the user rename it or pick another folder, then saves it and
// sorts the file again. What the user typed lives in a `RuleDraftCardState`
// held by the popover, so rebuilding the popover keeps it. GUI thread.

#include "app/popover/PopoverParts.h"
#include "app/store/Held.h"
#include "app/store/Models.h"
#include "engine/DefaultRule.h"

#include <QString>

#include <optional>

class QLineEdit;

namespace Shell {
class AppModel;
}
namespace Ui::Popover {

// What the card shows, from the record's file and the typed values.
struct RuleDraftTexts {
    QString fileName;
    QString sourcePath;
    std::optional<Engine::DefaultRule> kindGroup;

    static RuleDraftTexts of(const Store::MoveRecord& record);

    QString fileExtension() const;
    QString sourceFolder() const;
    QString sourceFolderName() const;
    bool nameIsKindName(const QString& name) const;
    QString destinationFor(const QString& name) const;
    QString destinationText(const QString& destination, const QString& home) const;
    QString conditionSummary(const QString& name) const;
    QString alsoSortsNote(const QString& name) const;
};

struct RuleDraftCardState {
    QString name;
    QString destination;
    bool customDestination = false;
    std::optional<QString> problem;
};

class RuleDraftCard : public Card {
    Q_OBJECT
public:
    RuleDraftCard(Shell::AppModel& model, Store::MoveRecord& record, RuleDraftCardState& state, QWidget* parent = nullptr);

    void saveRuleAndMove();
    void cancel();
    // Null once the record is gone from the store.
    Store::MoveRecord* record() const { return m_record; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void nameChanged(const QString& name);
    void pickDestination();
    void refreshTexts();

    Shell::AppModel& m_model;
    Store::Held<Store::MoveRecord> m_record;
    RuleDraftCardState& m_state;
    RuleDraftTexts m_texts;
    QLineEdit* m_nameField = nullptr;
    QAbstractButton* m_destinationButton = nullptr;
    RoleText* m_summary = nullptr;
    RoleText* m_target = nullptr;
    WrappedText* m_note = nullptr;
};

} // namespace Ui::Popover
