/*
 * Runs the preview survey and shows its outcome, and keeps the example sentence current. A click
 * takes a new run number and cancel token, starts the survey coroutine and shows the indicator;
 * when the survey returns, its result is stored only if that number is still the current one. A
 * changed folder or a newer click raises the number, which makes older runs end silently. Widgets
 * are set from the stored state in refresh(), so each change of that state is followed by a call
 * to it.
 */
#include "app/rules/RulePreview.h"

#include "app/sort/SortEngine.h"
#include "app/theme/ElidedLabel.h"
#include "app/rules/PlannedMoveList.h"
#include "app/rules/RuleEditorTexts.h"
#include "app/rules/RulesLook.h"
#include "app/shell/AppModel.h"
#include "app/theme/Fonts.h"
#include "engine/Calendar.h"
#include "platform/Settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Ui {

namespace {

// Limits the rows only. With 120 matches the list holds the first 50, while the result line still
// counts 120.
constexpr int kShownPlans = 50;
constexpr int kListHeight = 132;

} // namespace

RulePreview::RulePreview(Shell::AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* row = new QHBoxLayout;
    m_button = new QPushButton(QStringLiteral("Preview"), this);
    m_button->setObjectName(QStringLiteral("previewButton"));
    m_button->setAccessibleName(QStringLiteral("Preview"));
    m_spinner = RulesLook::busyIndicator(
        QStringLiteral("previewProgress"), QStringLiteral("Looking at the files"), this);
    m_resultLine = new QLabel(this);
    m_resultLine->setObjectName(QStringLiteral("previewResultLabel"));
    m_resultLine->setTextFormat(Qt::PlainText);
    RulesLook::makeSecondary(m_resultLine);
    row->addWidget(m_button);
    row->addWidget(m_spinner);
    row->addStretch(1);
    row->addWidget(m_resultLine);
    layout->addLayout(row);

    m_list = new PlannedMoveList(this);
    m_list->setObjectName(QStringLiteral("previewList"));
    m_list->setAccessibleName(QStringLiteral("Files the rule would catch"));
    m_list->setFixedHeight(kListHeight);
    layout->addWidget(m_list);

    m_nonMatch = new QLabel(this);
    m_nonMatch->setObjectName(QStringLiteral("nonMatchLabel"));
    m_nonMatch->setTextFormat(Qt::PlainText);
    m_nonMatch->setWordWrap(true);
    m_nonMatch->setFont(Fonts::font(Fonts::TextStyle::callout));
    RulesLook::makeSecondary(m_nonMatch);
    layout->addWidget(m_nonMatch);

    connect(m_button, &QPushButton::clicked, this, &RulePreview::runPreview);
    refresh();
}

QString RulePreview::folderName() const
{
    const Store::WatchedFolder* folder = m_model.folderFor(m_draft);
    return folder ? folder->displayName() : QString();
}

void RulePreview::setDraft(const Store::RuleDraft& draft)
{
    m_draft = draft;
    const Store::WatchedFolder* folder = m_model.folderFor(m_draft);
    const std::optional<QUuid> now = folder ? std::optional(folder->uuid()) : std::nullopt;
    // An edit that leaves the folder alone keeps the last result, which stands for the draft as it
    // was when that run began. A draft without a watched folder compares as different, so it drops
    // the result too.
    if (m_resultFolder && now != m_resultFolder)
        dropResult();
    refresh();
}

void RulePreview::dropResult()
{
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
    // The cancel flag only asks the survey to stop; the new number is what shuts its result out.
    // If run 3 is still awaited, m_run becomes 4 and run 3 no longer matches when it resumes.
    ++m_run;
    m_resultFolder.reset();
    m_preview.reset();
    m_nonMatchLine.reset();
    m_loading = false;
}

