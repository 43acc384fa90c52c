/*
 * Shows a dialog that proposes rules for one folder and adds the ticked ones to the store. A
 * folder and a base to sort into are picked, suggestions arrive from the request or from a
 * coroutine that asks the model, and ticks are kept in the suggestion list and the set of starter
 * names rather than in the boxes. After a change of folder, base or answer, refusals are worked
 * out first or cleared, then the suggestion rows are rebuilt, then the remaining controls are
 * refreshed. Adding reads the kept state, stores the rules and closes the dialog.
 */
#include "app/suggestions/MagicRulesSheet.h"

#include "app/shell/AppModel.h"
#include "app/shell/Dialogs.h"
#include "app/shell/Suggestions.h"
#include "app/suggestions/MagicRulesState.h"
#include "app/theme/AbbreviatedPath.h"
#include "app/theme/ElidedLabel.h"
#include "app/theme/WindowBehavior.h"
#include "engine/DefaultRule.h"
#include "platform/FileSystem.h"
#include "platform/LanguageModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Ui {

namespace {

// The tag of "Other Folder…": no folder path begins with NUL.
const QString otherFolderTag = QString(QChar(0)) + QStringLiteral("other");

// Plain text keeps names and captions that contain markup from being rendered as rich text. A
// pixelSize of 0 keeps the inherited font.
QLabel* secondaryLabel(const QString& name, QWidget* parent, int pixelSize = 0)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (pixelSize > 0) {
        QFont font = label->font();
        font.setPixelSize(pixelSize);
        label->setFont(font);
    }
    return label;
}

// A checkbox row: the box, a column of title and caption, and a note at the end.
QCheckBox* checkRow(QVBoxLayout* into, QWidget* parent, const QString& title, const QString& caption,
    const QString& note, const QString& noteHelp)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* box = new QCheckBox(row);
    // refresh() reads this name back to tell which starter a box stands for, so for starters it
    // has to be exactly the rule's name.
    box->setAccessibleName(title);
    layout->addWidget(box, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* name = new QLabel(title, row);
    name->setTextFormat(Qt::PlainText);
    name->setBuddy(box);
    column->addWidget(name);
    QLabel* small = secondaryLabel(QStringLiteral("captionLabel"), row, 10);
    small->setText(caption);
    // Room for two lines and a little more: with a line spacing of 12 pixels the limit is 12 * 2 +
    // 2 = 26, and a longer caption is cut off.
    small->setMaximumHeight(small->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(small);
    layout->addLayout(column, 1);
    // Rows without a note get no label at all. refresh() relies on that: it looks for "noteLabel"
    // in a starter row and makes one when it is first needed.
    if (!note.isEmpty()) {
        QLabel* end = secondaryLabel(QStringLiteral("noteLabel"), row, 10);
        end->setWordWrap(false);
        end->setText(note);
        end->setToolTip(noteHelp);
        layout->addWidget(end, 0, Qt::AlignTop);
    }
    into->addWidget(row);
    // At once: a layout shows a row added to a shown sheet only on a later
    // turn of the event loop, and until then its box cannot take the keys.
    row->show();
    return box;
}

// Return in the description asks for suggestions and goes no further: the
// dialog would otherwise also press its default button, "Add N Rules".
class ReturnSuggests : public QObject {
public:
    // The field is the parent, so the filter is deleted with it and needs no owner of its own.
    ReturnSuggests(QLineEdit* field, std::function<void()> suggest)
        : QObject(field)
        , m_suggest(std::move(suggest))
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_suggest();
                // Returning true ends the event here: neither the field nor the dialog around it
                // gets the key.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_suggest;
};


} // namespace

