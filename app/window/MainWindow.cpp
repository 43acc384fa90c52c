#include "app/window/MainWindow.h"

#include "app/rules/RuleSheets.h"
#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/theme/Quitting.h"
#include "app/theme/WindowBehavior.h"
#include "app/window/ContentView.h"
#include "app/window/HistoryPage.h"
#include "app/window/Sheets.h"
#include "app/window/Sidebar.h"
#include "platform/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>

namespace Ui {

// The border drawn inside the window's edges while folders hover over it; it
// takes no clicks.
class DropHighlight final : public QWidget {
public:
    explicit DropHighlight(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("dropHighlight"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Highlight), 4);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
};

namespace {

// Where the window was and which page it showed, kept across starts as a
// desktop program's window is.
const QString frameKey = QStringLiteral("window.frame");
const QString pageKey = QStringLiteral("window.page");

Shell::AppModel& requireModel(Shell::App& app)
{
    // Every view works on the one model; a window without one is a programming
    // error that must not limp along.
    if (!app.model())
        qFatal("A Tidewren view was shown without .environment(model).");
    return *app.model();
}

} // namespace

MainWindow::MainWindow(Shell::App& app, ThemeStore& themes, Appearance* appearance, QWidget* parent)
    : QMainWindow(parent)
    , m_app(app)
    , m_context { app, requireModel(app), themes, m_undoStack, this, appearance }
{
    setObjectName(QStringLiteral("main"));
    setWindowIcon(QIcon(QStringLiteral(":/tidewren/tidewren.svg")));
    setMinimumSize(720, 440);
    resize(920, 600);
    restorePlace();
    // The size kept from a larger screen, or the default on a small one,
    // still has to fit the screen it opens on.
    FitsScreen::install(this);
    setAcceptDrops(true);
    m_undoStack.setObjectName(QStringLiteral("undoStack"));

    m_content = new ContentView(m_context, this);
    setCentralWidget(m_content);
    setWindowTitle(m_content->showsOnboarding() ? QString() : QStringLiteral("Tidewren"));
    connect(m_content, &ContentView::onboardingChanged, this,
        [this](bool onboarding) { setWindowTitle(onboarding ? QString() : QStringLiteral("Tidewren")); });
    buildMenus();
    m_dropHighlight = new DropHighlight(this);

    Shell::AppModel& model = m_context.model;
    connect(&m_app, &Shell::App::commandsChanged, this, &MainWindow::commandsChanged);
    connect(&m_app, &Shell::App::mainWindowRequested, this, &MainWindow::present);
    connect(&model, &Shell::AppModel::refusedFolderChanged, this, [this] { queueAlert(true); });
    connect(&model, &Shell::AppModel::noticeChanged, this, [this] { queueAlert(false); });
    connect(&model, &Shell::AppModel::noticeTakenBack, this, &MainWindow::takeBackNotice);
    connect(&model, &Shell::AppModel::magicRulesChanged, this, [this] { followSheet(Sheet::magicRules); });
    connect(&model, &Shell::AppModel::sortExistingFolderChanged, this, [this] { followSheet(Sheet::sortExisting); });
    connect(&model, &Shell::AppModel::sidebarChanged, this, [this] {
        if (const std::optional<Store::SidebarItem> page = m_context.model.sidebar())
            m_context.model.settings().setString(pageKey, Engine::rawValue(*page));
    });
    // Quitting with the window open keeps its place as closing it does.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible())
            keepPlace();
    });
    refreshCommands();
    // The rule editor and the rule tester keep themselves in step with their
    // requests; they are attached first.
    new RuleSheets(model, this);
    for (Sheet kind : { Sheet::magicRules, Sheet::sortExisting })
        if (requested(kind))
            followSheet(kind);
    queueAlert(true);
    queueAlert(false);
}

MainWindow::~MainWindow()
{
    // Sheets and pages go before the undo stack their commands live on.
    delete m_content;
}

QString MainWindow::currentPage() const
{
    return m_content->currentPage();
}

void MainWindow::showPage(const QString& page)
{
    m_context.model.setSidebar(Engine::fromRaw<Store::SidebarItem>(page));
}

