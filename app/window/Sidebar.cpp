#include "app/window/Sidebar.h"

#include "app/engine/SortEngine.h"
#include "app/shell/AppModel.h"
#include "app/window/Icons.h"
#include "app/window/SidebarState.h"
#include "engine/PopoverText.h"
#include "engine/Words.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Ui {

namespace {

constexpr int kPageRole = Qt::UserRole + 1;
constexpr int kCountRole = Qt::UserRole + 2;

struct Row {
    Store::SidebarItem item;
    const char* symbol;
};

constexpr Row kPageRows[] = {
    { Store::SidebarItem::folders, "folder" },
    { Store::SidebarItem::rules, "list.bullet.indent" },
    { Store::SidebarItem::unsorted, "tray.full" },
    { Store::SidebarItem::history, "clock.arrow.circlepath" },
};

// Draws the Unsorted row's count at its trailing end while it is above zero.
class CountPillDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const qint64 count = index.data(kCountRole).toLongLong();
        if (count <= 0)
            return;
        // Plain digits: the count is a localizable number without grouping.
        const QString text = QString::number(count);
        QFont font = option.font;
        font.setPixelSize(11);
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(text) + 8;
        const int height = metrics.height() + 4;
        const QRect pill(option.rect.right() - 8 - width, option.rect.center().y() - height / 2, width, height);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QPalette& palette = option.palette;
        painter->setPen(QPen(palette.color(QPalette::Mid), 1));
        painter->setBrush(palette.color(QPalette::Base));
        painter->drawRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::Highlight));
        painter->drawText(pill, Qt::AlignCenter, text);
        painter->restore();
    }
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
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("sidebarHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    headerRow->setSpacing(8);
    auto* icon = new QLabel(header);
    icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    icon->setFixedSize(32, 32);
    headerRow->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* name = new QLabel(tr("Tidewren"), header);
    QFont nameFont = name->font();
    nameFont.setPixelSize(13);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    texts->addWidget(name);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(4);
    m_dot = new QLabel(header);
    m_dot->setFixedSize(7, 7);
    statusRow->addWidget(m_dot);
    m_status = new QLabel(header);
    m_status->setObjectName(QStringLiteral("sidebarStatusLabel"));
    m_status->setTextFormat(Qt::PlainText);
    QFont caption = m_status->font();
    caption.setPixelSize(10);
    m_status->setFont(caption);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    statusRow->addWidget(m_status, 1);
    texts->addLayout(statusRow);
    headerRow->addLayout(texts, 1);
    layout->addWidget(header);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("sidebarList"));
    m_list->setAccessibleName(tr("Pages"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(new CountPillDelegate(m_list));
    for (const Row& row : kPageRows) {
        auto* item = new QListWidgetItem(symbolIcon(QString::fromLatin1(row.symbol)), Store::title(row.item), m_list);
        item->setData(kPageRole, Engine::rawValue(row.item));
    }
    auto* section = new QListWidgetItem(tr("Settings"), m_list);
    section->setFlags(Qt::NoItemFlags);
    QFont sectionFont = section->font();
    sectionFont.setPixelSize(11);
    sectionFont.setWeight(QFont::DemiBold);
    section->setFont(sectionFont);
    auto* general = new QListWidgetItem(symbolIcon(QStringLiteral("gearshape")),
        Store::title(Store::SidebarItem::general), m_list);
    general->setData(kPageRole, Engine::rawValue(Store::SidebarItem::general));
    layout->addWidget(m_list, 1);

    // The About row below the list, selected on its own.
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    m_about = new QPushButton(this);
    m_about->setObjectName(QStringLiteral("aboutButton"));
    m_about->setAccessibleName(tr("About"));
    m_about->setFlat(true);
    m_about->setCheckable(true);
    m_about->setCursor(Qt::PointingHandCursor);
    auto* aboutRow = new QHBoxLayout(m_about);
    aboutRow->setContentsMargins(8, 4, 8, 4);
    auto* aboutIcon = new QLabel(m_about);
    aboutIcon->setPixmap(symbolIcon(QStringLiteral("info.circle")).pixmap(16, 16));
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
    m_about->setMinimumHeight(aboutRow->sizeHint().height());
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(4, 0, 4, 4);
    footer->addWidget(m_about);
    layout->addLayout(footer);

    Shell::AppModel& model = m_context.model;
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (m_following || !item)
            return;
        m_context.model.setSidebar(Engine::fromRaw<Store::SidebarItem>(item->data(kPageRole).toString()));
    });
    connect(m_about, &QPushButton::clicked, this, [this] {
        m_context.model.setSidebar(Store::SidebarItem::about);
        followModelPage();
    });
    connect(&model, &Shell::AppModel::sidebarChanged, this, &Sidebar::followModelPage);
    connect(&model, &Shell::AppModel::unsortedSurveysChanged, this, &Sidebar::refreshCount);
    connect(&model, &Shell::AppModel::historyGenerationChanged, this, &Sidebar::refreshHeader);
    Sort::SortEngine& engine = model.engine();
    connect(&engine, &Sort::SortEngine::statusesChanged, this, &Sidebar::refreshHeader);
    connect(&engine, &Sort::SortEngine::pausedUntilChanged, this, &Sidebar::refreshHeader);
    followModelPage();
    refreshCount();
    refreshHeader();
}

QString Sidebar::appVersion()
{
    return QCoreApplication::applicationVersion();
}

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
    const bool about = page == Store::SidebarItem::about;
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
    QListWidgetItem* unsorted = itemFor(Engine::rawValue(Store::SidebarItem::unsorted));
    unsorted->setData(kCountRole, count);
    unsorted->setData(Qt::AccessibleTextRole,
        count > 0 ? Store::title(Store::SidebarItem::unsorted) + QStringLiteral(", ") + Engine::Words::files(count)
                + tr(" still unsorted")
                  : Store::title(Store::SidebarItem::unsorted));
}

void Sidebar::refreshHeader()
{
    Shell::AppModel& model = m_context.model;
    Sort::SortEngine& engine = model.engine();
    const QList<Store::WatchedFolder*> folders = model.folders();
    QList<Store::FolderStatus> statuses;
    for (const Store::WatchedFolder* folder : folders)
        statuses << engine.status(*folder);
    const bool paused = engine.isPaused();
    const qint64 watching = SidebarState::watchingCount(paused, statuses);
    const QString status = paused && engine.pausedUntil()
        ? tr("Paused until ") + QLocale().toString(engine.pausedUntil()->toLocalTime().time(), QLocale::ShortFormat)
        : Engine::PopoverText::watching(watching, folders.size());
    m_status->setText(status);
    const QColor dot = watching > 0 ? QColor(0x34C759) : QColor(0x8E8E93);
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(dot.name()));
    setAccessibleName(tr("Tidewren, ") + status);
}

} // namespace Ui
