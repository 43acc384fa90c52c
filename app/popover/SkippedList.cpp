#include "app/popover/SkippedList.h"

#include "app/sort/SortEngine.h"
#include "app/popover/PopoverParts.h"
#include "app/shell/AppModel.h"
#include "app/shell/Dialogs.h"
#include "app/store/Models.h"
#include "app/theme/DesktopWords.h"
#include "engine/Text.h"
#include "platform/Reveal.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace Ui::Popover {

namespace {

struct Group {
    const char* heading;
    QList<Engine::SkipReason> reasons;
    int cap;
};

const QList<Group>& groups()
{
    static const QList<Group> all {
        { "Needs you", { Engine::SkipReason::noRule, Engine::SkipReason::moveFailed }, 4 },
        { "Waiting", { Engine::SkipReason::stillWriting, Engine::SkipReason::destinationOffline }, 2 },
        { "Already filed", { Engine::SkipReason::alreadyFiled }, 2 },
    };
    return all;
}

QString revealMissing(const QString& path)
{
    return QStringLiteral("Tidewren can’t find ") + Engine::Text::lastComponent(path)
        + QStringLiteral(". It was moved or renamed after sorting.");
}

} // namespace

SkipRow::SkipRow(Shell::AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tile(new FileIconTile(QString(), false, false))
    , m_name(new RoleText(QString(), systemFont(12, QFont::Medium), Role::label, Qt::ElideMiddle))
    , m_reason(new WrappedText(QString(), systemFont(11), Role::secondaryLabel))
    , m_column(bare(new QVBoxLayout, 1))
{
    setObjectName(QStringLiteral("skipRow"));
    auto* line = bare(new QHBoxLayout(this), 12);
    line->setContentsMargins(6, 5, 6, 5);
    line->addWidget(m_tile, 0, Qt::AlignTop);
    m_reason->setMaxLines(2);
    m_column->addWidget(m_name);
    m_column->addWidget(m_reason);
    line->addLayout(m_column, 1);
}

void SkipRow::setMove(Store::MoveRecord& move, bool makingRule)
{
    m_move = &move;
    const auto reason = move.skipReason();
    const bool needsUser = reason == Engine::SkipReason::noRule || reason == Engine::SkipReason::moveFailed;
    const bool waiting = reason == Engine::SkipReason::stillWriting || reason == Engine::SkipReason::destinationOffline;
    m_tile->setFile(move.fileName(), waiting);
    m_name->setText(move.fileName());
    m_name->setRole(needsUser ? Role::label : Role::secondaryLabel);
    const QString reasonText = move.skipReasonText().value_or(QString());
    m_reason->setText(makingRule ? reasonText + tr(" New rule:") : reasonText);
    setAccessibleName(move.fileName() + QStringLiteral(", ") + reasonText);

    std::optional<std::pair<Engine::SkipReason, bool>> wanted;
    if (!makingRule && reason)
        wanted = std::make_pair(*reason, *reason == Engine::SkipReason::noRule && m_model.ruleDraft(move).has_value());
    if (wanted == m_actionsFor)
        return;
    delete m_actions;
    m_actions = wanted ? makeActions(wanted->first, wanted->second) : nullptr;
    m_actionsFor = m_actions ? wanted : std::nullopt;
    if (m_actions)
        m_column->addWidget(m_actions);
}

QWidget* SkipRow::makeActions(Engine::SkipReason reason, bool canDraft)
{
    auto* line = new QWidget;
    auto* layout = bare(new QHBoxLayout(line), 4);
    layout->setContentsMargins(0, 3, 0, 0);
    const auto addButton = [&](const QString& text, QFont::Weight weight, const char* name) {
        if (layout->count() > 0)
            layout->addWidget(new RoleText(QStringLiteral("·"), systemFont(12), Role::separatorText, Qt::ElideNone));
        auto* button = link(text, 12, weight);
        button->setObjectName(QLatin1String(name));
        layout->addWidget(button);
        return button;
    };
    // Each action works on the record the row shows when it is pressed; a
    // chooser it opens may outlast the row's showing that record.
    switch (reason) {
    case Engine::SkipReason::noRule: {
        if (canDraft) {
            auto* make = addButton(tr("Make a rule"), QFont::DemiBold, "makeRuleButton");
            offerChange(make, m_model.whyNoRuleChanges());
            connect(make, &QAbstractButton::clicked, this, [this] {
                if (m_move)
                    m_model.setPopoverDraftRow(m_move->id());
            });
        }
        auto* once = addButton(tr("Move once…"), QFont::Normal, "moveOnceButton");
        offerMove(once, m_model);
        connect(once, &QAbstractButton::clicked, this, [this] {
            const Store::Held<Store::MoveRecord> record = m_move;
            if (!record)
                return;
            Shell::AppModel& model = m_model;
            std::optional<QString> folder;
            {
                KeepPopoverOpen keep(this);
                folder = model.dialogs().pickFolder(
                    tr("Choose a folder for ") + record->fileName() + QStringLiteral("."), tr("Move"), std::nullopt);
            }
            if (folder && record)
                QCoro::connect(model.sortSkippedNow(record, *folder), &model, [](bool) {});
        });
        auto* leave = addButton(tr("Leave it"), QFont::Normal, "leaveItButton");
        offerChange(leave, m_model.whyNothingIsLeft());
        connect(leave, &QAbstractButton::clicked, this, [this] {
            if (m_move)
                m_model.leaveInPlace(m_move.data());
        });
        break;
    }
    case Engine::SkipReason::moveFailed: {
        auto* again = addButton(tr("Try again"), QFont::Normal, "tryAgainButton");
        offerMove(again, m_model);
        connect(again, &QAbstractButton::clicked, this, [this] {
            if (m_move)
                m_model.sortAgain(m_move);
        });
        auto* reveal = addButton(DesktopWords::showInFileManager(), QFont::Normal, "showInFileManagerButton");
        connect(reveal, &QAbstractButton::clicked, this, [this] {
            if (m_move)
                m_model.revealMovedFile(*m_move);
        });
        break;
    }
    case Engine::SkipReason::alreadyFiled: {
        auto* copy = addButton(tr("Show copy"), QFont::Normal, "showCopyButton");
        connect(copy, &QAbstractButton::clicked, this, [this] {
            if (!m_move)
                return;
            const QString path = m_move->destinationPath();
            if (QFileInfo::exists(path))
                Platform::Reveal::showItem(path);
            else
                m_model.setNotice(revealMissing(path));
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

SkippedList::SkippedList(Shell::AppModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
    , m_layout(bare(new QVBoxLayout(this), 2))
{
    setObjectName(QStringLiteral("skippedList"));
    m_layout->setContentsMargins(8, 0, 8, 0);
    auto* text = new WrappedText(tr("Nothing skipped. Every file found a rule."), systemFont(12), Role::secondaryLabel);
    text->setAlignment(Qt::AlignHCenter);
    m_empty = text;
    m_layout->addWidget(m_empty, 1);
    for (const Group& group : groups()) {
        QWidget* heading = padded(new RoleText(tr(group.heading), systemFont(11, QFont::DemiBold), Role::secondaryLabel), 6, 4, 6, 0);
        m_layout->addWidget(heading);
        m_headings.append(heading);
        QList<SkipRow*> rows;
        for (int index = 0; index < group.cap; ++index) {
            auto* row = new SkipRow(m_model);
            m_layout->addWidget(row);
            rows.append(row);
        }
        m_rows.append(rows);
    }
    auto* all = link(tr("Show All Skipped"), 12);
    all->setObjectName(QStringLiteral("showAllSkippedButton"));
    connect(all, &QAbstractButton::clicked, this, [this] { openHistory(m_model, true, m_actions); });
    m_showAll = padded(all, 6, 4, 6, 0);
    m_layout->addWidget(m_showAll, 0, Qt::AlignLeft);
    // A few rows stack at the top of the room the popover gives them.
    m_layout->addStretch(0);
    m_layout->setStretch(m_layout->count() - 1, 1);
}

void SkippedList::setMoves(const QList<Store::MoveRecord*>& moves)
{
    const auto draftRow = m_model.popoverDraftRow();
    // A card for another record, or none, starts from the proposal again.
    if (draftRow != m_cardRecord) {
        m_cardRecord = draftRow;
        m_cardState = {};
    }
    SkipRow* cardRow = nullptr;
    for (qsizetype index = 0; index < groups().size(); ++index) {
        const Group& group = groups()[index];
        QList<Store::MoveRecord*> records;
        for (Store::MoveRecord* record : moves) {
            const auto reason = record->skipReason();
            if (reason && group.reasons.contains(*reason))
                records << record;
        }
        m_headings[index]->setVisible(!records.isEmpty());
        const QList<SkipRow*>& rows = m_rows[index];
        for (qsizetype slot = 0; slot < rows.size(); ++slot) {
            SkipRow* row = rows[slot];
            if (slot >= records.size()) {
                row->hide();
                continue;
            }
            // Only "Needs you" carries a card.
            const bool makingRule = index == 0 && draftRow && *draftRow == records[slot]->id();
            row->setMove(*records[slot], makingRule);
            row->show();
            if (makingRule)
                cardRow = row;
        }
    }
    m_empty->setVisible(moves.isEmpty());
    m_showAll->setVisible(!moves.isEmpty());

    if (m_cardHolder && (!cardRow || !m_card || m_card->record() != cardRow->move())) {
        // The keys must not pass on to the next control (Undo, where one
        // Return would undo a move): the popover keeps them itself, also for
        // when it is active again after the card's chooser.
        if (QWidget* focus = window()->focusWidget(); focus && m_cardHolder->isAncestorOf(focus))
            window()->setFocus(Qt::OtherFocusReason);
        // Deleted later: its own chooser may be open below this call.
        m_cardHolder->hide();
        m_cardHolder->deleteLater();
        m_cardHolder = nullptr;
        m_card = nullptr;
    }
    if (!cardRow) {
        // Newer files pushed the card's file out of the rows: the card is
        // closed, and the popover is whole again.
        if (draftRow) {
            QTimer::singleShot(0, &m_model, [model = &m_model, draftRow] {
                if (model->popoverDraftRow() == draftRow)
                    model->setPopoverDraftRow(std::nullopt);
            });
        }
        return;
    }
    if (!m_cardHolder) {
        m_card = new RuleDraftCard(m_model, *cardRow->move(), m_cardState);
        m_cardHolder = padded(m_card, 6, 2, 6, 4);
    }
    // Moved in the layout, never made again: the card keeps its focus and cursor.
    const int wanted = m_layout->indexOf(cardRow) + 1;
    if (m_layout->indexOf(m_cardHolder) != wanted) {
        m_layout->removeWidget(m_cardHolder);
        m_layout->insertWidget(m_layout->indexOf(cardRow) + 1, m_cardHolder);
    }
    m_cardHolder->show();
}

} // namespace Ui::Popover
