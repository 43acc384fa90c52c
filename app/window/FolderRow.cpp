#include "app/window/FolderRow.h"

#include "app/sort/SortEngine.h"
#include "app/theme/ElidedLabel.h"
#include "app/shell/AppModel.h"
#include "app/theme/AbbreviatedPath.h"
#include "app/theme/Appearance.h"
#include "app/theme/Icons.h"
#include "app/theme/DesktopWords.h"
#include "app/theme/ThemeStore.h"
#include "app/window/StatusCells.h"
#include "platform/Reveal.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace Ui {

namespace {

constexpr int kStatusWidth = 128;
constexpr int kHoverTrailing = 12;
// Narrower than this, a text column shows too little of a folder's name.
constexpr int kNarrowColumn = 200;

QFont pixelFont(const QFont& base, int pixels)
{
    QFont font = base;
    font.setPixelSize(pixels);
    return font;
}

QLabel* captionLabel(QWidget* parent, const QString& objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(pixelFont(label->font(), 10));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QPushButton* smallButton(QWidget* parent, const QString& objectName, const QString& title, const QString& help)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setToolTip(help);
    button->setAccessibleName(title);
    button->setFont(pixelFont(button->font(), 11));
    // A small control: as wide as its title, not the style's wide minimum.
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    button->setMaximumWidth(button->fontMetrics().horizontalAdvance(title) + 2 * margin + 8);
    return button;
}


// A layout and the layouts inside it forget their measures.
void invalidateAll(QLayout* layout)
{
    layout->invalidate();
    for (int index = 0; index < layout->count(); ++index)
        if (QLayout* inner = layout->itemAt(index)->layout())
            invalidateAll(inner);
}

} // namespace

// A hover button that is not shown draws nothing and takes no clicks, but
// keeps its place (the delay menu and status do not move) and its place in
// the Tab order: a Tab that reaches it shows it.
class HoverButton final : public QToolButton {
public:
    HoverButton(QWidget* parent, const QString& objectName)
        : QToolButton(parent)
    {
        setObjectName(objectName);
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setAutoRaise(true);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool isShown() const { return m_shown; }
    void setShown(bool shown)
    {
        if (shown == m_shown)
            return;
        m_shown = shown;
        setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (m_shown)
            QToolButton::paintEvent(event);
    }

private:
    bool m_shown = false;
};

void openPrivacySettings(const QString& folderPath)
{
    Platform::Reveal::showItem(folderPath);
}

FolderRow::FolderRow(Store::WatchedFolder& folder, const WindowContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_folder(&folder)
{
    setObjectName(QStringLiteral("folderRow"));
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("folderIcon"));
    m_icon->setFixedSize(20, 20);
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_name = new ElidedLabel(Qt::ElideRight, 1, this);
    m_name->setObjectName(QStringLiteral("nameLabel"));
    column->addWidget(m_name);
    m_path = new ElidedLabel(Qt::ElideMiddle, 1, this);
    m_path->setObjectName(QStringLiteral("pathLabel"));
    m_path->setFont(pixelFont(m_path->font(), 10));
    m_path->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_path);

    m_summaryLine = new QWidget(this);
    auto* summary = new QHBoxLayout(m_summaryLine);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(0);
    // Whole wherever the row has room for it; only at the narrowest window
    // does its end give way, with an ellipsis.
    m_summary = new ElidedLabel(Qt::ElideRight, 1, m_summaryLine);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_summary->setFont(pixelFont(m_summary->font(), 10));
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    m_summary->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    summary->addWidget(m_summary);
    m_waitingSeparator = captionLabel(m_summaryLine, QStringLiteral("waitingSeparator"));
    m_waitingSeparator->setText(QStringLiteral(" · "));
    summary->addWidget(m_waitingSeparator);
    m_waiting = new QPushButton(m_summaryLine);
    m_waiting->setObjectName(QStringLiteral("waitingButton"));
    m_waiting->setFlat(true);
    m_waiting->setCursor(Qt::PointingHandCursor);
    m_waiting->setToolTip(tr("Show the files no rule has sorted yet on Unsorted"));
    m_waiting->setFont(pixelFont(m_waiting->font(), 10));
    // Drawn as a link: no frame; its colour goes through the palette, so that
    // it follows the accent and the appearance (applyColours).
    m_waiting->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    summary->addWidget(m_waiting);
    summary->addStretch(1);
    column->addWidget(m_summaryLine);

