#pragma once

// The Rules page: every rule, grouped under its watched folder in the order
// the folders were added and listed in the order the rules are tried, with
// summaries, use, stale marks and switches; reordering within a folder by
// dragging; editing, removing, adding rules and testing a file, also by a
// drop. Everything goes through AppModel. Lives in the main window; GUI thread.

#include "app/rules/RulesPageTexts.h"

#include <QSet>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

class QLabel;
class QMessageBox;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace Shell {
class AppModel;
}

namespace Store {
class Rule;
}

namespace Ui {

class RefreshWhenShown;

// The list of rules: drags move a rule within its own folder only, through the model.
class RulesTree final : public QTreeWidget {
    Q_OBJECT
public:
    explicit RulesTree(Shell::AppModel& model, QWidget* parent = nullptr);

    // Where a drop of `dragged` at `pos` (viewport coordinates) would put it in
    // its folder's list, counted before the move; -1 outside its folder.
    int dropOffset(QTreeWidgetItem* dragged, const QPoint& pos) const;

    // Takes addresses dropped from another program (`drop` true) and answers
    // whether it took them; asked with `drop` false while they hover, it
    // answers whether it would.
    void setUrlDropHandler(std::function<bool(const QList<QUrl>&, bool drop)> handler);

Q_SIGNALS:
    void editRequested(QTreeWidgetItem* item);
    void removeRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Shell::AppModel& m_model;
    std::function<bool(const QList<QUrl>&, bool drop)> m_urlDropHandler;
    // What the handler answered when the drag came in.
    bool m_takesDrag = false;
};

class RulesPage final : public QWidget {
    Q_OBJECT
public:
    explicit RulesPage(Shell::AppModel& model, QWidget* parent = nullptr);

    RulesTree* tree() const { return m_tree; }
    QMessageBox* removeDialog() const { return m_remove; }
    // Builds the rows again now, keeping selection and scroll position.
    void rebuild();
    // Switched-off rules are dimmed less when the desktop asks for more contrast.
    void setHighContrast(bool on);
    bool highContrast() const { return m_highContrast; }
    // Whether the dropped addresses were taken.
    bool dropUrls(const QList<QUrl>& urls);
    // Whether dropUrls() would take them: folders, or a file while some rule can test it.
    bool takesUrls(const QList<QUrl>& urls) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // What a save or a showing asked for: the rows made again when what they
    // show changed, else the use of the rules named.
    void refresh();
    void buildEmptyState();
    // Every text of the selected row in the selection's text colour.
    void paintSelection();
    // The use and stale mark of the rows asked for (by rule name, or all),
    // from the model's kept figures.
    void refreshUsage();
    void fillUsage(QWidget* usageBox, const Store::Rule& rule);
    void refreshEmptyState();
    void followSelection();
    void showContextMenu(const QPoint& pos);
    void showRemoveDialog();
    void openMagicRules();
    Store::Rule* ruleOf(QTreeWidgetItem* item) const;
    QWidget* ruleRow(const RulesPageTexts::RuleRow& rule, const Store::Rule* record);

    Shell::AppModel& m_model;
    QStackedWidget* m_stack = nullptr;
    RulesTree* m_tree = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyDescription = nullptr;
    QWidget* m_emptyButtons = nullptr;
    QToolButton* m_whichRule = nullptr;
    QToolButton* m_addRule = nullptr;
    QMessageBox* m_remove = nullptr;
    RefreshWhenShown* m_refresher = nullptr;
    bool m_rebuildNeeded = false;
    // What the rows were made from.
    QList<RulesPageTexts::Section> m_sections;
    // The rules whose use saves changed since the rows last showed it.
    QSet<QString> m_usageOf;
    bool m_usageOfAll = false;
    bool m_following = false;
    bool m_highContrast = false;
};

} // namespace Ui
