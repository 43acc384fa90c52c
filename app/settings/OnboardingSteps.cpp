/*
 * Builds the onboarding pages as widgets over one shared Shell::OnboardingFlow, which holds the
 * answers; the welcome page has only fixed text and no flow. In the other pages a control writes
 * its new value to the flow, the flow's change signals call the page's refresh(), and refresh()
 * copies the flow back into the controls with their signals blocked, so the copy is not written
 * back as a new answer. Each of those pages keeps the flow by reference, so the flow must outlive
 * it. The preview page also starts a trial run when it is shown and cancels one still running when
 * it is hidden.
 */
#include "app/settings/OnboardingSteps.h"

#include "app/settings/Card.h"
#include "app/settings/FollowPalette.h"
#include "app/theme/DesktopWords.h"
#include "app/settings/OnboardingText.h"
#include "app/settings/SettingsForm.h"
#include "app/settings/SettingsText.h"
#include "app/popover/MenuBarLabel.h"
#include "app/popover/PopoverParts.h"
#include "app/shell/Dialogs.h"
#include "app/shell/OnboardingFlow.h"
#include "app/store/Models.h"
#include "app/theme/AbbreviatedPath.h"
#include "app/theme/ElidedLabel.h"
#include "app/theme/Fonts.h"
#include "app/theme/Grid.h"
#include "app/theme/Icons.h"
#include "app/theme/WrenGlyph.h"
#include "engine/DefaultRule.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <QCoroTask>

