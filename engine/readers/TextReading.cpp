/*
 * Turns pictures into text with Tesseract and HEIF files into QImages with libheif. For a PDF,
 * textOfPdf has Poppler draw each page and passes the bitmap to recognize, which borrows an engine
 * from a process-wide pool, feeds it a grey copy, collects the text lines and gives the engine
 * back. The pool's mutex guards only the list of idle engines, not loading or recognition.
 */
#include "engine/readers/TextReading.h"

#include "engine/TextRecognizer.h"

#include <QFile>
#include <QPainter>

#include <libheif/heif.h>
#include <poppler-qt6.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace Engine::Readers::TextReading {

namespace {

constexpr int maximumScannedPages = 2;

// Tesseract keeps large models per engine and takes long to load them, so
// engines are kept between recognitions: an idle one serves the next
// recognition with the same languages on whichever thread, each used by one
// thread at a time. A few are kept idle, as many threads recognise at once.
struct LoadedEngine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    QByteArray languages;
};

// An engine belongs either to the idle list or to the caller that took it, never to both, so
// recognition itself needs no lock.
class Engines {
public:
    // Languages are compared as plain bytes, so the same ones in another order count as different.
    // The data folder matters only when a new engine is loaded. A result without an api means that
    // loading failed.
    LoadedEngine take(const QByteArray& languages, const QString& dataFolder)
    {
        {
            std::lock_guard lock(m_mutex);
            const auto it = std::find_if(m_idle.begin(), m_idle.end(),
                                         [&](const LoadedEngine& engine) { return engine.languages == languages; });
            if (it != m_idle.end()) {
                LoadedEngine engine = std::move(*it);
                m_idle.erase(it);
                return engine;
            }
        }
        // The lock is already released: loading is slow and must not hold up other threads. Two
        // threads that want the same languages at once may therefore each load an engine.
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        // Set before Init so that messages printed while loading are silenced too.
        api->SetVariable("debug_file", "/dev/null");
        const QByteArray folder = QFile::encodeName(dataFolder);
        if (api->Init(folder.constData(), languages.constData(), tesseract::OEM_LSTM_ONLY) != 0)
            return {};
        api->SetPageSegMode(tesseract::PSM_AUTO);
        return { std::move(api), languages };
    }

    void giveBack(LoadedEngine engine)
    {
        if (!engine.api)
            return;
        // Drops the image and the results but keeps the loaded models, which are what makes an
        // idle engine worth having.
        engine.api->Clear();
        std::lock_guard lock(m_mutex);
        // The newest goes in front, so the one pushed out at the back has been idle longest: a
        // third engine returned to a list of two makes three, and the last is destroyed.
        m_idle.insert(m_idle.begin(), std::move(engine));
        if (m_idle.size() > kKept)
            m_idle.pop_back();
    }

private:
    static constexpr std::size_t kKept = 2;
    std::mutex m_mutex;
    std::vector<LoadedEngine> m_idle;
};

Engines& engines()
{
    // Never destroyed: nothing at exit has to wait for it.
    static Engines* const instance = new Engines;
    return *instance;
}

// Transparent pixels would read as black: put the picture on white paper.
QImage opaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage paper(image.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, image);
    // The painter has to let go of the image before it is returned.
    painter.end();
    return paper;
}

} // namespace

QImage heifImage(const QString& path, qint64 maximumPixels)
{
    // Every path after the allocation runs to the releases at the end; a pointer that is still
    // null there was never obtained.
    QImage result;
    heif_context* context = heif_context_alloc();
    if (!context)
        return result;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (heif_context_read_from_file(context, file.constData(), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        // The size is checked before decoding, so an oversized picture costs no pixel memory.
        // Widening comes before the multiplication: 50000 x 50000 is 2500000000, too much for a
        // 32-bit int.
        const qint64 pixels = qint64(heif_image_handle_get_width(handle)) * heif_image_handle_get_height(handle);
        if (pixels > 0 && pixels <= maximumPixels
            && heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
                == heif_error_Ok) {
            int stride = 0;
            const uint8_t* data = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
            const int width = heif_image_get_width(image, heif_channel_interleaved);
            const int height = heif_image_get_height(image, heif_channel_interleaved);
            // This QImage only borrows libheif's memory, which is released below, so copy() must
            // make one that owns its pixels. The stride is passed because rows may be padded
            // beyond three bytes per pixel.
            if (data && width > 0 && height > 0)
                result = QImage(data, width, height, stride, QImage::Format_RGB888).copy();
        }
    }
    if (image)
        heif_image_release(image);
    if (handle)
        heif_image_handle_release(handle);
    heif_context_free(context);
    return result;
}

QString recognize(const QImage& image, int dotsPerInch, const Recognition& recognition)
{
    if (image.isNull() || !recognition.languages)
        return {};
    const QByteArray requested = recognition.languages();
    if (requested.isEmpty())
        return {};
    LoadedEngine engine = engines().take(requested, recognition.dataFolder);
    if (!engine.api)
        return {};
    tesseract::TessBaseAPI* api = engine.api.get();
    try {
        const QImage gray = opaque(image).convertToFormat(QImage::Format_Grayscale8);
        // One byte per pixel, with the row length given separately because QImage pads rows to
        // four bytes: a row of 101 pixels takes 104.
        api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        api->SetSourceResolution(dotsPerInch);
        QStringList lines;
        if (api->Recognize(nullptr) == 0) {
            // The iterator points into the engine's results, so it must be gone before giveBack
            // clears them; this scope sees to that.
            std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
            if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
                do {
                    std::unique_ptr<char[]> line(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                    // In a do-while loop, continue goes to the condition, so Next still moves on.
                    if (!line)
                        continue;
                    const QString text = QString::fromUtf8(line.get()).trimmed();
                    if (!text.isEmpty())
                        lines.append(text);
                } while (it->Next(tesseract::RIL_TEXTLINE));
            }
        }
        engines().giveBack(std::move(engine));
        return lines.join(QLatin1Char('\n'));
    } catch (...) {
        // An engine that threw is in no known state: it is not kept.
        return {};
    }
}

QString textOfPdf(Poppler::Document& document, QDeadlineTimer deadline, const Recognition& recognition)
{
    QStringList texts;
    try {
        document.setRenderHint(Poppler::Document::Antialiasing);
        document.setRenderHint(Poppler::Document::TextAntialiasing);
        const int pages = std::min(document.numPages(), maximumScannedPages);
        for (int index = 0; index < pages && !deadline.hasExpired(); ++index) {
            QString text;
            {
                // The page and its bitmap go before the next page is drawn.
                const std::unique_ptr<Poppler::Page> page = document.page(index);
                if (!page)
                    continue;
                const QSizeF points = page->pageSizeF();
                const QSize pixels = TextRecognizer::renderSize(points);
                if (pixels.isEmpty())
                    continue;
                // A PDF point is 1/72 inch, so a scale of 2 would mean 144 dots per inch.
                const double dotsPerInch = 72.0 * TextRecognizer::renderScale(points);
                const QImage bitmap = page->renderToImage(dotsPerInch, dotsPerInch, 0, 0, pixels.width(), pixels.height());
                text = recognize(bitmap, int(std::lround(dotsPerInch)), recognition);
            }
            if (!text.isEmpty())
                texts.append(text);
        }
    } catch (...) {
        // An exception also discards the text of pages already read.
        return {};
    }
    return texts.join(QLatin1Char('\n'));
}

} // namespace Engine::Readers::TextReading
