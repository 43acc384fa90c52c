#include "app/popover/PopoverSections.h"

#include "app/engine/SortEngine.h"
#include "app/popover/PopoverParts.h"
#include "app/popover/PopoverState.h"
#include "app/popover/RuleDraftCard.h"
#include "app/shell/AppModel.h"
#include "app/shell/Dialogs.h"
#include "app/shell/HistoryCounts.h"
#include "app/shell/Updates.h"
#include "app/store/Models.h"
#include "app/theme/DesktopWords.h"
#include "app/theme/BrandParts.h"
#include "app/theme/Fonts.h"
#include "app/theme/Icons.h"
#include "engine/PopoverText.h"
#include "engine/SkipReason.h"
#include "engine/Text.h"
#include "platform/Reveal.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace Ui::Popover {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Popover", text);
}

QString home()
{
    return QDir::homePath();
}

QBoxLayout* bare(QBoxLayout* layout, int spacing)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* padded(QWidget* inner, int left, int top, int right, int bottom)
{
    auto* outer = new QWidget;
    auto* layout = bare(new QVBoxLayout(outer), 0);
    layout->setContentsMargins(left, top, right, bottom);
    layout->addWidget(inner);
    return outer;
}

QFont pathFont()
{
    return Fonts::monospace(11);
}

QString ago(const Shell::AppModel& model, const QDateTime& date)
{
    return Engine::PopoverText::ago(date, model.clock().now());
}

// The undo of the receipt and the moved rows: the engine undoes the whole
// set; only a full undo opens the put-back window.
void undo(Shell::AppModel& model, Store::MoveRecord* lead)
{
    if (model.engine().undo(lead))
        model.armPutBack(lead);
}

PopoverButton* link(const QString& text, int pixels, QFont::Weight weight = QFont::Normal)
{
    return new PopoverButton(text, PopoverButton::Style::link, systemFont(pixels, weight));
}

QWidget* movedAgainNote(Shell::AppModel& model, Role role, const Actions& actions)
{
    auto* row = new QWidget;
    auto* layout = bare(new QHBoxLayout(row), 4);
    layout->addWidget(new RoleText(tr("Moved again since,"), systemFont(11), role, Qt::ElideNone));
    auto* history = link(tr("open History"), 11);
    history->setObjectName(QStringLiteral("openHistoryButton"));
    QObject::connect(history, &QAbstractButton::clicked, row, [&model, actions] { openHistory(model, false, actions); });
    layout->addWidget(history);
    layout->addStretch();
    return row;
}

// "→ folder · 5 min ago", the folder giving way first.
QWidget* destinationLine(const Shell::AppModel& model, const Store::MoveRecord& lead, Role role)
{
    auto* line = new QWidget;
    auto* layout = bare(new QHBoxLayout(line), 4);
    layout->addWidget(new RoleText(QStringLiteral("→"), pathFont(), role, Qt::ElideNone));
    auto* folder = new RoleText(destinationFolderText(lead, home()), pathFont(), role, Qt::ElideLeft);
    folder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(folder, 0);
    layout->addWidget(new RoleText(QStringLiteral(" · ") + ago(model, lead.date()), systemFont(11), role, Qt::ElideNone));
    layout->addStretch(1);
    return line;
}

std::optional<QString> watchedNameOf(Shell::AppModel& model, const Store::MoveRecord& record)
{
    const QString sourceFolder = QFileInfo(record.sourcePath()).path();
    for (const Store::WatchedFolder* folder : model.folders()) {
        if (folder->path() == sourceFolder)
            return folder->displayName();
    }
    return std::nullopt;
}

QWidget* cardRow(Card* card, int vertical, int horizontal, int spacing, QBoxLayout** inner)
{
    *inner = bare(new QHBoxLayout(card), spacing);
    (*inner)->setContentsMargins(horizontal, vertical, horizontal, vertical);
    return padded(card, 8, 0, 8, 0);
}

} // namespace