    // The sentence and its buttons keep their natural size on one line; where
    // the row is too narrow even then, the buttons go below the sentence,
    // which wraps between words (fitToWidth).
    m_problemLine = new QWidget(this);
    m_problemLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_problemLine);
    m_problemLayout->setContentsMargins(0, 0, 0, 0);
    m_problemLayout->setSpacing(8);
    auto* sentence = new QWidget(m_problemLine);
    auto* sentenceRow = new QHBoxLayout(sentence);
    sentenceRow->setContentsMargins(0, 0, 0, 0);
    sentenceRow->setSpacing(8);
    m_warning = new QLabel(sentence);
    m_warning->setPixmap(Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 12, QColor(0xFF9500), devicePixelRatioF()));
    sentenceRow->addWidget(m_warning, 0, Qt::AlignTop);
    m_problem = captionLabel(sentence, QStringLiteral("problemLabel"));
    m_problem->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    sentenceRow->addWidget(m_problem, 1);
    m_problemLayout->addWidget(sentence);
    m_problemButtons = new QWidget(m_problemLine);
    auto* buttons = new QHBoxLayout(m_problemButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_fixAccess = smallButton(m_problemButtons, QStringLiteral("fixAccessButton"), DesktopWords::fixAccess(),
        DesktopWords::fixAccessHelp());
    buttons->addWidget(m_fixAccess);
    m_locate = smallButton(m_problemButtons, QStringLiteral("locateButton"), tr("Locate…"),
        tr("Choose where this folder is now. Its rules and settings stay"));
    buttons->addWidget(m_locate);
    m_removeMissing = smallButton(m_problemButtons, QStringLiteral("removeMissingButton"), tr("Remove…"),
        tr("Stop watching it. No file is touched, and History is kept"));
    buttons->addWidget(m_removeMissing);
    buttons->addStretch(1);
    m_problemLayout->addWidget(m_problemButtons);
    m_problemLayout->addStretch(1);
    column->addWidget(m_problemLine);
    row->addLayout(column, 1);

    // The hover buttons, 8 apart, with 12 on their trailing side.
    auto* hover = new QWidget(this);
    auto* hoverRow = new QHBoxLayout(hover);
    hoverRow->setContentsMargins(0, 0, kHoverTrailing - row->spacing(), 0);
    hoverRow->setSpacing(8);
    m_sortNow = new HoverButton(hover, QStringLiteral("sortNowButton"));
    m_sortNow->setText(tr("Sort Now…"));
    m_sortNow->setIcon(Icons::icon(QStringLiteral("arrow.down.doc")));
    m_sortNow->setToolTip(tr("Sort the files already in this folder, after a preview (")
        + DesktopWords::keys(Qt::ControlModifier | Qt::AltModifier | Qt::Key_S) + QStringLiteral(")"));
    m_sortNow->setAccessibleName(tr("Sort Now…"));
    hoverRow->addWidget(m_sortNow);
    m_pause = new HoverButton(hover, QStringLiteral("pauseButton"));
    hoverRow->addWidget(m_pause);
    row->addWidget(hover);

    // The delay menu and the status sit side by side; where the row is
    // narrow, the status goes above the menu (fitToWidth).
    m_trailing = new QBoxLayout(QBoxLayout::LeftToRight);
    m_trailing->setSpacing(8);
    m_delay = new QComboBox(this);
    m_delay->setObjectName(QStringLiteral("delayCombo"));
    m_delay->setAccessibleName(tr("Sort new files"));
    m_delay->setToolTip(tr("How long a new file stays here before Tidewren sorts it"));
    m_delay->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (Store::SortDelay delay : Store::allSortDelays())
        m_delay->addItem(Store::choiceLabel(delay), Store::seconds(delay));
    m_trailing->addWidget(m_delay, 0, Qt::AlignRight);

    auto* status = new QWidget(this);
    status->setFixedWidth(kStatusWidth);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(4);
    statusRow->addStretch(1);
    m_statusIcon = new QLabel(status);
    m_statusIcon->setObjectName(QStringLiteral("statusIcon"));
    statusRow->addWidget(m_statusIcon);
    m_statusText = new QLabel(status);
    m_statusText->setObjectName(QStringLiteral("statusLabel"));
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setFont(pixelFont(m_statusText->font(), 12));
    statusRow->addWidget(m_statusText);
    m_trailing->addWidget(status, 0, Qt::AlignRight);
    row->addLayout(m_trailing);

    Shell::AppModel& model = m_context.model;
    connect(m_waiting, &QPushButton::clicked, this, [&model] { model.setSidebar(Store::SidebarItem::unsorted); });
    connect(m_fixAccess, &QPushButton::clicked, this, [this] {
        if (m_folder)
            openPrivacySettings(m_folder->path());
    });
    connect(m_locate, &QPushButton::clicked, this, [this, &model] { model.relocateFolder(m_folder); });
    connect(m_removeMissing, &QPushButton::clicked, this, [this, &model] { model.setFolderToRemove(m_folder); });
    connect(m_sortNow, &QToolButton::clicked, this, [this, &model] { model.setSortExistingFolder(m_folder); });
    connect(m_pause, &QToolButton::clicked, this, [this, &model] {
        if (m_folder)
            model.setPaused(!m_folder->isPaused(), m_folder);
    });
    connect(m_delay, &QComboBox::activated, this, [this, &model](int index) {
        if (!m_folder)
            return;
        model.setDelay(m_delay->itemData(index).toLongLong(), m_folder);
        // A wait the store did not keep goes back to what it holds.
        if (m_folder)
            m_delay->setCurrentIndex(m_delay->findData(m_folder->delaySeconds()));
    });
    // The hover buttons show while a control of the row has the keys.
    for (QWidget* control : keyboardControls()) {
        control->installEventFilter(this);
        m_focusPolicies.append({ control, control->focusPolicy() });
    }
    applyFocusPolicies();
    connect(&m_context.themes, &ThemeStore::themeChanged, this, &FolderRow::applyColours);
    if (Appearance* appearance = m_context.appearance) {
        connect(appearance, &Appearance::darkChanged, this, &FolderRow::applyColours);
        connect(appearance, &Appearance::highContrastChanged, this, &FolderRow::applyColours);
    }
    refresh();
}

