/*
 * Shows a rule draft as a form and writes user input back into that draft until it is saved or
 * dropped. Control handlers change m_draft through changeDraft, which then calls refresh to set
 * the controls, problem lines, preview and example bar from it. The constructor builds the
 * sections first, then fills the folders, then refreshes, and measures the sheet last, as each
 * step needs the one before. Leaving goes through save, or through cancel, which may first ask
 * about a new rule's content. A quit request joins that same question through askBeforeQuit.
 */
#include "app/rules/RuleEditor.h"

#include "app/rules/ConditionRow.h"
#include "app/theme/ElidedLabel.h"
#include "app/rules/RuleEditorTexts.h"
#include "app/rules/RulePreview.h"
#include "app/rules/RulesLook.h"
#include "app/shell/AppModel.h"
#include "app/shell/Dialogs.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/theme/AbbreviatedPath.h"
#include "app/theme/Fonts.h"
#include "app/theme/Icons.h"
#include "app/theme/WindowBehavior.h"
#include "platform/LanguageModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace Ui {

namespace {

constexpr int kSheetWidth = 560;
constexpr int kMaxHeight = 720;

const QString kDateSourceTip = QStringLiteral(
    "Date taken comes from the photo, else from a date in its name (WhatsApp, screenshots, phones) or a Google "
    "Takeout file. Without one, the date added is used.");
const QString kFillDateTip = QStringLiteral(
    "When a photo has no date taken, Tidewren writes the date it found into the photo and onto the file, so photo "
    "apps and the file manager put it on the right day. A date the photo already has is never changed. Undo Move "
    "puts the photo back as it was.");
const QString kRenameTip = QStringLiteral(
    "Use {date}, {time}, {year}, {month}, {name}, {counter}, {camera} and {title}. A part with no value is left "
    "out. The extension is kept.");
const QString kTagsTip
    = QStringLiteral("Tags for the sorted file, separated by commas. Undo Move takes them off again.");

// A line with a symbol and a secondary callout text; its text label is
// returned, its row is the label's parent.
QLabel* symbolLine(const QString& symbolName, const QString& objectName, QWidget* parent)
{
    // The row starts hidden. Callers add and show parentWidget(), not the returned label, since
    // showing the label alone would leave its row and symbol hidden.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    const int size = Fonts::font(Fonts::TextStyle::callout).pixelSize() + 2;
    icon->setPixmap(Icons::pixmap(symbolName, size, row->palette().color(QPalette::PlaceholderText),
        row->devicePixelRatioF()));
    // Keeps the symbol beside the first line when the text wraps.
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QLabel(row);
    text->setObjectName(objectName);
    // Text with markup characters in it is shown literally and not read as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(Fonts::font(Fonts::TextStyle::callout));
    RulesLook::makeSecondary(text);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    row->setVisible(false);
    return text;
}

// No text hides the whole row, symbol included, so it takes no space in the section.
void showLine(QLabel* line, const std::optional<QString>& text)
{
    line->setText(text.value_or(QString()));
    line->parentWidget()->setVisible(text.has_value());
}

// Each entry shows a label and carries the raw value as its data. selectRaw finds entries by that
// data and the handlers convert it back, so the order of entries does not matter.
template <typename E>
QComboBox* enumCombo(const QString& objectName, const QString& accessibleName, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    combo->setAccessibleName(accessibleName);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (E value : Engine::allCases<E>())
        combo->addItem(Engine::label(value), Engine::rawValue(value));
    return combo;
}

template <typename E>
void selectRaw(QComboBox* combo, E value)
{
    // Keeps the selection set here from reaching anything connected to the combo box's change
    // signals. A value without an entry gives index -1, which clears the selection.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(combo->findData(Engine::rawValue(value)));
}

// setText moves the cursor to the end and drops the undo history. Each keystroke comes back here
// through refresh, so without the comparison, typing in the middle of a text would throw the
// cursor to its end.
void setTextKeepingCursor(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// Takes a copy of the request's draft, so edits stay in this sheet until save passes them to the
// model.
RuleEditor::RuleEditor(Shell::AppModel& model, const Shell::RuleEditorRequest& request, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_requestID(request.id)
    , m_ruleID(request.ruleID)
    , m_draft(request.draft)
{
    setObjectName(QStringLiteral("ruleEditor"));
    setWindowTitle(isNew() ? QStringLiteral("Add Rule") : QStringLiteral("Edit Rule"));
    setAccessibleName(windowTitle());
    setWindowModality(Qt::WindowModal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ruleEditorScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from field to field; a focused field scrolls itself into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    WheelScrollsForm::install(m_scroll);
    m_formWidget = new QWidget(m_scroll);
    auto* form = new QVBoxLayout(m_formWidget);
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(12);
    // A rule the store could not keep is shown, not saved: said at the top.
    const std::optional<QString> whyNotSaved = m_model.whyNoRuleChanges();
    // The reason is read once, while the sheet is built, and used twice: for this line and for the
    // disabled confirm button with its tooltip below.
    if (whyNotSaved) {
        QLabel* line = symbolLine(QStringLiteral("exclamationmark.triangle"), QStringLiteral("storeProblemLabel"),
            m_formWidget);
        line->setText(*whyNotSaved);
        line->parentWidget()->setVisible(true);
        form->addWidget(line->parentWidget());
    }
    buildNameSection(form);
    buildIfSection(form);
    buildThenSection(form);

    auto* previewBox = new QGroupBox(m_formWidget);
    previewBox->setObjectName(QStringLiteral("previewSection"));
    auto* previewLayout = new QVBoxLayout(previewBox);
    m_preview = new RulePreview(m_model, previewBox);
    previewLayout->addWidget(m_preview);
    form->addWidget(previewBox);
    form->addStretch(1);
    // The form is handed over after its layout is filled, as QScrollArea expects of a widget it is
    // to size and show.
    m_scroll->setWidget(m_formWidget);
    outer->addWidget(m_scroll, 1);

    // The example bar and the buttons belong to the outer layout, not to the scrolling form, so
    // they stay in view however long the rule gets.
    m_exampleBar = new ExampleBar(m_model, this);
    outer->addWidget(m_exampleBar);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("ruleEditorButtons"));
    buttons->setContentsMargins(20, 8, 20, 12);
    QPushButton* cancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setAccessibleName(QStringLiteral("Cancel"));
    QPushButton* confirm = buttons->addButton(
        isNew() ? QStringLiteral("Add Rule") : QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("saveButton"));
    confirm->setAccessibleName(confirm->text());
    if (whyNotSaved) {
        confirm->setEnabled(false);
        confirm->setToolTip(*whyNotSaved);
        confirm->setAccessibleDescription(*whyNotSaved);
    }
    outer->addWidget(buttons);
    // The Cancel button calls cancel directly. Escape and closing the window arrive through the
    // reject override and end in the same place.
    connect(buttons, &QDialogButtonBox::rejected, this, &RuleEditor::cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &RuleEditor::save);

    // A folder added or removed while the sheet is open shows in the picker.
    connect(&m_model.container(), &Store::Context::recordsChanged, this, [this](Store::Model changed) {
        // Refilling loses the selection, so refresh has to follow to select the draft's folder
        // again.
        if (changed == Store::WatchedFolder::staticModel) {
            fillFolders();
            refresh();
        }
    });

    // Folders come first, because refresh selects among them. refresh also creates the condition
    // rows, which must exist before the form is measured below.
    fillFolders();
    refresh();
    // The form and the bar are as wide as the sheet; the sheet is as tall as
    // its content with the bar and buttons, up to the limit, then it scrolls.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    m_scroll->setFixedWidth(kSheetWidth);
    // chromeHeight reads m_buttons, so it is set before the measuring below. refresh asks for that
    // height only once m_fits is set.
    m_buttons = buttons;
    // The rows hidden above change their sections' heights only when the
    // sections' layouts run, which a hidden sheet leaves to its first
    // showing: the sheet would then change its height just as the window
    // manager places it, and some managers answer by putting it in the
    // screen's corner. Measured after the layouts ran, it opens at its height.
    for (QLayout* layout : m_formWidget->findChildren<QLayout*>())
        layout->activate();
    m_fits = FitsContent::apply(m_scroll, kMaxHeight, chromeHeight());
    WindowHook::install(this, false);
}

int RuleEditor::chromeHeight() const
{
    // As the sheet's layout gives them at its width, where the bar's text
    // wraps: their size hints ask for more, and the sheet would stop short
    // of its limit with the form scrolling.
    int height = 0;
    for (QWidget* part : { static_cast<QWidget*>(m_exampleBar), static_cast<QWidget*>(m_buttons) }) {
        // The layout item is a temporary used for measuring: it does not own the widget, and
        // destroying it leaves the widget alone. A part that is explicitly hidden counts as 0.
        // With a bar of 60 and buttons of 50 at the sheet's width, the result is 110.
        const QWidgetItem item(part);
        height += item.hasHeightForWidth() ? item.heightForWidth(kSheetWidth) : item.sizeHint().height();
    }
    return height;
}

void RuleEditor::buildNameSection(QVBoxLayout* form)
{
    auto* box = new QGroupBox(m_formWidget);
    box->setObjectName(QStringLiteral("nameSection"));
    auto* layout = new QFormLayout(box);
    m_name = new QLineEdit(box);
    m_name->setObjectName(QStringLiteral("nameEdit"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setPlaceholderText(QStringLiteral("Invoices"));
    layout->addRow(QStringLiteral("Name"), m_name);
    // The problem row is placed once and stays in the form. refresh shows or hides it, so a
    // message appears right under the field it concerns.
    m_nameProblem = symbolLine(QStringLiteral("exclamationmark.triangle"), QStringLiteral("nameProblemLabel"), box);
    layout->addRow(m_nameProblem->parentWidget());
    m_folder = new QComboBox(box);
    m_folder->setObjectName(QStringLiteral("folderCombo"));
    m_folder->setAccessibleName(QStringLiteral("When a file is added to"));
    layout->addRow(QStringLiteral("When a file is added to"), m_folder);
    form->addWidget(box);

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Capturing by reference is enough here, because changeDraft runs the function before it
        // returns.
        changeDraft([&text](Store::RuleDraft& draft) { draft.name = text; });
    });
    connect(m_folder, &QComboBox::activated, this, [this](int index) {
        // The draft holds the folder's ID and not its position, so refilling the picker cannot
        // make it point to another folder.
        const QUuid id = m_folder->itemData(index).toUuid();
        changeDraft([&id](Store::RuleDraft& draft) { draft.folderID = id; });
    });
}

void RuleEditor::buildIfSection(QVBoxLayout* form)
{
    auto* box = new QGroupBox(QStringLiteral("If"), m_formWidget);
    box->setObjectName(QStringLiteral("ifSection"));
    auto* layout = new QVBoxLayout(box);
    m_ifForm = new QFormLayout;
    m_match = new QComboBox(box);
    m_match->setObjectName(QStringLiteral("matchCombo"));
    m_match->setAccessibleName(QStringLiteral("Match"));
    // The order counts: refresh selects index 0 for matchAll and index 1 otherwise, while the
    // handler below reads the entry's data. Both have to agree if entries are added or moved.
    m_match->addItem(QStringLiteral("All conditions"), true);
    m_match->addItem(QStringLiteral("Any condition"), false);
    m_ifForm->addRow(QStringLiteral("Match"), m_match);
    layout->addLayout(m_ifForm);
    // Left empty here. syncConditionRows fills it on each refresh, which keeps the rows between
    // Match and the problem line.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(6);
    layout->addLayout(m_rowsLayout);
    m_conditionProblem
        = symbolLine(QStringLiteral("exclamationmark.triangle"), QStringLiteral("conditionProblemLabel"), box);
    layout->addWidget(m_conditionProblem->parentWidget());
    auto* add = new QToolButton(box);
    // Kept as a member because syncConditionRows ends the Tab order of the rows at this button.
    m_addCondition = add;
    add->setObjectName(QStringLiteral("addConditionButton"));
    add->setText(QStringLiteral("Add Condition"));
    add->setAccessibleName(QStringLiteral("Add Condition"));
    add->setIcon(Icons::icon(QStringLiteral("plus")));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setAutoRaise(true);
    layout->addWidget(add, 0, Qt::AlignLeft);
    form->addWidget(box);

    connect(m_match, &QComboBox::activated, this, [this](int index) {
        const bool all = m_match->itemData(index).toBool();
        changeDraft([all](Store::RuleDraft& draft) { draft.matchAll = all; });
    });
    connect(add, &QToolButton::clicked, this, &RuleEditor::addCondition);
}

void RuleEditor::buildThenSection(QVBoxLayout* form)
{
    auto* box = new QGroupBox(QStringLiteral("Then"), m_formWidget);
    box->setObjectName(QStringLiteral("thenSection"));
    auto* layout = new QVBoxLayout(box);

    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(8);
    m_action = enumCombo<Engine::RuleAction>(QStringLiteral("actionCombo"), QStringLiteral("Then"), box);
    m_action->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_destination = new ElidedLabel(Qt::ElideMiddle, 1, box);
    m_destination->setObjectName(QStringLiteral("destinationLabel"));
    m_destination->setAccessibleName(QStringLiteral("Destination"));
    m_choose = new QPushButton(QStringLiteral("Choose…"), box);
    m_choose->setObjectName(QStringLiteral("chooseDestinationButton"));
    m_choose->setAccessibleName(QStringLiteral("Choose…"));
    actionRow->addWidget(m_action);
    actionRow->addWidget(m_destination, 1);
    actionRow->addWidget(m_choose);
    layout->addLayout(actionRow);

    m_destinationProblem
        = symbolLine(QStringLiteral("exclamationmark.triangle"), QStringLiteral("destinationProblemLabel"), box);
    layout->addWidget(m_destinationProblem->parentWidget());
    // Takes the place of the destination controls while the action is keep; refresh shows one or
    // the other.
    m_keepNote = new QLabel(QStringLiteral("The file stays where it is and gets the new name and tags."), box);
    m_keepNote->setObjectName(QStringLiteral("keepNoteLabel"));
    m_keepNote->setWordWrap(true);
    m_keepNote->setFont(Fonts::font(Fonts::TextStyle::callout));
    RulesLook::makeSecondary(m_keepNote);
    layout->addWidget(m_keepNote);

    m_thenForm = new QFormLayout;
    m_subfolder = enumCombo<Engine::SubfolderPattern>(QStringLiteral("subfolderCombo"), QStringLiteral("Subfolder"), box);
    m_thenForm->addRow(QStringLiteral("Subfolder"), m_subfolder);
    m_dateSource
        = enumCombo<Engine::DateSource>(QStringLiteral("dateSourceCombo"), QStringLiteral("Dates come from"), box);
    m_dateSource->setToolTip(kDateSourceTip);
    m_thenForm->addRow(QStringLiteral("Dates come from"), m_dateSource);
    m_fillDate = new QCheckBox(QStringLiteral("Fill in a missing date"), box);
    m_fillDate->setObjectName(QStringLiteral("fillDateCheck"));
    m_fillDate->setAccessibleName(QStringLiteral("Fill in a missing date"));
    m_fillDate->setToolTip(kFillDateTip);
    m_thenForm->addRow(QString(), m_fillDate);

    auto* renameRow = new QWidget(box);
    auto* renameLayout = new QHBoxLayout(renameRow);
    renameLayout->setContentsMargins(0, 0, 0, 0);
    renameLayout->setSpacing(8);
    m_rename = new QLineEdit(renameRow);
    m_rename->setObjectName(QStringLiteral("renameEdit"));
    m_rename->setAccessibleName(QStringLiteral("Rename to"));
    m_rename->setPlaceholderText(QStringLiteral("Keep the name"));
    m_rename->setToolTip(kRenameTip);
    m_insert = new QToolButton(renameRow);
    m_insert->setObjectName(QStringLiteral("insertButton"));
    m_insert->setText(QStringLiteral("Insert"));
    m_insert->setAccessibleName(QStringLiteral("Insert"));
    m_insert->setToolTip(QStringLiteral("Add a part to the new name"));
    m_insert->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_insert);
    menu->setObjectName(QStringLiteral("insertMenu"));
    // Asked once per sheet. The menu entries and the title notice below share the answer, so they
    // cannot contradict each other while the sheet is open.
    const bool modelAvailable = Platform::LanguageModel::system().isAvailable();
    for (const RuleEditorTexts::InsertItem& item : RuleEditorTexts::insertItems()) {
        if (item.dividerBefore)
            menu->addSeparator();
        QAction* action = menu->addAction(item.label);
        action->setData(item.token);
        // Entries that need the language model stay in the menu when it is not available, but
        // cannot be chosen.
        if (item.needsLanguageModel) {
            action->setIcon(Icons::icon(QStringLiteral("sparkles")));
            action->setEnabled(modelAvailable);
        }
        // The action is triggered long after this loop has ended, so the lambda holds its own copy
        // of the token and not a reference to the item.
        const QString token = item.token;
        connect(action, &QAction::triggered, this, [this, token] { insertToken(token); });
    }
    m_insert->setMenu(menu);
    renameLayout->addWidget(m_rename, 1);
    renameLayout->addWidget(m_insert);
    m_thenForm->addRow(QStringLiteral("Rename to"), renameRow);

    m_tags = new QLineEdit(box);
    m_tags->setObjectName(QStringLiteral("tagsEdit"));
    m_tags->setAccessibleName(QStringLiteral("Add tags"));
    m_tags->setPlaceholderText(QStringLiteral("None"));
    m_tags->setToolTip(kTagsTip);
    m_thenForm->addRow(QStringLiteral("Add tags"), m_tags);
    layout->addLayout(m_thenForm);

    m_titleNotice = symbolLine(QStringLiteral("sparkles"), QStringLiteral("titleNoticeLabel"), box);
    // The wording is fixed here; refresh only decides whether the line shows, by looking for
    // "{title}" in the rename pattern.
    m_titleNotice->setText(RuleEditorTexts::titleNotice(modelAvailable));
    layout->addWidget(m_titleNotice->parentWidget());
    form->addWidget(box);

    connect(m_action, &QComboBox::activated, this, [this](int index) {
        const auto action = Engine::fromRaw<Engine::RuleAction>(m_action->itemData(index).toString());
        // Entry data that does not convert to an action leaves the draft's action as it was. The
        // subfolder and date source handlers below do the same.
        changeDraft([&action](Store::RuleDraft& draft) { draft.action = action.value_or(draft.action); });
    });
    connect(m_choose, &QPushButton::clicked, this, &RuleEditor::chooseDestination);
    connect(m_subfolder, &QComboBox::activated, this, [this](int index) {
        const auto pattern = Engine::fromRaw<Engine::SubfolderPattern>(m_subfolder->itemData(index).toString());
        changeDraft([&pattern](Store::RuleDraft& draft) { draft.subfolder = pattern.value_or(draft.subfolder); });
    });
    connect(m_dateSource, &QComboBox::activated, this, [this](int index) {
        const auto source = Engine::fromRaw<Engine::DateSource>(m_dateSource->itemData(index).toString());
        changeDraft([&source](Store::RuleDraft& draft) { draft.dateSource = source.value_or(draft.dateSource); });
    });
    // clicked is used and not toggled, because refresh calls setChecked without blocking signals.
    // setChecked emits toggled when the state changes, but not clicked, so refreshing does not
    // start another change.
    connect(m_fillDate, &QCheckBox::clicked, this, [this](bool on) {
        changeDraft([on](Store::RuleDraft& draft) { draft.fillsMissingDate = on; });
    });
    connect(m_rename, &QLineEdit::textEdited, this, [this](const QString& text) {
        changeDraft([&text](Store::RuleDraft& draft) { draft.renamePattern = text; });
    });
    connect(m_tags, &QLineEdit::textEdited, this, [this](const QString& text) {
        changeDraft([&text](Store::RuleDraft& draft) { draft.tags = text; });
    });
}

// Refills the picker without choosing the draft's folder: the first entry ends up selected, with
// signals blocked. Callers have to run refresh afterwards, or the picker may show a folder the
// draft does not name.
void RuleEditor::fillFolders()
{
    const QSignalBlocker block(m_folder);
    m_folder->clear();
    for (const Store::WatchedFolder* folder : m_model.folders()) {
        m_folder->addItem(folder->displayName(), folder->uuid());
        // The full path tells apart folders that share a display name.
        m_folder->setItemData(m_folder->count() - 1, folder->path(), Qt::ToolTipRole);
    }
}

// The handlers' route for changing the draft. The change runs at once and a full refresh follows,
// so callers may capture locals by reference, and the controls, problem lines and preview follow
// each edit.
void RuleEditor::changeDraft(const std::function<void(Store::RuleDraft&)>& change)
{
    change(m_draft);
    refresh();
}

// Matches rows to conditions by position and reuses existing rows. Removing the first of three
// conditions deletes the last row widget and shows the remaining two conditions in rows 0 and 1.
// While the count stays the same no row is replaced, so the field being typed in keeps its focus.
void RuleEditor::syncConditionRows()
{
    while (m_rows.size() > m_draft.conditions.size())
        delete m_rows.takeLast();
    while (m_rows.size() < m_draft.conditions.size()) {
        auto* row = new ConditionRow(m_formWidget);
        // The row is not in the list yet, so the current size is its index: the first one is named
        // conditionRow0.
        row->setObjectName(QStringLiteral("conditionRow%1").arg(m_rows.size()));
        m_rowsLayout->addWidget(row);
        // A child created under a parent that is already on screen starts hidden, so it is shown
        // explicitly.
        row->show();
        // Rows are found by position at the time of the signal, so removing one
        // above never leaves a row writing into the wrong condition.
        connect(row, &ConditionRow::conditionEdited, this, [this, row](const Engine::Condition& condition) {
            const qsizetype index = m_rows.indexOf(row);
            if (index >= 0)
                changeDraft([index, &condition](Store::RuleDraft& draft) { draft.conditions[index] = condition; });
        });
        connect(row, &ConditionRow::removeRequested, this, [this, row] {
            // The removal waits until the click has been fully handled. Done at once, it would run
            // this function again and could delete the very row whose button is still emitting its
            // signal.
            const qsizetype index = m_rows.indexOf(row);
            if (index >= 0)
                QTimer::singleShot(0, this, [this, index] { removeCondition(int(index)); });
        });
        m_rows.append(row);
    }
    const bool canRemove = m_draft.conditions.size() > 1;
    // Both lists have the same length by now, so each index is valid. setCondition emits nothing,
    // so filling the rows does not lead back into changeDraft.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setCondition(m_draft.conditions.at(i), canRemove);
    // Rows are made after the rest of the sheet, so Tab would reach them
    // last: they take their place between Match and Add Condition.
    QWidget* previous = m_match;
    for (ConditionRow* row : std::as_const(m_rows)) {
        // Only the row's direct children are wanted, not the inner parts of its combo boxes. They
        // come in the order of creation, which in ConditionRow is also the order from left to
        // right. Hidden controls are included, so the order still holds when a change of field
        // brings them up.
        for (QWidget* control : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Passes over children that Tab does not stop at, such as the spacer.
            if (!(control->focusPolicy() & Qt::TabFocus))
                continue;
            setTabOrder(previous, control);
            previous = control;
        }
    }
    setTabOrder(previous, m_addCondition);
}

// Sets the whole sheet from the draft and can be repeated without effect on it. It must not set
// off the edit handlers, or each change would start another. They listen to signals that Qt sends
// for user input, and selections in the combo boxes are made with signals blocked.
void RuleEditor::refresh()
{
    setTextKeepingCursor(m_name, m_draft.name);
    {
        const QSignalBlocker block(m_folder);
        const Store::WatchedFolder* folder = m_model.folderFor(m_draft);
        // A draft without a matching folder shows an empty picker, and not the first folder as if
        // it had been chosen.
        m_folder->setCurrentIndex(folder ? m_folder->findData(folder->uuid()) : -1);
    }

    // All and any mean the same for a single condition, so the choice is hidden below two. The
    // draft keeps matchAll, and the earlier choice returns with the second condition.
    m_ifForm->setRowVisible(m_match, m_draft.conditions.size() >= 2);
    {
        const QSignalBlocker block(m_match);
        m_match->setCurrentIndex(m_draft.matchAll ? 0 : 1);
    }
    syncConditionRows();

    // keep hides the destination, its button and the subfolder, but leaves their values in the
    // draft, so switching back to another action shows them again.
    const bool keep = m_draft.action == Engine::RuleAction::keep;
    selectRaw(m_action, m_draft.action);
    m_destination->setVisible(!keep);
    m_choose->setVisible(!keep);
    if (m_draft.destination.isEmpty()) {
        m_destination->setFullText(QStringLiteral("No folder chosen"));
        RulesLook::makeSecondary(m_destination);
    } else {
        m_destination->setFullText(abbreviatedPath(m_draft.destination));
        // Undoes the secondary look that an earlier refresh gave the label while no folder was
        // chosen.
        m_destination->setForegroundRole(QPalette::WindowText);
    }
    // The label shows a shortened path, so the tooltip carries the full one.
    m_destination->setToolTip(m_draft.destination);
    m_keepNote->setVisible(keep);
    m_thenForm->setRowVisible(m_subfolder, !keep);
    selectRaw(m_subfolder, m_draft.subfolder);
    selectRaw(m_dateSource, m_draft.dateSource);
    // Filling in a date is offered for the source taken alone. The tick stays in the draft while
    // its row is hidden.
    m_thenForm->setRowVisible(m_fillDate, m_draft.dateSource == Engine::DateSource::taken);
    m_fillDate->setChecked(m_draft.fillsMissingDate);
    setTextKeepingCursor(m_rename, m_draft.renamePattern);
    setTextKeepingCursor(m_tags, m_draft.tags);
    m_titleNotice->parentWidget()->setVisible(m_draft.renamePattern.contains(QStringLiteral("{title}")));

    // The draft is validated on each refresh, so the lines follow the typing. save sets
    // m_showProblems and nothing here resets it, so it also applies to every later edit.
    const RuleEditorTexts::ProblemLines lines
        = RuleEditorTexts::problemLines(m_model.validate(m_draft), m_showProblems);
    showLine(m_nameProblem, lines.name);
    showLine(m_conditionProblem, lines.condition);
    showLine(m_destinationProblem, lines.destination);

    m_preview->setDraft(m_draft);
    m_exampleBar->setDraft(m_draft);
    // A new example can wrap to a different number of lines, so the height outside the form is
    // measured again after the bar has its draft.
    if (m_fits)
        m_fits->setExtra(chromeHeight());
}

void RuleEditor::addCondition()
{
    // Appends a default condition; the refresh that follows creates its row at the end.
    changeDraft([](Store::RuleDraft& draft) { draft.conditions.append(Engine::Condition {}); });
}

void RuleEditor::removeCondition(int index)
{
    // The call comes from a timer, after the index was taken, so the draft may have changed in
    // between and the index is checked again.
    if (index < 0 || index >= m_draft.conditions.size())
        return;
    changeDraft([index](Store::RuleDraft& draft) { draft.conditions.removeAt(index); });
}

void RuleEditor::chooseDestination()
{
    const std::optional<QString> path = m_model.dialogs().pickFolder(
        RuleEditorTexts::destinationPanelMessage(m_draft.action), QStringLiteral("Choose"), std::nullopt);
    // No path means that no folder was picked, and the draft keeps its destination.
    if (path)
        changeDraft([&path](Store::RuleDraft& draft) { draft.destination = *path; });
}

void RuleEditor::insertToken(const QString& token)
{
    changeDraft([&token](Store::RuleDraft& draft) {
        draft.renamePattern = RuleEditorTexts::insertToken(draft.renamePattern, token);
    });
    // The user goes on typing the name: the keys go back to it, after the
    // part just added, and not to the control that happened to hold them.
    m_rename->setFocus(Qt::OtherFocusReason);
    // The refresh inside changeDraft has already put the new pattern into the field, so its size
    // is that of the text with the token included. Setting the cursor before that would use the
    // old length.
    m_rename->setCursorPosition(static_cast<int>(m_rename->text().size()));
}

// Does nothing while the question is open, closes at once when a rule already exists or a new one
// has no content, and asks otherwise. Changes to an existing rule are therefore dropped without a
// question.
void RuleEditor::cancel()
{
    if (m_discard)
        return;
    if (!isNew() || !m_draft.hasContent()) {
        // Calls the base class by name, because this class's own reject leads back to cancel and
        // would recurse without end.
        QDialog::reject();
        return;
    }
    m_discard = new QMessageBox(QMessageBox::Warning, QString(), QStringLiteral("Discard this rule?"),
        QMessageBox::NoButton, this);
    m_discard->setObjectName(QStringLiteral("discardRuleBox"));
    m_discard->setTextFormat(Qt::PlainText);
    QPushButton* discard = m_discard->addButton(QStringLiteral("Discard Rule"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discardRuleButton"));
    QPushButton* keep = m_discard->addButton(QStringLiteral("Keep Editing"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepEditingButton"));
    // Return and Escape both lead to Keep Editing, so dropping the rule takes a deliberate choice.
    m_discard->setDefaultButton(keep);
    m_discard->setEscapeButton(keep);
    m_discard->setWindowModality(Qt::WindowModal);
    // The box is opened without blocking and frees itself once closed. Its answer arrives in the
    // finished handler below.
    m_discard->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_discard, &QDialog::finished, this, [this, discard] {
        const bool discarding = m_discard && m_discard->clickedButton() == discard;
        // Cleared whatever the answer, so that a later cancel can ask again. The button comparison
        // above has to come first, as it reads the box.
        m_discard = nullptr;
        // "Keep Editing" ends a quit that asked, and nothing else.
        const std::function<void()> quit = std::exchange(m_quitOnDiscard, {});
        // The quit function has already been taken out of the member at this point, so after Keep
        // Editing a later plain Cancel cannot end the program.
        if (!discarding)
            return;
        // The sheet closes before the quit runs. The function is held in a local, so the call does
        // not rely on the member any more.
        QDialog::reject();
        if (quit)
            quit();
    });
    m_discard->open();
}

// Returns false when there is nothing to ask about; the function is then neither stored nor
// called, and the caller has to go on by itself. True means the question is on screen and the quit
// runs only if the user discards the rule.
bool RuleEditor::askBeforeQuit(std::function<void()> quit)
{
    // The same test as in cancel, so the call to cancel below is sure to ask and not to close the
    // sheet silently.
    if (!isNew() || !m_draft.hasContent())
        return false;
    m_quitOnDiscard = std::move(quit);
    // The question comes over the sheet, wherever the quit was asked for.
    raise();
    activateWindow();
    // A question opened earlier by Cancel is reused. Its finished handler reads m_quitOnDiscard
    // when it is answered, so it picks up the function stored above.
    if (m_discard) {
        m_discard->raise();
        m_discard->activateWindow();
    } else {
        cancel();
    }
    return true;
}

void RuleEditor::save()
{
    // Set before the attempt, so the refresh after a failed save already works out the problem
    // lines with it. The sheet then stays open with the draft untouched; a successful save closes
    // it.
    m_showProblems = true;
    if (m_model.saveRule(m_draft, m_ruleID)) {
        accept();
        return;
    }
    refresh();
}

// QDialog calls this for Escape and for closing the window, so both get the same question as the
// Cancel button.
void RuleEditor::reject()
{
    cancel();
}


} // namespace Ui
