#include "app/popover/UpdateRow.h"

#include "app/popover/PopoverParts.h"
#include "app/shell/AppModel.h"
#include "app/shell/Updates.h"
#include "app/theme/DesktopWords.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QVBoxLayout>

namespace Ui::Popover {

UpdateRow::UpdateRow(Shell::AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_text(new WrappedText(QString(), systemFont(13), Role::label))
{
    setObjectName(QStringLiteral("updateRow"));
    auto* outer = bare(new QVBoxLayout(this), 0);
    outer->setContentsMargins(8, 0, 8, 2);
    auto* card = new Card(Role::raisedFill, Role::hairline, 10);
    outer->addWidget(card);
    auto* row = bare(new QHBoxLayout(card), 8);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(new Dot(Role::updateDot, 7));
    m_text->setObjectName(QStringLiteral("updateVersionLabel"));
    // Beside the button the version's sentence wraps rather than lose its end.
    row->addWidget(m_text, 1);
    row->addSpacing(8);
    auto* install = new PopoverButton(
        DesktopWords::installUpdate(), PopoverButton::Style::prominent, systemFont(12, QFont::DemiBold));
    install->setObjectName(QStringLiteral("installUpdateButton"));
    connect(install, &QAbstractButton::clicked, this, [&model] {
        // Looked up when pressed: the release may have been withdrawn since.
        if (model.updates().canInstallNow())
            model.updates().installNow();
    });
    row->addWidget(install);
}

QSize UpdateRow::sizeHint() const
{
    // The popover takes the height its sections hint at: at the row's fixed
    // width that is the height of the sentence's lines, not of one line.
    QSize hint = QWidget::sizeHint();
    if (layout() && layout()->hasHeightForWidth() && minimumWidth() > 0 && minimumWidth() == maximumWidth())
        hint.setHeight(layout()->totalHeightForWidth(minimumWidth()));
    return hint;
}

void UpdateRow::setVersion(const QString& version)
{
    const QString text = tr("Tidewren ") + version + tr(" is ready");
    m_text->setText(text);
    setAccessibleName(text);
}

} // namespace Ui::Popover
