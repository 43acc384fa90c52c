/*
 * Keeps a list of pages and a separate About button in step with the model's page. A choice by the
 * user goes to the model through setSidebar(), and followModelPage() writes the model's page back
 * to both widgets, with m_following set so that this write is not taken for a new choice. The raw
 * value under kPageRole ties a row to its enum value in both directions. The badge and the header
 * are computed from the model by refreshCount() and refreshHeader(), called once at construction
 * and afterwards through RefreshWhenShown.
 */
#include "app/window/Sidebar.h"

#include "app/sort/SortEngine.h"
#include "app/settings/FlatButton.h"
#include "app/shell/AppModel.h"
#include "app/store/SavedChanges.h"
#include "app/theme/BrandParts.h"
#include "app/theme/Icons.h"
#include "app/theme/RefreshWhenShown.h"
#include "app/window/SidebarState.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Ui {

namespace {

// A section's title row takes no selection and no keys, so it is drawn as a
// disabled row, whose faint colour is hard to read: it takes the secondary
// text colour of the palette in use instead.
class SidebarDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A row without ItemIsEnabled is a title: where the style asks for 24 pixels it gets 34, and
    // the other rows keep the style's height.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (!(index.flags() & Qt::ItemIsEnabled))
            size.rheight() += 10;
        return size;
    }

protected:
    // The base call fills in the option's palette, so the change has to come after it. Only this
    // option is altered, not the widget's palette, and the colour is read again on each call, so a
    // changed palette is picked up without further code.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!(index.flags() & Qt::ItemIsEnabled))
            option->palette.setColor(QPalette::Disabled, QPalette::Text,
                option->palette.color(QPalette::Active, QPalette::PlaceholderText));
    }
};

} // namespace

namespace {

// Custom data roles start above Qt::UserRole to stay clear of Qt's own. The Settings title sets no
// page role, so its value reads as an empty string.
constexpr int kPageRole = Qt::UserRole + 1;
constexpr int kCountRole = Qt::UserRole + 2;

struct Row {
    Store::SidebarItem item;
    const char* symbol;
};

// The order here is the order on screen. The constructor attaches the badge to item(2), counted
// from zero: folders 0, rules 1, unsorted 2. Moving unsorted means changing that number too.
constexpr Row kPageRows[] = {
    { Store::SidebarItem::folders, "folder" },
    { Store::SidebarItem::rules, "list.bullet.indent" },
    { Store::SidebarItem::unsorted, "tray.full" },
    { Store::SidebarItem::history, "clock.arrow.circlepath" },
};

} // namespace

