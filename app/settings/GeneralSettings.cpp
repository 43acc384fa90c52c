/*
 * Builds the General page section by section and keeps its controls in step with the stored
 * settings, the update service, the count service and the login item. Control runs in a circle: a
 * user's change goes from a control's handler to the service or setting, and refresh() then copies
 * the stored state back into all controls. While it does so their signals are blocked, so that
 * showing a value is never taken for a choice. Two pieces of state live in the page itself, the
 * last login item read and whether notifications were refused; whoever changes them has to call
 * refresh().
 */
#include "app/settings/GeneralSettings.h"

#include "app/theme/DesktopWords.h"
#include "app/settings/RecognitionSettings.h"
#include "app/settings/SettingsForm.h"
#include "app/settings/SettingsText.h"
#include "app/shell/AppModel.h"
#include "app/shell/CountService.h"
#include "app/shell/Notifier.h"
#include "app/shell/Updates.h"
#include "app/theme/AccentColorRow.h"
#include "app/theme/Icons.h"
#include "app/theme/ThemeStore.h"
#include "platform/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace Ui {

namespace {

// The handlers write under these keys and refresh() reads them back. With another spelling a
// choice already saved would no longer be found, and the default in refresh() would show instead.
const QString kHistoryDays = QStringLiteral("history.days");
const QString kNotify = QStringLiteral("notify.sorted");
const QString kSound = QStringLiteral("sound.sorted");
const QString kSoundName = QStringLiteral("sound.name");
const QString kSkipIdentical = QStringLiteral("skip.identical");
const QString kPhotoSets = QStringLiteral("photo.sets");

QCheckBox* makeSwitch(const QString& title, const QString& objectName, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(objectName);
    box->setAccessibleName(title);
    return box;
}

// A switch with a line of description under it.
QWidget* describedSwitch(QCheckBox* box, const QString& description, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(box);
    auto* text = settingsFootnote(description, row);
    // Indents the description so that it reads as belonging to the switch above it.
    text->setContentsMargins(24, 0, 0, 0);
    layout->addWidget(text);
    // Keyboard focus lands on the box and not on the text under it, so the box carries the
    // description for screen readers too.
    box->setAccessibleDescription(description);
    return row;
}

// The warning row under a switch: a triangle and a sentence, hidden until needed.
QWidget* warningRow(QLabel*& label, const QString& objectName, QWidget* parent)
{
    // Gives back two things: the label through the reference, for the text, and the row as the
    // result. Callers show or hide the row, so the triangle never stands alone.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(row);
    icon->setPixmap(Icons::icon(QStringLiteral("exclamationmark.triangle")).pixmap(14, 14));
    layout->addWidget(icon, 0, Qt::AlignTop);
    label = new QLabel(row);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label, 1);
    row->hide();
    return row;
}

} // namespace