namespace Ui {

namespace {

// The macro must expand to a string literal, because QStringLiteral builds its data at compile
// time and accepts nothing else.
const QString kWebDomain = QStringLiteral(TIDEWREN_WEB_DOMAIN);

// The object name is the same in every step that calls this, so a lookup by name has to start from
// one step and not from the whole window.
QLabel* title(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, Fonts::pixelFont(26, QFont::Bold), false, parent);
    label->setObjectName(QStringLiteral("stepTitleLabel"));
    return label;
}

// Marks a single element of a step's area for the layout-checking aid; it
// records nothing and changes nothing.
template <typename Widget>
Widget* probe(Widget* widget, const char* name, const char* area, bool lead = true)
{
    // A lead widget passes the word "lead" and any other passes no value at all, not an empty
    // string. Callers with only three arguments get lead; the right column of the preview step
    // passes false.
    GridProbes::gridProbe(widget, QString::fromLatin1(name), QString::fromLatin1(area),
        lead ? std::optional<QString>(QStringLiteral("lead")) : std::nullopt);
    // Handing the same pointer back, with its own type, lets a call wrap a widget right inside
    // addWidget().
    return widget;
}

// The widget that holds a step's content: it scrolls when the window is too
// short for the step, so that no text or card is squeezed below its height.
QWidget* scrolledContent(QWidget* step)
{
    auto* outer = new QVBoxLayout(step);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(step);
    scroll->setObjectName(QStringLiteral("stepScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width and height of the viewport but is not made smaller than its
    // minimum size; from that point on the scroll bars take over. Without this the content would
    // keep its own size and the stretches and centring inside it would have no spare room to work
    // with.
    scroll->setWidgetResizable(true);
    // Tab goes from control to control; a control reached scrolls into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("stepContent"));
    scroll->setWidget(content);
    // The step's own colour shows through, as it did without the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns the background fill on for the widget it is
    // given. Set earlier, it would be undone and the content would paint its own background over
    // the step.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);
    return content;
}

// A step's content: one box, 20 px in from its sides and 24 px from its top
// and bottom, placed in the step by `alignment` (without a horizontal one it
// takes the step's width up to its own maximum, centred).
template <typename Box>
Box* stepBox(QWidget* step, Qt::Alignment alignment, int spacing)
{
    // From here on `step` is the scrolled content and no longer the page itself, so the row and
    // the box built below scroll with it.
    step = scrolledContent(step);
    auto* outer = new QHBoxLayout(step);
    auto* content = new QWidget(step);
    // Box is a box layout such as QVBoxLayout or QHBoxLayout. The caller gets this layout and
    // reaches the widget that carries it through parentWidget(), which is how the steps set the
    // box's width.
    auto* layout = new Box(content);
    layout->setContentsMargins(20, 24, 20, 24);
    layout->setSpacing(spacing);
    // Centred between stretches, not by alignment: the row measures the
    // height of an aligned box's wrapped lines at the row's whole width, and
    // a narrower box would then get fewer lines' height than it needs.
    const bool centred = alignment & Qt::AlignHCenter;
    if (centred)
        outer->addStretch(1);
    // When centred, only the vertical part of the alignment is kept. Qt::AlignCenter, for example,
    // leaves Qt::AlignVCenter here and the two stretches do the horizontal half; Qt::AlignVCenter
    // alone has no horizontal flag, so no stretch is added and it is passed on whole.
    outer->addWidget(content, 0, centred ? alignment & Qt::AlignVertical_Mask : alignment);
    if (centred)
        outer->addStretch(1);
    return layout;
}

// The 480-wide column of the choices and folder steps, centred in the step.
QVBoxLayout* stepColumn(QWidget* step)
{
    auto* layout = stepBox<QVBoxLayout>(step, Qt::AlignCenter, 12);
    // The width includes the 20 px margins on both sides, so titles and cards get 480 - 40 = 440
    // px. Fixing it also fixes where explanations wrap, whatever the window's width.
    layout->parentWidget()->setFixedWidth(480);
    return layout;
}

// A 1-pixel line in the popover palette's hairline colour.
QWidget* hairline(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget paints nothing by itself; with the fill on it paints its palette's Window
    // colour, which is the one set below.
    line->setAutoFillBackground(true);
    // The colour is looked up for the parent, since the line's own palette is what gets
    // overwritten here. Both pointers are captured, so the parent must live as long as the line,
    // which holds when the line is its child.
    followPalette(line, [line, parent] {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, PopoverTheme::color(PopoverTheme::Role::hairline, parent));
        line->setPalette(palette);
    });
    return line;
}

// The title of a switch row: a click on it flips the switch, as on the
// switch's own label.
class SwitchTitle : public QLabel {
public:
    // The text is copied from the switch once, here. The switch must therefore still have its text
    // when the title is made, and a later change to the switch's text does not reach the title.
    SwitchTitle(QCheckBox* toggle, QWidget* parent)
        : QLabel(toggle->text(), parent)
        , m_toggle(toggle)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setBuddy(toggle);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        // Only a left button let go inside the label counts, so pressing, dragging off and
        // releasing cancels, as on a real button. click() is used instead of setChecked() because
        // it behaves like the user's own click: it does nothing on a disabled switch and otherwise
        // emits the signals the steps listen to.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_toggle->click();
    }

private:
    QCheckBox* m_toggle;
};

// One line that cuts the middle of what does not fit; the whole text is its
// tooltip and what a screen reader says.
ElidedLabel* middleElided(QWidget* parent)
{
    auto* label = new ElidedLabel(Qt::ElideMiddle, 1, parent);
    // An explicit minimum takes the place of the label's own minimum hint in a layout, so a long
    // path cannot force the row wider; it is cut down to 40 px at the least.
    label->setMinimumWidth(40);
    return label;
}

// Use this for each change of text, since the label, the tooltip and the accessible name are three
// separate copies and setting just one would leave the others with the old path.
void showWhole(ElidedLabel* label, const QString& text)
{
    label->setFullText(text);
    label->setToolTip(text);
    label->setAccessibleName(text);
}

// A toggle with its explanation on a neutral card.
QWidget* choiceCard(QCheckBox* toggle, const QString& explanation, QWidget* parent)
{
    auto* card = new Card(PopoverTheme::Role::neutralFill, std::nullopt, 10, parent);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    // The title at the left, the switch at the right edge, as a switch row.
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // The order matters from here to setText({}): the title reads the switch's text, then the
    // accessible name keeps a copy, and only then is the text cleared so that it is not drawn
    // twice. Clearing it first would give an empty title and a switch without a name.
    auto* titleLabel = new SwitchTitle(toggle, card);
    QFont bold = titleLabel->font();
    bold.setWeight(QFont::DemiBold);
    titleLabel->setFont(bold);
    row->addWidget(titleLabel, 1);
    toggle->setAccessibleName(toggle->text());
    toggle->setText({});
    toggle->setParent(card);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    layout->addLayout(row);
    QLabel* text = plainLabel(explanation, Fonts::pixelFont(12), true, card);
    layout->addWidget(text);
    // The explanation is a separate label that focus never lands on, so it is also attached to the
    // switch, where a screen reader can find it.
    toggle->setAccessibleDescription(explanation);
    return card;
}

// What this build does in place of a choice it cannot offer: a card like a
// choice's, without the switch.
QWidget* statementCard(const QString& heading, const QString& explanation, const QString& name, QWidget* parent)
{
    auto* card = new Card(PopoverTheme::Role::neutralFill, std::nullopt, 10, parent);
    card->setObjectName(name);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    QLabel* headingLabel = plainLabel(heading, Fonts::pixelFont(13, QFont::DemiBold), false, card);
    layout->addWidget(headingLabel);
    layout->addWidget(plainLabel(explanation, Fonts::pixelFont(12), true, card));
    // There is no control in this card to carry the name and description, so the card itself does.
    card->setAccessibleName(heading);
    card->setAccessibleDescription(explanation);
    return card;
}

} // namespace