Sidebar::Sidebar(const WindowContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The brand header: icon, name and the watching line.
    m_header = new BrandParts::SidebarHeader(this);
    m_header->setObjectName(QStringLiteral("sidebarHeader"));
    layout->addWidget(m_header);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("sidebarList"));
    m_list->setAccessibleName(tr("Pages"));
    m_list->setFrameShape(QFrame::NoFrame);
    for (const Row& row : kPageRows) {
        auto* item = new QListWidgetItem(Icons::icon(QString::fromLatin1(row.symbol)), Store::title(row.item), m_list);
        item->setData(kPageRole, Engine::rawValue(row.item));
    }
    // The count badge lies over the Unsorted row's trailing end.
    m_pillRow = new QWidget(m_list);
    // The badge's widget covers the whole row; without this it would take the clicks that should
    // select Unsorted.
    m_pillRow->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* pillLayout = new QHBoxLayout(m_pillRow);
    pillLayout->setContentsMargins(0, 0, 8, 0);
    pillLayout->addStretch(1);
    m_pill = new BrandParts::UnsortedCountPill(0, m_pillRow);
    m_pill->setObjectName(QStringLiteral("unsortedCountPill"));
    pillLayout->addWidget(m_pill, 0, Qt::AlignVCenter);
    // The list takes ownership of the widget and lays it over the row, whose own icon and title
    // are still drawn beneath it.
    m_list->setItemWidget(m_list->item(2), m_pillRow);
    auto* section = new QListWidgetItem(tr("Settings"), m_list);
    // With no flags the row is neither enabled nor selectable, so the arrow keys pass over it. The
    // delegate recognises a title by the missing enabled flag, so giving the flag back would also
    // change the row's height and colour.
    section->setFlags(Qt::NoItemFlags);
    QFont sectionFont = section->font();
    sectionFont.setPixelSize(11);
    sectionFont.setWeight(QFont::DemiBold);
    section->setFont(sectionFont);
    // Set off from the pages above it (the delegate adds the room), its title
    // close to the rows below.
    section->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_list->setItemDelegate(new SidebarDelegate(m_list));
    auto* general = new QListWidgetItem(Icons::icon(QStringLiteral("gearshape")),
        Store::title(Store::SidebarItem::general), m_list);
    general->setData(kPageRole, Engine::rawValue(Store::SidebarItem::general));
    layout->addWidget(m_list, 1);

    // The About row below the list, selected on its own.
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    m_about = new FlatButton(QString(), this);
    m_about->setObjectName(QStringLiteral("aboutButton"));
    m_about->setAccessibleName(tr("About"));
    m_about->setCheckable(true);
    m_about->setCursor(Qt::PointingHandCursor);
    auto* aboutRow = new QHBoxLayout(m_about);
    aboutRow->setContentsMargins(8, 4, 8, 4);
    auto* aboutIcon = new QLabel(m_about);
    aboutIcon->setPixmap(Icons::icon(QStringLiteral("info.circle")).pixmap(16, 16));
    aboutRow->addWidget(aboutIcon);
    m_aboutLabel = new QLabel(tr("About"), m_about);
    aboutRow->addWidget(m_aboutLabel);
    aboutRow->addStretch(1);
    const QString version = appVersion();
    if (!version.isEmpty()) {
        auto* versionLabel = new QLabel(tr("Version ") + version, m_about);
        versionLabel->setObjectName(QStringLiteral("versionLabel"));
        versionLabel->setTextFormat(Qt::PlainText);
        QFont versionFont = versionLabel->font();
        versionFont.setPixelSize(10);
        versionLabel->setFont(versionFont);
        versionLabel->setForegroundRole(QPalette::PlaceholderText);
        aboutRow->addWidget(versionLabel);
    }
    // The size hint of a QPushButton comes from its own text and icon, not from a layout placed
    // inside it. The text here is empty, so the height of the row is handed over as a minimum to
    // keep the labels from being cut off.
    m_about->setMinimumHeight(aboutRow->sizeHint().height());
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(4, 0, 4, 4);
    footer->addWidget(m_about);
    layout->addLayout(footer);

    Shell::AppModel& model = m_context.model;
    // A page is chosen by selecting its row (a click, the arrows). The keyboard
    // entering the list without a row (while About is shown) only marks the
    // first row as its place, unselected: that chooses nothing.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        // Both tests are needed: m_following drops the signals that followModelPage() causes
        // itself, and an empty selection has no first item to read a page from.
        const QList<QListWidgetItem*> selected = m_list->selectedItems();
        if (m_following || selected.isEmpty())
            return;
        m_context.model.setSidebar(
            Engine::fromRaw<Store::SidebarItem>(selected.constFirst()->data(kPageRole).toString()));
    });
    connect(m_about, &QPushButton::clicked, this, [this] {
        m_context.model.setSidebar(Store::SidebarItem::about);
        // A checkable button flips on each click, so clicking About while it is already shown
        // would uncheck it. Calling this directly restores the check from the model's page,
        // whether or not the model reports a change.
        followModelPage();
    });
    connect(&model, &Shell::AppModel::sidebarChanged, this, &Sidebar::followModelPage);
    // While the window is closed the figures only note that they are stale.
    auto* count = new RefreshWhenShown(this, [this] { refreshCount(); });
    connect(&model, &Shell::AppModel::unsortedSurveysChanged, count, &RefreshWhenShown::request);
    auto* header = new RefreshWhenShown(this, [this] { refreshHeader(); });
    // The header depends on the folders and their statuses, so saves that touch no watched folder
    // request nothing.
    connect(&model, &Shell::AppModel::changesSaved, header, [header](const Store::SavedChanges& changes) {
        if (changes.touches(Store::Model::watchedFolder))
            header->request();
    });
    Sort::SortEngine& engine = model.engine();
    connect(&engine, &Sort::SortEngine::statusesChanged, header, &RefreshWhenShown::request);
    connect(&engine, &Sort::SortEngine::pausedUntilChanged, header, &RefreshWhenShown::request);
    // No signal has arrived yet, so the first state is fetched here. These calls use the list
    // rows, the badge, the header and the About label, and so must come after all of them are
    // made.
    followModelPage();
    refreshCount();
    refreshHeader();
}

