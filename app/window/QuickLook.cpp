/*
 * Builds one dialog whose parts are filled anew by preview(). The picture and text areas share the
 * space above a row with icon, name, size and Open button, and m_kind decides which of the two is
 * visible. The MIME type picks what to try; a file that cannot be decoded or opened stays
 * Kind::other and shows the lower row alone. The Open button reads m_path when it is clicked, so
 * it follows the file shown last.
 */
#include "app/window/QuickLook.h"

#include "app/theme/DesktopWords.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Ui {

namespace {

constexpr int kSide = 480;
constexpr qint64 kTextBytes = 16 * 1024;

} // namespace

QuickLook::QuickLook(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("quickLook"));
    setAccessibleName(tr("Quick Look"));
    auto* layout = new QVBoxLayout(this);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("pictureLabel"));
    m_picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_picture, 1);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("textPreview"));
    m_text->setReadOnly(true);
    layout->addWidget(m_text, 1);
    auto* info = new QHBoxLayout;
    m_icon = new QLabel(this);
    info->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("nameLabel"));
    m_name->setTextFormat(Qt::PlainText);
    texts->addWidget(m_name);
    m_size = new QLabel(this);
    m_size->setObjectName(QStringLiteral("sizeLabel"));
    m_size->setTextFormat(Qt::PlainText);
    m_size->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_size);
    info->addLayout(texts, 1);
    m_open = new QPushButton(tr("Open"), this);
    m_open->setObjectName(QStringLiteral("openButton"));
    m_open->setAccessibleName(tr("Open"));
    info->addWidget(m_open);
    layout->addLayout(info);
    // The default application opens it; Tidewren never runs a file itself.
    connect(m_open, &QPushButton::clicked, this,
        [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_path)); });
}

bool QuickLook::preview(const QString& path)
{
    const QFileInfo info(path);
    // Returns before any member changes, so a missing path leaves the earlier preview and its Open
    // target as they were.
    if (!info.exists())
        return false;
    m_path = path;
    setWindowTitle(info.fileName());
    m_name->setText(info.fileName());
    m_size->setText(DesktopWords::fileSize(info.size(), 1));
    m_icon->setPixmap(QFileIconProvider().icon(info).pixmap(32, 32));

    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    m_kind = Kind::other;
    QImage picture;
    if (type.name().startsWith(QLatin1String("image/"))) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        // An invalid size means the reader cannot tell it beforehand; the picture is then decoded
        // unscaled. Only larger pictures shrink: 1920 by 1080 is read as 480 by 270, while 300 by
        // 200 keeps its size.
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > kSide || size.height() > kSide))
            reader.setScaledSize(size.scaled(kSide, kSide, Qt::KeepAspectRatio));
        picture = reader.read();
        if (!picture.isNull())
            m_kind = Kind::picture;
    } else if (type.inherits(QStringLiteral("text/plain"))) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // At most 16384 bytes are read, so a huge log costs no more than a small file.
            m_text->setPlainText(QString::fromUtf8(file.read(kTextBytes)));
            m_kind = Kind::text;
        }
    }
    // The null pixmap drops the picture of the file shown before.
    m_picture->setPixmap(m_kind == Kind::picture ? QPixmap::fromImage(picture) : QPixmap());
    m_picture->setVisible(m_kind == Kind::picture);
    m_text->setVisible(m_kind == Kind::text);
    adjustSize();
    show();
    raise();
    activateWindow();
    return true;
}

} // namespace Ui
