/*
 * Builds the context menu of one History row and carries out the item picked from it. menuFor()
 * turns the items HistoryMenu gives for the row into actions, popUp() shows them at a point on
 * screen, and run() does the work once one is triggered. The menu holds a copy of the row, while
 * the stored record is looked up by its id only when an item runs, so a record that went meanwhile
 * turns up as null there.
 */
#include "app/window/HistoryRowMenu.h"

#include "app/history/HistoryMenu.h"
#include "app/shell/AppModel.h"
#include "app/shell/RuleOperations.h"
#include "app/sort/SortEngine.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/theme/DesktopWords.h"
#include "platform/FileSystem.h"
#include "platform/Reveal.h"

#include <QMenu>
#include <QTimer>

namespace Ui {

HistoryRowMenu::HistoryRowMenu(Shell::AppModel& model, QWidget* page, Page actions)
    : QObject(page)
    , m_model(model)
    , m_page(page)
    , m_actions(std::move(actions))
{
}

QMenu* HistoryRowMenu::menuFor(const HistoryRow* found) const
{
    // The menu deletes itself once closed; one that is never shown stays until its caller or the
    // page deletes it. Without a row the caller gets an empty menu, not null.
    auto* menu = new QMenu(m_page);
    menu->setObjectName(QStringLiteral("historyRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    if (!found)
        return menu;
    // A copy: the table's rows may be read again or go while the menu is up.
    const HistoryRow row = *found;
    for (const HistoryMenu::Item& item : HistoryMenu::items(row)) {
        if (item.action == HistoryMenu::Action::divider) {
            menu->addSeparator();
            continue;
        }
        const QString text = item.action == HistoryMenu::Action::showInFileManager ? DesktopWords::showInFileManager()
                                                                                    : item.title;
        QAction* action = menu->addAction(text);
        // Undo needs both the item's own flag and the page's canUndo(): with true and false it is
        // greyed, and has no reason in its tooltip unless the model gives one below.
        action->setEnabled(item.enabled && (item.action != HistoryMenu::Action::undo || m_actions.canUndo(row.id)));
        // Undone or sorted again, the file would move with no record to say
        // so; a file left or a rule made would be forgotten at once.
        const std::optional<QString> why = item.action == HistoryMenu::Action::undo ? m_model.whyNothingIsUndone()
            : item.action == HistoryMenu::Action::sortAgain                       ? m_model.whyNothingSorts()
            : item.action == HistoryMenu::Action::leaveIt                         ? m_model.whyNothingIsLeft()
            : item.action == HistoryMenu::Action::newRule                         ? m_model.whyNoRuleChanges()
                                                                                    : std::nullopt;
        // Comes after the first setEnabled(), so that a reason from the model overrides an item
        // that was enabled.
        if (why) {
            action->setEnabled(false);
            action->setToolTip(*why);
        }
        const int kind = int(item.action);
        connect(action, &QAction::triggered, this, [this, row, kind] { run(row, kind); });
    }
    return menu;
}

void HistoryRowMenu::popUp(const HistoryRow& row, const QPoint& global)
{
    QMenu* menu = menuFor(&row);
    // The chosen item runs after the menu hides: closed() comes on the turn after.
    connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, [this] { Q_EMIT closed(); }); });
    menu->popup(global);
}

void HistoryRowMenu::run(const HistoryRow& row, int kind) const
{
    Store::MoveRecord* record = m_model.container().record<Store::MoveRecord>(row.id);
    switch (HistoryMenu::Action(kind)) {
    case HistoryMenu::Action::sortAgain:
        m_model.sortAgain(record);
        break;
    case HistoryMenu::Action::leaveIt:
        m_model.leaveInPlace(record);
        break;
    case HistoryMenu::Action::undo:
        // Asked again here, since the answer may have changed while the menu was up.
        if (record && !m_model.refusedForStore(m_model.whyNothingIsUndone()))
            m_model.engine().undo(record);
        break;
    case HistoryMenu::Action::quickLook:
        m_actions.preview(row);
        break;
    case HistoryMenu::Action::showCopy:
        // Works from the copied path alone, so it needs no record; the file is looked for at the
        // click, not when the menu was built.
        if (Platform::FileSystem::exists(row.destinationPath))
            Platform::Reveal::showItem(row.destinationPath);
        else
            m_model.setNotice(Shell::RuleOps::cannotFindNotice(row.destinationPath));
        break;
    case HistoryMenu::Action::showInFileManager:
        if (record)
            m_model.revealMovedFile(*record);
        break;
    case HistoryMenu::Action::newRule:
        if (record)
            m_model.newRuleFromFile(*record);
        break;
    // Not reached from the menu: menuFor() adds a separator for it and connects nothing.
    case HistoryMenu::Action::divider:
        break;
    }
}

} // namespace Ui