QColor FolderRow::waitingColour() const
{
    if (m_selected)
        return palette().color(QPalette::HighlightedText);
    const bool highContrast = m_context.appearance && m_context.appearance->isHighContrast();
    return m_context.themes.adaptiveAccentColor({ Appearance::paletteIsDark(palette()), highContrast });
}

void FolderRow::applyColours()
{
    if (!m_waiting)
        return;
    // On the selected row every text takes the selection's text colour:
    // grey and accent texts would vanish into the highlight.
    const QPalette::ColorRole primary = m_selected ? QPalette::HighlightedText : QPalette::WindowText;
    const QPalette::ColorRole secondary = m_selected ? QPalette::HighlightedText : QPalette::PlaceholderText;
    m_name->setForegroundRole(primary);
    for (QWidget* label : { static_cast<QWidget*>(m_path), static_cast<QWidget*>(m_summary),
             static_cast<QWidget*>(m_waitingSeparator), static_cast<QWidget*>(m_problem) })
        label->setForegroundRole(secondary);
    m_statusText->setForegroundRole(m_statusSecondary ? secondary : primary);
    const QColor link = waitingColour();
    QPalette palette = m_waiting->palette();
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        for (const auto role : { QPalette::ButtonText, QPalette::WindowText })
            palette.setColor(group, role, link);
    m_waiting->setPalette(palette);
    // The symbols are drawn in the palette's colours when made: made again
    // for a new palette, and in the selection's text colour on the selected row.
    const QIcon::Mode mode = m_selected ? QIcon::Selected : QIcon::Normal;
    m_icon->setPixmap(Icons::icon(QStringLiteral("folder")).pixmap(QSize(20, 20), devicePixelRatioF(), mode));
    if (!m_statusSymbol.isEmpty())
        m_statusIcon->setPixmap(Icons::icon(m_statusSymbol).pixmap(QSize(14, 14), devicePixelRatioF(), mode));
}

void FolderRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void FolderRow::refresh()
{
    if (!m_folder || m_folder->isDeleted())
        return;
    Shell::AppModel& model = m_context.model;
    const bool storeReadOnly = model.storeProblem().has_value();
    const Store::FolderStatus status = model.shownStatus(*m_folder);
    qint64 waiting = 0;
    const auto survey = model.unsortedSurveys().constFind(m_folder->uuid());
    if (survey != model.unsortedSurveys().cend())
        waiting = survey->matched.size() + survey->unmatched.size();
    const Shown shown { { m_folder->displayName(), abbreviatedPath(m_folder->path()), status, m_folder->isPaused(),
                            m_folder->includesSubfolders(), m_folder->rules().size(), model.sortedThisWeek(*m_folder),
                            waiting, storeReadOnly },
                        m_folder->path(), m_folder->delaySeconds() };
    // Texts set again, the row fitted again and painted again for every
    // save (a new file's waiting row among them) cost a shown page more than
    // the save did.
    if (m_shown == shown)
        return;
    m_shown = shown;
    m_view = folderRowView(shown.input);

    m_name->setFullText(m_folder->displayName());
    m_path->setFullText(m_view.pathLine);
    m_summaryLine->setVisible(!m_view.hasProblem);
    m_problemLine->setVisible(m_view.hasProblem);
    m_summary->setFullText(m_view.summary);
    m_waitingSeparator->setVisible(m_view.waitingLink.has_value());
    m_waiting->setVisible(m_view.waitingLink.has_value());
    m_waiting->setText(m_view.waitingLink.value_or(QString()));
    m_waiting->setAccessibleName(m_view.waitingLink.value_or(QString()));
    m_problem->setText(m_view.problemText);
    m_fixAccess->setVisible(status == Store::FolderStatus::noAccess);
    m_locate->setVisible(status == Store::FolderStatus::missing);
    m_removeMissing->setVisible(status == Store::FolderStatus::missing);

    m_sortNow->setEnabled(m_view.sortNowEnabled);
    m_pause->setText(m_view.pauseTitle);
    m_pause->setIcon(Icons::icon(m_view.pauseSymbol));
    m_pause->setToolTip(m_view.pauseHelp);
    m_pause->setAccessibleName(m_view.pauseTitle);
    m_delay->setVisible(m_view.showsDelayMenu);
    const int delayIndex = m_delay->findData(m_folder->delaySeconds());
    m_delay->setCurrentIndex(delayIndex);
    // What the store could not keep is off, and says why.
    const std::optional<QString> whyNot = model.whyNoFolderChanges();
    for (QWidget* control : { static_cast<QWidget*>(m_pause), static_cast<QWidget*>(m_delay),
             static_cast<QWidget*>(m_locate), static_cast<QWidget*>(m_removeMissing) }) {
        control->setEnabled(!whyNot);
        if (whyNot)
            control->setToolTip(*whyNot);
    }

    const CellPresentation label = StatusCells::folderStatus(status);
    m_statusSymbol = label.symbol;
    m_statusText->setText(label.title);
    m_statusSecondary = label.emphasis == Emphasis::secondary;

    setToolTip(m_folder->path());
    setAccessibleName(m_view.accessibleName);
    applyColours();
    updateHoverButtons();
    fitToWidth();
}

void FolderRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        fitToWidth();
}

