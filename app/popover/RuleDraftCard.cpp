/*
 * Lets the user turn a skipped file into a rule and have the file sorted again at once.
 * RuleDraftTexts derives the wording and the proposed folder from the file's name, its path and
 * the kind group it belongs to. The card writes each edit into a RuleDraftCardState it holds by
 * reference, so a rebuilt card carries on from there, and refreshTexts redraws the labels from
 * that state. Saving takes a fresh draft from the model, lays the edits over it, and on success
 * sorts the record again. Closing goes through the model's draft row; the card does not remove
 * itself.
 */
#include "app/popover/RuleDraftCard.h"

#include "app/sort/SortEngine.h"
#include "app/popover/PopoverActions.h"
#include "app/shell/AppModel.h"
#include "app/shell/Dialogs.h"
#include "app/store/Models.h"
#include "app/store/RuleDraft.h"
#include "app/theme/Fonts.h"
#include "engine/PopoverText.h"
#include "engine/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace Ui::Popover {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Popover", text);
}

// 11.5 points in the design; pixel sizes are whole, and 11 keeps the card's width.
QFont cardFont()
{
    return Fonts::monospace(11);
}

// A line of 3-point dashes under a field or the destination.
class Dashed : public QWidget {
public:
    // The bottom margin of 1 keeps a row of pixels free for the dashes under the content.
    explicit Dashed(QWidget* content)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 1);
        layout->setSpacing(0);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QPen pen(PopoverTheme::color(Role::dashedRule, this), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths count in pen widths, so a pen of 1 gives 3 drawn and 2 left out. The flat
        // cap keeps a dash from growing past its length.
        pen.setDashPattern({ 3, 2 });
        painter.setPen(pen);
        // Half a pixel above the edge centres the line on the last row: at height 20 it lies at
        // 19.5 and fills row 19.
        painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }
};

} // namespace

// Copies the name and path and looks up the kind group among the default rules. There may be no
// group, so it is tested before use.
RuleDraftTexts RuleDraftTexts::of(const Store::MoveRecord& record)
{
    return { record.fileName(), record.sourcePath(),
        Engine::PopoverText::group(record.fileName(), Engine::DefaultRule::all()) };
}

QString RuleDraftTexts::fileExtension() const
{
    return Engine::Text::lowerExtension(fileName);
}

QString RuleDraftTexts::sourceFolder() const
{
    return QFileInfo(sourcePath).path();
}

QString RuleDraftTexts::sourceFolderName() const
{
    return Engine::Text::lastComponent(sourceFolder());
}

// Ignores case and outer spaces: " photos " matches a group named "Photos". True implies that a
// group exists, and callers rely on this when they read its extensions without a test of their
// own.
bool RuleDraftTexts::nameIsKindName(const QString& name) const
{
    return kindGroup && name.trimmed().toLower() == kindGroup->name.toLower();
}

// For a file from "/a/Downloads" whose group is "Photos", " Trips " gives "/a/Downloads/Trips" and
// a blank name gives "/a/Downloads/Photos". A blank name without a group leaves the source folder
// itself.
QString RuleDraftTexts::destinationFor(const QString& name) const
{
    QString folder = name.trimmed();
    if (folder.isEmpty() && kindGroup)
        folder = kindGroup->name;
    if (folder.isEmpty())
        return sourceFolder();
    return sourceFolder() + QLatin1Char('/') + folder;
}

// Inside the source folder the text starts at that folder's name: "/a/Downloads/Photos" reads
// "Downloads/Photos". The slash in the test keeps "/a/Downloads2" from counting as inside
// "/a/Downloads". Other paths, and the source folder itself, are shortened against home.
QString RuleDraftTexts::destinationText(const QString& destination, const QString& home) const
{
    const QString base = sourceFolder();
    if (destination.startsWith(base + QLatin1Char('/'))) {
        const QString rest = destination.mid(base.size() + 1);
        return rest.isEmpty() ? sourceFolderName() : sourceFolderName() + QLatin1Char('/') + rest;
    }
    return Engine::PopoverText::shortPath(destination, home, 2);
}

// Lists at most four extensions: a group of four is shown whole, a group of five shows four and
// the ellipsis. A name other than the kind's gives the single extension, which is also the
// condition that saveRuleAndMove writes for it.
QString RuleDraftTexts::conditionSummary(const QString& name) const
{
    if (nameIsKindName(name) && kindGroup->extensions.size() > 1) {
        QString text = tr("if the extension is one of ") + kindGroup->extensions.mid(0, 4).join(QStringLiteral(", "));
        if (kindGroup->extensions.size() >= 5)
            text += QStringLiteral("…");
        return text;
    }
    return tr("if the extension is ") + fileExtension();
}

