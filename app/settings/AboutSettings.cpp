/*
 * Builds a scrolling page of centred labels once, in the constructor, and from then on only
 * changes the text, visibility and colours of a few of them. The sort engine supplies the number
 * of sorted files and the day counting began; the count service says whether this computer takes
 * part in the public total. A signal from either leads to refresh(), which reads everything anew
 * instead of using signal arguments. Colours take a separate path: changeEvent() calls
 * applyColours() for the card, while the lock and the link follow their own palettes.
 */
#include "app/settings/AboutSettings.h"

#include "app/sort/SortEngine.h"
#include "app/settings/Card.h"
#include "app/settings/FollowPalette.h"
#include "app/settings/SettingsForm.h"
#include "app/settings/SettingsText.h"
#include "app/shell/AppModel.h"
#include "app/shell/CountService.h"
#include "app/theme/Fonts.h"
#include "app/theme/Grid.h"
#include "app/theme/Icons.h"
#include "app/theme/PopoverTheme.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Ui {

namespace {

// Labels added to the column without an alignment of their own get the full width of the layout,
// so the text has to centre itself inside the label.
QLabel* textLabel(const QString& text, int pixels, const QString& objectName, QWidget* parent,
    bool secondary = true)
{
    QLabel* label = plainLabel(text, Fonts::pixelFont(pixels), secondary, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

AboutSettings::AboutSettings(Shell::AppModel& model, QWidget* parent)
    : QScrollArea(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("aboutSettings"));
    // Lets the column take the width of the view; otherwise it would keep its own size and could
    // not stay centred when the window grows.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // No stop of its own for Tab, which would show nowhere.
    setFocusPolicy(Qt::NoFocus);
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    // Keeps the content at its natural height at the top; spare height stays below it instead of
    // spreading the rows apart.
    layout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto* icon = new QLabel(column);
    icon->setObjectName(QStringLiteral("appIconLabel"));
    icon->setPixmap(QApplication::windowIcon().pixmap(104, 104));
    icon->setFixedSize(104, 104);
    // An icon without a 104-pixel picture can yield a smaller one, which is stretched to fill the
    // fixed square.
    icon->setScaledContents(true);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto* name = textLabel(QStringLiteral("Tidewren"), 26, QStringLiteral("nameLabel"), column, false);
    // Replaces the font that textLabel() set, because the bold weight and the tighter letter
    // spacing cannot be passed to it.
    QFont nameFont = Fonts::pixelFont(26, QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    name->setFont(nameFont);
    layout->addWidget(name);
    layout->addWidget(textLabel(QStringLiteral("Let it sort. Take any move back."), 15,
        QStringLiteral("taglineLabel"), column));
    const QString version = QApplication::applicationVersion();
    // Without an application version the whole line is left out, so no bare "Version " appears.
    if (!version.isEmpty()) {
        auto* line = textLabel(QStringLiteral("Version ") + version, 11, QStringLiteral("versionLabel"), column);
        line->setFont(Fonts::monospace(11));
        layout->addWidget(line);
    }

    m_card = new Card(PopoverTheme::Role::cardFill, PopoverTheme::Role::cardStroke, 10, column);
    m_card->setObjectName(QStringLiteral("countCard"));
    GridProbes::gridArea(column, QStringLiteral("about"), 0);
    GridProbes::gridArea(m_card, QStringLiteral("about-card"), 4);
    // With margins of 12 on both sides, 380 leaves 356 pixels for title and number; the stretch
    // between them pushes the number to the right edge.
    m_card->setFixedWidth(380);
    auto* cardLayout = new QHBoxLayout(m_card);
    cardLayout->setContentsMargins(12, 8, 12, 8);
    m_cardTitle = new QLabel(QStringLiteral("Sorted and organised"), m_card);
    m_cardTitle->setFont(Fonts::pixelFont(12));
    GridProbes::gridProbe(m_cardTitle, QStringLiteral("about-card-label"), QStringLiteral("about-card"),
        QStringLiteral("lead"));
    cardLayout->addWidget(m_cardTitle);
    cardLayout->addStretch(1);
    m_count = new QLabel(m_card);
    m_count->setObjectName(QStringLiteral("sortedCountLabel"));
    m_count->setFont(Fonts::monospace(22, QFont::Medium));
    cardLayout->addWidget(m_count);
    layout->addWidget(m_card, 0, Qt::AlignHCenter);

    // Made empty here, like the caption further down; refresh() fills both.
    m_publicLine = textLabel({}, 12, QStringLiteral("publicCountLabel"), column);
    layout->addWidget(m_publicLine);

    auto* privacy = new QWidget(column);
    auto* privacyLayout = new QHBoxLayout(privacy);
    privacyLayout->setContentsMargins(0, 0, 0, 0);
    privacyLayout->setSpacing(4);
    auto* lock = new QLabel(privacy);
    followSymbol(lock, QStringLiteral("lock"), 14,
        [](const QWidget* widget) { return widget->palette().color(QPalette::WindowText); });
    privacyLayout->addWidget(lock);
    QLabel* promise = textLabel(QStringLiteral("Nothing about your files leaves your computer."), 12,
        QStringLiteral("privacyLabel"), privacy, false);
    promise->setWordWrap(false);
    privacyLayout->addWidget(promise);
    layout->addWidget(privacy, 0, Qt::AlignHCenter);
    layout->addWidget(textLabel(QStringLiteral("Tidewren never deletes or replaces a file."), 12,
        QStringLiteral("neverDeletesLabel"), column));
    layout->addWidget(textLabel(QStringLiteral("Crash reports stay on this computer unless you send one."), 12,
        QStringLiteral("crashReportsLabel"), column));

    const QString domain = QStringLiteral(TIDEWREN_WEB_DOMAIN);
    auto* link = new QLabel(column);
    link->setObjectName(QStringLiteral("webSiteLink"));
    link->setTextFormat(Qt::RichText);
    // Rich text takes the link colour when it is set: set again for dark and light.
    followPalette(link, [link, domain] {
        link->clear(); // the same text again would be ignored
        link->setText(QStringLiteral("<a href=\"https://%1\">%1</a>").arg(domain.toHtmlEscaped()));
    });
    link->setOpenExternalLinks(true);
    // Reached by Tab as well, and opened with Return.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setFont(Fonts::monospace(11));
    // The label's text is markup, so a screen reader is given the bare domain instead.
    link->setAccessibleName(domain);
    layout->addWidget(link, 0, Qt::AlignHCenter);

    m_caption = textLabel({}, 12, QStringLiteral("countCaptionLabel"), column);
    layout->addWidget(m_caption);
    // The scroll area takes ownership of the column. The column's layout has to be set before this
    // call, or the content would not show.
    setWidget(column);

    connect(&model.engine(), &Sort::SortEngine::sortedFilesChanged, this, [this] { refresh(); });
    connect(&model.engine(), &Sort::SortEngine::countingSinceChanged, this, [this] { refresh(); });
    connect(&model.count(), &Shell::CountService::stateChanged, this, [this] { refresh(); });
    // Must come after all labels exist, since refresh() uses them without a null check.
    refresh();
    applyColours();
}

// Both conditions are needed: in a live build with the switch off this is false, yet refresh()
// still shows the public line, which then speaks of a computer that is not counted.
bool AboutSettings::countedPublicly() const
{
    return m_model.count().isLive() && m_model.count().isOn();
}

void AboutSettings::refresh()
{
    m_count->setText(SettingsText::sortedCount(m_model.engine().sortedFiles()));
    m_publicLine->setText(SettingsText::publicCountLine(countedPublicly()));
    // A build that never sends a count has no public total to speak of; the
    // caption says the number stays here.
    m_publicLine->setVisible(m_model.count().isLive());
    m_caption->setText(SettingsText::countCaption(m_model.engine().countingSince(), countedPublicly()));
}

void AboutSettings::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColours();
}

// The colours are computed values stored in the labels' palettes, so a new appearance does not
// reach them unless they are set again. Only the two labels are changed, not the page, so this
// does not set off the page's own changeEvent() again.
void AboutSettings::applyColours()
{
    QPalette title = m_cardTitle->palette();
    title.setColor(QPalette::WindowText, PopoverTheme::color(PopoverTheme::Role::accentText, this));
    m_cardTitle->setPalette(title);
    QPalette count = m_count->palette();
    count.setColor(QPalette::WindowText, PopoverTheme::color(PopoverTheme::Role::label, this));
    m_count->setPalette(count);
}

} // namespace Ui