QString Sidebar::appVersion()
{
    return QCoreApplication::applicationVersion();
}

// Searches the rows one by one and returns null when none carries the name. That is the case for
// about, which is a button and not a row.
QListWidgetItem* Sidebar::itemFor(const QString& raw) const
{
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->data(kPageRole).toString() == raw)
            return m_list->item(row);
    return nullptr;
}

void Sidebar::followModelPage()
{
    const std::optional<Store::SidebarItem> page = m_context.model.sidebar();
    // An empty optional compares unequal to about, so having no page clears the list below and
    // leaves the About button unchecked as well.
    const bool about = page == Store::SidebarItem::about;
    // Changing the selection emits itemSelectionChanged at once, inside the calls below. Without
    // the flag, showing the model's page would call setSidebar() again from within the model's own
    // change.
    m_following = true;
    if (about || !page) {
        m_list->setCurrentItem(nullptr);
        m_list->clearSelection();
    } else {
        m_list->setCurrentItem(itemFor(Engine::rawValue(*page)));
    }
    m_following = false;
    m_about->setChecked(about);
    QFont font = m_aboutLabel->font();
    font.setWeight(about ? QFont::DemiBold : QFont::Normal);
    m_aboutLabel->setFont(font);
    m_about->setAccessibleDescription(about ? tr("Selected") : QString());
}

void Sidebar::refreshCount()
{
    const qint64 count = SidebarState::unsortedCount(m_context.model.unsortedSurveys());
    // The row comes from kPageRows and nothing here removes it, so the lookup finds it and the
    // result is used without a null test.
    QListWidgetItem* unsorted = itemFor(Engine::rawValue(Store::SidebarItem::unsorted));
    unsorted->setData(kCountRole, count);
    m_pill->setCount(count);
    m_pill->setVisible(count > 0);
    // The number is drawn by a separate widget, so it is also put into the row's accessible text,
    // after the title and a comma. At zero the badge is hidden and the title stands alone.
    unsorted->setData(Qt::AccessibleTextRole,
        count > 0 ? Store::title(Store::SidebarItem::unsorted) + QStringLiteral(", ") + BrandParts::pillAccessibleText(count)
                  : Store::title(Store::SidebarItem::unsorted));
}

// Statuses are collected afresh on each call, so no running count can drift. With three folders,
// two of them watching, the header gets 2 and 3; while sorting is paused it gets 0 and 3, together
// with the engine's pause end.
void Sidebar::refreshHeader()
{
    Shell::AppModel& model = m_context.model;
    Sort::SortEngine& engine = model.engine();
    const QList<Store::WatchedFolder*> folders = model.folders();
    QList<Store::FolderStatus> statuses;
    for (const Store::WatchedFolder* folder : folders)
        statuses << model.shownStatus(*folder);
    const bool paused = engine.isPaused();
    const qint64 watching = SidebarState::watchingCount(paused, statuses);
    m_header->setValues(watching, folders.size(), paused ? engine.pausedUntil() : std::nullopt);
    // Read after setValues(), so that the accessible name matches the figures just set.
    m_header->setAccessibleName(BrandParts::headerAccessibleText(m_header->statusText()));
}

} // namespace Ui