// Uses the same test as conditionSummary, so the two lines describe the same rule. Change them
// together.
QString RuleDraftTexts::alsoSortsNote(const QString& name) const
{
    if (nameIsKindName(name) && kindGroup->extensions.size() > 1)
        return tr("Also sorts the next file of this kind that lands in ") + sourceFolderName() + QStringLiteral(".");
    return tr("Also sorts the next ") + fileExtension() + tr(" file that lands in ") + sourceFolderName()
        + QStringLiteral(".");
}

// The state is held by reference and must outlive the card. Construction order matters near the
// end: the state is filled first, then the field, then the labels that are derived from both.
RuleDraftCard::RuleDraftCard(
    Shell::AppModel& model, Store::MoveRecord& record, RuleDraftCardState& state, QWidget* parent)
    : Card(Role::neutralFill, Role::hairline, 10, parent)
    , m_model(model)
    , m_record(&record)
    , m_state(state)
    , m_texts(RuleDraftTexts::of(record))
{
    setObjectName(QStringLiteral("ruleDraftCard"));
    setAccessibleName(tr("New rule for ") + record.fileName());
    setFont(cardFont());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);

    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    nameLine->addWidget(new RoleText(tr("Rule:"), cardFont(), Role::secondaryLabel, Qt::ElideNone));
    m_nameField = new QLineEdit;
    m_nameField->setObjectName(QStringLiteral("ruleNameField"));
    m_nameField->setAccessibleName(tr("Rule name"));
    m_nameField->setPlaceholderText(tr("Rule name"));
    m_nameField->setFrame(false);
    m_nameField->setFont(cardFont());
    m_nameField->setFixedWidth(110);
    m_nameField->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldPalette = m_nameField->palette();
    // A clear base lets the card's fill show through the field, which has no frame and is marked
    // by its dashed line.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_nameField->setPalette(fieldPalette);
    nameLine->addWidget(new Dashed(m_nameField));
    nameLine->addStretch();
    column->addLayout(nameLine);

    m_summary = new RoleText(QString(), cardFont(), Role::label, Qt::ElideRight);
    column->addWidget(m_summary);

    auto* destinationLine = new QHBoxLayout;
    destinationLine->setSpacing(6);
    destinationLine->addWidget(new RoleText(tr("move to"), cardFont(), Role::label, Qt::ElideNone));
    m_destinationButton = new PopoverButton(QString(), PopoverButton::Style::link, cardFont());
    m_destinationButton->setObjectName(QStringLiteral("destinationButton"));
    destinationLine->addWidget(new Dashed(m_destinationButton));
    destinationLine->addStretch();
    column->addLayout(destinationLine);

    m_target = new RoleText(QString(), cardFont(), Role::accentText, Qt::ElideLeft);
    column->addWidget(m_target);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 3, 0, 0);
    buttons->setSpacing(8);
    auto* save = new PopoverButton(tr("Save rule and move"), PopoverButton::Style::prominent, systemFont(12));
    save->setObjectName(QStringLiteral("saveRuleButton"));
    // The rule would not be kept, nor the move recorded.
    offerChange(save, m_model.whyNoRuleChanges());
    auto* cancelButton = new PopoverButton(tr("Cancel"), PopoverButton::Style::warm, systemFont(12));
    cancelButton->setObjectName(QStringLiteral("cancelRuleButton"));
    buttons->addWidget(save);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    column->addLayout(buttons);

    m_note = new WrappedText(QString(), systemFont(11), Role::secondaryLabel);
    m_note->setObjectName(QStringLiteral("ruleCardNoteLabel"));
    column->addWidget(m_note);

    connect(save, &QAbstractButton::clicked, this, &RuleDraftCard::saveRuleAndMove);
    connect(cancelButton, &QAbstractButton::clicked, this, &RuleDraftCard::cancel);
    connect(m_destinationButton, &QAbstractButton::clicked, this, &RuleDraftCard::pickDestination);
    connect(m_nameField, &QLineEdit::returnPressed, this, &RuleDraftCard::saveRuleAndMove);

    // The first showing fills the proposal; a card shown again keeps what was typed.
    const bool fresh = m_state.name.isEmpty();
    // An empty stored name is what counts as a first showing, so a card rebuilt after its name was
    // cleared gets the proposal again.
    if (fresh) {
        const auto draft = m_model.ruleDraft(record);
        if (!draft) {
            // Deferred, because closing the row changes what the popover shows while this card is
            // still under construction. The timer hangs on the model and captures no card, so it
            // runs even if the card is gone by then.
            QTimer::singleShot(0, &m_model, [model = &m_model] { model->setPopoverDraftRow(std::nullopt); });
        } else {
            m_state.name = draft->name;
            m_state.destination = draft->destination;
        }
    }
    m_nameField->setText(m_state.name);
    // textEdited is sent for the user's typing and not for setText, so filling the field does not
    // count as an edit.
    connect(m_nameField, &QLineEdit::textEdited, this, &RuleDraftCard::nameChanged);
    refreshTexts();
    // Focus waits for the event loop, when the caller has had its chance to place the card. The
    // field is the timer's context, so the call is dropped if the field is deleted first.
    if (fresh)
        // Selected, so that typing replaces the proposal rather than adding to it.
        QTimer::singleShot(0, m_nameField, [field = m_nameField] {
            field->setFocus();
            field->selectAll();
        });
}

