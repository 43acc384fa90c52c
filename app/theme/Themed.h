#pragma once

// Turns the chosen accent theme and the desktop's appearance into the
// application palette: the theme's colour becomes the highlight (buttons,
// switches, selections), its light-or-dark form the link colour, and a dark
// palette stands in when the desktop asks for dark but the platform's palette
// is light. Every widget repaints through Qt's palette change (rich text
// takes its link colour when the text is set: set it again on a palette
// change). One instance, made in main(); GUI thread.

#include <QObject>
#include <QPalette>

namespace Ui {

class Appearance;
class ThemeStore;

class Themed : public QObject {
    Q_OBJECT
public:
    Themed(ThemeStore& store, Appearance& appearance, QObject* parent = nullptr);
    ~Themed() override;

    // The palette for the given platform palette, theme and appearance.
    static QPalette compose(const QPalette& platform, bool platformIsDark, bool dark, const ThemeStore& store,
        bool highContrast);
    // A dark palette in the colours of the desktop's dark themes.
    static QPalette darkPalette();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    ThemeStore& m_store;
    Appearance& m_appearance;
    QPalette m_platform;
    bool m_applying = false;
};

} // namespace Ui
