/*
 * Builds one row of controls from a condition and turns each choice back into a whole condition.
 * Data comes in through setCondition, which stores the condition and refills the controls. It goes
 * out through the four slots, which copy the stored condition, change one part and pass it to
 * edit. A choice does not itself refit the other controls: that happens when the owner answers
 * conditionEdited with a new setCondition call.
 */
#include "app/rules/ConditionRow.h"

#include "app/rules/RuleEditorTexts.h"
#include "app/theme/Icons.h"
#include "engine/FileFacts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

namespace Ui {

using Field = Engine::Condition::Field;
using Comparison = Engine::Condition::Comparison;

ConditionRow::ConditionRow(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_field = new QComboBox(this);
    m_field->setObjectName(QStringLiteral("fieldCombo"));
    m_field->setAccessibleName(QStringLiteral("Field"));
    m_field->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (Field field : Engine::allCases<Field>())
        m_field->addItem(Engine::title(field), QVariant::fromValue(int(field)));

    m_comparison = new QComboBox(this);
    m_comparison->setObjectName(QStringLiteral("comparisonCombo"));
    m_comparison->setAccessibleName(QStringLiteral("Comparison"));
    m_comparison->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("kindCombo"));
    m_kind->setAccessibleName(QStringLiteral("Kind"));
    m_kind->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (Engine::FileKind kind : Engine::allCases<Engine::FileKind>())
        m_kind->addItem(Engine::label(kind), Engine::rawValue(kind));

    m_value = new QLineEdit(this);
    m_value->setObjectName(QStringLiteral("valueEdit"));
    m_value->setAccessibleName(QStringLiteral("Value"));
    m_value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_spacer = new QWidget(this);
    m_spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("removeConditionButton"));
    m_remove->setAccessibleName(QStringLiteral("Remove Condition"));
    m_remove->setToolTip(QStringLiteral("Remove this condition"));
    m_remove->setAutoRaise(true);
    m_remove->setIcon(Icons::icon(QStringLiteral("minus.circle")));

    layout->addWidget(m_field);
    layout->addWidget(m_comparison);
    layout->addWidget(m_kind);
    layout->addWidget(m_value, 1);
    layout->addWidget(m_spacer, 1);
    layout->addWidget(m_remove);

    // activated and textEdited fire for user input and not for setCurrentIndex or setText, so
    // refilling the row from code cannot come back as an edit.
    connect(m_field, &QComboBox::activated, this, &ConditionRow::fieldPicked);
    connect(m_comparison, &QComboBox::activated, this, &ConditionRow::comparisonPicked);
    connect(m_kind, &QComboBox::activated, this, &ConditionRow::kindPicked);
    connect(m_value, &QLineEdit::textEdited, this, &ConditionRow::valueTyped);
    connect(m_remove, &QToolButton::clicked, this, &ConditionRow::removeRequested);

    // Brings the controls in line with the default condition, so the row is consistent before its
    // owner first fills it.
    setCondition(m_condition, false);
}

void ConditionRow::setCondition(const Engine::Condition& condition, bool canRemove)
{
    m_condition = condition;
    const QSignalBlocker blockField(m_field);
    const QSignalBlocker blockComparison(m_comparison);
    const QSignalBlocker blockKind(m_kind);

    m_field->setCurrentIndex(m_field->findData(int(condition.field)));

    // The choices depend on the field, so the list is rebuilt on each call. The selection has to
    // follow the refill, because filling an empty combo box selects its first entry.
    m_comparison->clear();
    for (Comparison comparison : Engine::comparisons(condition.field))
        m_comparison->addItem(Engine::title(comparison), QVariant::fromValue(int(comparison)));
    // A stored comparison the field does not allow stays as it is, unselected.
    m_comparison->setCurrentIndex(m_comparison->findData(int(condition.comparison)));

    // One of three layouts results: the kind picker, the value field, or neither. The spacer takes
    // the stretch whenever the value field is hidden, so the remove button stays at the right
    // edge.
    const bool isKind = condition.field == Field::kind;
    const bool takesValue = !isKind && Engine::takesValue(condition.comparison);
    m_kind->setVisible(isKind);
    m_kind->setCurrentIndex(isKind ? m_kind->findData(condition.value) : -1);
    m_value->setVisible(takesValue);
    m_spacer->setVisible(!takesValue);
    // Only a real change is written back, so typing keeps its cursor.
    if (m_value->text() != condition.value)
        m_value->setText(condition.value);
    m_value->setPlaceholderText(RuleEditorTexts::valueHint(condition.field));
    m_remove->setVisible(canRemove);
}

// Stores the condition before emitting, so a receiver that reads condition() or calls setCondition
// during the signal meets the new state.
void ConditionRow::edit(const Engine::Condition& condition)
{
    m_condition = condition;
    Q_EMIT conditionEdited(condition);
}

void ConditionRow::fieldPicked(int index)
{
    const auto field = static_cast<Field>(m_field->itemData(index).toInt());
    // activated also fires when the current entry is picked again, so fieldChanged runs for a real
    // change of field only.
    if (field == m_condition.field)
        return;
    edit(RuleEditorTexts::fieldChanged(m_condition, field));
}

void ConditionRow::comparisonPicked(int index)
{
    Engine::Condition changed = m_condition;
    changed.comparison = static_cast<Comparison>(m_comparison->itemData(index).toInt());
    // Picking the comparison already in use leaves the copy equal and emits nothing.
    if (changed != m_condition)
        edit(changed);
}

void ConditionRow::kindPicked(int index)
{
    Engine::Condition changed = m_condition;
    // The stored value is the kind's raw value from the item data, not the label shown, and
    // setCondition looks it up the same way.
    changed.value = m_kind->itemData(index).toString();
    if (changed != m_condition)
        edit(changed);
}

// Each edit of the text goes out at once, with no wait for Return or loss of focus.
void ConditionRow::valueTyped(const QString& text)
{
    Engine::Condition changed = m_condition;
    changed.value = text;
    edit(changed);
}

} // namespace Ui
