/*
 * Shows a bold heading and, when a source of lines was given, a list filled from it. refresh()
 * rebuilds that list from scratch, once during construction and later through RefreshWhenShown,
 * which receives the model's history generation changes. Without a source the list stays hidden
 * and nothing is connected.
 */
#include "app/window/PlaceholderPage.h"

#include "app/shell/AppModel.h"
#include "app/theme/RefreshWhenShown.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace Ui {

PlaceholderPage::PlaceholderPage(const QString& page, const QString& title, Shell::AppModel& model, Lines lines,
    QWidget* parent)
    : QWidget(parent)
    , m_lines(std::move(lines))
{
    setObjectName(page + QStringLiteral("Page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("titleLabel"));
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPixelSize(22);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("linesList"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->hide();
    layout->addWidget(m_list, 1);
    layout->addStretch(0);
    // An empty std::function tests false. refresh() calls m_lines without a check of its own, so
    // it must be reachable only from inside this branch.
    if (m_lines) {
        auto* refresher = new RefreshWhenShown(this, [this] { refresh(); });
        connect(&model, &Shell::AppModel::historyGenerationChanged, refresher, &RefreshWhenShown::request);
        refresh();
    }
}

void PlaceholderPage::refresh()
{
    const QStringList lines = m_lines();
    m_list->clear();
    // Items show their text as it is: file names never render as markup.
    m_list->addItems(lines);
    m_list->setVisible(!lines.isEmpty());
}

} // namespace Ui