void openHistory(Shell::AppModel& model, bool skippedOnly, const Actions& actions)
{
    const auto scope = skippedOnly ? Store::HistoryScope::skipped : Store::HistoryScope::all;
    if (model.historyScope() != scope)
        model.setHistoryScope(scope);
    model.setSidebar(Store::SidebarItem::history);
    if (actions.openWindow)
        actions.openWindow();
}

QWidget* header(qint64 watching, qint64 total, const std::optional<QDateTime>& pausedUntil)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("popoverHeader"));
    auto* layout = bare(new QHBoxLayout(row), 8);
    layout->setContentsMargins(14, 0, 14, 0);
    auto* icon = new QLabel;
    icon->setFixedSize(22, 22);
    icon->setPixmap(BrandParts::roundedIcon(QApplication::windowIcon(), 22, qApp->devicePixelRatio()));
    layout->addWidget(icon);
    layout->addWidget(new RoleText(QStringLiteral("Tidewren"), systemFont(13, QFont::DemiBold), Role::label, Qt::ElideNone));
    layout->addStretch(1);
    const QString status = BrandParts::headerStatus(watching, total, pausedUntil);
    auto* statusText = new RoleText(status, systemFont(12), Role::secondaryLabel, Qt::ElideNone);
    statusText->setObjectName(QStringLiteral("headerStatusLabel"));
    layout->addWidget(statusText);
    row->setAccessibleName(BrandParts::headerAccessibleText(status));
    return row;
}

QWidget* emptyState(Shell::AppModel& model, const Actions& actions)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("popoverEmptyState"));
    auto* layout = bare(new QVBoxLayout(box), 8);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* title = new QWidget;
    auto* titleRow = bare(new QHBoxLayout(title), 6);
    titleRow->addStretch();
    titleRow->addWidget(new Symbol(QStringLiteral("folder"), 16, Role::label));
    titleRow->addWidget(new RoleText(tr("No Watched Folders"), systemFont(13, QFont::DemiBold), Role::label, Qt::ElideNone));
    titleRow->addStretch();
    layout->addWidget(title);
    auto* text = new WrappedText(
        tr("Choose a folder and Tidewren sorts new files into your folders."), systemFont(12), Role::secondaryLabel);
    text->setAlignment(Qt::AlignHCenter);
    layout->addWidget(text);
    auto* add = link(tr("Add Folder…"), 12);
    add->setObjectName(QStringLiteral("addFolderButton"));
    QObject::connect(add, &QAbstractButton::clicked, box, [&model, actions] {
        if (actions.openWindow)
            actions.openWindow();
        model.chooseFolderToWatch();
    });
    layout->addWidget(add, 0, Qt::AlignHCenter);
    return box;
}

