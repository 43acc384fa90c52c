#include "app/popover/PopoverMenu.h"

#include "app/sort/SortEngine.h"
#include "app/popover/PopoverParts.h"
#include "app/shell/AppModel.h"
#include "app/theme/Quitting.h"

#include <QVBoxLayout>

namespace Ui::Popover {

namespace {

QString objectNameOf(MenuAction action)
{
    switch (action) {
    case MenuAction::pauseForHour:
        return QStringLiteral("pauseForHourButton");
    case MenuAction::resume:
        return QStringLiteral("resumeSortingButton");
    case MenuAction::openWindow:
        return QStringLiteral("openTidewrenButton");
    case MenuAction::quit:
        return QStringLiteral("quitTidewrenButton");
    }
    return {};
}

} // namespace

PopoverMenu::PopoverMenu(Shell::AppModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("popoverMenu"));
    auto* layout = bare(new QVBoxLayout(this), 4);
    layout->setContentsMargins(8, 0, 8, 0);
}

void PopoverMenu::refresh()
{
    const QList<MenuRow> rows = menuRows(!m_model.folders().isEmpty(), m_model.engine().isPaused());
    while (m_buttons.size() < rows.size()) {
        auto* button = new PopoverButton(QString(), PopoverButton::Style::menuRow, systemFont(13));
        const qsizetype index = m_buttons.size();
        connect(button, &QAbstractButton::clicked, this, [this, index] { run(m_shown.value(index)); });
        layout()->addWidget(button);
        m_buttons.append(button);
    }
    m_shown.clear();
    for (qsizetype index = 0; index < m_buttons.size(); ++index) {
        PopoverButton* button = m_buttons[index];
        if (index >= rows.size()) {
            button->hide();
            continue;
        }
        const MenuRow& row = rows[index];
        m_shown.append(row.action);
        button->setText(row.title);
        button->setAccessibleName(row.title);
        button->setHint(row.hint);
        button->setObjectName(objectNameOf(row.action));
        button->show();
        button->update();
    }
}

void PopoverMenu::run(MenuAction action)
{
    switch (action) {
    case MenuAction::pauseForHour:
        m_model.startBreak(m_model.clock().now().addSecs(3600));
        break;
    case MenuAction::resume:
        m_model.endBreak();
        break;
    case MenuAction::openWindow:
        if (m_actions.openWindow)
            m_actions.openWindow();
        break;
    case MenuAction::quit:
        Quitting::ask();
        break;
    }
}

} // namespace Ui::Popover