bool MainWindow::requested(Sheet kind) const
{
    const Shell::AppModel& model = m_context.model;
    switch (kind) {
    case Sheet::magicRules:
        return model.magicRules().has_value();
    case Sheet::sortExisting:
        return model.sortExistingFolder() != nullptr;
    }
    return false;
}

QDialog* MainWindow::makeSheet(Sheet kind)
{
    const Shell::AppModel& model = m_context.model;
    switch (kind) {
    case Sheet::magicRules:
        return makeMagicRulesSheet(*model.magicRules(), m_context, this);
    case Sheet::sortExisting:
        return makeSortExistingSheet(*model.sortExistingFolder(), m_context, this);
    }
    return nullptr;
}

void MainWindow::clearRequest(Sheet kind)
{
    Shell::AppModel& model = m_context.model;
    switch (kind) {
    case Sheet::magicRules:
        model.setMagicRules(std::nullopt);
        break;
    case Sheet::sortExisting:
        model.setSortExistingFolder(nullptr);
        break;
    }
}

void MainWindow::followSheet(Sheet kind)
{
    // The request is the sheet's identity: a new one replaces the open sheet,
    // which goes without clearing the request that replaced it.
    if (QPointer<QDialog> old = m_sheets.take(kind)) {
        disconnect(old, nullptr, this, nullptr);
        old->close();
        old->deleteLater();
    }
    if (!requested(kind))
        return;
    QDialog* sheet = makeSheet(kind);
    if (!sheet)
        return;
    m_sheets.insert(kind, sheet);
    SheetPlacement::install(sheet);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, kind, sheet] {
        if (m_sheets.value(kind) != sheet)
            return;
        m_sheets.remove(kind);
        clearRequest(kind);
    });
    present();
    sheet->open();
}

void MainWindow::queueAlert(bool refused)
{
    const Shell::AppModel& model = m_context.model;
    const std::optional<QString> text = refused ? model.refusedFolder() : model.notice();
    if (!text)
        return;
    const Alert alert { refused, *text };
    if (m_alertShown == alert || m_alertsWaiting.contains(alert))
        return;
    m_alertsWaiting.append(alert);
    showNextAlert();
}

void MainWindow::showNextAlert()
{
    if (m_alert || m_alertsWaiting.isEmpty())
        return;
    const Alert alert = m_alertsWaiting.takeFirst();
    m_alertShown = alert;
    // The reason and the notice are shown as they stand: they can carry file
    // and rule names, which must never render as markup.
    m_alert = new QMessageBox(QMessageBox::Warning, QString(),
        alert.refused ? tr("Tidewren can’t watch this folder") : alert.text, QMessageBox::Ok, this);
    m_alert->setObjectName(QStringLiteral("alertBox"));
    m_alert->setTextFormat(Qt::PlainText);
    // A notice can carry a path the user has to find by hand (the problem
    // report on a desktop without a mail program): it can be selected and copied.
    m_alert->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (alert.refused) {
        m_alert->setInformativeText(alert.text);
        if (auto* label = m_alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    SheetPlacement::install(m_alert);
    m_alert->setWindowModality(Qt::WindowModal);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_alert, &QDialog::finished, this, [this, alert] {
        m_alert = nullptr;
        m_alertShown.reset();
        // Only the text this alert showed is cleared: one that replaced it
        // meanwhile is waiting and keeps its field until it has been seen.
        Shell::AppModel& model = m_context.model;
        if (alert.refused && model.refusedFolder() == alert.text)
            model.setRefusedFolder(std::nullopt);
        else if (!alert.refused && model.notice() == alert.text)
            model.setNotice(std::nullopt);
        showNextAlert();
    });
    present();
    m_alert->open();
}

void MainWindow::takeBackNotice(const QString& text)
{
    const Alert alert { false, text };
    m_alertsWaiting.removeAll(alert);
    // Closing it shows the next alert, as the user's own click would.
    if (m_alert && m_alertShown == alert)
        m_alert->done(QMessageBox::Ok);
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

    // Undo and Redo take their titles ("Undo Leave Files") from the stack.
    QAction* undo = m_undoStack.createUndoAction(this, tr("Undo"));
    undo->setObjectName(QStringLiteral("undoAction"));
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = m_undoStack.createRedoAction(this, tr("Redo"));
    redo->setObjectName(QStringLiteral("redoAction"));
    redo->setShortcut(QKeySequence::Redo);
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();

    for (const Shell::CommandState& state : m_app.commandStates()) {
        QMenu* menu = state.menu == Shell::CommandMenu::file ? file
            : state.menu == Shell::CommandMenu::edit         ? edit
                                                             : help;
        if (state.separatorBefore && !menu->isEmpty())
            menu->addSeparator();
        auto* action = menu->addAction(state.title);
        const Shell::Command command = state.command;
        connect(action, &QAction::triggered, this, [this, command] {
            m_app.run(command);
            // Find in History is for typing: the shown page's search takes the keys.
            if (command == Shell::Command::findInHistory)
                if (auto* history = qobject_cast<HistoryPage*>(m_content->page(QStringLiteral("history"))))
                    history->focusSearch();
        });
        m_actions.insert(command, action);
    }

    file->addSeparator();
    QAction* close = file->addAction(tr("Close Window"), QKeySequence::Close, this, &QWidget::close);
    close->setObjectName(QStringLiteral("closeWindowAction"));
    m_quit = file->addAction(tr("Quit Tidewren"), QKeySequence::Quit, this, &Quitting::ask);
    m_quit->setObjectName(QStringLiteral("quitAction"));

    QAction* sidebar = view->addAction(tr("Show Sidebar"));
    sidebar->setObjectName(QStringLiteral("showSidebarAction"));
    sidebar->setCheckable(true);
    sidebar->setChecked(true);
    connect(sidebar, &QAction::toggled, m_content, &ContentView::setSidebarShown);

    // The rules hold whenever a menu opens, also after changes nobody announced.
    for (QMenu* menu : { file, edit, help })
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::refreshCommands);
}

