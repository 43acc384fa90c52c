#include "app/window/MainWindow.h"

#include "app/rules/RuleSheets.h"
#include "app/rules/RulesPage.h"
#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/window/PlaceholderPage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>

namespace Ui {

namespace {

struct PageEntry {
    const char* raw;
    const char* title;
    bool settings;
};

// The pages in sidebar order; the last two form the Settings section.
constexpr PageEntry kPages[] = {
    { "folders", "Folders", false },
    { "rules", "Rules", false },
    { "unsorted", "Unsorted", false },
    { "history", "History", false },
    { "general", "General", true },
    { "about", "About", true },
};

constexpr int kPageRole = Qt::UserRole + 1;

} // namespace

MainWindow::MainWindow(Shell::App& app, QWidget* parent)
    : QMainWindow(parent)
    , m_app(app)
{
    // Every view works on the one model; a window without one is a programming
    // error that must not limp along.
    if (!m_app.model())
        qFatal("A Tidewren view was shown without .environment(model).");
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tidewren"));
    setWindowIcon(QIcon(QStringLiteral(":/tidewren/tidewren.svg")));
    setMinimumSize(720, 440);
    resize(920, 600);

    buildSidebar();
    buildMenus();

    connect(&m_app, &Shell::App::commandsChanged, this, &MainWindow::refreshCommands);
    connect(&m_app, &Shell::App::mainWindowRequested, this, &MainWindow::present);
    Shell::AppModel* model = m_app.model();
    connect(model, &Shell::AppModel::sidebarChanged, this, &MainWindow::followModelPage);
    connect(model, &Shell::AppModel::historyGenerationChanged, this, &MainWindow::refreshPages);
    connect(model, &Shell::AppModel::refusedFolderChanged, this, &MainWindow::showAlerts);
    connect(model, &Shell::AppModel::noticeChanged, this, &MainWindow::showAlerts);
    followModelPage();
    refreshPages();
    refreshCommands();
    new RuleSheets(*model, this);
}

void MainWindow::buildSidebar()
{
    auto* splitter = new QSplitter(this);
    splitter->setObjectName(QStringLiteral("mainSplitter"));
    splitter->setChildrenCollapsible(false);

    m_sidebar = new QListWidget(splitter);
    m_sidebar->setObjectName(QStringLiteral("sidebarList"));
    m_sidebar->setMinimumWidth(160);
    m_sidebar->setMaximumWidth(240);
    m_pages = new QStackedWidget(splitter);
    m_pages->setObjectName(QStringLiteral("pageStack"));

    bool settingsHeaderAdded = false;
    for (const PageEntry& entry : kPages) {
        const QString raw = QString::fromLatin1(entry.raw);
        const QString title = tr(entry.title);
        if (entry.settings && !settingsHeaderAdded) {
            auto* header = new QListWidgetItem(tr("Settings"), m_sidebar);
            header->setFlags(Qt::NoItemFlags);
            QFont font = header->font();
            font.setBold(true);
            header->setFont(font);
            settingsHeaderAdded = true;
        }
        auto* item = new QListWidgetItem(title, m_sidebar);
        item->setData(kPageRole, raw);
        QWidget* page = raw == QLatin1String("rules") ? static_cast<QWidget*>(new RulesPage(*m_app.model(), m_pages))
                                                       : new PlaceholderPage(raw, title, m_pages);
        m_pageIndex.insert(raw, m_pages->addWidget(page));
    }
    splitter->addWidget(m_sidebar);
    splitter->addWidget(m_pages);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    connect(m_sidebar, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item)
            return;
        const QString raw = item->data(kPageRole).toString();
        if (m_pageIndex.contains(raw))
            m_pages->setCurrentIndex(m_pageIndex.value(raw));
        // The user's choice is the model's page; the model tells the commands.
        m_app.model()->setSidebar(Engine::fromRaw<Store::SidebarItem>(raw));
    });
    showPage(QStringLiteral("folders"));
}

QString MainWindow::currentPage() const
{
    const QListWidgetItem* item = m_sidebar->currentItem();
    return item ? item->data(kPageRole).toString() : QString();
}

void MainWindow::showPage(const QString& page)
{
    for (int row = 0; row < m_sidebar->count(); ++row) {
        QListWidgetItem* item = m_sidebar->item(row);
        if (item->data(kPageRole).toString() == page) {
            m_sidebar->setCurrentItem(item);
            return;
        }
    }
}

void MainWindow::followModelPage()
{
    const std::optional<Store::SidebarItem> page = m_app.model()->sidebar();
    // No page selected shows the Folders page.
    showPage(Engine::rawValue(page.value_or(Store::SidebarItem::folders)));
}