QWidget* receiptCard(Shell::AppModel& model, const PopoverMoveGroup& group, const Actions& actions)
{
    Store::MoveRecord* lead = group.lead;
    const bool exists = Shell::History::destinationExists(*lead);
    const QString title = group.title();
    const QString to = destinationFolderText(*lead, home());

    auto* card = new Card(Role::cardFill, Role::cardStroke, 10);
    card->setObjectName(QStringLiteral("receiptCard"));
    auto* column = bare(new QVBoxLayout(card), 10);
    column->setContentsMargins(12, 12, 12, 12);

    auto* head = bare(new QHBoxLayout, 12);
    head->addWidget(new FileIconTile(lead->fileName(), false, true));
    auto* titles = bare(new QVBoxLayout, 1);
    titles->addWidget(new RoleText(title, systemFont(12, QFont::DemiBold), Role::label, Qt::ElideMiddle));
    if (exists)
        titles->addWidget(new RoleText(tr("Sorted ") + ago(model, lead->date()), systemFont(11), Role::accentText, Qt::ElideRight));
    else
        titles->addWidget(movedAgainNote(model, Role::accentText, actions));
    head->addLayout(titles, 1);
    column->addLayout(head);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    const QList<std::pair<QString, QString>> rows {
        { tr("From"), sourceFolderText(*lead, watchedNameOf(model, *lead), home()) },
        { tr("To"), to },
        { tr("Rule"), lead->ruleName() },
    };
    for (int index = 0; index < rows.size(); ++index) {
        grid->addWidget(new RoleText(rows[index].first, systemFont(11), Role::accentText, Qt::ElideNone), index, 0);
        grid->addWidget(new RoleText(rows[index].second, pathFont(), Role::label, Qt::ElideLeft), index, 1);
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    auto* buttons = bare(new QHBoxLayout, 8);
    auto* undoButton = new PopoverButton(tr("Undo"), PopoverButton::Style::prominent, systemFont(12, QFont::DemiBold));
    undoButton->setObjectName(QStringLiteral("undoButton"));
    undoButton->setEnabled(exists);
    QObject::connect(undoButton, &QAbstractButton::clicked, card, [&model, lead] { undo(model, lead); });
    auto* reveal = new PopoverButton(DesktopWords::showInFileManager(), PopoverButton::Style::warm, systemFont(12));
    reveal->setObjectName(QStringLiteral("showInFileManagerButton"));
    QObject::connect(reveal, &QAbstractButton::clicked, card, [&model, lead] { model.revealMovedFile(*lead); });
    buttons->addWidget(undoButton);
    buttons->addWidget(reveal);
    buttons->addStretch();
    column->addLayout(buttons);
    card->setAccessibleName(tr("Newest move: ") + title + tr(", to ") + to + tr(", rule ") + lead->ruleName());
    return padded(card, 8, 0, 8, 0);
}

QWidget* receiptSlot(Shell::AppModel& model, const QList<PopoverMoveGroup>& groups, const Actions& actions)
{
    Store::MoveRecord* putBack = model.popoverPutBack();
    switch (receiptForm(putBack != nullptr, !groups.isEmpty(), model.popoverTab())) {
    case ReceiptForm::putBack: {
        QBoxLayout* row = nullptr;
        auto* card = new Card(Role::cardFill, std::nullopt, 7);
        card->setObjectName(QStringLiteral("putBackRow"));
        QWidget* outer = cardRow(card, 8, 10, 8, &row);
        const QString text = tr("Put back in ") + putBackFolderName(*putBack);
        row->addWidget(new RoleText(text, systemFont(12), Role::label, Qt::ElideRight), 1);
        auto* redo = link(tr("Redo"), 12);
        redo->setObjectName(QStringLiteral("redoButton"));
        QPointer<Store::MoveRecord> record(putBack);
        QObject::connect(redo, &QAbstractButton::clicked, card, [&model, record] {
            if (record)
                model.redoPutBack(record);
        });
        row->addWidget(redo);
        card->setAccessibleName(text);
        return outer;
    }
    case ReceiptForm::empty: {
        auto* text = new WrappedText(
            tr("Nothing sorted yet. Drop a file in Downloads to see Tidewren work."), systemFont(12), Role::secondaryLabel);
        text->setObjectName(QStringLiteral("nothingSortedLabel"));
        text->setAccessibleName(tr("Nothing sorted yet"));
        return padded(text, 14, 0, 14, 0);
    }
    case ReceiptForm::compact: {
        const PopoverMoveGroup& group = groups.first();
        Store::MoveRecord* lead = group.lead;
        QBoxLayout* row = nullptr;
        auto* card = new Card(Role::cardFill, std::nullopt, 7);
        card->setObjectName(QStringLiteral("compactReceipt"));
        QWidget* outer = cardRow(card, 8, 10, 12, &row);
        row->addWidget(new FileIconTile(lead->fileName(), false, true));
        auto* column = bare(new QVBoxLayout, 1);
        column->addWidget(new RoleText(group.title(), systemFont(12, QFont::DemiBold), Role::label, Qt::ElideMiddle));
        column->addWidget(destinationLine(model, *lead, Role::accentText));
        row->addLayout(column, 1);
        auto* undoButton = link(tr("Undo"), 12, QFont::DemiBold);
        undoButton->setObjectName(QStringLiteral("undoButton"));
        undoButton->setEnabled(Shell::History::destinationExists(*lead));
        QObject::connect(undoButton, &QAbstractButton::clicked, card, [&model, lead] { undo(model, lead); });
        row->addWidget(undoButton);
        card->setAccessibleName(
            tr("Newest move: ") + group.title() + tr(", to ") + destinationFolderText(*lead, home()));
        return outer;
    }
    case ReceiptForm::card:
        return receiptCard(model, groups.first(), actions);
    }
    return new QWidget;
}

namespace {

class TabButton : public QAbstractButton {
public:
    TabButton(const QString& title, const std::optional<QString>& badge, bool selected, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , m_badge(badge)
        , m_selected(selected)
    {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setChecked(selected);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(systemFont(12, selected ? QFont::DemiBold : QFont::Normal));
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        int width = metrics.horizontalAdvance(text());
        if (m_badge)
            width += 6 + QFontMetrics(systemFont(11)).horizontalAdvance(*m_badge) + 8;
        return { width + 8, std::max(metrics.height(), QFontMetrics(systemFont(11)).height() + 4) + 8 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            QColor shadow(0, 0, 0);
            shadow.setAlphaF(0.12f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadow);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, 1), 5, 5);
            painter.setBrush(PopoverTheme::color(Role::raisedFill, this));
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        }
        const QFontMetrics metrics(font());
        const QFont badgeFont = systemFont(11);
        const QFontMetrics badgeMetrics(badgeFont);
        const int titleWidth = metrics.horizontalAdvance(text());
        const int badgeWidth = m_badge ? badgeMetrics.horizontalAdvance(*m_badge) + 8 : 0;
        const int total = titleWidth + (m_badge ? 6 + badgeWidth : 0);
        int x = (width() - total) / 2;
        painter.setFont(font());
        painter.setPen(PopoverTheme::color(m_selected ? Role::label : Role::secondaryLabel, this));
        painter.drawText(QRect(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (m_badge) {
            x += titleWidth + 6;
            const QRectF badge(x + 0.5, (height() - badgeMetrics.height() - 4) / 2.0 + 0.5, badgeWidth - 1,
                badgeMetrics.height() + 3);
            painter.setPen(QPen(PopoverTheme::color(Role::cardStroke, this), 1));
            painter.setBrush(PopoverTheme::color(Role::cardFill, this));
            painter.drawRoundedRect(badge, 4, 4);
            painter.setFont(badgeFont);
            painter.setPen(PopoverTheme::color(Role::accentText, this));
            painter.drawText(badge, Qt::AlignCenter, *m_badge);
        }
    }

private:
    std::optional<QString> m_badge;
    bool m_selected;
};

class Track : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PopoverTheme::color(Role::trackFill, this));
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
    }
};

} // namespace

