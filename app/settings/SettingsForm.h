#pragma once

// The grouped form the settings pages are built from: sections with an optional
// header and footnote, each holding rows. GUI thread.

#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace Ui {

// A label of outside or fixed text, never read as markup; `secondary` takes
// the secondary text colour. Wraps.
QLabel* plainLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent);

// The footnote of a settings section: plain text, secondary colour, wrapping,
// aligned to the leading edge.
QLabel* settingsFootnote(const QString& text, QWidget* parent = nullptr);

class SettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSection(const QString& header = {}, QWidget* parent = nullptr);

    // A row: the widget fills the width of the section's card.
    QWidget* addRow(QWidget* row);
    // A row with a label on the left and `control` on the right.
    QWidget* addLabelledRow(const QString& label, QWidget* control);
    void setFootnote(const QString& text);
    QLabel* footnote() const { return m_footnote; }

private:
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_footnote = nullptr;
};

} // namespace Ui
