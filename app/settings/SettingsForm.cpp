/*
 * Builds a settings section as a column: an optional bold header, a framed card and a footnote.
 * Rows go into the card through addRow(), which addLabelledRow() also uses once it has paired a
 * label with its control, so they appear in the order of the calls. The footnote exists from the
 * start and setFootnote() only changes its text and visibility.
 */
#include "app/settings/SettingsForm.h"

#include "app/settings/FollowPalette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Ui {

QLabel* plainLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel's default is to guess the format, so a text that looks like HTML would be rendered as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* settingsFootnote(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("footnoteLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

SettingsSection::SettingsSection(const QString& header, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // An empty header creates no label, so the card sits at the very top without a gap.
    if (!header.isEmpty()) {
        auto* title = new QLabel(header, this);
        title->setObjectName(QStringLiteral("sectionHeaderLabel"));
        title->setTextFormat(Qt::PlainText);
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        title->setContentsMargins(8, 0, 0, 0);
        layout->addWidget(title);
    }
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("sectionCard"));
    card->setFrameShape(QFrame::StyledPanel);
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    followVisibleOutlines(card);
    m_rows = new QVBoxLayout(card);
    m_rows->setContentsMargins(12, 8, 12, 8);
    m_rows->setSpacing(8);
    layout->addWidget(card);
    // Starts hidden, because a layout gives a hidden widget neither room nor spacing.
    m_footnote = settingsFootnote({}, this);
    m_footnote->setContentsMargins(8, 0, 8, 0);
    m_footnote->hide();
    layout->addWidget(m_footnote);
}

QWidget* SettingsSection::addRow(QWidget* row)
{
    // Adding the row to the card's layout makes the card its parent, so the row is deleted with
    // the section whatever parent it came with.
    m_rows->addWidget(row);
    return row;
}

QWidget* SettingsSection::addLabelledRow(const QString& label, QWidget* control)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label, row);
    text->setTextFormat(Qt::PlainText);
    text->setBuddy(control);
    layout->addWidget(text);
    layout->addStretch(1);
    layout->addWidget(control);
    // A name the caller set beforehand wins; otherwise screen readers get the row's label.
    if (control->accessibleName().isEmpty())
        control->setAccessibleName(label);
    return addRow(row);
}

void SettingsSection::setFootnote(const QString& text)
{
    m_footnote->setText(text);
    m_footnote->setVisible(!text.isEmpty());
}

} // namespace Ui