QWidget* tabs(Shell::AppModel& model, Shell::PopoverTab tab)
{
    const Shell::HistoryCounts& counts = model.counts();
    auto* track = new Track;
    track->setObjectName(QStringLiteral("popoverTabs"));
    track->setAccessibleName(tr("Moves"));
    auto* layout = bare(new QHBoxLayout(track), 0);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* moved = new TabButton(movedTabTitle(counts.sortedThisWeek), std::nullopt, tab == Shell::PopoverTab::moved);
    moved->setObjectName(QStringLiteral("movedTabButton"));
    auto* skipped = new TabButton(skippedTabTitle(counts.skippedCount),
        Engine::PopoverText::needYou(counts.needsYou), tab == Shell::PopoverTab::skipped);
    skipped->setObjectName(QStringLiteral("skippedTabButton"));
    QObject::connect(moved, &QAbstractButton::clicked, track, [&model] { model.setPopoverTab(Shell::PopoverTab::moved); });
    QObject::connect(
        skipped, &QAbstractButton::clicked, track, [&model] { model.setPopoverTab(Shell::PopoverTab::skipped); });
    layout->addWidget(moved, 1);
    layout->addWidget(skipped, 1);
    return padded(track, 14, 0, 14, 0);
}

QWidget* movedList(Shell::AppModel& model, const QList<PopoverMoveGroup>& groups, const Actions& actions)
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("movedList"));
    auto* layout = bare(new QVBoxLayout(list), 4);
    layout->setContentsMargins(8, 0, 8, 0);
    for (const PopoverMoveGroup& group : groups.mid(1, 3)) {
        Store::MoveRecord* lead = group.lead;
        const bool exists = Shell::History::destinationExists(*lead);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("moveRow"));
        auto* line = bare(new QHBoxLayout(row), 12);
        line->setContentsMargins(6, 5, 6, 5);
        line->addWidget(new FileIconTile(lead->fileName(), false, false));
        auto* column = bare(new QVBoxLayout, 1);
        column->addWidget(new RoleText(group.title(), systemFont(12, QFont::Medium), Role::label, Qt::ElideMiddle));
        if (exists)
            column->addWidget(destinationLine(model, *lead, Role::secondaryLabel));
        else
            column->addWidget(movedAgainNote(model, Role::secondaryLabel, actions));
        line->addLayout(column, 1);
        auto* undoButton = link(tr("Undo"), 12);
        undoButton->setObjectName(QStringLiteral("moveRowUndoButton"));
        undoButton->setEnabled(exists);
        QObject::connect(undoButton, &QAbstractButton::clicked, row, [&model, lead] { undo(model, lead); });
        line->addWidget(undoButton);
        row->setAccessibleName(group.title() + tr(", to ") + destinationFolderText(*lead, home()));
        layout->addWidget(row);
    }
    auto* all = link(tr("Show All in History"), 12);
    all->setObjectName(QStringLiteral("showAllInHistoryButton"));
    QObject::connect(all, &QAbstractButton::clicked, list, [&model, actions] { openHistory(model, false, actions); });
    layout->addWidget(padded(all, 6, 0, 6, 0), 0, Qt::AlignLeft);
    return list;
}