WelcomeStep::WelcomeStep(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("welcomeStep"));
    GridProbes::gridArea(this, QStringLiteral("onboarding-welcome"), 20);
    // The labels below are created with the page as parent, but addWidget() moves them into the
    // scrolled content, because a layout reparents its widgets to the widget it is installed on.
    auto* layout = new QVBoxLayout(scrolledContent(this));
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    layout->setAlignment(Qt::AlignCenter);
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(112, 112));
    icon->setFixedSize(112, 112);
    // An icon may hand out a smaller pixmap than the size asked for; scaling makes it fill the 112
    // px square anyway.
    icon->setScaledContents(true);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* welcome = plainLabel(QStringLiteral("Welcome to Tidewren"), Fonts::pixelFont(12, QFont::DemiBold), true,
        this);
    welcome->setAlignment(Qt::AlignHCenter);
    layout->addWidget(welcome);
    QFont headlineFont = Fonts::pixelFont(34, QFont::Bold);
    headlineFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    QLabel* headline = plainLabel(QStringLiteral("Let it sort.\nTake any move back."), headlineFont, false, this);
    headline->setObjectName(QStringLiteral("headlineLabel"));
    headline->setAlignment(Qt::AlignHCenter);
    layout->addWidget(headline);
    QLabel* text = plainLabel(QStringLiteral("Tidewren watches the folders you choose and files new arrivals by your "
                                             "rules. Every move is written down in History and can be undone."),
        Fonts::pixelFont(14), true, this);
    text->setAlignment(Qt::AlignHCenter);
    // A fixed width lets the lines wrap to their full height in a centred column.
    text->setFixedWidth(430);
    layout->addWidget(text, 0, Qt::AlignHCenter);

    auto* badge = new Card(PopoverTheme::Role::cardFill, PopoverTheme::Role::cardStroke, 10, this);
    badge->setObjectName(QStringLiteral("privacyBadge"));
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(12, 8, 12, 8);
    badgeLayout->setSpacing(4);
    auto* lock = new QLabel(badge);
    followSymbol(lock, QStringLiteral("lock"), 12,
        [](const QWidget* widget) { return PopoverTheme::color(PopoverTheme::Role::accentText, widget); });
    badgeLayout->addWidget(lock);
    QLabel* promise = plainLabel(QStringLiteral("Nothing about your files leaves your computer."),
        Fonts::pixelFont(12), false, badge);
    // The promise stays on one line, and the badge, which is aligned and not stretched, takes its
    // width from that line.
    promise->setWordWrap(false);
    followTextColour(promise, PopoverTheme::Role::accentText);
    badgeLayout->addWidget(promise);
    layout->addWidget(badge, 0, Qt::AlignHCenter);
}

