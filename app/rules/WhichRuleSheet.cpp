/*
 * Shows a dialog that tests one file against the rules of one watched folder and lists what each
 * rule would do with it. The file and the folder form a key: every choice goes through setKey(),
 * which starts a new evaluation only when the key changes. The evaluation copies the rules,
 * empties the result so that the spinner shows, and waits for a worker; refresh() then draws
 * everything from the stored result. A run counter lets only the latest evaluation store its
 * result. Widgets and store records are used on the GUI thread, and the worker gets plain values.
 */
#include "app/rules/WhichRuleSheet.h"

#include "app/theme/ElidedLabel.h"
#include "app/rules/RulesLook.h"
#include "app/shell/AppModel.h"
#include "app/shell/Dialogs.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/theme/AbbreviatedPath.h"
#include "app/theme/Fonts.h"
#include "app/theme/Icons.h"
#include "app/theme/WindowBehavior.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace Ui {

namespace {

// The scroll area is fixed to this width and its horizontal bar is off, so long texts have to wrap
// or be elided.
constexpr int kSheetWidth = 560;
constexpr int kMaxHeight = 640;
// Icon labels are 4 wider than this, 20 in all, in the result and in the verdict rows alike, so
// the texts beside them start at the same offset.
constexpr int kIconSize = 16;

QFont semibold(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

// The colour and the pixel ratio are read from the parent once, when the label is made. The pixmap
// does not follow a later palette change until refresh() builds the rows again.
QLabel* iconLabel(const QString& symbol, bool tint, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    const QColor color = parent->palette().color(tint ? QPalette::Highlight : QPalette::PlaceholderText);
    icon->setPixmap(Icons::pixmap(symbol, kIconSize, color, parent->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    icon->setFixedWidth(kIconSize + 4);
    return icon;
}

// A verdict row: it takes the focus by Tab or a click and opens its menu
// from the keyboard (the menu key or Shift+F10) as a right click does.
class VerdictRow final : public QWidget {
public:
    explicit VerdictRow(QWidget* parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        // This policy makes Qt emit customContextMenuRequested for a right click. keyPressEvent()
        // emits the same signal, so one slot serves mouse and keyboard.
        setContextMenuPolicy(Qt::CustomContextMenu);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The modifiers are compared whole: Shift+F10 opens the menu, Ctrl+Shift+F10 does not.
        const bool menuKey = event->key() == Qt::Key_Menu
            || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
        if (!menuKey) {
            // The base class leaves the key unaccepted, so it travels on to the dialog; without
            // this call, Escape would no longer close the sheet from a focused row.
            QWidget::keyPressEvent(event);
            return;
        }
        event->accept();
        // The bottom left corner in row coordinates: the menu opens under the row and does not
        // cover its text.
        Q_EMIT customContextMenuRequested(QPoint(0, height()));
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        // The frame is painted only while the row has the focus, so gaining or losing it needs a
        // repaint.
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // initFrom() does not fill this field, and a style may use it to pick a frame colour that
        // stands out.
        option.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
};

} // namespace

// Builds all the widgets first, then connects them, and only then sets the key, because refresh()
// touches nearly every member widget and needs them to exist.
WhichRuleSheet::WhichRuleSheet(Shell::AppModel& model, const Shell::WhichRuleRequest& request, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_requestID(request.id)
{
    setObjectName(QStringLiteral("whichRuleSheet"));
    setWindowTitle(QStringLiteral("Which Rule?"));
    setAccessibleName(windowTitle());
    // Blocks only the window the sheet belongs to; other windows stay usable.
    setWindowModality(Qt::WindowModal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control; a focused control scrolls itself into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(kSheetWidth);
    auto* content = new QWidget(scroll);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(12);

    auto* fileBox = new QGroupBox(content);
    auto* fileForm = new QFormLayout(fileBox);
    auto* fileRow = new QWidget(fileBox);
    auto* fileLayout = new QHBoxLayout(fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(8);
    m_fileName = new ElidedLabel(Qt::ElideMiddle, 1, fileRow);
    m_fileName->setObjectName(QStringLiteral("fileNameLabel"));
    m_fileName->setAccessibleName(QStringLiteral("File"));
    auto* choose = new QPushButton(QStringLiteral("Choose…"), fileRow);
    choose->setObjectName(QStringLiteral("chooseFileButton"));
    choose->setAccessibleName(QStringLiteral("Choose…"));
    fileLayout->addWidget(m_fileName, 1);
    fileLayout->addWidget(choose);
    fileForm->addRow(QStringLiteral("File"), fileRow);
    m_folders = new QComboBox(fileBox);
    m_folders->setObjectName(QStringLiteral("rulesOfCombo"));
    m_folders->setAccessibleName(QStringLiteral("Rules of"));
    m_folders->setToolTip(QStringLiteral("The watched folder whose rules are checked, top to bottom"));
    fileForm->addRow(QStringLiteral("Rules of"), m_folders);
    form->addWidget(fileBox);

    auto* resultBox = new QGroupBox(QStringLiteral("Result"), content);
    auto* resultLayout = new QVBoxLayout(resultBox);
    m_spinner = RulesLook::busyIndicator(
        QStringLiteral("resultProgress"), QStringLiteral("Checking the rules"), resultBox);
    resultLayout->addWidget(m_spinner);
    m_resultRow = new QWidget(resultBox);
    auto* resultRowLayout = new QHBoxLayout(m_resultRow);
    resultRowLayout->setContentsMargins(0, 0, 0, 0);
    m_resultIcon = new QLabel(m_resultRow);
    m_resultIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_resultIcon->setFixedWidth(kIconSize + 4);
    auto* resultText = new QVBoxLayout;
    resultText->setSpacing(4);
    m_resultTitle = new QLabel(m_resultRow);
    m_resultTitle->setObjectName(QStringLiteral("resultTitleLabel"));
    // Rule names are typed by the user. With the default format, a name that looks like markup
    // would be rendered instead of shown as written.
    m_resultTitle->setTextFormat(Qt::PlainText);
    m_resultTitle->setFont(semibold(font()));
    m_resultDetail = new ElidedLabel(Qt::ElideMiddle, 2, m_resultRow);
    m_resultDetail->setObjectName(QStringLiteral("resultDetailLabel"));
    m_resultDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    RulesLook::makeSecondary(m_resultDetail);
    resultText->addWidget(m_resultTitle);
    resultText->addWidget(m_resultDetail);
    resultRowLayout->addWidget(m_resultIcon);
    resultRowLayout->addLayout(resultText, 1);
    resultLayout->addWidget(m_resultRow);
    form->addWidget(resultBox);

    auto* verdictBox = new QGroupBox(QStringLiteral("Rules, top to bottom"), content);
    m_verdictSection = verdictBox;
    auto* verdictLayout = new QVBoxLayout(verdictBox);
    // The rows have a layout of their own, so refresh() can empty it without touching the footnote
    // below.
    m_verdictRows = new QVBoxLayout;
    m_verdictRows->setSpacing(8);
    verdictLayout->addLayout(m_verdictRows);
    auto* footnote = new QLabel(QStringLiteral("The first rule that matches decides. Nothing is moved."), verdictBox);
    footnote->setObjectName(QStringLiteral("verdictFootnote"));
    footnote->setWordWrap(true);
    footnote->setFont(Fonts::font(Fonts::TextStyle::footnote));
    RulesLook::makeSecondary(footnote);
    verdictLayout->addWidget(footnote);
    form->addWidget(verdictBox);
    form->addStretch(1);
    // Set only after the layout is filled, as QScrollArea expects its widget to have its layout by
    // then.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setContentsMargins(20, 8, 20, 12);
    m_done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    m_done->setObjectName(QStringLiteral("doneButton"));
    m_done->setAccessibleName(QStringLiteral("Done"));
    outer->addWidget(buttons);
    // The dialog always takes its size hint, so it grows and shrinks with its content and the user
    // cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    FitsContent::apply(scroll, kMaxHeight, buttons->sizeHint().height());
    WindowHook::install(this, false);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(choose, &QPushButton::clicked, this, &WhichRuleSheet::chooseFile);
    // The signal activated comes only from a choice by the user, so refilling the box or setting
    // its index in code starts no evaluation. Choosing the same folder again is dropped by
    // setKey().
    connect(m_folders, &QComboBox::activated, this, [this](int index) {
        chooseFolder(m_folders->itemData(index).toUuid());
    });

    // The picker follows the folders and rules saved meanwhile; the result
    // shown stays until the file or the folder changes.
    connect(&m_model.container(), &Store::Context::recordsChanged, this, [this](Store::Model changed) {
        if (changed == Store::Rule::staticModel || changed == Store::WatchedFolder::staticModel) {
            fillFolders();
            // Refilling makes the first entry current, so the chosen folder has to be selected
            // again. When it is gone or has no rules left, findData() gives -1 and the box shows
            // no choice.
            const QSignalBlocker block(m_folders);
            m_folders->setCurrentIndex(m_folderID ? m_folders->findData(*m_folderID) : -1);
        }
    });

    // Appearing: the request's file, tested against its folder by default.
    fillFolders();
    setKey(request.filePath,
        WhichRule::folderContaining(request.filePath, WhichRule::foldersWithRules(m_model.folders()),
            m_model.selectedRule()));
    // setKey() does nothing when the request has no file and no folder has rules, since that
    // equals the initial key. This call still puts the widgets in a defined state.
    refresh();
}

// Looked up again on each call and not cached, so the path and name are current. The result is
// empty when the folder was removed or lost its last rule since it was chosen.
std::optional<WhichRule::FolderEntry> WhichRuleSheet::chosenFolder() const
{
    if (!m_folderID)
        return std::nullopt;
    for (const WhichRule::FolderEntry& folder : WhichRule::foldersWithRules(m_model.folders()))
        if (folder.uuid == *m_folderID)
            return folder;
    return std::nullopt;
}

void WhichRuleSheet::fillFolders()
{
    m_folders->clear();
    // The identifier goes in as item data, because two folders may show the same name and the
    // index shifts when folders come and go.
    for (const WhichRule::FolderEntry& folder : WhichRule::foldersWithRules(m_model.folders()))
        m_folders->addItem(folder.displayName, folder.uuid);
}

void WhichRuleSheet::chooseFile()
{
    // The dialog is asked to open where the current file lies; without a file no place is
    // suggested.
    const std::optional<QString> start
        = m_filePath.isEmpty() ? std::nullopt : std::optional(QFileInfo(m_filePath).path());
    const std::optional<QString> path = m_model.dialogs().pickFile(QString(), QStringLiteral("Check"), start);
    // Cancelled: file, folder and result stay as they are.
    if (!path)
        return;
    // A new file picks its folder afresh, so a folder chosen by hand for the previous file does
    // not carry over unless it is also the default for this one.
    const std::optional<QUuid> folder
        = WhichRule::folderContaining(*path, WhichRule::foldersWithRules(m_model.folders()), m_model.selectedRule());
    // The folder is empty only when no watched folder has rules; the earlier choice is then kept.
    setKey(*path, folder ? folder : m_folderID);
}

void WhichRuleSheet::chooseFolder(const std::optional<QUuid>& folderID)
{
    setKey(m_filePath, folderID);
}

// The only place that changes the file and the folder. Picking the same pair again returns early
// and keeps the result on screen, even if the rules were edited meanwhile.
void WhichRuleSheet::setKey(const QString& filePath, const std::optional<QUuid>& folderID)
{
    if (filePath == m_filePath && folderID == m_folderID)
        return;
    m_filePath = filePath;
    m_folderID = folderID;
    runEvaluation();
}

void WhichRuleSheet::runEvaluation()
{
    const std::optional<WhichRule::FolderEntry> folder = chosenFolder();
    if (m_filePath.isEmpty() || !folder) {
        refresh();
        return;
    }
    // A run for an earlier file or folder may still end; only this one shows.
    const quint64 run = ++m_run;
    // Emptied before refresh(), so the spinner shows instead of the old verdicts under the new
    // file's name.
    m_result.reset();
    WhichRule::Rules rules;
    for (const Store::WatchedFolder* watched : m_model.folders())
        if (watched->uuid() == folder->uuid)
            for (const Store::Rule* rule : watched->sortedRules()) {
                // Both lists grow in the same step, so position i means the same rule in each.
                // verdictRule() relies on this to get from a row back to its rule. The copies also
                // keep store records away from the worker.
                rules.specs.append(rule->spec());
                rules.ids.append(rule->uuid());
            }
    refresh();
    evaluate(run, m_filePath, rules, folder->path);
}

// A coroutine: its parameters are taken by value because it goes on after runEvaluation() has
// returned and its local variables are gone.
QCoro::Task<> WhichRuleSheet::evaluate(quint64 run, QString filePath, WhichRule::Rules rules, QString folderPath)
{
    // The sheet may be closed and deleted while the worker runs, so the pointer is taken before
    // the wait.
    const QPointer<WhichRuleSheet> self(this);
    QCoro::Task<WhichRule::Result> evaluating
        = WhichRule::evaluateDetached(std::move(filePath), std::move(rules), std::move(folderPath));
    WhichRule::Result result = co_await std::move(evaluating);
    // The pointer is tested first, since reading m_run goes through this object. If file A starts
    // run 1 and file B run 2, the end of run 1 finds m_run at 2 and its result is dropped.
    if (!self || run != m_run)
        co_return;
    m_result = std::move(result);
    refresh();
    Q_EMIT resultShown();
}

// Draws the whole sheet from the key and the stored result, whatever was shown before, so it can
// be called at any time once the widgets exist. The verdict rows are not updated but deleted and
// made again.
void WhichRuleSheet::refresh()
{
    m_fileName->setFullText(QFileInfo(m_filePath).fileName());
    m_fileName->setToolTip(abbreviatedPath(m_filePath));
    {
        const QSignalBlocker block(m_folders);
        m_folders->setCurrentIndex(m_folderID ? m_folders->findData(*m_folderID) : -1);
    }

    m_spinner->setVisible(!m_result);
    m_resultRow->setVisible(m_result.has_value());
    // takeAt() hands over the layout item but not its widget, so both are deleted. Deleting a row
    // also ends its menu connection, which captures the row.
    while (QLayoutItem* item = m_verdictRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool hasVerdicts = m_result && !m_result->verdicts.isEmpty();
    m_verdictSection->setVisible(hasVerdicts);
    // While a run is under way there is nothing more to fill in; the result row and the verdicts
    // are already hidden.
    if (!m_result)
        return;

    // The headline comes from the verdicts, the destination from the plan. The detail line is
    // hidden if a rule catches the file but there is no destination.
    const auto catching = std::find_if(m_result->verdicts.cbegin(), m_result->verdicts.cend(),
        [](const Engine::RuleVerdict& verdict) { return verdict.kind.value == Engine::RuleVerdict::Kind::Case::catches; });
    const bool caught = catching != m_result->verdicts.cend();
    const QColor iconColor = palette().color(caught ? QPalette::Highlight : QPalette::PlaceholderText);
    m_resultIcon->setPixmap(Icons::pixmap(caught ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle.dashed"),
        kIconSize, iconColor, devicePixelRatioF()));
    if (caught) {
        m_resultTitle->setText(catching->ruleName + QStringLiteral(" catches it"));
        // The same label shows a path here and a sentence in the other branch, so each branch sets
        // its own font.
        m_resultDetail->setFont(Fonts::monospace(12));
        m_resultDetail->setVisible(m_result->destination.has_value());
        m_resultDetail->setFullText(m_result->destination
                ? WhichRule::actionPhrase(m_result->action) + QLatin1Char(' ') + abbreviatedPath(*m_result->destination)
                : QString());
    } else {
        // The folder may have been removed since the test; the text then says "its folder" instead
        // of a name.
        const std::optional<WhichRule::FolderEntry> folder = chosenFolder();
        m_resultTitle->setText(QStringLiteral("No rule catches it"));
        m_resultDetail->setFont(font());
        m_resultDetail->setVisible(true);
        m_resultDetail->setFullText(WhichRule::noRuleText(folder ? folder->displayName : QString()));
    }

    // Tab order starts at the folder box and is chained row by row. With two rows it runs: box,
    // row 0, row 1, Done.
    QWidget* previous = m_folders;
    for (int i = 0; i < m_result->verdicts.size(); ++i) {
        const Engine::RuleVerdict& verdict = m_result->verdicts.at(i);
        const bool catches = verdict.kind.value == Engine::RuleVerdict::Kind::Case::catches;
        auto* row = new VerdictRow(m_verdictSection);
        // Numbered from 0 in the order the rules are tried.
        row->setObjectName(QStringLiteral("verdictRow%1").arg(i));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->addWidget(iconLabel(WhichRule::verdictSymbol(verdict), catches, row));
        auto* text = new QVBoxLayout;
        auto* name = new QLabel(verdict.ruleName, row);
        name->setObjectName(QStringLiteral("verdictNameLabel"));
        name->setTextFormat(Qt::PlainText);
        if (catches)
            name->setFont(semibold(font()));
        auto* detail = new ElidedLabel(Qt::ElideMiddle, 2, row);
        detail->setObjectName(QStringLiteral("verdictDetailLabel"));
        detail->setFont(Fonts::font(Fonts::TextStyle::caption));
        detail->setFullText(WhichRule::verdictDetail(verdict));
        RulesLook::makeSecondary(detail);
        text->addWidget(name);
        text->addWidget(detail);
        layout->addLayout(text, 1);
        row->setAccessibleName(verdict.ruleName + QStringLiteral(", ") + WhichRule::verdictDetail(verdict));
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, i](const QPoint& at) {
            // A rule renamed or removed since has no entry.
            if (!verdictRule(i))
                return;
            // Not run in a loop of its own: the sheet and its evaluation go on meanwhile.
            auto* menu = new QMenu(this);
            menu->setObjectName(QStringLiteral("verdictMenu"));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction* edit = menu->addAction(QStringLiteral("Edit Rule…"));
            edit->setObjectName(QStringLiteral("editRuleAction"));
            connect(edit, &QAction::triggered, this, [this, i] { editRule(i); });
            menu->popup(row->mapToGlobal(at));
        });
        m_verdictRows->addWidget(row);
        // Rows made after Done still come before it for Tab, as they read.
        QWidget::setTabOrder(previous, row);
        previous = row;
    }
    // Closes the chain. Without any row it links the folder box straight to Done.
    QWidget::setTabOrder(previous, m_done);
}

// Finds the live rule behind a row, or null if the index is out of range, the rule is gone, or its
// name no longer matches the one shown. Searching by identifier keeps apart two rules with the
// same name.
Store::Rule* WhichRuleSheet::verdictRule(int verdictIndex) const
{
    if (!m_result || verdictIndex < 0 || verdictIndex >= m_result->ruleIDs.size())
        return nullptr;
    const QUuid id = m_result->ruleIDs.at(verdictIndex);
    const QString name = m_result->verdicts.at(verdictIndex).ruleName;
    for (Store::Rule* rule : m_model.rules())
        if (rule->uuid() == id)
            return rule->name() == name ? rule : nullptr;
    return nullptr;
}

// Looks the rule up again, because it may have been removed or renamed while the menu was open.
void WhichRuleSheet::editRule(int verdictIndex)
{
    Store::Rule* rule = verdictRule(verdictIndex);
    if (!rule)
        return;
    // The sheet closes first, so the editor does not open while this window-modal dialog still
    // blocks its parent.
    accept();
    m_model.editRule(*rule);
}

} // namespace Ui