namespace {

QString revealMissing(const QString& path)
{
    return QStringLiteral("Tidewren can’t find ") + Engine::Text::lastComponent(path)
        + QStringLiteral(". It was moved or renamed after sorting.");
}

QWidget* skipActions(Shell::AppModel& model, Store::MoveRecord* record, Engine::SkipReason reason)
{
    auto* line = new QWidget;
    auto* layout = bare(new QHBoxLayout(line), 4);
    const auto addButton = [&](const QString& text, QFont::Weight weight, const char* name) {
        if (layout->count() > 0)
            layout->addWidget(new RoleText(QStringLiteral("·"), systemFont(12), Role::separatorText, Qt::ElideNone));
        auto* button = link(text, 12, weight);
        button->setObjectName(QLatin1String(name));
        layout->addWidget(button);
        return button;
    };
    QPointer<Store::MoveRecord> guarded(record);
    switch (reason) {
    case Engine::SkipReason::noRule: {
        if (model.ruleDraft(*record)) {
            auto* make = addButton(tr("Make a rule"), QFont::DemiBold, "makeRuleButton");
            QObject::connect(make, &QAbstractButton::clicked, line, [&model, guarded] {
                if (guarded)
                    model.setPopoverDraftRow(guarded->id());
            });
        }
        auto* once = addButton(tr("Move once…"), QFont::Normal, "moveOnceButton");
        QObject::connect(once, &QAbstractButton::clicked, line, [&model, guarded] {
            if (!guarded)
                return;
            const auto folder = model.dialogs().pickFolder(
                tr("Choose a folder for ") + guarded->fileName() + QStringLiteral("."), tr("Move"), std::nullopt);
            if (folder && guarded)
                QCoro::connect(model.engine().sortSkippedNow(guarded, *folder), &model, [](bool) {});
        });
        auto* leave = addButton(tr("Leave it"), QFont::Normal, "leaveItButton");
        QObject::connect(leave, &QAbstractButton::clicked, line, [&model, guarded] {
            if (guarded)
                model.engine().leaveInPlace(guarded.data());
        });
        break;
    }
    case Engine::SkipReason::moveFailed: {
        auto* again = addButton(tr("Try again"), QFont::Normal, "tryAgainButton");
        QObject::connect(again, &QAbstractButton::clicked, line, [&model, guarded] {
            if (guarded)
                model.engine().sortAgain(guarded);
        });
        auto* reveal = addButton(DesktopWords::showInFileManager(), QFont::Normal, "showInFileManagerButton");
        QObject::connect(reveal, &QAbstractButton::clicked, line, [&model, guarded] {
            if (guarded)
                model.revealMovedFile(*guarded);
        });
        break;
    }
    case Engine::SkipReason::alreadyFiled: {
        auto* copy = addButton(tr("Show copy"), QFont::Normal, "showCopyButton");
        QObject::connect(copy, &QAbstractButton::clicked, line, [&model, guarded] {
            if (!guarded)
                return;
            const QString path = guarded->destinationPath();
            if (QFileInfo::exists(path))
                Platform::Reveal::showItem(path);
            else
                model.setNotice(revealMissing(path));
        });
        break;
    }
    default:
        delete line;
        return nullptr;
    }
    layout->addStretch();
    return line;
}

QWidget* skipRow(Shell::AppModel& model, Store::MoveRecord* record, bool makingRule)
{
    const auto reason = record->skipReason();
    const bool needsUser = reason == Engine::SkipReason::noRule || reason == Engine::SkipReason::moveFailed;
    const bool waiting = reason == Engine::SkipReason::stillWriting || reason == Engine::SkipReason::destinationOffline;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("skipRow"));
    auto* line = bare(new QHBoxLayout(row), 12);
    line->setContentsMargins(6, 5, 6, 5);
    line->addWidget(new FileIconTile(record->fileName(), waiting, false), 0, Qt::AlignTop);
    auto* column = bare(new QVBoxLayout, 1);
    column->addWidget(new RoleText(record->fileName(), systemFont(12, QFont::Medium),
        needsUser ? Role::label : Role::secondaryLabel, Qt::ElideMiddle));
    const QString reasonText = record->skipReasonText().value_or(QString());
    auto* reasonLabel = new WrappedText(
        makingRule ? reasonText + tr(" New rule:") : reasonText, systemFont(11), Role::secondaryLabel);
    reasonLabel->setMaxLines(2);
    column->addWidget(reasonLabel);
    if (!makingRule && reason) {
        if (QWidget* actions = skipActions(model, record, *reason)) {
            column->addSpacing(3);
            column->addWidget(actions);
        }
    }
    line->addLayout(column, 1);
    row->setAccessibleName(record->fileName() + QStringLiteral(", ") + reasonText);
    return row;
}

} // namespace

