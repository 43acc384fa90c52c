#include "app/window/UnsortedRows.h"

#include "app/rules/ElidedLabel.h"
#include "app/theme/Icons.h"
#include "app/theme/DesktopWords.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Ui {

namespace {

ElidedLabel* caption(QWidget* parent, const QString& objectName, const QString& text)
{
    auto* label = new ElidedLabel(Qt::ElideMiddle, 1, parent);
    label->setObjectName(objectName);
    QFont font = label->font();
    font.setPixelSize(10);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setFullText(text);
    return label;
}

QToolButton* iconButton(QWidget* parent, const QString& objectName, const QString& symbol, const QString& name,
    const QString& help)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(Icons::icon(symbol));
    button->setAutoRaise(true);
    button->setAccessibleName(name);
    button->setToolTip(help);
    return button;
}

QPushButton* textButton(QWidget* parent, const QString& objectName, const QString& title, const QString& help)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(title);
    button->setToolTip(help);
    return button;
}

} // namespace

UnsortedFileRow::UnsortedFileRow(const Engine::Sorter::FileEntry& file, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("fileRow"));
    setToolTip(file.path);
    setAccessibleName(file.name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    // The desktop's icon for the file's type.
    icon->setPixmap(QFileIconProvider().icon(QFileInfo(file.path)).pixmap(16, 16));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = new ElidedLabel(Qt::ElideMiddle, 1, this);
    name->setObjectName(QStringLiteral("nameLabel"));
    name->setFullText(file.name);
    texts->addWidget(name);
    texts->addWidget(caption(this, QStringLiteral("sizeLabel"),
        QLocale().formattedDataSize(file.size, 0, QLocale::DataSizeSIFormat)));
    row->addLayout(texts, 1);
    auto* look = iconButton(this, QStringLiteral("quickLookButton"), QStringLiteral("eye"), tr("Quick Look"),
        tr("Look at this file (Space)"));
    row->addWidget(look);
    auto* show = iconButton(this, QStringLiteral("showButton"), QStringLiteral("folder"),
        DesktopWords::showInFileManager(), DesktopWords::showFileHelp());
    row->addWidget(show);
    connect(look, &QToolButton::clicked, this, &UnsortedFileRow::previewRequested);
    connect(show, &QToolButton::clicked, this, &UnsortedFileRow::showRequested);
}

AlreadyFiledRow::AlreadyFiledRow(const Sort::PlannedMove& plan, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("alreadyFiledRow"));
    setToolTip(plan.file.path);
    const QString folderName = plan.folder.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    const QString note = tr("Already filed: an identical copy is in ") + folderName
        + tr(". Tidewren leaves this one here.");
    setAccessibleName(plan.file.name + QStringLiteral(", ") + note);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::icon(QStringLiteral("doc.on.doc")).pixmap(16, 16));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = new ElidedLabel(Qt::ElideMiddle, 1, this);
    name->setObjectName(QStringLiteral("nameLabel"));
    name->setFullText(plan.file.name);
    texts->addWidget(name);
    texts->addWidget(caption(this, QStringLiteral("noteLabel"), note));
    row->addLayout(texts, 1);
    auto* show = textButton(this, QStringLiteral("showButton"), DesktopWords::showInFileManager(),
        DesktopWords::showToKeepOrTrashHelp());
    row->addWidget(show);
    connect(show, &QPushButton::clicked, this, &AlreadyFiledRow::showRequested);
}

MatchedHeader::MatchedHeader(qint64 count, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("matchedHeader"));
    const QString text = UnsortedState::matchedText(count);
    setAccessibleName(text);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::icon(QStringLiteral("checkmark.circle")).pixmap(16, 16));
    row->addWidget(icon);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("countLabel"));
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label, 1);
    auto* sort = textButton(this, QStringLiteral("sortNowButton"), tr("Sort Now…"), {});
    row->addWidget(sort);
    connect(sort, &QPushButton::clicked, this, &MatchedHeader::sortNowRequested);
}

ExtensionGroupHeader::ExtensionGroupHeader(const ExtensionGroup& group, const Sort::FolderSurvey& survey,
    QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = new QLabel(UnsortedState::groupTitle(group), this);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setTextFormat(Qt::PlainText);
    texts->addWidget(m_title);
    m_names = caption(this, QStringLiteral("namesLabel"), UnsortedState::namesLine(group));
    texts->addWidget(m_names);
    if (const std::optional<QString> closest = UnsortedState::closestRuleLine(group, survey))
        texts->addWidget(caption(this, QStringLiteral("closestRuleLabel"), *closest));
    row->addLayout(texts, 1);
    auto* show = textButton(this, QStringLiteral("showButton"), DesktopWords::showInFileManager(),
        UnsortedState::showGroupHelp(group));
    auto* leave = textButton(this, QStringLiteral("leaveButton"), tr("Leave These"),
        tr("Stop listing these files here until they change. New files still show (")
            + DesktopWords::keys(Qt::ControlModifier | Qt::Key_Z) + tr(" undoes)"));
    auto* add = textButton(this, QStringLiteral("addRuleButton"), tr("Add Rule…"), tr("Start a rule for these files"));
    row->addWidget(show);
    row->addWidget(leave);
    row->addWidget(add);
    setAccessibleName(m_title->text());
    connect(show, &QPushButton::clicked, this, &ExtensionGroupHeader::showRequested);
    connect(leave, &QPushButton::clicked, this, &ExtensionGroupHeader::leaveRequested);
    connect(add, &QPushButton::clicked, this, &ExtensionGroupHeader::addRuleRequested);
}

void ExtensionGroupHeader::setOpen(bool open)
{
    m_names->setVisible(!open);
}

QString ExtensionGroupHeader::title() const
{
    return m_title->text();
}

QString ExtensionGroupHeader::namesLine() const
{
    return m_names->fullText();
}

bool ExtensionGroupHeader::showsNames() const
{
    return m_names->isVisibleTo(this);
}

} // namespace Ui
