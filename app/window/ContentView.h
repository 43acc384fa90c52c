#pragma once

// The main window's content: the sidebar of pages beside the page shown, or
// the first-run flow alone while it runs. It follows the model's page and
// the first-run step, and keeps the Unsorted surveys fresh while its two
// columns are on screen. Owned by the main window; GUI thread.

#include "app/store/StoredEnums.h"
#include "app/window/WindowContext.h"

#include <QHash>
#include <QStackedWidget>

namespace Ui {

class Sidebar;
class SurveyRefresh;

class ContentView : public QStackedWidget {
    Q_OBJECT
public:
    explicit ContentView(const WindowContext& context, QWidget* parent = nullptr);

    // The raw name of the page shown ("folders", "rules", …).
    QString currentPage() const;
    // The page of a sidebar item by its raw name, made now if it was not yet.
    QWidget* page(const QString& name);
    // Whether the page has been made: a page is made when first shown.
    bool isBuilt(const QString& name) const;
    // The sidebar, made now if it was not yet.
    Sidebar* sidebar();
    // The View menu's switch: kept for a sidebar made later.
    void setSidebarShown(bool shown);
    bool showsOnboarding() const { return m_onboarding && currentWidget() == m_onboarding; }

Q_SIGNALS:
    // The first-run flow began or ended: the window's title follows it.
    void onboardingChanged(bool onboarding);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followModelPage();
    void followOnboarding();
    void followVisibility();
    void makeColumns();
    // Puts the page in place of its stand-in at `index`, once; the page.
    QWidget* build(int index);
    void buildShownPage();

    WindowContext m_context;
    QWidget* m_columns = nullptr;
    QWidget* m_onboarding = nullptr;
    Sidebar* m_sidebar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QHash<QString, int> m_pageIndex;
    // The pages not made yet, by their index in the stack.
    QHash<int, Store::SidebarItem> m_pageItems;
    SurveyRefresh* m_refresh = nullptr;
    bool m_sidebarShown = true;
};

} // namespace Ui
