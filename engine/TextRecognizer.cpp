#include "engine/TextRecognizer.h"

#include "engine/PdfDocument.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QLocale>
#include <QPainter>

#include <libheif/heif.h>
#include <poppler-qt6.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace Engine::TextRecognizer {

namespace {

constexpr int maximumImageSide = 2500;
constexpr double maximumPageSide = 6000.0;
constexpr double pageScale = 200.0 / 72.0;
constexpr int maximumScannedPages = 2;
// Larger pictures are not decoded at all: a photo of a receipt is far smaller.
constexpr qint64 maximumHeifPixels = 200'000'000;

// Three-letter data names to two-letter identifiers, from ICU's language list.
const QHash<QString, QString>& twoLetterCodes()
{
    static const QHash<QString, QString> codes = [] {
        QHash<QString, QString> map;
        for (const char* const* code = icu::Locale::getISOLanguages(); code && *code; ++code) {
            const icu::Locale locale(*code);
            const QString three = QString::fromLatin1(locale.getISO3Language());
            if (!three.isEmpty() && !map.contains(three))
                map.insert(three, QString::fromLatin1(*code));
        }
        // Norwegian data reads Bokmål, which the desktop's locales call nb.
        map.insert(QStringLiteral("nor"), QStringLiteral("nb"));
        return map;
    }();
    return codes;
}

bool isLanguageCode(const QString& code)
{
    if (code.size() < 2 || code.size() > 3)
        return false;
    return std::all_of(code.begin(), code.end(),
        [](QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); });
}

QStringList installedDataNames()
{
    const QStringList files = QDir(dataFolder()).entryList({ QStringLiteral("*.traineddata") }, QDir::Files, QDir::Name);
    QStringList names;
    for (const QString& file : files)
        names.append(file.chopped(int(qstrlen(".traineddata"))));
    return names;
}

// Tesseract keeps large models per engine and takes long to load them, so
// engines are kept between recognitions: an idle one serves the next
// recognition with the same languages on whichever thread, each used by one
// thread at a time. A few are kept idle, as many threads recognise at once.
struct LoadedEngine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    QByteArray languages;
};