// The destination follows the name until a folder is picked by hand: typing "Trips" proposes a
// "Trips" folder beside the file. After a pick the name changes alone.
void RuleDraftCard::nameChanged(const QString& name)
{
    m_state.name = name;
    if (!m_state.customDestination)
        m_state.destination = m_texts.destinationFor(name);
    refreshTexts();
}

// Derives each changing label from the state, so callers change the state first and then call
// this.
void RuleDraftCard::refreshTexts()
{
    const QString shown = m_texts.destinationText(m_state.destination, QDir::homePath());
    m_summary->setText(m_texts.conditionSummary(m_state.name));
    m_destinationButton->setText(shown);
    m_destinationButton->setAccessibleName(shown);
    m_destinationButton->updateGeometry();
    m_target->setText(QStringLiteral("→ ") + shown + QStringLiteral("/") + m_texts.fileName);
    // A problem from a refused save takes the place of the usual note for as long as the state
    // holds one.
    m_note->setText(m_state.problem.value_or(m_texts.alsoSortsNote(m_state.name)));
}

void RuleDraftCard::pickDestination()
{
    // A save while the chooser is open may close the card (its file was
    // sorted meanwhile): the answer then goes nowhere.
    const QPointer<RuleDraftCard> self(this);
    std::optional<QString> folder;
    {
        // The block limits the hold on the popover to the time the chooser is open.
        KeepPopoverOpen keep(this);
        folder = m_model.dialogs().pickFolder(tr("Choose a folder for these files."), tr("Choose"), std::nullopt);
    }
    // Must come before any use of a member, since the card may have been deleted during the
    // dialog. A cancelled chooser leaves the destination as it was.
    if (!self || !folder)
        return;
    m_state.destination = *folder;
    // From here on nameChanged leaves the destination alone.
    m_state.customDestination = true;
    refreshTexts();
}

// Serves both the button and Return in the name field. The row closes when there is no draft or
// the save succeeds; a refused save keeps the card open.
void RuleDraftCard::saveRuleAndMove()
{
    // Return in the name field presses the button even while it is off.
    if (m_model.refusedForStore(m_model.whyNoRuleChanges()))
        return;
    // Asked for anew rather than kept from construction, as the record may have changed or gone
    // meanwhile. Without a draft there is nothing to save and the row closes.
    auto draft = m_record ? m_model.ruleDraft(*m_record) : std::nullopt;
    if (!draft) {
        m_model.setPopoverDraftRow(std::nullopt);
        return;
    }
    draft->name = m_state.name;
    draft->destination = m_state.destination;
    // Under the kind's own name the draft keeps the conditions the model gave it. Any other name
    // narrows the rule to this file's extension: "IMG_1.heic" saved as "Trips" gets one condition,
    // extension equals "heic".
    if (!m_texts.nameIsKindName(m_state.name)) {
        Engine::Condition condition;
        condition.field = Engine::Condition::Field::fileExtension;
        condition.comparison = Engine::Condition::Comparison::equals;
        condition.value = m_texts.fileExtension();
        draft->conditions = { condition };
        draft->matchAll = true;
    }
    if (m_model.saveRule(*draft, std::nullopt)) {
        // The order counts: the rule has to be stored before the file is sorted again for it to
        // apply, and closing the row comes last because the card may not survive it.
        m_model.sortAgain(m_record);
        m_model.setPopoverDraftRow(std::nullopt);
        return;
    }
    // A save the store refused is said by the alert; the card stays with what was typed.
    const Store::RuleProblems problems = m_model.validate(*draft);
    // Shows one problem at a time, the first found in the order name, condition, destination,
    // folder. If none is set, the note goes back to its usual text.
    m_state.problem = problems.name ? problems.name
        : problems.condition        ? problems.condition
        : problems.destination      ? problems.destination
                                    : problems.folder;
    refreshTexts();
}

// Closes the row and leaves the card's state as it is.
void RuleDraftCard::cancel()
{
    m_model.setPopoverDraftRow(std::nullopt);
}

// Receives keys that the focused child did not take. Returning without the base call leaves Escape
// accepted, so it closes this card and does not travel on to the widgets around it.
void RuleDraftCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    Card::keyPressEvent(event);
}

} // namespace Ui::Popover
