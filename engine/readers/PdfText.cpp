/*
 * Gets a PDF's text from its text layer and, when that is blank, from recognition on the same open
 * document. The time-limited path checks after each stage whether a read was refused; if so, it
 * drops the partial text and reports the timeout. The other functions open the document without a
 * deadline.
 */
#include "engine/readers/PdfText.h"

#include "engine/readers/PdfDocument.h"
#include "engine/readers/TextReading.h"

#include <QDeadlineTimer>
#include <QRectF>
#include <QStringList>

#include <poppler-qt6.h>

#include <algorithm>
#include <memory>

namespace Engine::Readers::PdfReading {

namespace {

QString ownText(Poppler::Document& document, int pages)
{
    QStringList texts;
    try {
        // Asked for 5 pages of a 3-page document, this reads indexes 0 to 2.
        const int count = std::min(document.numPages(), pages);
        for (int index = 0; index < count; ++index) {
            const std::unique_ptr<Poppler::Page> page = document.page(index);
            // An empty rectangle asks poppler for the whole page.
            if (page)
                texts.append(page->text(QRectF()));
        }
    } catch (...) {
        return {};
    }
    return texts.join(QLatin1Char('\n'));
}

} // namespace

QString ownText(const QString& path, int pages)
{
    const std::unique_ptr<Poppler::Document> document = Pdf::open(path);
    if (!document)
        return {};
    return ownText(*document, pages);
}

PdfText text(const QString& path, int ownPages, std::chrono::milliseconds timeLimit,
    const Recognition& recognition)
{
    QDeadlineTimer deadline(timeLimit);
    const std::unique_ptr<Pdf::Bounded> pdf = Pdf::Bounded::open(path, deadline);
    // A null result does not tell why the opening failed, so the clock decides the last value.
    if (!pdf)
        return { {}, false, deadline.hasExpired() };
    const QString own = ownText(pdf->document(), ownPages);
    if (pdf->ranOut())
        return { {}, false, true };
    // Text of white space alone is a scan with an empty text layer.
    if (!own.trimmed().isEmpty())
        return { own, false, false };
    // Recognition gets a fresh limit: with 10 seconds each, reads may go on for about 20 in all.
    deadline = QDeadlineTimer(timeLimit);
    pdf->setDeadline(deadline);
    const QString recognized = TextReading::textOfPdf(pdf->document(), deadline, recognition);
    if (pdf->ranOut())
        return { {}, false, true };
    if (!recognized.isEmpty())
        return { recognized, true, false };
    return { own, false, false };
}

QString recognizedText(const QString& path, const Recognition& recognition)
{
    const std::unique_ptr<Poppler::Document> document = Pdf::open(path);
    if (!document)
        return {};
    return TextReading::textOfPdf(*document, QDeadlineTimer::Forever, recognition);
}

} // namespace Engine::Readers::PdfReading