class Engines {
public:
    LoadedEngine take(const QByteArray& languages)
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
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        api->SetVariable("debug_file", "/dev/null");
        const QByteArray folder = QFile::encodeName(dataFolder());
        if (api->Init(folder.constData(), languages.constData(), tesseract::OEM_LSTM_ONLY) != 0)
            return {};
        api->SetPageSegMode(tesseract::PSM_AUTO);
        return { std::move(api), languages };
    }

    void giveBack(LoadedEngine engine)
    {
        if (!engine.api)
            return;
        engine.api->Clear();
        std::lock_guard lock(m_mutex);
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

QByteArray requestLanguages()
{
    const QStringList supported = supportedLanguages();
    if (supported.isEmpty())
        return {};
    QStringList data;
    for (const QString& identifier : languages(chosenLanguages(), preferredLanguages(), supported)) {
        const QString name = dataForIdentifier(identifier);
        if (!name.isEmpty() && !data.contains(name))
            data.append(name);
    }
    if (data.isEmpty())
        data.append(dataForIdentifier(fallbackLanguage(supported)));
    return data.join(QLatin1Char('+')).toLatin1();
}

QImage heifImage(const QString& path)
{
    QImage result;
    heif_context* context = heif_context_alloc();
    if (!context)
        return result;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (heif_context_read_from_file(context, file.constData(), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        const qint64 pixels = qint64(heif_image_handle_get_width(handle)) * heif_image_handle_get_height(handle);
        if (pixels > 0 && pixels <= maximumHeifPixels
            && heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
                == heif_error_Ok) {
            int stride = 0;
            const uint8_t* data = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
            const int width = heif_image_get_width(image, heif_channel_interleaved);
            const int height = heif_image_get_height(image, heif_channel_interleaved);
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

QImage boundedImage(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > maximumImageSide)
        reader.setScaledSize(size.scaled(maximumImageSide, maximumImageSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        image = heifImage(path);
    if (!image.isNull() && std::max(image.width(), image.height()) > maximumImageSide)
        image = image.scaled(maximumImageSide, maximumImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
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
    painter.end();
    return paper;
}

double scaleFor(const QSizeF& points)
{
    return std::min(maximumPageSide / std::max(points.width(), points.height()), pageScale);
}

} // namespace

QString languagesKey()
{
    return QStringLiteral("recognition.languages");
}

QString dataFolder()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        return prefix;
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

QString baseLanguage(const QString& code)
{
    qsizetype end = code.size();
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code.at(i) == QLatin1Char('-') || code.at(i) == QLatin1Char('_')) {
            end = i;
            break;
        }
    }
    return code.left(end).toLower();
}

QString identifierForData(const QString& dataName)
{
    if (dataName == QLatin1String("chi_sim"))
        return QStringLiteral("zh-Hans");
    if (dataName == QLatin1String("chi_tra"))
        return QStringLiteral("zh-Hant");
    const QStringList parts = dataName.split(QLatin1Char('_'));
    const QString base = parts.first();
    if (parts.size() > 2 || !isLanguageCode(base) || base == QLatin1String("osd") || base == QLatin1String("equ"))
        return {};
    const QString language = twoLetterCodes().value(base, base);
    if (parts.size() == 1)
        return language;
    if (parts.at(1) == QLatin1String("latn"))
        return language + QStringLiteral("-Latn");
    if (parts.at(1) == QLatin1String("cyrl"))
        return language + QStringLiteral("-Cyrl");
    return {};
}

QString dataForIdentifier(const QString& identifier)
{
    for (const QString& name : installedDataNames())
        if (identifierForData(name) == identifier)
            return name;
    return {};
}

QStringList supportedLanguages()
{
    QStringList identifiers;
    for (const QString& name : installedDataNames()) {
        const QString identifier = identifierForData(name);
        if (!identifier.isEmpty() && !identifiers.contains(identifier))
            identifiers.append(identifier);
    }
    return identifiers;
}

QStringList chosenLanguages()
{
    const Platform::Settings settings(Platform::Settings::defaultPath());
    return settings.stringListValue(languagesKey()).value_or(QStringList());
}

QStringList preferredLanguages()
{
    return QLocale::system().uiLanguages();
}

QString fallbackLanguage(const QStringList& supported)
{
    // English, as the desktop's own default, else the first language installed.
    if (supported.contains(QStringLiteral("en")))
        return QStringLiteral("en");
    return supported.value(0);
}

QStringList languages(const QStringList& chosen, const QStringList& preferred, const QStringList& supported)
{
    QStringList result;
    for (const QString& code : chosen.isEmpty() ? preferred : chosen) {
        const QString base = baseLanguage(code);
        for (const QString& candidate : supported) {
            if ((candidate == code || baseLanguage(candidate) == base) && !result.contains(candidate))
                result.append(candidate);
        }
    }
    return result;
}

QString recognize(const QImage& image, int dotsPerInch)
{
    if (image.isNull())
        return {};
    const QByteArray requested = requestLanguages();
    if (requested.isEmpty())
        return {};
    LoadedEngine engine = engines().take(requested);
    if (!engine.api)
        return {};
    tesseract::TessBaseAPI* api = engine.api.get();
    try {
        const QImage gray = opaque(image).convertToFormat(QImage::Format_Grayscale8);
        api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        api->SetSourceResolution(dotsPerInch);
        QStringList lines;
        if (api->Recognize(nullptr) == 0) {
            std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
            if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
                do {
                    std::unique_ptr<char[]> line(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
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

QSize renderSize(const QSizeF& points)
{
    if (!(points.width() > 0) || !(points.height() > 0))
        return {};
    const double scale = scaleFor(points);
    const double width = std::round(points.width() * scale);
    const double height = std::round(points.height() * scale);
    if (width < 1 || height < 1)
        return {};
    return QSize(int(width), int(height));
}

QString textOfImage(const QString& path)
{
    return recognize(boundedImage(path), 300);
}

QString textOfPdf(const QString& path)
{
    const std::unique_ptr<Poppler::Document> document = Pdf::open(path);
    if (!document)
        return {};
    return textOfPdf(*document);
}

QString textOfPdf(Poppler::Document& document, QDeadlineTimer deadline)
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
                const QSize pixels = renderSize(points);
                if (pixels.isEmpty())
                    continue;
                const double dotsPerInch = 72.0 * scaleFor(points);
                const QImage bitmap = page->renderToImage(dotsPerInch, dotsPerInch, 0, 0, pixels.width(), pixels.height());
                text = recognize(bitmap, int(std::lround(dotsPerInch)));
            }
            if (!text.isEmpty())
                texts.append(text);
        }
    } catch (...) {
        return {};
    }
    return texts.join(QLatin1Char('\n'));
}

} // namespace Engine::TextRecognizer
