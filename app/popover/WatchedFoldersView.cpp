#include "app/popover/WatchedFoldersView.h"

#include "app/sort/SortEngine.h"
#include "app/popover/PopoverParts.h"
#include "app/shell/AppModel.h"
#include "app/store/Models.h"
#include "platform/Reveal.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Ui::Popover {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Popover", text);
}

// The status part of a row and the word that the row's accessible name ends with.
std::pair<QWidget*, QString> statusPart(Store::FolderStatus status)
{
    auto* part = new QWidget;
    auto* line = bare(new QHBoxLayout(part), 4);
    QString word;
    switch (status) {
    case Store::FolderStatus::watching:
    case Store::FolderStatus::paused: {
        const bool watching = status == Store::FolderStatus::watching;
        word = watching ? tr("Watching") : tr("Paused");
        line->addWidget(new RoleText(word, systemFont(12), Role::secondaryLabel, Qt::ElideNone));
        line->addWidget(watching ? new Dot(Role::watchingDot, 7) : new Dot(Role::idleDot, 7, true));
        break;
    }
    case Store::FolderStatus::noAccess:
    case Store::FolderStatus::missing: {
        const bool noAccess = status == Store::FolderStatus::noAccess;
        word = noAccess ? tr("No Access") : tr("Folder Missing");
        line->addWidget(new Symbol(noAccess ? QStringLiteral("lock") : QStringLiteral("questionmark.folder"), 12, Role::label));
        line->addWidget(new RoleText(word, systemFont(12), Role::label, Qt::ElideNone));
        break;
    }
    }
    part->setAccessibleName(word);
    return { part, word };
}

} // namespace

Store::FolderStatus shownStatus(Store::FolderStatus status, bool allPaused)
{
    return allPaused && status == Store::FolderStatus::watching ? Store::FolderStatus::paused : status;
}

WatchedFolderRow::WatchedFolderRow(QWidget* parent)
    : QWidget(parent)
    , m_name(new RoleText(QString(), systemFont(12), Role::label, Qt::ElideMiddle))
{
    setObjectName(QStringLiteral("watchedFolderRow"));
    auto* line = bare(new QHBoxLayout(this), 8);
    line->setContentsMargins(14, 0, 14, 0);
    line->addWidget(m_name, 1);
}

void WatchedFolderRow::setFolder(const Store::WatchedFolder& folder, int status)
{
    m_name->setText(folder.displayName());
    setToolTip(folder.path());
    if (status != m_shownStatus) {
        delete m_status;
        m_status = statusPart(Store::FolderStatus(status)).first;
        layout()->addWidget(m_status);
        m_shownStatus = status;
    }
    setAccessibleName(folder.displayName() + QStringLiteral(", ") + m_status->accessibleName());
}

WatchedFoldersView::WatchedFoldersView(Shell::AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("watchedFoldersView"));
    auto* layout = bare(new QVBoxLayout(this), 4);
    layout->addWidget(
        padded(new RoleText(tr("Watched Folders"), systemFont(11, QFont::DemiBold), Role::secondaryLabel), 14, 0, 14, 0));
    // No privacy pane on Linux: the folder is shown so its permissions can be fixed.
    auto* open = link(tr("Show Folder to Fix Access"), 12);
    open->setObjectName(QStringLiteral("fixAccessButton"));
    connect(open, &QAbstractButton::clicked, this, [this] {
        for (Store::WatchedFolder* folder : m_model.folders()) {
            if (m_model.engine().status(*folder) == Store::FolderStatus::noAccess) {
                Platform::Reveal::showItem(folder->path());
                return;
            }
        }
    });
    m_fixAccess = padded(open, 28, 0, 14, 0);
    layout->addWidget(m_fixAccess, 0, Qt::AlignLeft);
}

void WatchedFoldersView::setFolders(const QList<Store::WatchedFolder*>& folders)
{
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    while (m_rows.size() < folders.size()) {
        auto* row = new WatchedFolderRow;
        // After the title and the rows made so far, before the button.
        layout->insertWidget(int(1 + m_rows.size()), row);
        m_rows.append(row);
    }
    while (m_rows.size() > folders.size())
        delete m_rows.takeLast();
    bool anyWithoutAccess = false;
    const bool allPaused = m_model.engine().isPaused();
    for (qsizetype index = 0; index < folders.size(); ++index) {
        const Store::FolderStatus status = shownStatus(m_model.shownStatus(*folders[index]), allPaused);
        anyWithoutAccess = anyWithoutAccess || status == Store::FolderStatus::noAccess;
        m_rows[index]->setFolder(*folders[index], int(status));
    }
    m_fixAccess->setVisible(anyWithoutAccess);
}

} // namespace Ui::Popover