ChoicesStep::ChoicesStep(Shell::OnboardingFlow& flow, QWidget* parent)
    : QWidget(parent)
    , m_flow(flow)
{
    setObjectName(QStringLiteral("choicesStep"));
    GridProbes::gridArea(this, QStringLiteral("onboarding-choices"), 20);
    QVBoxLayout* layout = stepColumn(this);
    QWidget* column = layout->parentWidget();
    // Both answers are read once, so the page keeps the same cards for its lifetime. The title
    // gets the number of questions really asked: 2 with both, 1 with either, 0 when both cards are
    // statements.
    const bool updates = flow.asksAboutUpdates();
    const bool count = flow.asksAboutCount();
    layout->addWidget(probe(title(OnboardingText::choicesTitle(int(updates) + int(count)), column), "choices-title",
        "onboarding-choices"));
    // A build without an update feed or a count endpoint asks for neither and
    // says what it does instead.
    if (updates) {
        m_updates = new QCheckBox(QStringLiteral("Check for updates automatically"), column);
        m_updates->setObjectName(QStringLiteral("autoUpdatesSwitch"));
        // Repeated inside choiceCard(), which reads the text again before clearing it; what
        // matters is that both run while the text is still there.
        m_updates->setAccessibleName(m_updates->text());
        layout->addWidget(probe(choiceCard(m_updates,
                                    QStringLiteral("Tidewren asks ") + kWebDomain
                                        + QStringLiteral(" whether there is a new version. Nothing about you or "
                                                         "your files is sent."),
                                    column),
            "choices-updates", "onboarding-choices"));
        // Only a change by the user gets here, because refresh() blocks the switch's signals. One
        // click runs toggled, then the flow's setter, and the flow's change signal then brings
        // refresh(), which finds the switch already in the right state.
        connect(m_updates, &QCheckBox::toggled, this, [this](bool on) { m_flow.setAutoUpdates(on); });
    } else {
        layout->addWidget(probe(statementCard(QStringLiteral("Updates come with your system"),
                                    SettingsText::updatesComeWithPackages(), QStringLiteral("updatesStatement"), column),
            "choices-updates", "onboarding-choices"));
    }
    if (count) {
        m_count = new QCheckBox(QStringLiteral("Count my sorted files in Tidewren's public total"), column);
        m_count->setObjectName(QStringLiteral("publicCountSwitch"));
        m_count->setAccessibleName(m_count->text());
        layout->addWidget(probe(choiceCard(m_count,
                                    QStringLiteral("Once a day Tidewren sends one number: how many files it sorted "
                                                   "since the last time. No names, no folders, nothing that "
                                                   "identifies you or this computer."),
                                    column),
            "choices-count", "onboarding-choices"));
        connect(m_count, &QCheckBox::toggled, this, [this](bool on) { m_flow.setPublicCount(on); });
    } else {
        layout->addWidget(probe(statementCard(QStringLiteral("No public count"), SettingsText::noPublicCount(),
                                    QStringLiteral("countStatement"), column),
            "choices-count", "onboarding-choices"));
    }

    // With the page as context object these connections end when the page is destroyed, so a flow
    // that lives on does not call into a deleted page.
    connect(&flow, &Shell::OnboardingFlow::autoUpdatesChanged, this, [this] { refresh(); });
    connect(&flow, &Shell::OnboardingFlow::publicCountChanged, this, [this] { refresh(); });
    refresh();
}

void ChoicesStep::refresh()
{
    // A switch exists only if its question was asked, so each pointer is tested first. The blocker
    // lasts to the end of its own block and so covers just that one setChecked().
    if (m_updates) {
        const QSignalBlocker blocker(m_updates);
        m_updates->setChecked(m_flow.autoUpdates());
    }
    if (m_count) {
        const QSignalBlocker blocker(m_count);
        m_count->setChecked(m_flow.publicCount());
    }
}