QWidget* skippedList(Shell::AppModel& model, const QList<Store::MoveRecord*>& moves, RuleDraftCardState& cardState,
    const Actions& actions)
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("skippedList"));
    auto* layout = bare(new QVBoxLayout(list), 2);
    layout->setContentsMargins(8, 0, 8, 0);
    if (moves.isEmpty()) {
        auto* text = new WrappedText(tr("Nothing skipped. Every file found a rule."), systemFont(12), Role::secondaryLabel);
        text->setAlignment(Qt::AlignHCenter);
        layout->addWidget(text, 1);
        return list;
    }
    struct Group {
        QString heading;
        QList<Engine::SkipReason> reasons;
        int cap;
    };
    const QList<Group> groups {
        { tr("Needs you"), { Engine::SkipReason::noRule, Engine::SkipReason::moveFailed }, 4 },
        { tr("Waiting"), { Engine::SkipReason::stillWriting, Engine::SkipReason::destinationOffline }, 2 },
        { tr("Already filed"), { Engine::SkipReason::alreadyFiled }, 2 },
    };
    const auto draftRow = model.popoverDraftRow();
    for (const Group& group : groups) {
        QList<Store::MoveRecord*> records;
        for (Store::MoveRecord* record : moves) {
            const auto reason = record->skipReason();
            if (reason && group.reasons.contains(*reason))
                records << record;
        }
        if (records.isEmpty())
            continue;
        layout->addWidget(padded(new RoleText(group.heading, systemFont(11, QFont::DemiBold), Role::secondaryLabel), 6, 4, 6, 0));
        const bool needsYou = group.cap == 4;
        for (Store::MoveRecord* record : records.mid(0, group.cap)) {
            const bool makingRule = needsYou && draftRow && *draftRow == record->id();
            layout->addWidget(skipRow(model, record, makingRule));
            if (makingRule)
                layout->addWidget(padded(new RuleDraftCard(model, *record, cardState), 6, 2, 6, 4));
        }
    }
    auto* all = link(tr("Show All Skipped"), 12);
    all->setObjectName(QStringLiteral("showAllSkippedButton"));
    QObject::connect(all, &QAbstractButton::clicked, list, [&model, actions] { openHistory(model, true, actions); });
    layout->addWidget(padded(all, 6, 4, 6, 0), 0, Qt::AlignLeft);
    return list;
}

