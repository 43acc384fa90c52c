/*
 * Maps each sidebar item to a newly made page, and makes the first-run view apart from them. Pages
 * take what they need from the window's context, and the parent passed in owns them.
 */
#include "app/window/Pages.h"

#include "app/rules/RulesPage.h"
#include "app/settings/OnboardingView.h"
#include "app/settings/SettingsView.h"
#include "app/shell/AppModel.h"
#include "app/theme/Appearance.h"
#include "app/window/FoldersPage.h"
#include "app/window/HistoryPage.h"
#include "app/window/PlaceholderPage.h"
#include "app/window/UnsortedPage.h"

namespace Ui {

namespace {

PlaceholderPage* placeholder(Store::SidebarItem item, const WindowContext& context, QWidget* parent,
    PlaceholderPage::Lines lines = {})
{
    return new PlaceholderPage(Engine::rawValue(item), Store::title(item), context.model, std::move(lines), parent);
}

} // namespace

QWidget* makePage(Store::SidebarItem item, const WindowContext& context, QWidget* parent)
{
    Shell::AppModel& model = context.model;
    // There is no default case, so a compiler can warn when a new item is not handled here.
    switch (item) {
    case Store::SidebarItem::folders:
        return new FoldersPage(context, parent);
    case Store::SidebarItem::rules: {
        auto* page = new RulesPage(model, parent);
        // The context may carry no Appearance; the page then keeps its own contrast setting.
        if (Appearance* appearance = context.appearance) {
            // The signal reports only later changes, so the present value has to be set first.
            page->setHighContrast(appearance->isHighContrast());
            QObject::connect(appearance, &Appearance::highContrastChanged, page, &RulesPage::setHighContrast);
        }
        return page;
    }
    case Store::SidebarItem::unsorted:
        return new UnsortedPage(context, parent);
    case Store::SidebarItem::history:
        return new HistoryPage(model, parent);
    case Store::SidebarItem::general:
    case Store::SidebarItem::about: {
        // Two items share this class; the item passed in tells them apart, and so does the object
        // name made from its raw value.
        auto* page = new SettingsView(item, model, context.themes, parent);
        page->setObjectName(Engine::rawValue(item) + QStringLiteral("Page"));
        return page;
    }
    }
    // A value that no case matched still gets a widget instead of running off the end of the
    // function.
    return placeholder(item, context, parent);
}

QWidget* makeOnboardingView(const WindowContext& context, QWidget* parent)
{
    auto* view = new OnboardingView(context.model.onboarding(), context.model.dialogs(), parent);
    view->setObjectName(QStringLiteral("onboardingPage"));
    return view;
}

} // namespace Ui