// Builds the sections from top to bottom, connects them and fills them last. refresh() touches
// widgets from all the sections, the Add button included, so it cannot be called before they
// exist; the starter boxes are connected earlier, but nothing toggles them during construction.
MagicRulesSheet::MagicRulesSheet(const Shell::MagicRulesRequest& request, Shell::AppModel& model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_path(request.folderPath.value_or(QString()))
{
    // An empty list in the request leaves m_suggestions without a value, which hides the section.
    // A list that is present but empty means something else: an answer came and held nothing.
    if (!request.suggestions.isEmpty())
        m_suggestions = request.suggestions;

    setObjectName(QStringLiteral("magicRulesSheet"));
    setWindowTitle(tr("Magic Rules"));
    setAccessibleName(tr("Magic Rules"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    // The sheet is as big as its parts: a fixed width, and the height the scrolling part takes.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* scroll = new QScrollArea(this);
    // With the content margins of 20 on either side, the sections get 520 - 40 = 480 pixels, less
    // a vertical scroll bar when one takes up room.
    scroll->setFixedWidth(520);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control; a focused control scrolls itself into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 8);
    layout->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Folder.
    auto* folderBox = new QGroupBox(content);
    auto* folderForm = new QFormLayout(folderBox);
    m_folder = new QComboBox(folderBox);
    m_folder->setObjectName(QStringLiteral("folderPicker"));
    m_folder->setAccessibleName(tr("When a file is added to"));
    folderForm->addRow(tr("When a file is added to"), m_folder);
    auto* baseRow = new QHBoxLayout;
    // A path on one line, cut in the middle to the room it has; the whole
    // path is its tooltip.
    m_baseText = new ElidedLabel(Qt::ElideMiddle, 1, folderBox);
    m_baseText->setObjectName(QStringLiteral("baseLabel"));
    baseRow->addWidget(m_baseText, 1);
    auto* chooseBaseButton = new QPushButton(tr("Choose…"), folderBox);
    chooseBaseButton->setObjectName(QStringLiteral("chooseBaseButton"));
    chooseBaseButton->setAccessibleName(tr("Choose the folder the new rules file into"));
    chooseBaseButton->setAutoDefault(true);
    baseRow->addWidget(chooseBaseButton);
    folderForm->addRow(tr("Sort into folders in"), baseRow);
    m_watchFooter = secondaryLabel(QStringLiteral("watchFooter"), folderBox);
    folderForm->addRow(m_watchFooter);
    layout->addWidget(folderBox);

    // Description.
    auto* wishBox = new QGroupBox(content);
    auto* wishLayout = new QVBoxLayout(wishBox);
    m_wish = new QLineEdit(wishBox);
    m_wish->setObjectName(QStringLiteral("wishField"));
    m_wish->setAccessibleName(tr("Describe a rule"));
    m_wish->setPlaceholderText(tr("Invoices and receipts go to Paperwork, by year"));
    wishLayout->addWidget(m_wish);
    auto* suggestRow = new QHBoxLayout;
    m_spinner = new QProgressBar(wishBox);
    // A range from 0 to 0 makes the bar a busy indicator with no percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setFixedSize(60, 8);
    m_spinner->setTextVisible(false);
    suggestRow->addWidget(m_spinner);
    m_thinking = secondaryLabel(QStringLiteral("thinkingLabel"), wishBox);
    suggestRow->addWidget(m_thinking);
    suggestRow->addStretch(1);
    m_suggest = new QPushButton(tr("Suggest Rules"), wishBox);
    m_suggest->setObjectName(QStringLiteral("suggestButton"));
    m_suggest->setAccessibleName(tr("Suggest Rules"));
    m_suggest->setToolTip(tr("Leave the description empty and Tidewren suggests rules from the files in the folder"));
    m_suggest->setAutoDefault(true);
    suggestRow->addWidget(m_suggest);
    wishLayout->addLayout(suggestRow);
    m_descriptionFooter = secondaryLabel(QStringLiteral("descriptionFooter"), wishBox);
    wishLayout->addWidget(m_descriptionFooter);
    layout->addWidget(wishBox);

    // Suggestions.
    auto* suggestionsBox = new QGroupBox(tr("Suggestions"), content);
    suggestionsBox->setObjectName(QStringLiteral("suggestionsSection"));
    m_suggestionsBox = suggestionsBox;
    m_suggestionRows = new QVBoxLayout(suggestionsBox);
    m_empty = secondaryLabel(QStringLiteral("emptyAnswerLabel"), suggestionsBox);
    layout->addWidget(suggestionsBox);

    // Starters.
    auto* startersBox = new QGroupBox(tr("Starter Rules"), content);
    startersBox->setObjectName(QStringLiteral("startersSection"));
    m_starterRows = new QVBoxLayout(startersBox);
    for (const Engine::DefaultRule& starter : Engine::DefaultRule::starters()) {
        QCheckBox* box = checkRow(m_starterRows, startersBox, starter.name,
            starter.extensions.join(QStringLiteral(", ")), QString(), QString());
        box->setObjectName(QStringLiteral("starter") + starter.name);
        // The name is copied into the handler, because the loop's reference is gone by the time
        // the user clicks. The set holds the choice, and refresh() sets the box from it.
        connect(box, &QCheckBox::toggled, this, [this, name = starter.name](bool on) {
            if (on)
                m_starterChosen.insert(name);
            else
                m_starterChosen.remove(name);
            refresh();
        });
        m_starterBoxes << box;
    }
    QLabel* startersFooter = secondaryLabel(QStringLiteral("startersFooter"), startersBox);
    startersFooter->setText(tr("They file into Archives, Movies, Pictures and Documents inside the “Sort into "
                               "folders in” folder. Missing folders are created when the first file arrives."));
    m_starterRows->addWidget(startersFooter);
    layout->addWidget(startersBox);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 0, 20, 0);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(tr("Cancel"));
    // Return presses the button that has the focus, else Add; never both:
    // a button that is not auto-default would pass Return on to Add.
    cancel->setAutoDefault(true);
    buttons->addWidget(cancel);
    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setAutoDefault(true);
    m_add->setDefault(true);
    buttons->addWidget(m_add);
    outer->addLayout(buttons);
    // As tall as the sections, up to the most; the buttons stay below the scrolling part.
    const int margins = outer->contentsMargins().top() + outer->contentsMargins().bottom();
    // The last argument is the height needed outside the scrolling part. With a button 24 pixels
    // high, a spacing of 6 and margins of 0 + 12 it comes to 42.
    FitsContent::apply(scroll, 640, m_add->sizeHint().height() + outer->spacing() + margins);

    WindowHook::install(this, false);

    // `activated` is sent for a choice by the user only, so the selection rebuildFolders() sets in
    // code does not come back here as a new folder.
    connect(m_folder, &QComboBox::activated, this, [this](int index) {
        const QString tag = m_folder->itemData(index).toString();
        if (tag == otherFolderTag) {
            const std::optional<QString> picked
                = m_model.dialogs().pickFolder(tr("Choose the folder to make rules for."), tr("Choose"), std::nullopt);
            // After a cancelled dialog the box still shows "Other Folder…", so the list is rebuilt
            // to select m_path again. A picked path is standardized first because watched folders
            // are matched by exact path text.
            if (picked)
                chooseFolder(Platform::FileSystem::standardized(*picked));
            else
                rebuildFolders();
            return;
        }
        chooseFolder(tag);
    });
    // Cancelling leaves the base as it was, and since no control has changed, nothing needs
    // rebuilding.
    connect(chooseBaseButton, &QPushButton::clicked, this, [this] {
        const std::optional<QString> picked
            = m_model.dialogs().pickFolder(tr("Choose the folder the new rules file into."), tr("Choose"), std::nullopt);
        if (picked)
            chooseBase(*picked);
    });
    connect(m_wish, &QLineEdit::textChanged, this, &MagicRulesSheet::refresh);
    new ReturnSuggests(m_wish, [this] { suggest(); });
    connect(m_suggest, &QPushButton::clicked, this, [this] { suggest(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_add->isEnabled())
            addRules();
    });

    // The order matters: revalidate() fills m_refused, the rows take their captions and enabled
    // state from it, and refresh() counts what is left to add.
    revalidate();
    rebuildSuggestions();
    refresh();
}

// Matches the exact path text, so a different spelling of the same folder counts as not watched.
bool MagicRulesSheet::isWatched() const
{
    const QList<Store::WatchedFolder*> folders = m_model.folders();
    return std::any_of(folders.cbegin(), folders.cend(),
        [&](const Store::WatchedFolder* folder) { return folder->path() == m_path; });
}

// Empty for a folder that is not watched, in which case no starter is marked as already added.
QSet<QString> MagicRulesSheet::existingRuleNames() const
{
    QSet<QString> names;
    for (Store::WatchedFolder* folder : m_model.folders()) {
        if (folder->path() != m_path)
            continue;
        for (const Store::Rule* rule : folder->sortedRules())
            names.insert(rule->name());
        break;
    }
    return names;
}

// Suggestions were made for the old folder, so they and their refusals are dropped, which hides
// the section. The chosen base and the ticked starters stay. A request under way is not stopped;
// suggest() compares the folder when its answer comes.
void MagicRulesSheet::chooseFolder(const QString& path)
{
    m_path = path;
    m_suggestions.reset();
    m_refused.clear();
    rebuildSuggestions();
    refresh();
}

void MagicRulesSheet::chooseBase(const QString& base)
{
    m_base = base;
    // A suggestion valid for one base can fail for another (the folder it
    // files into is a file there, say): it is marked now, not dropped at Add.
    revalidate();
    rebuildSuggestions();
    refresh();
}

// Works out the refusals from nothing, so a reason that no longer holds disappears. A refused
// suggestion is also unticked, and it stays unticked if a later base makes it valid again. Callers
// rebuild the rows afterwards, as this changes only the data.
void MagicRulesSheet::revalidate()
{
    m_refused.clear();
    if (!m_suggestions || m_path.isEmpty())
        return;
    // Stays without a value for a folder that is not watched yet; the drafts are then checked
    // without a folder's id.
    std::optional<QUuid> folderID;
    for (Store::WatchedFolder* folder : m_model.folders()) {
        if (folder->path() == m_path) {
            folderID = folder->uuid();
            break;
        }
    }
    for (Shell::RuleSuggestion& suggestion : *m_suggestions) {
        const Store::RuleProblems problems
            = m_model.validate(Shell::Suggestions::draft(suggestion, folderID, baseFolder()));
        // One reason per suggestion: the destination comes before the name, and the name before
        // the condition. With both a destination and a name problem, the row shows the
        // destination's.
        const std::optional<QString> reason
            = problems.destination ? problems.destination : problems.name ? problems.name : problems.condition;
        if (reason) {
            m_refused.insert(suggestion.id, *reason);
            suggestion.isChosen = false;
        }
    }
}

// Asks for suggestions without blocking the window. It does nothing without a folder or while
// another request runs, so Return pressed twice asks once. Everything after the co_await may find
// the sheet closed, the folder changed or the focus moved, and checks for each.
QCoro::Task<> MagicRulesSheet::suggest()
{
    if (m_path.isEmpty() || m_isThinking)
        co_return;
    m_isThinking = true;
    const quint64 serial = ++m_serial;
    // Folder and description are copied, since the user can change both while the answer is
    // awaited.
    const QString askedPath = m_path;
    const QString wish = m_wish->text();
    // The button rests while the answer comes: left to Qt, the focus would
    // pass on to Cancel, and the next Return would close the sheet.
    const bool keysOnButton = m_suggest->hasFocus();
    // Done before refresh(), which disables the button and would set off the move of the focus.
    if (keysOnButton)
        setFocus(Qt::OtherFocusReason);
    refresh();
    QPointer<MagicRulesSheet> self(this);
    QCoro::Task<QList<Shell::RuleSuggestion>> asking = m_model.suggestRules(askedPath, wish, baseFolder());
    QList<Shell::RuleSuggestion> answer = co_await std::move(asking);
    // The sheet may have been deleted during the wait. The QPointer is then null and no member may
    // be touched, so this check comes before anything else.
    if (!self)
        co_return;
    // Cleared even when the answer is dropped, or the button would stay off. The refresh() below
    // turns the button on again, which has to happen before focusAnswer() can fall back to it.
    m_isThinking = false;
    // An answer for a folder the user has left since is dropped.
    if (MagicRules::acceptsAnswer(serial, askedPath, m_serial, m_path)) {
        m_suggestions = std::move(answer);
        // Checked against the base as it is now, which may differ from the one sent with the
        // request.
        revalidate();
        rebuildSuggestions();
    }
    refresh();
    // The keys go on to the answer, unless the user has put them elsewhere meanwhile.
    if (keysOnButton && (!focusWidget() || focusWidget() == this))
        focusAnswer();
}

// Picks the first suggestion that can be ticked; with none, the focus returns to the Suggest
// button. Old rows are not found here, because rebuildSuggestions() takes them out of the box
// before their deletion.
void MagicRulesSheet::focusAnswer()
{
    for (QCheckBox* box : m_suggestionsBox->findChildren<QCheckBox*>(QStringLiteral("suggestionBox"))) {
        if (box->isVisibleTo(m_suggestionsBox) && box->isEnabled()) {
            box->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (m_suggest->isEnabled())
        m_suggest->setFocus(Qt::OtherFocusReason);
}

void MagicRulesSheet::addRules()
{
    // Return reaches here even while the button is off.
    if (m_path.isEmpty() || m_model.refusedForStore(m_model.whyNoRuleChanges()))
        return;
    // Refused suggestions are left out by their id as well as by their tick, so the list matches
    // what the rows allow.
    QList<Shell::RuleSuggestion> chosen;
    for (const Shell::RuleSuggestion& suggestion : m_suggestions.value_or(QList<Shell::RuleSuggestion>())) {
        if (suggestion.isChosen && !m_refused.contains(suggestion.id))
            chosen << suggestion;
    }
    const QSet<QString> starters = MagicRules::newStarters(m_starterChosen, existingRuleNames());
    const QString base = baseFolder();
    const QList<Store::Rule*> added = m_model.addSuggestions(chosen, m_path, base);
    QStringList notAdded;
    for (const Shell::RuleSuggestion& suggestion : std::as_const(chosen)) {
        // A suggestion counts as stored when a returned rule has exactly its name.
        const bool stored = std::any_of(added.cbegin(), added.cend(),
            [&](const Store::Rule* rule) { return rule->name() == suggestion.name; });
        if (!stored)
            notAdded << suggestion.name;
    }

    // Looked up only after addSuggestions(), so a folder added by that call is found instead of
    // being added a second time. The standardized form is what the stored paths are compared with.
    const QString standard = Platform::FileSystem::standardized(m_path);
    Store::WatchedFolder* folder = nullptr;
    for (Store::WatchedFolder* candidate : m_model.folders()) {
        if (candidate->path() == standard) {
            folder = candidate;
            break;
        }
    }
    // The starters need a folder record to belong to, so one is made here even when no suggestion
    // was chosen.
    if (!folder)
        folder = m_model.addFolder(m_path, false);
    if (folder && !starters.isEmpty())
        m_model.addStarterRules(folder, base, starters);

    // A suggestion the store refused is named rather than lost without a word.
    if (folder && !notAdded.isEmpty() && parentWidget()) {
        // The alert belongs to the sheet's parent, because the sheet itself closes right after.
        // open() returns at once, and the alert deletes itself when it is closed.
        auto* alert = new QMessageBox(QMessageBox::Warning, tr("Some rules were not added"),
            tr("These suggestions could not be added:") + QLatin1Char('\n') + notAdded.join(QLatin1Char('\n')),
            QMessageBox::Ok, parentWidget());
        alert->setObjectName(QStringLiteral("notAddedAlert"));
        alert->setTextFormat(Qt::PlainText);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
    }
    accept();
}

// Fills the list again from the model and selects m_path. With watched folders A and B and an
// unwatched C chosen, A, B and C get the indexes 0 to 2, the separator 3 and "Other Folder…" 4,
// and C is selected.
void MagicRulesSheet::rebuildFolders()
{
    // Clearing and filling would otherwise send index changes for states that last only until the
    // end of this method.
    const QSignalBlocker blocker(m_folder);
    m_folder->clear();
    if (m_path.isEmpty())
        m_folder->addItem(tr("Choose Folder"), QString());
    for (const Store::WatchedFolder* folder : m_model.folders())
        m_folder->addItem(folder->displayName(), folder->path());
    if (!m_path.isEmpty() && !isWatched())
        m_folder->addItem(MagicRules::lastComponent(m_path), m_path);
    m_folder->insertSeparator(m_folder->count());
    m_folder->addItem(tr("Other Folder…"), otherFolderTag);
    // findData() gives -1 for a path that is not listed; the first entry is selected then.
    m_folder->setCurrentIndex(std::max(0, m_folder->findData(m_path)));
    m_folder->setToolTip(m_path);
}

// Replaces the rows with ones made from m_suggestions and m_refused, so both have to be up to date
// before the call. The label for an empty answer is reused: it is taken out of the layout with the
// old rows but not deleted.
void MagicRulesSheet::rebuildSuggestions()
{
    while (QLayoutItem* item = m_suggestionRows->takeAt(0)) {
        if (QWidget* row = item->widget(); row && row != m_empty) {
            row->hide();
            // Without a parent the old row is no longer found by name in the box, although
            // deleteLater() leaves it alive until the event loop runs.
            row->setParent(nullptr);
            row->deleteLater();
        }
        // This frees only the layout's item; the widget in it is separate, so m_empty survives.
        delete item;
    }
    m_suggestionsBox->setVisible(m_suggestions.has_value());
    if (!m_suggestions)
        return;
    m_empty->setVisible(m_suggestions->isEmpty());
    m_suggestionRows->addWidget(m_empty);
    for (const Shell::RuleSuggestion& suggestion : std::as_const(*m_suggestions)) {
        const auto refused = m_refused.constFind(suggestion.id);
        const QString caption = refused == m_refused.cend()
            ? MagicRules::summary(suggestion)
            : tr("Cannot be added here: ") + *refused;
        QCheckBox* box = checkRow(m_suggestionRows, m_suggestionsBox, suggestion.name, caption,
            MagicRules::matchesText(suggestion.matches),
            tr("Files in the folder this rule would move. Nothing moves until you use Sort Now."));
        box->setObjectName(QStringLiteral("suggestionBox"));
        // Set before the handler is connected, so filling in the rows does not run it and call
        // refresh() for each ticked row.
        box->setChecked(suggestion.isChosen);
        box->setEnabled(refused == m_refused.cend());
        // Finds the entry by its id, not by a pointer or reference, because the list can be
        // replaced while a row still exists.
        connect(box, &QCheckBox::toggled, this, [this, id = suggestion.id](bool on) {
            if (!m_suggestions)
                return;
            for (Shell::RuleSuggestion& entry : *m_suggestions) {
                if (entry.id == id)
                    entry.isChosen = on;
            }
            refresh();
        });
    }
}

// Brings the controls outside the suggestion rows in line with the kept state. It runs on each
// edit of the description too, so it leaves the suggestion rows, and with them the user's place in
// them, alone.
void MagicRulesSheet::refresh()
{
    rebuildFolders();
    const QString base = baseFolder();
    const bool watched = isWatched();
    // The cast holds because the constructor puts an ElidedLabel into this member.
    static_cast<ElidedLabel*>(m_baseText)->setFullText(base.isEmpty() ? tr("No folder chosen") : abbreviatedPath(base));
    m_baseText->setForegroundRole(base.isEmpty() ? QPalette::PlaceholderText : QPalette::WindowText);
    m_baseText->setToolTip(base);
    const QString footer = MagicRules::watchFooter(m_path, watched);
    m_watchFooter->setText(footer);
    m_watchFooter->setVisible(!footer.isEmpty());

    const bool available = Platform::LanguageModel::system().isAvailable();
    m_wish->setEnabled(available);
    m_spinner->setVisible(m_isThinking);
    m_thinking->setVisible(m_isThinking);
    m_thinking->setText(MagicRules::thinkingText(m_wish->text(), m_path));
    // Does not depend on the language model: without one only the description field is off, and
    // suggestions can still be asked for.
    m_suggest->setEnabled(!m_isThinking && !m_path.isEmpty());
    m_descriptionFooter->setText(MagicRules::descriptionFooter(available));
    m_empty->setText(MagicRules::emptyAnswerText(m_wish->text()));

    const QSet<QString> existing = existingRuleNames();
    for (QCheckBox* box : std::as_const(m_starterBoxes)) {
        const QString name = box->accessibleName();
        const bool already = existing.contains(name);
        // Without the blocker, setChecked() would run the toggled handler, which changes
        // m_starterChosen and calls refresh() again. A starter ticked for one folder shows
        // unticked and disabled in a folder that has it, yet is ticked again when the user goes
        // back.
        const QSignalBlocker blocker(box);
        box->setEnabled(!already);
        box->setChecked(!already && m_starterChosen.contains(name));
        QWidget* row = box->parentWidget();
        QLabel* note = row->findChild<QLabel*>(QStringLiteral("noteLabel"));
        // The label is made the first time a starter turns out to be present, and afterwards only
        // shown or hidden as the folder changes.
        if (already && !note) {
            note = secondaryLabel(QStringLiteral("noteLabel"), row, 10);
            note->setWordWrap(false);
            note->setText(tr("Already added"));
            static_cast<QHBoxLayout*>(row->layout())->addWidget(note, 0, Qt::AlignTop);
        }
        if (note)
            note->setVisible(already);
    }

    // Uses the refusals and the new starters just as addRules() does, so the number on the button
    // follows the same choice.
    const int count = MagicRules::addCount(m_suggestions, QSet<QUuid>(m_refused.keyBegin(), m_refused.keyEnd()),
        MagicRules::newStarters(m_starterChosen, existing));
    m_add->setText(MagicRules::addTitle(count));
    m_add->setAccessibleName(m_add->text());
    // Rules the store could not keep are not offered: the button says why.
    const std::optional<QString> whyNot = m_model.whyNoRuleChanges();
    // Return in the dialog can reach addRules() by another way than this button, so the folder and
    // the store are checked there once more.
    m_add->setEnabled(count > 0 && !m_path.isEmpty() && !whyNot);
    m_add->setToolTip(whyNot.value_or(QString()));
    // Texts, notes and whole sections may have appeared or gone, so the sheet takes its new size
    // now.
    adjustSize();
}

} // namespace Ui