void MainWindow::commandsChanged()
{
    // Every save changes the commands' inputs; the menus and their shortcuts
    // are out of reach while the window is closed, so they catch up when it
    // opens (or a menu of it opens).
    if (!isVisible()) {
        m_commandsStale = true;
        return;
    }
    refreshCommands();
}

void MainWindow::showEvent(QShowEvent* event)
{
    if (m_commandsStale)
        refreshCommands();
    QMainWindow::showEvent(event);
}

void MainWindow::refreshCommands()
{
    m_commandsStale = false;
    for (const Shell::CommandState& state : m_app.commandStates()) {
        QAction* action = m_actions.value(state.command);
        if (!action)
            continue;
        action->setText(state.title);
        action->setShortcut(state.shortcut ? QKeySequence(*state.shortcut) : QKeySequence());
        action->setEnabled(state.enabled);
        action->setVisible(state.offered);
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

void MainWindow::restorePlace()
{
    Platform::Settings& settings = m_context.model.settings();
    // Qt puts a frame saved on a screen that has gone back on one that is there.
    if (const std::optional<QString> frame = settings.stringValue(frameKey))
        restoreGeometry(QByteArray::fromBase64(frame->toLatin1()));
    // A page someone asked for before the window was made (a command, the
    // first run) wins over the one shown last.
    Shell::AppModel& model = m_context.model;
    if (model.sidebar() != Store::SidebarItem::folders || model.onboarding().step())
        return;
    if (const std::optional<QString> page = settings.stringValue(pageKey)) {
        if (const auto item = Engine::fromRaw<Store::SidebarItem>(*page))
            model.setSidebar(*item);
    }
}

void MainWindow::keepPlace()
{
    m_context.model.settings().setString(frameKey, QString::fromLatin1(saveGeometry().toBase64()));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    keepPlace();
    // Closing the window never quits; a first run ends its prominent phase here.
    m_context.model.setFirstRunWindow(false);
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // The first-run flow takes no drops; the two columns take any URLs and
    // let the model pick out the folders.
    if (m_context.model.onboarding().step() || !event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    m_dropHighlight->setGeometry(m_content->geometry());
    m_dropHighlight->raise();
    m_dropHighlight->show();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropHighlight->hide();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    m_dropHighlight->hide();
    if (m_context.model.onboarding().step() || !event->mimeData()->hasUrls())
        return;
    if (m_context.model.addDroppedFolders(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace Ui
