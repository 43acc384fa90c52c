#include "app/settings/OnboardingView.h"

#include "app/settings/FlatButton.h"
#include "app/settings/FollowPalette.h"
#include "app/settings/OnboardingSteps.h"
#include "app/settings/OnboardingText.h"
#include "app/shell/OnboardingFlow.h"
#include "app/theme/Fonts.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QCoroTask>

namespace Ui {

// Four dots, the current step's in the text colour.
class StepDots : public QWidget {
public:
    explicit StepDots(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(4 * 7 + 3 * 4, 7);
    }
    void setCurrent(int index)
    {
        m_current = index;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor other = palette().color(QPalette::WindowText);
        other.setAlphaF(0.18);
        for (int i = 0; i < 4; ++i) {
            painter.setBrush(i == m_current ? palette().color(QPalette::WindowText) : other);
            painter.drawEllipse(QRectF(i * 11, 0, 7, 7));
        }
    }

private:
    int m_current = -1;
};

OnboardingView::OnboardingView(Shell::OnboardingFlow& flow, Shell::Dialogs& dialogs, QWidget* parent)
    : QWidget(parent)
    , m_flow(flow)
{
    setObjectName(QStringLiteral("onboardingView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 8, 20, 0);
    top->addStretch(1);
    m_skip = new FlatButton(QStringLiteral("Skip setup"), this);
    m_skip->setObjectName(QStringLiteral("skipSetupButton"));
    m_skip->setAccessibleName(m_skip->text());
    followSecondaryText(m_skip, QPalette::ButtonText);
    top->addWidget(m_skip);
    layout->addLayout(top);

    m_steps = new QStackedWidget(this);
    m_steps->addWidget(new WelcomeStep(m_steps));
    m_steps->addWidget(new ChoicesStep(flow, m_steps));
    m_steps->addWidget(new FolderStep(flow, dialogs, m_steps));
    m_steps->addWidget(new PreviewStep(flow, m_steps));
    m_steps->addWidget(new QWidget(m_steps)); // no step
    layout->addWidget(m_steps, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(64);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(20, 0, 20, 0);
    barLayout->setSpacing(16);
    auto* indicator = new QWidget(bar);
    indicator->setObjectName(QStringLiteral("stepIndicator"));
    auto* indicatorLayout = new QHBoxLayout(indicator);
    indicatorLayout->setContentsMargins(0, 0, 0, 0);
    indicatorLayout->setSpacing(8);
    m_dots = new StepDots(indicator);
    indicatorLayout->addWidget(m_dots);
    m_stepLabel = new QLabel(indicator);
    m_stepLabel->setObjectName(QStringLiteral("stepLabel"));
    m_stepLabel->setTextFormat(Qt::PlainText);
    m_stepLabel->setFont(Fonts::font(Fonts::TextStyle::caption));
    m_stepLabel->setForegroundRole(QPalette::PlaceholderText);
    indicatorLayout->addWidget(m_stepLabel);
    barLayout->addWidget(indicator);
    barLayout->addStretch(1);
    m_back = new QPushButton(QStringLiteral("Back"), bar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setAccessibleName(m_back->text());
    barLayout->addWidget(m_back);
    m_busy = new QProgressBar(bar);
    m_busy->setObjectName(QStringLiteral("sortingIndicator"));
    m_busy->setRange(0, 0);
    m_busy->setFixedWidth(60);
    m_busy->setTextVisible(false);
    barLayout->addWidget(m_busy);
    m_main = new QPushButton(bar);
    m_main->setObjectName(QStringLiteral("continueButton"));
    // Drawn as the default button; Return reaches it through the shortcut below.
    m_main->setDefault(true);
    m_main->setMinimumHeight(30);
    barLayout->addWidget(m_main);
    layout->addWidget(bar);

    // A button's default role acts only inside a dialog, and the flow lives in
    // the main window: Return is bound here, for as long as the flow is shown.
    auto* returnKey = new QShortcut(this);
    returnKey->setKeys({ QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) });
    returnKey->setContext(Qt::WindowShortcut);
    connect(returnKey, &QShortcut::activated, this, &OnboardingView::pressReturn);

    connect(m_skip, &QPushButton::clicked, this, [this] { m_flow.end(); });
    connect(m_back, &QPushButton::clicked, this, [this] { m_flow.back(); });
    connect(m_main, &QPushButton::clicked, this, &OnboardingView::advance);
    for (const auto signal : { &Shell::OnboardingFlow::stepChanged, &Shell::OnboardingFlow::sortingChanged,
             &Shell::OnboardingFlow::previewingChanged, &Shell::OnboardingFlow::pathChanged })
        connect(&flow, signal, this, [this] { refresh(); });
    refresh();
}

OnboardingView::~OnboardingView()
{
    // The base class closes the frame after this, and the preview step it
    // hides cancels its preview: the flow's change must not come back to a
    // frame that is no longer whole.
    disconnect(&m_flow, nullptr, this, nullptr);
}

void OnboardingView::pressReturn()
{
    // Return is the main button's wherever the focus is, so that a stray Tab
    // never turns it into "Skip setup"; Space presses the focused button.
    if (m_main->isVisible() && m_main->isEnabled())
        m_main->click();
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    focusMainButton();
}

void OnboardingView::focusMainButton()
{
    // A new step starts at its main button unless the focus is already on a
    // control of the step shown, so that Space presses it too.
    // The frame itself holds the keys only while the main button rests.
    const QWidget* focused = QApplication::focusWidget();
    if (focused && focused != this && isAncestorOf(focused) && focused->isVisible())
        return;
    if (isVisible() && m_main->isVisible() && m_main->isEnabled())
        m_main->setFocus(Qt::OtherFocusReason);
}

void OnboardingView::advance()
{
    const std::optional<Shell::OnboardingStep> step = m_flow.step();
    if (!step)
        return;
    switch (*step) {
    case Shell::OnboardingStep::welcome:
        m_flow.continueFromWelcome();
        break;
    case Shell::OnboardingStep::choices:
        m_flow.applyChoices();
        break;
    case Shell::OnboardingStep::folder:
        m_flow.useFolder();
        break;
    case Shell::OnboardingStep::preview:
        // Detached on purpose: the flow ends itself when the sort is done.
        m_flow.finish();
        break;
    }
}

void OnboardingView::refresh()
{
    const std::optional<Shell::OnboardingStep> step = m_flow.step();
    const int page = step ? Shell::rawValue(*step) : 4;
    // A control of the step that goes keeps the keys in the frame: left to
    // Qt, they would pass to the next step's first control ("Open at Login",
    // which the next Space would switch off).
    if (const QWidget* focused = QApplication::focusWidget();
        focused && page != m_steps->currentIndex() && m_steps->isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    // First: showing the preview step starts its preview, and the bar must
    // be read after that (Start waits for it).
    m_steps->setCurrentIndex(page);
    const OnboardingText::Bar bar = OnboardingText::bar(step, m_flow.sorting(), m_flow.previewing());
    const bool mainShown = !bar.mainTitle.isEmpty() && !bar.mainBusy;
    // A main button that goes away or rests keeps the focus in the frame:
    // left to Qt, it would pass to the next button, and a second Return
    // would press "Skip setup".
    if (m_main->hasFocus() && (!mainShown || !bar.mainEnabled))
        setFocus(Qt::OtherFocusReason);
    m_dots->setCurrent(step ? Shell::rawValue(*step) : -1);
    m_stepLabel->setText(step ? Shell::label(*step) : QString());
    m_stepLabel->parentWidget()->setAccessibleName(m_stepLabel->text());
    m_back->setVisible(bar.showsBack);
    m_back->setEnabled(bar.backEnabled);
    m_skip->setEnabled(bar.skipEnabled);
    m_main->setVisible(mainShown);
    m_main->setText(bar.mainTitle);
    // The large main button: room around its title, whichever it shows.
    m_main->setMinimumWidth(m_main->fontMetrics().horizontalAdvance(bar.mainTitle) + 40);
    m_main->setAccessibleName(bar.mainTitle);
    // A folder the store could not keep is not added: the step says why.
    const std::optional<QString> notAdded
        = step == Shell::OnboardingStep::folder ? m_flow.whyFolderNotAdded() : std::nullopt;
    m_main->setEnabled(bar.mainEnabled && !notAdded);
    m_main->setToolTip(notAdded.value_or(QString()));
    m_busy->setVisible(bar.mainBusy);
    focusMainButton();
}

} // namespace Ui