QWidget* watchedFolders(Shell::AppModel& model, const QList<Store::WatchedFolder*>& folders)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("watchedFoldersView"));
    auto* layout = bare(new QVBoxLayout(block), 4);
    layout->addWidget(padded(new RoleText(tr("Watched Folders"), systemFont(11, QFont::DemiBold), Role::secondaryLabel), 14, 0, 14, 0));
    bool anyWithoutAccess = false;
    for (Store::WatchedFolder* folder : folders) {
        const Store::FolderStatus status = model.engine().status(*folder);
        anyWithoutAccess = anyWithoutAccess || status == Store::FolderStatus::noAccess;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("watchedFolderRow"));
        row->setToolTip(folder->path());
        auto* line = bare(new QHBoxLayout(row), 8);
        line->setContentsMargins(14, 0, 14, 0);
        line->addWidget(new RoleText(folder->displayName(), systemFont(12), Role::label, Qt::ElideMiddle), 1);
        QString word;
        switch (status) {
        case Store::FolderStatus::watching:
        case Store::FolderStatus::paused: {
            const bool watching = status == Store::FolderStatus::watching;
            word = watching ? tr("Watching") : tr("Paused");
            line->addWidget(new RoleText(word, systemFont(12), Role::secondaryLabel, Qt::ElideNone));
            line->addWidget(watching ? new Dot(Role::watchingDot, 7) : new Dot(Role::idleDot, 7, true));
            break;
        }
        case Store::FolderStatus::noAccess:
        case Store::FolderStatus::missing: {
            const bool noAccess = status == Store::FolderStatus::noAccess;
            word = noAccess ? tr("No Access") : tr("Folder Missing");
            line->addWidget(
                new Symbol(noAccess ? QStringLiteral("lock") : QStringLiteral("questionmark.folder"), 12, Role::label));
            line->addWidget(new RoleText(word, systemFont(12), Role::label, Qt::ElideNone));
            break;
        }
        }
        row->setAccessibleName(folder->displayName() + QStringLiteral(", ") + word);
        layout->addWidget(row);
    }
    if (anyWithoutAccess) {
        // No privacy pane on Linux: the folder is shown so its permissions can be fixed.
        auto* open = link(tr("Show Folder to Fix Access"), 12);
        open->setObjectName(QStringLiteral("fixAccessButton"));
        QObject::connect(open, &QAbstractButton::clicked, block, [&model] {
            for (Store::WatchedFolder* folder : model.folders()) {
                if (model.engine().status(*folder) == Store::FolderStatus::noAccess) {
                    Platform::Reveal::showItem(folder->path());
                    return;
                }
            }
        });
        layout->addWidget(padded(open, 28, 0, 14, 0), 0, Qt::AlignLeft);
    }
    return block;
}

QWidget* updateRow(Shell::AppModel& model)
{
    const QString version = model.updates().readyVersion().value_or(QString());
    auto* card = new Card(Role::raisedFill, Role::hairline, 10);
    card->setObjectName(QStringLiteral("updateRow"));
    auto* row = bare(new QHBoxLayout(card), 8);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(new Dot(Role::updateDot, 7));
    const QString text = tr("Tidewren ") + version + tr(" is ready");
    row->addWidget(new RoleText(text, systemFont(13), Role::label, Qt::ElideRight), 1);
    row->addSpacing(8);
    auto* install = new PopoverButton(tr("Restart to Update"), PopoverButton::Style::prominent, systemFont(12, QFont::DemiBold));
    install->setObjectName(QStringLiteral("restartToUpdateButton"));
    QObject::connect(install, &QAbstractButton::clicked, card, [&model] {
        // Looked up when pressed: the release may have been withdrawn since.
        if (model.updates().canInstallNow())
            model.updates().installNow();
    });
    row->addWidget(install);
    card->setAccessibleName(text);
    return padded(card, 8, 0, 8, 2);
}

