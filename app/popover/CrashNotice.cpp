/*
 * Builds the crash card once, in the constructor, and keeps no state of its own. Both buttons only
 * call the model, and a click neither hides nor deletes the card here: it goes when its owner
 * takes it away.
 */
#include "app/popover/CrashNotice.h"

#include "app/popover/PopoverParts.h"
#include "app/shell/AppModel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Ui::Popover {

CrashNotice::CrashNotice(Shell::AppModel& model, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("crashNotice"));
    setAccessibleName(tr("Tidewren stopped unexpectedly. Send a report?"));
    auto* outer = bare(new QVBoxLayout(this), 0);
    outer->setContentsMargins(8, 0, 8, 0);
    // Made without a parent: adding it to the outer layout hands it to this widget, which deletes
    // it with its children.
    auto* card = new Card(Role::cardFill, Role::cardStroke, 10);
    outer->addWidget(card);
    auto* column = bare(new QVBoxLayout(card), 6);
    column->setContentsMargins(12, 12, 12, 12);
    auto* title = bare(new QHBoxLayout, 6);
    title->addWidget(new Symbol(QStringLiteral("exclamationmark.bubble"), 14, Role::label));
    title->addWidget(new RoleText(tr("Tidewren stopped unexpectedly"), systemFont(13, QFont::DemiBold), Role::label), 1);
    // The symbol and text get the card as their parent only here, when their row joins the card's
    // layout.
    column->addLayout(title);
    column->addWidget(new WrappedText(
        tr("Send a report so it can be fixed. It opens in your mail program, where you can read it before it goes."),
        systemFont(12), Role::accentText));
    auto* buttons = bare(new QHBoxLayout, 8);
    buttons->setContentsMargins(0, 3, 0, 0);
    auto* send = new PopoverButton(tr("Send Report…"), PopoverButton::Style::prominent, systemFont(12));
    send->setObjectName(QStringLiteral("sendReportButton"));
    send->setToolTip(tr("Open a new mail to Tidewren with the crash report attached"));
    // The model is captured by reference, so it must outlive the card; `this` as context ends the
    // connection with the card. Sending does not itself mark the report as seen here.
    connect(send, &QAbstractButton::clicked, this, [&model] { model.sendProblemReport(); });
    auto* later = new PopoverButton(tr("Not Now"), PopoverButton::Style::warm, systemFont(12));
    later->setObjectName(QStringLiteral("notNowButton"));
    later->setToolTip(tr("Don't ask about this report again"));
    connect(later, &QAbstractButton::clicked, this, [&model] { model.markCrashReportSeen(); });
    buttons->addWidget(send);
    buttons->addWidget(later);
    // Takes the spare width, so the buttons stay together at the left.
    buttons->addStretch();
    column->addLayout(buttons);
}

} // namespace Ui::Popover
