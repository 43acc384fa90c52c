#pragma once

// Small pieces that carry the product's look into the main window: the
// sidebar header (icon, name, watching status with a dot), the Unsorted count
// badge and the empty-state wren. Plain value views: the caller supplies every
// value. GUI thread.

#include <QDateTime>
#include <QIcon>
#include <QPixmap>
#include <QLocale>
#include <QWidget>

#include <optional>

class QLabel;

namespace Ui::BrandParts {

// "Watching 3 folders", "Watching 2 of 3", "Paused", or "Paused until 14:30"
// whenever a pause end is given.
QString headerStatus(qint64 watching, qint64 total, const std::optional<QDateTime>& pausedUntil,
    const QLocale& locale = QLocale());
// "Tidewren, " and the status.
QString headerAccessibleText(const QString& status);
// The application's icon at `size`, clipped to a square with corners of 6.
QPixmap roundedIcon(const QIcon& icon, int size, qreal ratio);

// "1 file still unsorted", "1,204 files still unsorted".
QString pillAccessibleText(qint64 count);

class SidebarHeader : public QWidget {
    Q_OBJECT
public:
    explicit SidebarHeader(QWidget* parent = nullptr);

    void setValues(qint64 watching, qint64 total, const std::optional<QDateTime>& pausedUntil);
    QString statusText() const;

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    qint64 m_watching = 0;
    QLabel* m_icon;
    QLabel* m_name;
    QWidget* m_dot;
    QLabel* m_status;
};

class UnsortedCountPill : public QWidget {
    Q_OBJECT
public:
    explicit UnsortedCountPill(qint64 count = 0, QWidget* parent = nullptr);

    void setCount(qint64 count);
    qint64 count() const { return m_count; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text() const;

    qint64 m_count = 0;
};

// The outline wren, 48 × 48, in the secondary text colour.
class EmptyWren : public QWidget {
    Q_OBJECT
public:
    explicit EmptyWren(QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 48, 48 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Ui::BrandParts
