/*
 * Builds small widget trees in layers: pageTitle() and emptyState() take their labels from
 * plainLabel(), and noFoldersState() adds a button to what emptyState() returns. Each widget gets
 * a Qt parent on creation, which then owns it.
 */
#include "app/window/PageParts.h"

#include "app/shell/AppModel.h"
#include "app/theme/BrandParts.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Ui::PageParts {

namespace {

// Free functions have no QObject::tr(), so the context is named here; it must match the one in the
// translation files.
QString tr(const char* text)
{
    return QCoreApplication::translate("Ui::PageParts", text);
}

} // namespace

QLabel* plainLabel(const QString& text, QWidget* parent, int pixels, bool bold)
{
    auto* label = new QLabel(text, parent);
    // Text with "<b>" in it shows as typed; by default QLabel would guess the format and might
    // render it.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixels);
    if (bold)
        font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

QLabel* pageTitle(const QString& text, QWidget* parent)
{
    QLabel* title = plainLabel(text, parent, 22, true);
    title->setObjectName(QStringLiteral("titleLabel"));
    return title;
}

QWidget* emptyState(QWidget* parent, const QString& objectName, const QString& title, const QString& description)
{
    auto* state = new QWidget(parent);
    state->setObjectName(objectName);
    auto* layout = new QVBoxLayout(state);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(8);
    layout->addWidget(new BrandParts::EmptyWren(state), 0, Qt::AlignCenter);
    for (QLabel* label : { plainLabel(title, state, 17, true), plainLabel(description, state, 13) }) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // Item 0 is the wren, 1 the title and 2 the description, so a widget added ahead of them would
    // shift this index.
    layout->itemAt(2)->widget()->setForegroundRole(QPalette::PlaceholderText);
    return state;
}

QWidget* noFoldersState(Shell::AppModel& model, QWidget* parent, const QString& objectName)
{
    QWidget* state = emptyState(parent, objectName, tr("No Watched Folders"),
        tr("Choose a folder and Tidewren sorts new files into your folders."));
    auto* add = new QPushButton(tr("Add Folder…"), state);
    add->setObjectName(QStringLiteral("addFolderButton"));
    add->setAccessibleName(tr("Add Folder"));
    // The cast relies on emptyState() having given the widget a QVBoxLayout.
    static_cast<QVBoxLayout*>(state->layout())->addWidget(add, 0, Qt::AlignCenter);
    // The connection ends with the state widget, but the model is held by reference and must
    // outlive it.
    QObject::connect(add, &QPushButton::clicked, state, [&model] { model.chooseFolderToWatch(); });
    // Asked once, while the view is built; the reason becomes the tooltip of the disabled button.
    if (const std::optional<QString> why = model.whyNoFolderChanges()) {
        add->setEnabled(false);
        add->setToolTip(*why);
    }
    return state;
}

} // namespace Ui::PageParts
