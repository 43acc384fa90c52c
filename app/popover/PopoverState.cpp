/*
 * Works out the words, symbols and choices the tray item and the popover need from counts, flags
 * and a move record's paths. No widget is touched and no result is kept between calls. Where
 * several conditions can hold at once, the functions test them in a fixed order and the first
 * match wins, so the order of the tests is part of the behaviour. The receipt widgets take their
 * form and folder texts from here, and the tab switch its titles.
 */
#include "app/popover/PopoverState.h"

#include "app/shell/Commands.h"
#include "app/store/Models.h"
#include "engine/PopoverText.h"
#include "engine/Text.h"

#include <QCoreApplication>
#include <QKeySequence>

namespace Ui::Popover {

namespace {

// Looks the text up under the shared "Popover" context, since these free functions have no class
// of their own to name one.
QString tr(const char* text)
{
    return QCoreApplication::translate("Popover", text);
}

// Works on the text alone and never asks the file system. "/Users/a/x.pdf" gives "/Users/a",
// "/x.pdf" gives "/" and a bare "x.pdf" gives an empty string.
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString keys(QKeyCombination combination)
{
    return QKeySequence(combination).toString(QKeySequence::NativeText);
}

} // namespace

// Attention outranks a pause: with one folder in need and all of them paused, the result is the
// warning and "Tidewren, 1 folder needs attention". Singular wording is for exactly 1, so zero
// folders read "watching 0 folders".
LabelState labelState(qint64 attentionCount, bool allPaused, bool justSorted, qint64 folderCount)
{
    LabelState state;
    if (attentionCount >= 1) {
        state.kind = LabelState::Kind::attention;
        state.symbol = QStringLiteral("exclamationmark.triangle");
        const QString count = QString::number(attentionCount);
        // These pieces begin with a space because the number is put straight in front of them; a
        // translation has to keep it.
        const QString need = attentionCount == 1 ? tr(" folder needs attention") : tr(" folders need attention");
        state.accessibleText = tr("Tidewren, ") + count + need;
        state.helpText = tr("Tidewren: ") + count + need;
    } else if (allPaused) {
        state.kind = LabelState::Kind::paused;
        state.symbol = QStringLiteral("pause.circle");
        state.accessibleText = tr("Tidewren, paused");
        state.helpText = tr("Tidewren: paused");
    } else {
        // Kind and symbol keep their defaults here, the glyph and an empty name. A recent sort
        // shows in this branch alone, so a warning or a pause is not filled.
        state.filled = justSorted;
        const QString count = QString::number(folderCount);
        const QString folders = folderCount == 1 ? tr(" folder") : tr(" folders");
        state.accessibleText = tr("Tidewren, watching ") + count + folders;
        state.helpText = tr("Tidewren: watching ") + count + folders;
    }
    return state;
}

QString destinationFolderText(const Store::MoveRecord& record, const QString& home)
{
    return Engine::PopoverText::shortPath(folderOf(record.destinationPath()), home, 3);
}

// The test is whether a name was given, not whether it has text: a given name is returned as it
// is.
QString sourceFolderText(
    const Store::MoveRecord& record, const std::optional<QString>& watchedName, const QString& home)
{
    if (watchedName)
        return *watchedName;
    return Engine::PopoverText::shortPath(folderOf(record.sourcePath()), home, 2);
}

// Reads the source path, because undoing a move returns the file there: "/Users/a/Downloads/x.pdf"
// gives "Downloads".
QString putBackFolderName(const Store::MoveRecord& record)
{
    return Engine::Text::lastComponent(folderOf(record.sourcePath()));
}

// The put-back row wins even when there are no groups. The test for groups comes before the tab,
// so compact and card imply at least one group; ReceiptSlot takes the first group on that promise.
ReceiptForm receiptForm(bool hasPutBack, bool hasGroups, Shell::PopoverTab tab)
{
    if (hasPutBack)
        return ReceiptForm::putBack;
    if (!hasGroups)
        return ReceiptForm::empty;
    return tab == Shell::PopoverTab::skipped ? ReceiptForm::compact : ReceiptForm::card;
}

// The name is tested before the extension, so "Screenshot 1.png" gets the display and not the
// photo. Letter case does not matter.
QString tileSymbol(const QString& fileName)
{
    if (fileName.toLower().contains(QStringLiteral("screenshot")))
        return QStringLiteral("display");
    const QString extension = Engine::Text::lowerExtension(fileName);
    // Built on the first call and reused. Entries are compared with a lower-case extension, so new
    // ones must be lower case too.
    static const QStringList photos { QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("gif"), QStringLiteral("webp"),
        QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("svg"), QStringLiteral("cr2"),
        QStringLiteral("cr3"), QStringLiteral("nef"), QStringLiteral("arw"), QStringLiteral("dng"),
        QStringLiteral("orf"), QStringLiteral("rw2"), QStringLiteral("raf"), QStringLiteral("raw") };
    static const QStringList texts { QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("rtf"),
        QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"), QStringLiteral("xlsx"),
        QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("csv"), QStringLiteral("pages"),
        QStringLiteral("numbers"), QStringLiteral("key"), QStringLiteral("odt"), QStringLiteral("epub") };
    static const QStringList boxes { QStringLiteral("dmg"), QStringLiteral("iso"), QStringLiteral("zip"),
        QStringLiteral("rar"), QStringLiteral("7z"), QStringLiteral("tar"), QStringLiteral("gz"),
        QStringLiteral("pkg") };
    if (extension == QStringLiteral("pdf"))
        return QStringLiteral("doc");
    if (photos.contains(extension))
        return QStringLiteral("photo");
    if (texts.contains(extension))
        return QStringLiteral("doc.text");
    if (boxes.contains(extension))
        return QStringLiteral("shippingbox");
    return QStringLiteral("doc");
}

// Without folders there is nothing to pause, which leaves Open and Quit. With folders one row
// comes before them, either Resume or Pause, never both.
QList<MenuRow> menuRows(bool hasFolders, bool sortingPaused)
{
    QList<MenuRow> rows;
    if (hasFolders) {
        // The hint is the shortcut of the menu command that does the same.
        // The list is held: the state found is a reference into it.
        const QList<Shell::CommandState> states = Shell::commandStates({});
        const auto& pause = Shell::stateOf(states, Shell::Command::pauseForHour);
        const QString hint = pause.shortcut ? keys(*pause.shortcut) : QString();
        if (sortingPaused)
            rows.append({ tr("Resume Sorting"), hint, MenuAction::resume });
        else
            rows.append({ tr("Pause for 1 Hour"), hint, MenuAction::pauseForHour });
    }
    rows.append({ tr("Open Tidewren"), QString(), MenuAction::openWindow });
    // The standard Quit key differs by platform, and the hint is empty where the platform defines
    // none.
    rows.append({ tr("Quit Tidewren"), QKeySequence(QKeySequence::Quit).toString(QKeySequence::NativeText),
        MenuAction::quit });
    return rows;
}

// The translated part ends in the space that parts it from the number. Digits are not grouped:
// 1200 gives "Moved 1200".
QString movedTabTitle(qint64 count)
{
    return tr("Moved ") + QString::number(count);
}

QString skippedTabTitle(qint64 count)
{
    return tr("Skipped ") + QString::number(count);
}

} // namespace Ui::Popover