void MainWindow::showAlerts()
{
    Shell::AppModel& model = *m_app.model();
    if (m_alert)
        return;
    const bool refused = model.refusedFolder().has_value();
    if (!refused && !model.notice())
        return;
    // The reason and the notice are shown as they stand: they can carry file
    // and rule names, which must never render as markup.
    m_alert = new QMessageBox(QMessageBox::Warning, QString(),
        refused ? tr("Tidewren can’t watch this folder") : *model.notice(), QMessageBox::Ok, this);
    m_alert->setObjectName(QStringLiteral("alertBox"));
    m_alert->setTextFormat(Qt::PlainText);
    if (refused) {
        m_alert->setInformativeText(*model.refusedFolder());
        if (auto* label = m_alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    m_alert->setWindowModality(Qt::WindowModal);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_alert, &QDialog::finished, this, [this, refused] {
        m_alert = nullptr;
        if (refused)
            m_app.model()->setRefusedFolder(std::nullopt);
        else
            m_app.model()->setNotice(std::nullopt);
        // A notice set while the other alert was open comes next.
        showAlerts();
    });
    present();
    m_alert->open();
}

void MainWindow::refreshPages()
{
    Shell::AppModel& model = *m_app.model();
    QStringList folderLines;
    for (const Store::WatchedFolder* folder : model.folders())
        folderLines << folder->path() + (folder->isPaused() ? tr(" (paused)") : QString());
    pageWidget(QStringLiteral("folders"))->setLines(folderLines);

    QStringList historyLines;
    const QList<Store::MoveRecord*> records = model.container().fetch<Store::MoveRecord>(
        { {}, { { QStringLiteral("date"), false } }, 200, 0 });
    for (const Store::MoveRecord* record : records) {
        QString line = record->fileName() + QStringLiteral(" — ") + record->statusRaw();
        if (!record->destinationPath().isEmpty())
            line += QStringLiteral(" — ") + record->destinationPath();
        if (!record->note().isEmpty())
            line += QStringLiteral(" — ") + record->note();
        historyLines << line;
    }
    pageWidget(QStringLiteral("history"))->setLines(historyLines);
}

PlaceholderPage* MainWindow::pageWidget(const QString& page) const
{
    return static_cast<PlaceholderPage*>(m_pages->widget(m_pageIndex.value(page)));
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    QMenu* view = menuBar()->addMenu(tr("&View"));
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    file->setObjectName(QStringLiteral("fileMenu"));
    edit->setObjectName(QStringLiteral("editMenu"));
    view->setObjectName(QStringLiteral("viewMenu"));
    help->setObjectName(QStringLiteral("helpMenu"));

    for (const Shell::CommandState& state : m_app.commandStates()) {
        QMenu* menu = state.menu == Shell::CommandMenu::file ? file
            : state.menu == Shell::CommandMenu::edit         ? edit
                                                             : help;
        if (state.separatorBefore && !menu->isEmpty())
            menu->addSeparator();
        auto* action = menu->addAction(state.title);
        const Shell::Command command = state.command;
        connect(action, &QAction::triggered, this, [this, command] { m_app.run(command); });
        m_actions.insert(command, action);
    }

    file->addSeparator();
    QAction* close = file->addAction(tr("Close Window"), QKeySequence::Close, this, &QWidget::close);
    close->setObjectName(QStringLiteral("closeWindowAction"));
    QAction* quit = file->addAction(tr("Quit Tidewren"), QKeySequence::Quit, qApp, &QApplication::quit);
    quit->setObjectName(QStringLiteral("quitAction"));

    QAction* sidebar = view->addAction(tr("Show Sidebar"));
    sidebar->setObjectName(QStringLiteral("showSidebarAction"));
    sidebar->setCheckable(true);
    sidebar->setChecked(true);
    connect(sidebar, &QAction::toggled, m_sidebar, &QWidget::setVisible);

    // The rules hold whenever a menu opens, also after changes nobody announced.
    for (QMenu* menu : { file, edit, help })
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::refreshCommands);
}

void MainWindow::refreshCommands()
{
    for (const Shell::CommandState& state : m_app.commandStates()) {
        QAction* action = m_actions.value(state.command);
        if (!action)
            continue;
        action->setText(state.title);
        action->setShortcut(state.shortcut ? QKeySequence(*state.shortcut) : QKeySequence());
        action->setEnabled(state.enabled);
    }
}

void MainWindow::present()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window never quits; a first run ends its prominent phase here.
    m_app.model()->setFirstRunWindow(false);
    QMainWindow::closeEvent(event);
}

} // namespace Ui