void RulePreview::runPreview()
{
    const Store::WatchedFolder* folder = m_model.folderFor(m_draft);
    if (!folder)
        return;
    // An older run still going has nothing left to show.
    if (m_cancel)
        m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 run = ++m_run;
    // A repeated run for the same folder leaves the old list standing until the new one arrives,
    // so it does not flicker away. After a drop or before the first run there is no folder, which
    // also counts as different.
    if (m_resultFolder != folder->uuid()) {
        m_preview.reset();
        m_nonMatchLine.reset();
    }
    m_resultFolder = folder->uuid();
    m_loading = true;
    refresh();

    Sort::SortEngine& engine = m_model.engine();
    // The folder's other rules take no part: the preview shows what this rule
    // catches by itself.
    survey(run, { m_draft.spec() }, folder->path(), folder->includesSubfolders(), engine.destinationPaths(),
        engine.keepsPhotoSets(), engine.skipIdentical(), m_cancel);
}

// The parameters are taken by value because the coroutine outlives the call in runPreview();
// references to its temporaries would dangle after the first suspension.
QCoro::Task<> RulePreview::survey(quint64 run, QList<Engine::RuleSpec> rules, QString folderPath,
    bool includesSubfolders, QStringList excluded, bool keepsPhotoSets, bool skipIdentical, Sort::CancelToken cancel)
{
    // The widget can be destroyed while the survey is awaited, and the coroutine still resumes.
    // This pointer is then null.
    const QPointer<RulePreview> self(this);
    QCoro::Task<Sort::FolderSurvey> surveying = Sort::SortEngine::survey(std::move(rules), folderPath,
        includesSubfolders, excluded, keepsPhotoSets, false, {}, skipIdentical, m_model.clock().now(), cancel);
    const Sort::FolderSurvey found = co_await std::move(surveying);
    // Closed meanwhile, or superseded by a newer run or another folder.
    if (!self || run != m_run)
        co_return;
    m_preview = found.matched;
    m_nonMatchLine = RuleEditorTexts::nonMatchLine(found.unmatched, found.missed);
    m_loading = false;
    // The token is this run's own, since a newer run would have changed m_run and ended this one
    // above.
    m_cancel.reset();
    refresh();
    // Sent after refresh(), so a receiver finds the widgets already showing the result.
    Q_EMIT previewShown();
}

void RulePreview::refresh()
{
    const QString name = folderName();
    m_button->setToolTip(RuleEditorTexts::previewTooltip(name));
    m_spinner->setVisible(m_loading);
    // No result and an empty result differ: before a run the line is hidden, while a run without
    // matches shows the line but no list.
    m_resultLine->setVisible(m_preview.has_value());
    if (m_preview)
        m_resultLine->setText(RuleEditorTexts::previewResultLine(*m_preview, name));
    const bool hasPlans = m_preview && !m_preview->isEmpty();
    m_list->setVisible(hasPlans);
    // Emptied when there is nothing to show, so a hidden list does not hold plans from an earlier
    // run.
    m_list->setPlans(hasPlans ? m_preview->mid(0, kShownPlans) : QList<Sort::PlannedMove> {});
    m_nonMatch->setVisible(m_nonMatchLine.has_value());
    m_nonMatch->setText(m_nonMatchLine.value_or(QString()));
}

ExampleBar::ExampleBar(Shell::AppModel& model, QWidget* parent)
    : QFrame(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("exampleBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    m_label = new ElidedLabel(Qt::ElideMiddle, 2, this);
    m_label->setObjectName(QStringLiteral("exampleLabel"));
    m_label->setContentsMargins(20, 8, 20, 8);
    m_label->setFont(Fonts::font(Fonts::TextStyle::callout));
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    RulesLook::makeSecondary(m_label);
    layout->addWidget(m_label);
}

void ExampleBar::setDraft(const Store::RuleDraft& draft)
{
    // The time is read on each call, so dates in the example are as of the last draft change.
    const QString text = RuleEditorTexts::exampleText(draft, m_model.clock().now(), Engine::Calendar::current());
    m_label->setFullText(text);
    // The label may shorten what it draws, so the whole sentence is given to screen readers
    // separately.
    m_label->setAccessibleName(text);
}

QString ExampleBar::text() const
{
    return m_label->fullText();
}

} // namespace Ui
