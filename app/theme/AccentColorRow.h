#pragma once

// The settings row in which the user picks the accent theme: the label
// "Accent color" and one round swatch per built-in theme. A click makes the
// swatch's theme the current one at once. GUI thread.

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace Ui {

class ThemeStore;
struct Theme;

// One theme's round swatch; checked while its theme is the chosen one.
class AccentSwatch : public QAbstractButton {
    Q_OBJECT
public:
    AccentSwatch(const Theme& theme, QWidget* parent = nullptr);

    QString themeID() const { return m_themeID; }
    QSize sizeHint() const override { return { 16, 16 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Only the circle takes clicks, not the square around it.
    bool hitButton(const QPoint& pos) const override;

private:
    QString m_themeID;
};

class AccentColorRow : public QWidget {
    Q_OBJECT
public:
    explicit AccentColorRow(ThemeStore& store, QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }
    // The row's help text for the current theme.
    static QString helpText(const QString& themeName);

private:
    void choose(const QString& id);
    void refresh();

    ThemeStore& m_store;
    QLabel* m_label;
    QList<AccentSwatch*> m_swatches;
};

} // namespace Ui
