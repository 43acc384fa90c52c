/*
 * Offers the recognition languages as a checkable menu and saves each pick at once. A triggered
 * action has m_languages work out the new list, store() puts it in memory and in the settings, and
 * refresh() redraws the ticks, button text and footnote from memory. The menu entries are built
 * once, in the constructor; afterwards only their ticks change.
 */
#include "app/settings/RecognitionSettings.h"

#include "app/theme/DesktopWords.h"
#include "engine/TextRecognizer.h"
#include "platform/Settings.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace Ui {

RecognitionSettings::RecognitionSettings(Platform::Settings& settings, QWidget* parent)
    : RecognitionSettings(settings, Engine::TextRecognizer::preferredLanguages(),
          Engine::TextRecognizer::supportedLanguages(), parent)
{
}

// A key with no stored list is read as an empty one, which means following the desktop.
RecognitionSettings::RecognitionSettings(
    Platform::Settings& settings, QStringList preferred, QStringList supported, QWidget* parent)
    : SettingsSection(QStringLiteral("Text in Scans"), parent)
    , m_settings(settings)
    , m_languages { settings.stringListValue(Engine::TextRecognizer::languagesKey()).value_or(QStringList {}),
        std::move(preferred), std::move(supported) }
{
    setObjectName(QStringLiteral("recognitionSettings"));
    // A push button draws its menu arrow beside the text, never over it.
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("languagesMenuButton"));
    m_button->setAccessibleName(QStringLiteral("Languages"));
    m_button->setToolTip(QStringLiteral("The languages Tidewren reads in scans and photos"));
    m_menu = new QMenu(m_button);
    m_menu->setObjectName(QStringLiteral("languagesMenu"));
    m_button->setMenu(m_menu);
    addLabelledRow(QStringLiteral("Languages"), m_button);

    QAction* same = m_menu->addAction(DesktopWords::sameAsThisComputer());
    same->setObjectName(QStringLiteral("sameAsThisComputerAction"));
    same->setCheckable(true);
    // triggered comes from a user's click and not from setChecked(), so refresh() can set the
    // ticks without storing again.
    connect(same, &QAction::triggered, this, [this](bool on) { store(m_languages.withFollowingDesktop(on)); });
    m_menu->addSeparator();
    for (const QString& identifier : m_languages.supported) {
        QAction* action = m_menu->addAction(SettingsText::languageName(identifier));
        action->setCheckable(true);
        // The identifier also marks this as a language entry: refresh() takes an action without
        // data for the follow-the-desktop one.
        action->setData(identifier);
        connect(action, &QAction::triggered, this,
            [this, identifier](bool on) { store(m_languages.withLanguage(identifier, on)); });
    }
    refresh();
}

void RecognitionSettings::store(const QStringList& chosen)
{
    // Must come before refresh(), which reads m_languages and never the settings.
    m_languages.chosen = chosen;
    m_settings.setStringList(Engine::TextRecognizer::languagesKey(), chosen);
    refresh();
}

void RecognitionSettings::refresh()
{
    const auto nameOf = [](const QString& identifier) { return SettingsText::languageName(identifier); };
    // The ticks show the languages in effect, not the stored list. Qt has already flipped the
    // clicked action, and this pass puts it back if the resulting list disagrees.
    const QStringList effective = m_languages.effective();
    for (QAction* action : m_menu->actions()) {
        if (action->isSeparator())
            continue;
        if (action->data().isValid())
            action->setChecked(effective.contains(action->data().toString()));
        else
            action->setChecked(m_languages.followsDesktop());
    }
    m_button->setText(SettingsText::languagesLabel(m_languages, nameOf));
    setFootnote(SettingsText::languagesFooter(m_languages, nameOf));
}

} // namespace Ui
