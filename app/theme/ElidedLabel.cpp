#include "app/theme/ElidedLabel.h"

#include "app/theme/Fonts.h"

#include <QFontMetricsF>
#include <QResizeEvent>
#include <QtMath>
#include <QTextLayout>

namespace Ui {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, int maxLines, QWidget* parent)
    : QLabel(parent)
    , m_mode(mode)
    , m_maxLines(qMax(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(m_maxLines > 1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == m_fullText && !this->text().isEmpty())
        return;
    m_fullText = text;
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return { 0, Fonts::lineHeight(fontMetrics()) + margins.top() + margins.bottom() };
}

QSize ElidedLabel::sizeHint() const
{
    const int lines = qMax(1, int(text().count(QLatin1Char('\n'))) + 1);
    // The text's exact width rounded up: the rounded advance can fall short
    // of it, and the text would then be cut although given its hint.
    const int width = qCeil(QFontMetricsF(font()).horizontalAdvance(m_fullText));
    const int wrapped = contentsRect().width() > 0 ? (width + contentsRect().width() - 1) / contentsRect().width() : 1;
    const int shown = qBound(1, qMax(lines, wrapped), m_maxLines);
    const QMargins margins = contentsMargins();
    return { width + margins.left() + margins.right(),
        fontMetrics().lineSpacing() * (shown - 1) + Fonts::lineHeight(fontMetrics()) + margins.top() + margins.bottom() };
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    const int width = contentsRect().width();
    if (width <= 0) {
        setText(m_fullText);
        return;
    }
    const QFontMetrics metrics = fontMetrics();
    if (m_maxLines == 1) {
        setText(metrics.elidedText(m_fullText, m_mode, width));
        return;
    }
    // Lay the text out; when it needs more lines than allowed, cut it to what
    // the allowed lines hold, a little less for the word breaks.
    QTextLayout layout(m_fullText, font());
    layout.beginLayout();
    int lines = 0;
    while (layout.createLine().isValid()) {
        layout.lineAt(lines).setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    if (lines <= m_maxLines)
        setText(m_fullText);
    else
        setText(metrics.elidedText(m_fullText, m_mode, width * m_maxLines - metrics.averageCharWidth() * 6));
}

} // namespace Ui