void FolderRow::fitToWidth()
{
    const int available = width();
    if (available <= 0 || !m_folder)
        return;
    auto* rowLayout = static_cast<QBoxLayout*>(layout());
    const int spacing = rowLayout->spacing();
    const QMargins margins = rowLayout->contentsMargins();
    // The gaps between the row's parts and its own parts but the text
    // column, the hover buttons and the delay menu with the status.
    const int base = margins.left() + margins.right() + m_icon->sizeHint().width() + 3 * spacing + kHoverTrailing - spacing;
    const bool delay = !m_delay->isHidden();
    const int delayWidth = delay ? m_delay->sizeHint().width() : 0;
    const int besideTrailing = delayWidth + (delay ? m_trailing->spacing() : 0) + kStatusWidth;
    const int stackedTrailing = std::max(delayWidth, kStatusWidth);
    const auto widthOf = [](const QWidget* widget) {
        return widget->isHidden() ? 0 : std::min(widget->sizeHint().width(), widget->maximumWidth());
    };
    // The problem line on one line at its natural size; the summary line.
    int problem = m_warning->sizeHint().width() + spacing
        + m_problem->fontMetrics().horizontalAdvance(m_problem->text()) + 2 * m_problem->margin();
    for (const QPushButton* button : { m_fixAccess, m_locate, m_removeMissing })
        if (!button->isHidden())
            problem += spacing + widthOf(button);
    const int summary = widthOf(m_summary) + widthOf(m_waitingSeparator) + widthOf(m_waiting);
    // The text column whole: its name, its path and its third line.
    const int column = std::max({ widthOf(m_name), widthOf(m_path), m_view.hasProblem ? problem : summary });

    // What gives way where the row is narrow: the status's place beside the
    // delay menu, and the hover buttons' titles where the texts need it.
    const auto hoverWidth = [this](Qt::ToolButtonStyle style) {
        m_sortNow->setToolButtonStyle(style);
        m_pause->setToolButtonStyle(style);
        return m_sortNow->sizeHint().width() + 8 + m_pause->sizeHint().width();
    };
    const int withTitles = hoverWidth(Qt::ToolButtonTextBesideIcon);
    const int iconsOnly = hoverWidth(Qt::ToolButtonIconOnly);
    // Whether the status goes above the menu depends on the row's width
    // alone, so that the rows of a list stay alike.
    const bool stacked = delay && base + besideTrailing + iconsOnly + kNarrowColumn > available;
    const int trailing = stacked ? stackedTrailing : besideTrailing;
    const bool titles = base + trailing + withTitles + column <= available;
    const int hover = hoverWidth(titles ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    const bool wrap = m_view.hasProblem && base + trailing + hover + problem > available;
    if (wrap == m_problemWrapped && stacked == m_stacked)
        return;
    if (stacked != m_stacked) {
        m_stacked = stacked;
        m_trailing->setDirection(stacked ? QBoxLayout::BottomToTop : QBoxLayout::LeftToRight);
        m_trailing->setSpacing(stacked ? 4 : 8);
    }
    if (wrap != m_problemWrapped) {
        m_problemWrapped = wrap;
        m_problemLayout->setDirection(wrap ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        m_problem->setWordWrap(wrap);
        QSizePolicy policy(wrap ? QSizePolicy::Ignored : QSizePolicy::Fixed, QSizePolicy::Preferred);
        policy.setHeightForWidth(wrap);
        m_problem->setSizePolicy(policy);
        // The layouts above keep the line's old measures until told.
        for (QWidget* widget = m_problem; widget && widget != this; widget = widget->parentWidget()) {
            widget->updateGeometry();
            if (widget->layout())
                widget->layout()->invalidate();
        }
    }
    invalidateAll(layout());
    Q_EMIT heightChanged();
}

void FolderRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    applyColours();
    updateHoverButtons();
}

void FolderRow::setKeyboardRow(bool keyboardRow)
{
    if (keyboardRow == m_keyboardRow)
        return;
    m_keyboardRow = keyboardRow;
    applyFocusPolicies();
}

QList<QWidget*> FolderRow::keyboardControls() const
{
    return { m_waiting, m_fixAccess, m_locate, m_removeMissing, m_sortNow, m_pause, m_delay };
}

void FolderRow::applyFocusPolicies()
{
    // Tab goes from the list to the chosen row's controls and then on, not
    // through every row's; the arrows choose another row.
    for (const auto& [control, policy] : std::as_const(m_focusPolicies)) {
        const bool clicks = (policy & Qt::ClickFocus) == Qt::ClickFocus;
        control->setFocusPolicy(m_keyboardRow ? policy : (clicks ? Qt::ClickFocus : Qt::NoFocus));
    }
}

bool FolderRow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        updateHoverButtons();
    return QWidget::eventFilter(watched, event);
}

int FolderRow::heightFor(int width) const
{
    if (layout()->hasHeightForWidth())
        return layout()->totalHeightForWidth(width);
    return sizeHint().height();
}

bool FolderRow::hoverButtonsShown() const
{
    const QWidget* focus = QApplication::focusWidget();
    return m_hovered || m_selected || (focus && isAncestorOf(focus));
}

void FolderRow::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    updateHoverButtons();
    QWidget::enterEvent(event);
}

void FolderRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    updateHoverButtons();
    QWidget::leaveEvent(event);
}

void FolderRow::updateHoverButtons()
{
    const bool shown = hoverButtonsShown();
    m_sortNow->setShown(shown);
    m_pause->setShown(shown);
}

} // namespace Ui
