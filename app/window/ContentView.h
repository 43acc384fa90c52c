#pragma once

// The main window's content: the sidebar of pages beside the page shown, or
// the first-run flow alone while it runs. It follows the model's page and
// the first-run step, and keeps the Unsorted surveys fresh while its two
// columns are on screen. Owned by the main window; GUI thread.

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
    // The page of a sidebar item by its raw name.
    QWidget* page(const QString& name) const;
    Sidebar* sidebar() const { return m_sidebar; }
    bool showsOnboarding() const { return currentWidget() == m_onboarding; }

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

    WindowContext m_context;
    QWidget* m_columns = nullptr;
    QWidget* m_onboarding = nullptr;
    Sidebar* m_sidebar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QHash<QString, int> m_pageIndex;
    SurveyRefresh* m_refresh = nullptr;
};

} // namespace Ui
