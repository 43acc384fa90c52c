/*
 * Runs the sheet through two coroutines, with refresh() turning their state into widgets. The
 * constructor starts plan(), which surveys the folder and fills m_planned; the Sort button starts
 * sort(), which hands those moves to the engine and accepts the dialog afterwards. The sheet can
 * be destroyed while either one waits, so both test a QPointer to it before touching members
 * again. The cancel token is shared with the survey and can outlive the sheet. Engine progress
 * serves both phases and reaches refresh() through progressChanged.
 */
#include "app/window/SortExistingSheet.h"

#include "app/sort/SortEngine.h"
#include "app/rules/PlannedMoveList.h"
#include "app/shell/AppModel.h"
#include "app/theme/WindowBehavior.h"
#include "platform/Settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Ui {

// Name and path are copied because the folder may be deleted while the sheet is open; the QPointer
// m_folder then becomes null, and the texts still have what they need.
SortExistingSheet::SortExistingSheet(Store::WatchedFolder& folder, const WindowContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , m_folder(&folder)
    , m_folderName(folder.displayName())
    , m_folderPath(folder.path())
    , m_cancel(std::make_shared<std::atomic<bool>>(false))
{
    setObjectName(QStringLiteral("sortExistingSheet"));
    setAccessibleName(tr("Sort Now"));
    setFixedWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setTextFormat(Qt::PlainText);
    QFont headline = m_title->font();
    headline.setPixelSize(13);
    headline.setWeight(QFont::Bold);
    m_title->setFont(headline);
    layout->addWidget(m_title);

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("bodyLabel"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
    m_dateLine = new QLabel(this);
    m_dateLine->setObjectName(QStringLiteral("dateLineLabel"));
    m_dateLine->setTextFormat(Qt::PlainText);
    m_dateLine->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_dateLine);
    m_list = new PlannedMoveList(this);
    m_list->setObjectName(QStringLiteral("plannedMoveList"));
    m_list->setAccessibleName(tr("Planned moves"));
    // Rows take no selection, but the keys reach the list, so that a long
    // plan can be read and scrolled without the pointer.
    m_list->setFixedHeight(240);
    layout->addWidget(m_list);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Return presses the button that has the focus, else Sort; never both.
    m_first = new QPushButton(this);
    m_first->setObjectName(QStringLiteral("cancelButton"));
    m_first->setAutoDefault(true);
    buttons->addWidget(m_first);
    m_sort = new QPushButton(this);
    m_sort->setObjectName(QStringLiteral("sortButton"));
    m_sort->setAutoDefault(true);
    m_sort->setDefault(true);
    buttons->addWidget(m_sort);
    layout->addLayout(buttons);
    // No control holds the keyboard focus when the sheet opens.
    WindowHook::install(this, false);
    // One button with two roles: during a sort it only asks the engine to stop, and the sheet
    // stays open until sort() resumes; otherwise it closes the sheet.
    connect(m_first, &QPushButton::clicked, this, [this] {
        if (m_isSorting)
            m_context.model.engine().requestStop();
        else
            reject();
    });
    connect(m_sort, &QPushButton::clicked, this, [this] {
        if (m_sort->isEnabled())
            sort();
    });
    connect(&m_context.model.engine(), &Sort::SortEngine::progressChanged, this, &SortExistingSheet::refresh);
    refresh();
    // A QCoro task starts at once, so this runs up to its first suspension inside the constructor.
    // Dropping the returned task does not cancel it; the cancel token does that.
    plan();
}

SortExistingSheet::~SortExistingSheet()
{
    // A survey still under way stops before its next file.
    m_cancel->store(true);
}

void SortExistingSheet::reject()
{
    // A quit puts the sheet away without this; the engine stops the sort as
    // Stop stops it, and the program's end leaves the files not begun in place.
    if (m_isSorting)
        return;
    // Lets plan() come back as cancelled, so that it does not fill in a sheet that has been
    // closed.
    m_cancel->store(true);
    QDialog::reject();
}

QCoro::Task<> SortExistingSheet::plan()
{
    Shell::AppModel& model = m_context.model;
    Sort::SortEngine& sortEngine = model.engine();
    if (!m_folder)
        co_return;
    // The survey gets specs rather than pointers to rules, which could be deleted during the wait.
    QList<Engine::RuleSpec> rules;
    for (const Store::Rule* rule : m_folder->sortedRules())
        rules.append(rule->spec());
    const QStringList excluded = sortEngine.destinationPaths();
    const bool keepsPhotoSets = sortEngine.keepsPhotoSets();
    const bool skipIdentical = model.engine().skipIdentical();
    const bool subfolders = m_folder->includesSubfolders();
    const QString path = m_folderPath;
    const Sort::CancelToken cancel = m_cancel;
    const QPointer<Sort::SortEngine> engine(&sortEngine);
    const QPointer<SortExistingSheet> self(this);
    // Captures the engine and the token but not the sheet, since a report may come after the sheet
    // is gone. Once the token is set, reports are dropped.
    auto progress = [engine, cancel](Sort::SortProgress at) {
        if (engine && !cancel->load())
            engine->setProgress(Sort::SortProgress { Sort::SortProgress::Phase::checking, at.done, at.total, std::nullopt });
    };
    QCoro::Task<Sort::FolderSurvey> surveying = Sort::SortEngine::survey(
        std::move(rules), path, subfolders, excluded, keepsPhotoSets, true, progress, skipIdentical, model.clock().now(),
        cancel);
    const Sort::FolderSurvey survey = co_await std::move(surveying);
    // Must be read before the token is set just below. Read afterwards, every finished survey
    // would look cancelled and its plan would be thrown away.
    const bool cancelled = cancel->load();
    // A report still on its way from the finished survey must not bring its
    // progress back after it is cleared.
    cancel->store(true);
    // The survey's progress goes with it, also when the sheet closed meanwhile.
    if (engine && engine->progress() && engine->progress()->phase == Sort::SortProgress::Phase::checking)
        engine->setProgress(std::nullopt);
    // Members may be used only past this point; until here the code works on locals alone.
    if (!self || cancelled)
        co_return;
    // An empty result is stored too: no value means the plan is not known yet, an empty list means
    // the survey found nothing to move.
    m_planned = survey.matched;
    m_list->setPlans(*m_planned, m_folderPath);
    refresh();
}

QCoro::Task<> SortExistingSheet::sort()
{
    if (!m_planned || m_planned->isEmpty() || m_isSorting)
        co_return;
    // Set before the wait, so that another click on Sort ends at the guard above and reject()
    // keeps the sheet open for the whole run.
    m_isSorting = true;
    refresh();
    const QPointer<SortExistingSheet> self(this);
    // The copy lives in the coroutine's frame, so it lasts through the wait even if the sheet is
    // destroyed.
    const QList<Sort::PlannedMove> planned = *m_planned;
    Store::WatchedFolder* folder = m_folder;
    QCoro::Task<int> sorting = m_context.model.engine().sortNow(planned, folder);
    co_await std::move(sorting);
    if (!self)
        co_return;
    m_isSorting = false;
    // Closes the sheet in the same way however many files were moved; the number from the engine
    // is not used.
    accept();
}

void SortExistingSheet::refresh()
{
    // The whole view is derived again from these four inputs, so refresh() may be called at any
    // time and any number of times.
    m_view = sortExistingView(m_folderName, m_planned, m_isSorting, m_context.model.engine().progress());
    using Body = SortExistingView::Body;
    m_title->setText(m_view.title);
    m_text->setText(m_view.text);
    const bool plan = m_view.body == Body::plan;
    const bool quiet = plan || m_view.body == Body::nothingToSort;
    m_text->setForegroundRole(quiet ? QPalette::PlaceholderText : QPalette::WindowText);
    m_bar->setVisible(!quiet);
    const bool indeterminate = m_view.body == Body::sortingIndicator || m_view.body == Body::checkingIndicator;
    // A range of 0 to 0 makes QProgressBar show a busy indicator. Otherwise the range goes first,
    // because setValue() ignores a value outside it: with 10 files, 3 is accepted only once the
    // maximum is 10.
    m_bar->setRange(0, indeterminate ? 0 : m_view.maximum);
    if (!indeterminate)
        m_bar->setValue(m_view.value);
    m_bar->setAccessibleName(m_view.text);
    m_dateLine->setVisible(plan && m_view.dateLine.has_value());
    m_dateLine->setText(m_view.dateLine.value_or(QString()));
    m_list->setVisible(plan);
    m_first->setText(m_view.firstButton);
    m_first->setObjectName(m_view.sorting ? QStringLiteral("stopButton") : QStringLiteral("cancelButton"));
    m_first->setAccessibleName(m_view.firstButton);
    m_sort->setText(m_view.sortButton);
    m_sort->setAccessibleName(m_view.sortButton);
    m_sort->setEnabled(m_view.sortEnabled);
    // The width is fixed, so only the height adapts, for example when the 240 pixel list is hidden
    // or shown.
    adjustSize();
}

} // namespace Ui