QWidget* crashNotice(Shell::AppModel& model)
{
    auto* card = new Card(Role::cardFill, Role::cardStroke, 10);
    card->setObjectName(QStringLiteral("crashNotice"));
    auto* column = bare(new QVBoxLayout(card), 6);
    column->setContentsMargins(12, 12, 12, 12);
    auto* title = bare(new QHBoxLayout, 6);
    title->addWidget(new Symbol(QStringLiteral("exclamationmark.bubble"), 14, Role::label));
    title->addWidget(new RoleText(tr("Tidewren stopped unexpectedly"), systemFont(13, QFont::DemiBold), Role::label), 1);
    column->addLayout(title);
    column->addWidget(new WrappedText(
        tr("Send a report so it can be fixed. It opens in your mail program, where you can read it before it goes."),
        systemFont(12), Role::accentText));
    auto* buttons = bare(new QHBoxLayout, 8);
    buttons->setContentsMargins(0, 3, 0, 0);
    auto* send = new PopoverButton(tr("Send Report…"), PopoverButton::Style::prominent, systemFont(12));
    send->setObjectName(QStringLiteral("sendReportButton"));
    send->setToolTip(tr("Open a new mail to Tidewren with the crash report attached"));
    QObject::connect(send, &QAbstractButton::clicked, card, [&model] { model.sendProblemReport(); });
    auto* later = new PopoverButton(tr("Not Now"), PopoverButton::Style::warm, systemFont(12));
    later->setObjectName(QStringLiteral("notNowButton"));
    later->setToolTip(tr("Don't ask about this report again"));
    QObject::connect(later, &QAbstractButton::clicked, card, [&model] { model.markCrashReportSeen(); });
    buttons->addWidget(send);
    buttons->addWidget(later);
    buttons->addStretch();
    column->addLayout(buttons);
    card->setAccessibleName(tr("Tidewren stopped unexpectedly. Send a report?"));
    return padded(card, 8, 0, 8, 0);
}

QWidget* menu(Shell::AppModel& model, const Actions& actions)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("popoverMenu"));
    auto* layout = bare(new QVBoxLayout(block), 4);
    layout->setContentsMargins(8, 0, 8, 0);
    for (const MenuRow& row : menuRows(!model.folders().isEmpty(), model.engine().isPaused())) {
        auto* button = new PopoverButton(row.title, PopoverButton::Style::menuRow, systemFont(13));
        button->setHint(row.hint);
        layout->addWidget(button);
        const MenuAction action = row.action;
        QObject::connect(button, &QAbstractButton::clicked, block, [&model, actions, action] {
            switch (action) {
            case MenuAction::pauseForHour:
                model.startBreak(model.clock().now().addSecs(3600));
                break;
            case MenuAction::resume:
                model.endBreak();
                break;
            case MenuAction::openWindow:
                if (actions.openWindow)
                    actions.openWindow();
                break;
            case MenuAction::quit:
                QCoreApplication::quit();
                break;
            }
        });
        switch (action) {
        case MenuAction::pauseForHour:
            button->setObjectName(QStringLiteral("pauseForHourButton"));
            break;
        case MenuAction::resume:
            button->setObjectName(QStringLiteral("resumeSortingButton"));
            break;
        case MenuAction::openWindow:
            button->setObjectName(QStringLiteral("openTidewrenButton"));
            break;
        case MenuAction::quit:
            button->setObjectName(QStringLiteral("quitTidewrenButton"));
            break;
        }
    }
    return block;
}

} // namespace Ui::Popover
