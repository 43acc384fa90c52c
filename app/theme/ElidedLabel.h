#pragma once

// A plain-text label that cuts its text to its width, in the middle or at the
// end, over at most a given number of lines. The full text stays available.

#include <QLabel>

namespace Ui {

class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideMiddle, int maxLines = 1, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    Qt::TextElideMode m_mode;
    int m_maxLines;
    QString m_fullText;
};

} // namespace Ui
