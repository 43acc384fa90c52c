#pragma once

// One condition of the rule editor's "If" section: field, comparison, and a
// value field or kind picker, with a remove button while the rule has more
// than one condition. The row keeps no data of its own: every choice goes out
// at once as the edited condition, and the editor hands the draft's condition
// back in. GUI thread.

#include "engine/Condition.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QToolButton;

namespace Ui {

class ConditionRow final : public QWidget {
    Q_OBJECT
public:
    explicit ConditionRow(QWidget* parent = nullptr);

    // Shows the condition as it stands, also a comparison its field does not
    // allow (then no comparison is selected); emits nothing.
    void setCondition(const Engine::Condition& condition, bool canRemove);
    const Engine::Condition& condition() const { return m_condition; }

Q_SIGNALS:
    void conditionEdited(const Engine::Condition& condition);
    void removeRequested();

private:
    void fieldPicked(int index);
    void comparisonPicked(int index);
    void kindPicked(int index);
    void valueTyped(const QString& text);
    void edit(const Engine::Condition& condition);

    Engine::Condition m_condition;
    QComboBox* m_field = nullptr;
    QComboBox* m_comparison = nullptr;
    QComboBox* m_kind = nullptr;
    QLineEdit* m_value = nullptr;
    QWidget* m_spacer = nullptr;
    QToolButton* m_remove = nullptr;
};

} // namespace Ui
