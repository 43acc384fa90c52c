#include "app/window/ContentView.h"

#include "app/shell/AppModel.h"
#include "app/window/Pages.h"
#include "app/window/Sidebar.h"
#include "app/window/SurveyRefresh.h"

#include <QSplitter>

namespace Ui {

namespace {

const Store::SidebarItem kPages[] = {
    Store::SidebarItem::folders,
    Store::SidebarItem::rules,
    Store::SidebarItem::unsorted,
    Store::SidebarItem::history,
    Store::SidebarItem::general,
    Store::SidebarItem::about,
};

} // namespace

ContentView::ContentView(const WindowContext& context, QWidget* parent)
    : QStackedWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("rootStack"));

    Shell::AppModel& model = m_context.model;
    m_refresh = new SurveyRefresh(model, this);
    connect(&model, &Shell::AppModel::sidebarChanged, this, &ContentView::followModelPage);
    connect(&model.onboarding(), &Shell::OnboardingFlow::stepChanged, this, &ContentView::followOnboarding);
    followOnboarding();
}

void ContentView::makeColumns()
{
    if (m_columns)
        return;
    // Made when the window first shows them: a start with the window closed
    // makes neither the sidebar nor a page.
    auto* splitter = new QSplitter(this);
    splitter->setObjectName(QStringLiteral("mainSplitter"));
    splitter->setChildrenCollapsible(false);
    m_columns = splitter;
    m_sidebar = new Sidebar(m_context, splitter);
    m_sidebar->setVisible(m_sidebarShown);
    m_pages = new QStackedWidget(splitter);
    m_pages->setObjectName(QStringLiteral("pageStack"));
    // Each page starts as an empty stand-in; the page itself is made when it
    // is first on screen (or asked for).
    for (Store::SidebarItem item : kPages) {
        const int index = m_pages->addWidget(new QWidget(m_pages));
        m_pageIndex.insert(Engine::rawValue(item), index);
        m_pageItems.insert(index, item);
    }
    splitter->addWidget(m_sidebar);
    splitter->addWidget(m_pages);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ 220, 700 });
    addWidget(splitter);
    followModelPage();
}

QString ContentView::currentPage() const
{
    if (!m_pages)
        return Engine::rawValue(m_context.model.sidebar().value_or(Store::SidebarItem::folders));
    return m_pageIndex.key(m_pages->currentIndex());
}

Sidebar* ContentView::sidebar()
{
    makeColumns();
    return m_sidebar;
}

void ContentView::setSidebarShown(bool shown)
{
    m_sidebarShown = shown;
    if (m_sidebar)
        m_sidebar->setVisible(shown);
}

QWidget* ContentView::page(const QString& name)
{
    makeColumns();
    const int index = m_pageIndex.value(name, -1);
    return index < 0 ? nullptr : build(index);
}

bool ContentView::isBuilt(const QString& name) const
{
    const int index = m_pageIndex.value(name, -1);
    return index >= 0 && !m_pageItems.contains(index);
}

QWidget* ContentView::build(int index)
{
    const auto item = m_pageItems.constFind(index);
    if (item == m_pageItems.cend())
        return m_pages->widget(index);
    const Store::SidebarItem which = *item;
    m_pageItems.erase(item);
    QWidget* standIn = m_pages->widget(index);
    const bool current = m_pages->currentIndex() == index;
    QWidget* made = makePage(which, m_context, m_pages);
    m_pages->insertWidget(index, made);
    if (current)
        m_pages->setCurrentIndex(index);
    m_pages->removeWidget(standIn);
    delete standIn;
    return made;
}

void ContentView::buildShownPage()
{
    if (!isVisible() || m_context.model.onboarding().step())
        return;
    makeColumns();
    setCurrentWidget(m_columns);
    build(m_pages->currentIndex());
}

void ContentView::followModelPage()
{
    if (!m_pages)
        return;
    // No page selected shows the Folders page.
    const Store::SidebarItem page = m_context.model.sidebar().value_or(Store::SidebarItem::folders);
    m_pages->setCurrentIndex(m_pageIndex.value(Engine::rawValue(page)));
    buildShownPage();
}

void ContentView::followOnboarding()
{
    const bool onboarding = m_context.model.onboarding().step().has_value();
    // The first-run flow is made when it begins: most starts never show it.
    if (onboarding && !m_onboarding) {
        m_onboarding = makeOnboardingView(m_context, this);
        addWidget(m_onboarding);
    }
    if (onboarding)
        setCurrentWidget(m_onboarding);
    else if (m_columns)
        setCurrentWidget(m_columns);
    // Closed, the columns wait to be made until the window opens.
    followVisibility();
    Q_EMIT onboardingChanged(onboarding);
}

void ContentView::followVisibility()
{
    buildShownPage();
    // The surveys feed the sidebar's count, the folders' waiting links and the
    // Unsorted page, all inside the two columns: nobody sees them while the
    // window is closed or the first-run flow fills it, so no survey runs then.
    m_refresh->setActive(isVisible() && !showsOnboarding());
}

void ContentView::showEvent(QShowEvent* event)
{
    QStackedWidget::showEvent(event);
    followVisibility();
}

void ContentView::hideEvent(QHideEvent* event)
{
    QStackedWidget::hideEvent(event);
    followVisibility();
}

} // namespace Ui