FolderStep::FolderStep(Shell::OnboardingFlow& flow, Shell::Dialogs& dialogs, QWidget* parent)
    : QWidget(parent)
    , m_flow(flow)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("folderStep"));
    GridProbes::gridArea(this, QStringLiteral("onboarding-folder"), 20);
    QVBoxLayout* layout = stepColumn(this);
    QWidget* column = layout->parentWidget();
    layout->addWidget(probe(title(QStringLiteral("Choose a folder to watch"), column), "folder-title", "onboarding-folder"));
    layout->addWidget(
        probe(plainLabel(QStringLiteral("Downloads is a good place to start. You can add more folders later."),
                  Fonts::pixelFont(14), true, column),
            "folder-sub", "onboarding-folder"));

    auto* card = new Card(PopoverTheme::Role::neutralFill, std::nullopt, 10, column);
    card->setObjectName(QStringLiteral("folderCard"));
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    cardLayout->setSpacing(12);
    auto* icon = new QLabel(card);
    followSymbol(icon, QStringLiteral("folder"), 20,
        [](const QWidget* widget) { return widget->palette().color(QPalette::PlaceholderText); });
    cardLayout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Starts empty, as do the path and the not-added note: the refresh() at the end of the
    // constructor fills them. That call must stay last, because refresh() uses these widgets
    // without testing for null.
    m_name = plainLabel({}, Fonts::pixelFont(13, QFont::DemiBold), false, card);
    m_name->setObjectName(QStringLiteral("folderNameLabel"));
    m_name->setWordWrap(false);
    texts->addWidget(m_name);
    auto* path = middleElided(card);
    path->setObjectName(QStringLiteral("folderPathLabel"));
    path->setFont(Fonts::monospace(11));
    path->setForegroundRole(QPalette::PlaceholderText);
    m_path = path;
    texts->addWidget(path);
    cardLayout->addLayout(texts, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose Folder…"), card);
    choose->setObjectName(QStringLiteral("chooseFolderButton"));
    choose->setAccessibleName(QStringLiteral("Choose Folder"));
    cardLayout->addWidget(choose);
    layout->addWidget(probe(card, "folder-row", "onboarding-folder"));
    layout->addWidget(probe(plainLabel(DesktopWords::folderAccessNote(), Fonts::pixelFont(12), true, column),
        "folder-note", "onboarding-folder"));
    m_notAdded = plainLabel({}, Fonts::pixelFont(12), true, column);
    m_notAdded->setObjectName(QStringLiteral("folderNotAddedLabel"));
    // A hidden widget takes no room or spacing in the column, so the page shows no gap while there
    // is nothing to report.
    m_notAdded->setVisible(false);
    layout->addWidget(m_notAdded);

    auto* divider = new QFrame(column);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    m_starterRules = new QCheckBox(QStringLiteral("Add the starter rules"), column);
    m_starterRules->setObjectName(QStringLiteral("starterRulesCheckBox"));
    m_starterRules->setAccessibleName(m_starterRules->text());
    layout->addWidget(probe(m_starterRules, "folder-rules", "onboarding-folder"));
    auto* chipRow = new QWidget(column);
    auto* chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(4);
    // The chips just name the starter rules and react to nothing; the check box above decides
    // about all of them together. They are built once and refresh() leaves them alone.
    for (const Engine::DefaultRule& starter : Engine::DefaultRule::starters()) {
        auto* chip = new Card(PopoverTheme::Role::neutralFill, std::nullopt, 6, chipRow);
        auto* chipLayout = new QHBoxLayout(chip);
        chipLayout->setContentsMargins(4, 2, 4, 2);
        QLabel* name = plainLabel(starter.name, Fonts::monospace(11), false, chip);
        name->setWordWrap(false);
        chipLayout->addWidget(name);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    layout->addWidget(probe(chipRow, "folder-chips", "onboarding-folder"));
    layout->addWidget(probe(plainLabel(QStringLiteral("Change or remove them at any time in Rules."),
                                Fonts::pixelFont(12), true, column),
        "folder-chips-note", "onboarding-folder"));

    connect(choose, &QPushButton::clicked, this, &FolderStep::chooseFolder);
    connect(m_starterRules, &QCheckBox::toggled, this, [this](bool on) { m_flow.setStarterRules(on); });
    connect(&flow, &Shell::OnboardingFlow::pathChanged, this, [this] { refresh(); });
    connect(&flow, &Shell::OnboardingFlow::starterRulesChanged, this, [this] { refresh(); });
    refresh();
}

// The dialog is given the flow's current path. A cancelled dialog returns no value and changes
// nothing; a chosen folder goes only to the flow, and the labels follow through pathChanged and
// refresh().
void FolderStep::chooseFolder()
{
    const std::optional<QString> chosen = m_dialogs.pickFolder(
        QStringLiteral("Choose a folder for Tidewren to watch."), QStringLiteral("Choose"), m_flow.path());
    if (chosen)
        m_flow.setPath(*chosen);
}

void FolderStep::refresh()
{
    m_name->setText(OnboardingText::folderName(m_flow.path()));
    // The cast holds because the constructor stores the result of middleElided() in m_path.
    showWhole(static_cast<ElidedLabel*>(m_path), abbreviatedPath(m_flow.path()));
    // Lives to the end of the function, so it covers both setChecked() calls. If the flow says yes
    // but there is a reason against it, the box is first checked, then unchecked and disabled with
    // the reason as tooltip, and the flow's own answer stays as it was.
    const QSignalBlocker blocker(m_starterRules);
    m_starterRules->setChecked(m_flow.starterRules());
    // What the store could not keep is off and says why.
    const std::optional<QString> noRules = m_flow.whyNoStarterRules();
    m_starterRules->setEnabled(!noRules);
    m_starterRules->setToolTip(noRules.value_or(QString()));
    if (noRules)
        m_starterRules->setChecked(false);
    const std::optional<QString> notAdded = m_flow.whyFolderNotAdded();
    // The text is set even when there is no reason, so an old one is cleared as well as hidden.
    m_notAdded->setText(notAdded.value_or(QString()));
    m_notAdded->setVisible(notAdded.has_value());
}

PreviewStep::PreviewStep(Shell::OnboardingFlow& flow, QWidget* parent)
    : QWidget(parent)
    , m_flow(flow)
{
    setObjectName(QStringLiteral("previewStep"));
    GridProbes::gridArea(this, QStringLiteral("onboarding-preview"), 20);
    auto* columns = stepBox<QHBoxLayout>(this, Qt::AlignVCenter, 40);
    QWidget* row = columns->parentWidget();
    // At its widest the box leaves 800 - 40 = 760 px inside the margins. The right column takes
    // 300 and the gap 40, so the plan at the left gets 420; in a narrower window only the left
    // column gives way.
    row->setMaximumWidth(800);

    auto* left = new QVBoxLayout;
    left->setSpacing(12);
    left->addWidget(probe(title(QStringLiteral("Here is what would happen"), row), "preview-title", "onboarding-preview"));
    m_summary = plainLabel({}, Fonts::pixelFont(14), true, row);
    m_summary->setObjectName(QStringLiteral("previewSummaryLabel"));
    left->addWidget(probe(m_summary, "preview-summary", "onboarding-preview"));
    m_checking = new QWidget(row);
    auto* checking = new QHBoxLayout(m_checking);
    checking->setContentsMargins(0, 0, 0, 0);
    checking->setSpacing(8);
    auto* spinner = new QProgressBar(m_checking);
    // Equal minimum and maximum make the bar a busy indicator without a percentage, since the page
    // gets no progress figure.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(60);
    spinner->setTextVisible(false);
    checking->addWidget(spinner);
    checking->addWidget(plainLabel(QStringLiteral("Checking files…"), font(), true, m_checking));
    checking->addStretch(1);
    left->addWidget(probe(m_checking, "preview-checking", "onboarding-preview"));
    m_plan = Card::outline(PopoverTheme::Role::hairline, 10, row);
    m_plan->setObjectName(QStringLiteral("planCard"));
    m_planRows = new QVBoxLayout(m_plan);
    m_planRows->setContentsMargins(0, 0, 0, 0);
    m_planRows->setSpacing(0);
    left->addWidget(probe(m_plan, "preview-card", "onboarding-preview"));
    left->addStretch(1);
    columns->addLayout(left, 1);

    auto* rightWidget = new QWidget(row);
    rightWidget->setFixedWidth(300);
    auto* right = new QVBoxLayout(rightWidget);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(12);
    m_sortChoice = new QWidget(rightWidget);
    auto* choice = new QVBoxLayout(m_sortChoice);
    choice->setContentsMargins(0, 0, 0, 0);
    choice->setSpacing(8);
    m_sortHeading = plainLabel({}, Fonts::pixelFont(13, QFont::DemiBold), false, m_sortChoice);
    choice->addWidget(m_sortHeading);
    m_sortGroup = new QButtonGroup(this);
    // Adds one radio button with a wrapped detail line below it, inset by 22 px to sit under the
    // button's text. The button comes back through the reference, so the member is set, and the
    // detail label is returned for a caller that needs it. It captures locals by reference and may
    // only run inside the constructor.
    const auto option = [&](QRadioButton*& button, const QString& name, const QString& detail) {
        button = new QRadioButton(m_sortChoice);
        button->setObjectName(name);
        choice->addWidget(button);
        QLabel* text = plainLabel(detail, Fonts::font(Fonts::TextStyle::caption), true, m_sortChoice);
        text->setContentsMargins(22, 0, 0, 0);
        choice->addWidget(text);
        button->setAccessibleDescription(detail);
        return text;
    };
    option(m_leave, QStringLiteral("leaveThemRadioButton"), QStringLiteral("Only files that arrive from now on are sorted."));
    m_leave->setText(QStringLiteral("Leave them where they are"));
    // While nothing could be recorded the sort is off, and its line says why.
    const std::optional<QString> whyNotSorted = flow.whyNotSorted();
    // The reason is asked for once, when the page is built; refresh() does not touch this line or
    // the enabled state again.
    m_sortDetail = option(m_sort, QStringLiteral("sortNowRadioButton"),
        whyNotSorted.value_or(QStringLiteral("Each move shows up in History and can be undone.")));
    m_sortDetail->setObjectName(QStringLiteral("sortNowDetailLabel"));
    m_sort->setEnabled(!whyNotSorted);
    m_sort->setToolTip(whyNotSorted.value_or(QString()));
    m_sortGroup->addButton(m_leave);
    m_sortGroup->addButton(m_sort);
    right->addWidget(probe(m_sortChoice, "preview-choice", "onboarding-preview", false));

    auto* hint = new Card(PopoverTheme::Role::cardFill, PopoverTheme::Role::cardStroke, 10, rightWidget);
    hint->setObjectName(QStringLiteral("trayHintCard"));
    auto* hintLayout = new QHBoxLayout(hint);
    hintLayout->setContentsMargins(12, 12, 12, 12);
    hintLayout->setSpacing(8);
    auto* glyph = new QLabel(hint);
    glyph->setFixedSize(24, 24);
    followPalette(glyph, [glyph] {
        // The glyph is drawn in device pixels and then tagged with the ratio, so it keeps its 24
        // px size and stays sharp. At a ratio of 1.5 the image is 36 pixels wide and is shown as
        // 36 / 1.5 = 24.
        const qreal ratio = glyph->devicePixelRatioF();
        QImage image = WrenGlyph::image(
            false, PopoverTheme::color(PopoverTheme::Role::accentText, glyph), qRound(24 * ratio));
        image.setDevicePixelRatio(ratio);
        glyph->setPixmap(QPixmap::fromImage(image));
    });
    hintLayout->addWidget(glyph);
    // Empty until the page is first shown, because showEvent() writes the text.
    m_hint = plainLabel({}, Fonts::pixelFont(12), false, hint);
    m_hint->setObjectName(QStringLiteral("trayHintLabel"));
    QLabel* hintText = m_hint;
    followTextColour(hintText, PopoverTheme::Role::accentText);
    hintLayout->addWidget(hintText, 1);
    right->addWidget(probe(hint, "preview-wash", "onboarding-preview", false));
    m_openAtLogin = new QCheckBox(QStringLiteral("Open at Login"), rightWidget);
    m_openAtLogin->setObjectName(QStringLiteral("openAtLoginCheckBox"));
    m_openAtLogin->setAccessibleName(m_openAtLogin->text());
    right->addWidget(probe(m_openAtLogin, "preview-login", "onboarding-preview", false));
    right->addStretch(1);
    columns->addWidget(rightWidget, 0, Qt::AlignTop);

    // One connection serves both radio buttons: choosing the other one unchecks this one, which
    // reports false.
    connect(m_sort, &QRadioButton::toggled, this, [this](bool on) { m_flow.setSortNow(on); });
    connect(m_openAtLogin, &QCheckBox::toggled, this, [this](bool on) { m_flow.setOpenAtLogin(on); });
    // The signals can share one loop only because they have the same signature; a signal with
    // other arguments needs its own connect(). Each of them redraws the whole page.
    for (const auto signal : { &Shell::OnboardingFlow::plannedChanged, &Shell::OnboardingFlow::previewingChanged,
             &Shell::OnboardingFlow::sortNowChanged, &Shell::OnboardingFlow::openAtLoginChanged,
             &Shell::OnboardingFlow::folderChanged })
        connect(&flow, signal, this, [this] { refresh(); });
    refresh();
}

void PreviewStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asked each time: a tray may have come or gone since.
    m_hint->setText(OnboardingText::whereItLives(MenuBarLabel::isAvailable()));
    // Detached on purpose: the flow drops the run when it is replaced or ended.
    m_flow.preview();
}