GeneralSettings::GeneralSettings(
    Shell::AppModel& model, ThemeStore& themes, QWidget* parent, const QString& autostartFolder)
    : QWidget(parent)
    , m_model(model)
    , m_themes(themes)
    , m_autostartFolder(autostartFolder)
    , m_login(Platform::LoginItem::current(autostartFolder))
{
    setObjectName(QStringLiteral("generalSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    layout->addWidget(buildLoginSection());
    layout->addWidget(buildUpdatesSection());
    layout->addWidget(buildSoundSection());
    layout->addWidget(buildHistorySection());
    layout->addWidget(new RecognitionSettings(model.settings(), this));
    layout->addWidget(buildSafetySection());
    layout->addStretch(1);

    connect(&model.settings(), &Platform::Settings::changed, this, [this] { refresh(); });
    connect(&model.updates(), &Shell::Updates::automaticChecksChanged, this, [this] { refresh(); });
    connect(&model.count(), &Shell::CountService::stateChanged, this, [this] { refresh(); });
    // Needs every section built: refresh() uses the login, sound, history and safety controls
    // without a null check and tests only the updates and count switches.
    refresh();
}

SettingsSection* GeneralSettings::buildLoginSection()
{
    auto* section = new SettingsSection({}, this);
    m_loginSwitch = makeSwitch(QStringLiteral("Open at Login"), QStringLiteral("openAtLoginSwitch"), section);
    section->addRow(m_loginSwitch);
    // set() returns the login item as it stands afterwards, and that is what gets shown. If
    // switching on did not take effect, the box goes back to off and any note appears under it.
    connect(m_loginSwitch, &QCheckBox::toggled, this,
        [this](bool on) { setLogin(Platform::LoginItem::set(on, m_autostartFolder)); });
    m_loginNoteRow = section->addRow(warningRow(m_loginNote, QStringLiteral("loginNoteLabel"), section));
    auto* accent = new AccentColorRow(m_themes, section);
    section->addRow(accent);
    return section;
}

SettingsSection* GeneralSettings::buildUpdatesSection()
{
    auto* section = new SettingsSection({}, this);
    Shell::Updates& updates = m_model.updates();
    // The answer label and the release button exist only in this branch. refresh() therefore tests
    // m_updatesSwitch before it touches any of the three; a new control made here belongs under
    // the same test.
    if (updates.hasController()) {
        m_updatesSwitch = makeSwitch(QStringLiteral("Check for updates automatically"),
            QStringLiteral("automaticUpdatesSwitch"), section);
        section->addRow(describedSwitch(m_updatesSwitch,
            QStringLiteral("Tidewren asks ") + QStringLiteral(TIDEWREN_WEB_DOMAIN)
                + QStringLiteral(" whether there is a new version. Nothing about you or your files is sent."),
            section));
        connect(m_updatesSwitch, &QCheckBox::toggled, this, [this](bool on) { m_model.updates().setAutomaticChecks(on); });

        auto* checkNow = new QPushButton(QStringLiteral("Check Now"), section);
        checkNow->setObjectName(QStringLiteral("checkNowButton"));
        checkNow->setAccessibleName(QStringLiteral("Check Now"));
        m_updateAnswer = new QLabel(section);
        m_updateAnswer->setObjectName(QStringLiteral("updateAnswerLabel"));
        m_updateAnswer->setTextFormat(Qt::PlainText);
        m_updateAnswer->setWordWrap(true);
        m_updateAnswer->setForegroundRole(QPalette::PlaceholderText);
        m_releasePage = new QPushButton(QStringLiteral("Open Release Page"), section);
        m_releasePage->setObjectName(QStringLiteral("releasePageButton"));
        m_releasePage->setAccessibleName(m_releasePage->text());
        auto* buttonRow = new QWidget(section);
        auto* buttonLayout = new QHBoxLayout(buttonRow);
        buttonLayout->setContentsMargins(0, 0, 0, 0);
        buttonLayout->addWidget(checkNow);
        buttonLayout->addWidget(m_updateAnswer, 1);
        buttonLayout->addWidget(m_releasePage);
        section->addRow(buttonRow);
        connect(checkNow, &QPushButton::clicked, this, [this] {
            if (QWidget* top = window())
                top->activateWindow();
            // Detached on purpose: the answer arrives through the update wrapper.
            m_model.updates().checkForUpdates();
        });
        connect(m_releasePage, &QPushButton::clicked, this, [this] { m_model.updates().installNow(); });
        // The answer line is composed from the answer and the ready version, so a change of either
        // must refresh it; the constructor connects only the change of the automatic checks.
        connect(&updates, &Shell::Updates::answerChanged, this, [this] { refresh(); });
        connect(&updates, &Shell::Updates::readyVersionChanged, this, [this] { refresh(); });
    } else {
        // A build without an update feed asks for nothing it cannot do.
        section->addRow(plainLabel(SettingsText::updatesComeWithPackages(), font(), true, section))
            ->setObjectName(QStringLiteral("updatesByPackagesLabel"));
    }

    // Asked once, while the page is built. Later state changes move the switch but do not add or
    // remove it.
    if (m_model.count().isLive()) {
        m_countSwitch = makeSwitch(QStringLiteral("Count my sorted files in Tidewren's public total"),
            QStringLiteral("publicCountSwitch"), section);
        section->addRow(describedSwitch(m_countSwitch,
            QStringLiteral("Once a day Tidewren sends one number: how many files it sorted since the last time. "
                           "No names, no folders, nothing that identifies you or this computer."),
            section));
        connect(m_countSwitch, &QCheckBox::toggled, this, [this](bool on) { m_model.count().setOn(on); });
    } else {
        section->addRow(plainLabel(SettingsText::noPublicCount(), font(), true, section))
            ->setObjectName(QStringLiteral("noPublicCountLabel"));
    }
    return section;
}

SettingsSection* GeneralSettings::buildSoundSection()
{
    auto* section = new SettingsSection({}, this);
    section->setFootnote(QStringLiteral(
        "Several files at once share one sound and one notification. The notification itself is silent. "
        "The tray icon always fills for a moment when a file is sorted."));
    m_soundSwitch = makeSwitch(QStringLiteral("Play a sound when a file is sorted"), QStringLiteral("soundSwitch"),
        section);
    section->addRow(m_soundSwitch);
    connect(m_soundSwitch, &QCheckBox::toggled, this, [this](bool on) { m_model.settings().setBool(kSound, on); });

    m_soundPicker = new QComboBox(section);
    m_soundPicker->setObjectName(QStringLiteral("soundPicker"));
    // Without a notifier there is no list of sounds to ask for, so the picker offers just the
    // default name, the same one refresh() falls back to.
    if (Shell::Notifier* notifier = m_model.notifier())
        m_soundPicker->addItems(notifier->availableSounds());
    else
        m_soundPicker->addItem(Shell::Notifier::defaultSound);
    m_soundRow = section->addLabelledRow(QStringLiteral("Sound"), m_soundPicker);
    // Only a choice the user makes plays: filling the picker stays silent.
    connect(m_soundPicker, &QComboBox::activated, this, [this](int index) {
        const QString name = m_soundPicker->itemText(index);
        // Picking the stored sound again neither writes nor plays. When nothing is stored yet, the
        // comparison with an empty optional is false, so picking the default by hand does store
        // and play it.
        if (m_model.settings().stringValue(kSoundName) == name)
            return;
        m_model.settings().setString(kSoundName, name);
        if (Shell::Notifier* notifier = m_model.notifier())
            notifier->playSound(name);
    });

    m_notifySwitch = makeSwitch(QStringLiteral("Show a notification when a file is sorted"),
        QStringLiteral("notifySwitch"), section);
    section->addRow(m_notifySwitch);
    connect(m_notifySwitch, &QCheckBox::toggled, this, [this](bool on) { setNotify(on); });
    m_notifyRefusedRow
        = section->addRow(warningRow(m_notifyRefusedLabel, QStringLiteral("notifyRefusedLabel"), section));
    // The text is set once; refresh() only shows or hides the row, depending on m_notifyRefused.
    m_notifyRefusedLabel->setText(DesktopWords::allowNotifications());
    return section;
}

SettingsSection* GeneralSettings::buildHistorySection()
{
    auto* section = new SettingsSection(QStringLiteral("History"), this);
    m_historyPicker = new QComboBox(section);
    m_historyPicker->setObjectName(QStringLiteral("historyDaysPicker"));
    // Each entry carries its number of days as item data. The handler stores that number, not the
    // title or the position, so titles can be reworded or reordered without changing what a saved
    // setting means.
    for (const SettingsText::DaysChoice& choice : SettingsText::historyChoices())
        m_historyPicker->addItem(choice.title, choice.days);
    section->addLabelledRow(QStringLiteral("Keep moves for"), m_historyPicker);
    connect(m_historyPicker, &QComboBox::activated, this,
        [this](int index) { m_model.settings().setInt(kHistoryDays, m_historyPicker->itemData(index).toInt()); });
    return section;
}

SettingsSection* GeneralSettings::buildSafetySection()
{
    auto* section = new SettingsSection(QStringLiteral("Safety"), this);
    section->setFootnote(QStringLiteral(
        "The new copy stays where it is and History says why. Off: both are kept, the new one with a number. "
        "The files of one shot go to the same folder under the same name."));
    auto* files = new QLabel(QStringLiteral("Tidewren never deletes or replaces a file."), section);
    files->setObjectName(QStringLiteral("filesPromiseLabel"));
    files->setTextFormat(Qt::PlainText);
    files->setForegroundRole(QPalette::PlaceholderText);
    section->addLabelledRow(QStringLiteral("Files"), files);
    m_skipIdenticalSwitch = makeSwitch(QStringLiteral("Skip a file when an identical copy is already filed"),
        QStringLiteral("skipIdenticalSwitch"), section);
    section->addRow(m_skipIdenticalSwitch);
    connect(m_skipIdenticalSwitch, &QCheckBox::toggled, this,
        [this](bool on) { m_model.settings().setBool(kSkipIdentical, on); });
    m_photoSetsSwitch = makeSwitch(QStringLiteral("Keep RAW, JPEG and sidecar files together"),
        QStringLiteral("photoSetsSwitch"), section);
    section->addRow(m_photoSetsSwitch);
    connect(m_photoSetsSwitch, &QCheckBox::toggled, this,
        [this](bool on) { m_model.settings().setBool(kPhotoSets, on); });
    return section;
}

// Reads everything from its source each time, so it can be called from any signal and any number
// of times. The value_or() defaults are what a user sees before choosing: sound on, notifications
// off, moves kept for 365 days, identical copies skipped and photo sets kept together.
void GeneralSettings::refresh()
{
    Platform::Settings& settings = m_model.settings();
    const auto show = [](QCheckBox* box, bool on) {
        // setChecked() emits toggled when the state changes. Unblocked, that would run the
        // handlers: the login item would be written again, and a stored "on" for notifications
        // would start another request for permission.
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    };
    show(m_loginSwitch, m_login.isOn);
    m_loginNote->setText(m_login.note.value_or(QString()));
    m_loginNoteRow->setVisible(m_login.note.has_value());
    if (m_updatesSwitch) {
        const Shell::Updates& updates = m_model.updates();
        show(m_updatesSwitch, updates.automaticChecks());
        m_updateAnswer->setText(SettingsText::updateAnswer(
            updates.answer(), updates.readyVersion(), updates.currentVersion(), updates.answerProblem()));
        // Two conditions, because a found version alone does not mean that installNow() can act on
        // it; the button stays hidden until both hold.
        m_releasePage->setVisible(updates.answer() == Shell::Updates::Answer::found && updates.canInstallNow());
    }
    if (m_countSwitch)
        show(m_countSwitch, m_model.count().isOn());
    const bool sound = settings.boolValue(kSound).value_or(true);
    show(m_soundSwitch, sound);
    m_soundRow->setVisible(sound);
    {
        const QSignalBlocker blocker(m_soundPicker);
        // A stored name that is not in the list gives index -1: the picker shows no selection, and
        // the stored name stays as it was.
        m_soundPicker->setCurrentIndex(
            m_soundPicker->findText(settings.stringValue(kSoundName).value_or(Shell::Notifier::defaultSound)));
    }
    show(m_notifySwitch, settings.boolValue(kNotify).value_or(false));
    m_notifyRefusedRow->setVisible(m_notifyRefused);
    {
        const QSignalBlocker blocker(m_historyPicker);
        // Looks the number up among the item data, so 365 selects the entry that carries 365,
        // wherever it stands. A number that no entry carries leaves the picker without a
        // selection.
        m_historyPicker->setCurrentIndex(
            m_historyPicker->findData(static_cast<int>(settings.intValue(kHistoryDays).value_or(365))));
    }
    show(m_skipIdenticalSwitch, settings.boolValue(kSkipIdentical).value_or(true));
    show(m_photoSetsSwitch, settings.boolValue(kPhotoSets).value_or(true));
}

// The login item lives outside the settings and sends this page no signal, so it is read again
// each time the page is shown, in case it was changed elsewhere meanwhile.
void GeneralSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setLogin(Platform::LoginItem::current(m_autostartFolder));
}

// Only remembers and shows the state it is given; writing the login item is left to the switch's
// handler. That is why showEvent() can call it without changing anything on the system.
void GeneralSettings::setLogin(const Platform::LoginItem& login)
{
    m_login = login;
    refresh();
}

void GeneralSettings::setNotify(bool on)
{
    m_model.settings().setBool(kNotify, on);
    // A new click clears the warning of an earlier refusal, whichever way the switch went. The
    // flag is not a setting, so refresh() is called here to hide the row.
    m_notifyRefused = false;
    refresh();
    if (!on)
        return;
    // Asked after the click is handled, so the switch shows on first; detached
    // on purpose: a refusal turns the switch off when it comes.
    QTimer::singleShot(0, this, [this] { askForNotifications(); });
}

// Asks for permission and takes the switch back if it is not given. Having no notifier counts as a
// refusal, since allowed then stays false.
QCoro::Task<> GeneralSettings::askForNotifications()
{
    // The page can be destroyed while the answer is awaited. The guarded pointer lives in the
    // coroutine and turns null then, so it must be tested after the wait before any member is
    // used.
    QPointer<GeneralSettings> self(this);
    bool allowed = false;
    if (Shell::Notifier* notifier = m_model.notifier()) {
        QCoro::Task<bool> asking = notifier->requestAuthorization();
        allowed = co_await asking;
        if (!self)
            co_return;
    }
    if (allowed)
        co_return;
    m_model.settings().setBool(kNotify, false);
    // Set before refresh(), which shows the warning row from this flag; the stored "off" just
    // above makes the same call clear the switch.
    m_notifyRefused = true;
    refresh();
}

} // namespace Ui