// Minimising a window also sends hide events, and restoring it sends show events, so a run can be
// cancelled and started again without the user leaving the page.
void PreviewStep::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_flow.previewing())
        m_flow.cancelPreview();
}

// Prefers the name of the watched folder once the flow has one, and falls back to a name made from
// the path until then. folderChanged triggers refresh(), so both texts that use the name switch
// over together.
QString PreviewStep::folderName() const
{
    if (const Store::WatchedFolder* folder = m_flow.folder())
        return folder->displayName();
    return OnboardingText::folderName(m_flow.path());
}

// Rebuilds the list of moves from nothing on each call and sets everything else in place, so it
// can run at any time and in any order of signals. The moves come from the flow alone; no row
// keeps state of its own.
void PreviewStep::refresh()
{
    const QList<Sort::PlannedMove>& planned = m_flow.planned();
    const int count = static_cast<int>(planned.size());
    m_summary->setText(Engine::OnboardingRules::previewText(count, folderName()));
    m_checking->setVisible(m_flow.previewing());
    // The card stays hidden during a run even if the flow already holds moves, and also after a
    // run that found none, so an empty outline is never shown.
    m_plan->setVisible(!m_flow.previewing() && count > 0);

    // takeAt() hands over the layout item but leaves its widget a visible child of the card, so
    // both are deleted. The widget goes first because it is reached through the item.
    while (QLayoutItem* item = m_planRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Must not exceed count, since planned.at(i) accepts valid indexes only. With no moves the
    // loop has nothing to add.
    const int shown = OnboardingText::shownMoves(count);
    for (int i = 0; i < shown; ++i) {
        const Sort::PlannedMove& move = planned.at(i);
        auto* rowWidget = new QWidget(m_plan);
        rowWidget->setObjectName(QStringLiteral("planRow"));
        auto* rowLayout = new QHBoxLayout(rowWidget);
        rowLayout->setContentsMargins(12, 8, 12, 8);
        rowLayout->setSpacing(8);
        rowLayout->addWidget(new Popover::FileIconTile(move.file.name, false, false, rowWidget));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* name = middleElided(rowWidget);
        showWhole(name, move.file.name);
        texts->addWidget(name);
        auto* where = middleElided(rowWidget);
        where->setFont(Fonts::monospace(11));
        where->setForegroundRole(QPalette::PlaceholderText);
        // The row shows the folder the file would go to, not its full new path; the file name is
        // already on the line above.
        showWhole(where, QStringLiteral("→ ") + abbreviatedPath(move.folder));
        texts->addWidget(where);
        rowLayout->addLayout(texts, 1);
        QLabel* rule = plainLabel(move.ruleName, Fonts::font(Fonts::TextStyle::caption), true, rowWidget);
        rule->setWordWrap(false);
        rowLayout->addWidget(rule);
        rowWidget->setAccessibleName(move.file.name + QStringLiteral(", ") + move.ruleName);
        m_planRows->addWidget(rowWidget);
        // Lines go between rows, not after the last: with 3 rows shown, i = 0 and i = 1 add one
        // and i = 2 does not. The line for the moves left over, when there is one, brings its own
        // hairline.
        if (i + 1 < shown)
            m_planRows->addWidget(hairline(m_plan));
    }
    if (const std::optional<QString> more = Engine::OnboardingRules::moreText(count, shown)) {
        m_planRows->addWidget(hairline(m_plan));
        QLabel* line = plainLabel(*more, Fonts::font(Fonts::TextStyle::caption), true, m_plan);
        line->setObjectName(QStringLiteral("moreLabel"));
        line->setContentsMargins(12, 8, 12, 8);
        m_planRows->addWidget(line);
    }

    m_sortChoice->setVisible(count > 0);
    m_sortHeading->setText(OnboardingText::sortChoiceHeading(folderName()));
    m_sortGroup->setExclusive(true);
    m_sort->setText(OnboardingText::sortNowTitle(count));
    // Copied again each time because the title depends on the count, and the accessible name does
    // not follow the text once it has been set.
    m_sort->setAccessibleName(m_sort->text());
    m_leave->setAccessibleName(m_leave->text());
    {
        // Both buttons need a blocker, as checking one makes the group uncheck the other. Checking
        // m_leave, for instance, turns m_sort off, and its toggled signal would otherwise call
        // setSortNow() from within a refresh.
        const QSignalBlocker sortBlocker(m_sort);
        const QSignalBlocker leaveBlocker(m_leave);
        (m_flow.sortNow() ? m_sort : m_leave)->setChecked(true);
    }
    const QSignalBlocker loginBlocker(m_openAtLogin);
    m_openAtLogin->setChecked(m_flow.openAtLogin());
}

} // namespace Ui
