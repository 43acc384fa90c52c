/*
 * Turns pictures and PDFs into text by choosing language data and handing the work to the readers
 * module. The languages come from the stored choice, or from the system locale when that is empty,
 * and are matched against the data files found in the data folder. The matches are turned back
 * into data names and joined into one request. Pictures are first decoded and reduced here, while
 * PDFs are passed on by path. Without the readers module the result is empty text.
 */
#include "engine/TextRecognizer.h"

#include "engine/Readers.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QLocale>

#include <unicode/locid.h>

#include <algorithm>

namespace Engine::TextRecognizer {

namespace {

// Applied to the longer side, both while decoding and again afterwards.
constexpr int maximumImageSide = 2500;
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
            // The first code listed for a three-letter name wins; later ones do not replace it.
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
    // The folder is read on each call, so newly installed data is seen without a restart. Sorting
    // by name fixes the order that the supported languages inherit.
    const QStringList files = QDir(dataFolder()).entryList({ QStringLiteral("*.traineddata") }, QDir::Files, QDir::Name);
    QStringList names;
    for (const QString& file : files)
        names.append(file.chopped(int(qstrlen(".traineddata"))));
    return names;
}

QByteArray requestLanguages()
{
    const QStringList supported = supportedLanguages();
    if (supported.isEmpty())
        return {};
    QStringList data;
    // With "en-US" chosen and "eng" installed, languages() gives "en", which maps back to "eng".
    // Several names are joined as in "eng+nor".
    for (const QString& identifier : languages(chosenLanguages(), preferredLanguages(), supported)) {
        const QString name = dataForIdentifier(identifier);
        if (!name.isEmpty() && !data.contains(name))
            data.append(name);
    }
    // Nothing wanted is installed, so one fallback language is used; the supported list is known
    // not to be empty here.
    if (data.isEmpty())
        data.append(dataForIdentifier(fallbackLanguage(supported)));
    return data.join(QLatin1Char('+')).toLatin1();
}

QImage boundedImage(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Setting the size before read() lets the reader deliver a reduced picture: 5000 by 4000
    // becomes 2500 by 2000. A quarter turn from the automatic transform swaps the sides but leaves
    // the longer one within the limit.
    if (size.isValid() && std::max(size.width(), size.height()) > maximumImageSide)
        reader.setScaledSize(size.scaled(maximumImageSide, maximumImageSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
        if (Readers::Library* readers = Readers::library())
            image = readers->heifImage(path, maximumHeifPixels);
    }
    // Catches pictures whose size was unknown before decoding and those that came from
    // heifImage().
    if (!image.isNull() && std::max(image.width(), image.height()) > maximumImageSide)
        image = image.scaled(maximumImageSide, maximumImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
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
    // Without a separator the whole code is the base; "pt_BR" and "pt-PT" both give "pt".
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
    // "osd" and "equ" look like language codes, so they are refused by name. "chi_sim_vert" misses
    // the exact matches above and fails here for having three parts.
    if (parts.size() > 2 || !isLanguageCode(base) || base == QLatin1String("osd") || base == QLatin1String("equ"))
        return {};
    // A code missing from the table stays as it is, so data without a shorter code still gets an
    // identifier.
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
    // Searching with identifierForData() keeps both directions in step. If several names give one
    // identifier, the first in name order wins.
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
    // Settings are opened on each call, so a changed choice reaches the next request.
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
    // value(0) gives an empty string for an empty list, where at(0) would be out of bounds.
    return supported.value(0);
}

QStringList languages(const QStringList& chosen, const QStringList& preferred, const QStringList& supported)
{
    QStringList result;
    for (const QString& code : chosen.isEmpty() ? preferred : chosen) {
        const QString base = baseLanguage(code);
        for (const QString& candidate : supported) {
            // A shared base is enough, so choosing "zh-Hant" also brings "zh-Hans" when both are
            // supported. Within one code the order is that of the supported list, so an exact
            // match is not moved to the front.
            if ((candidate == code || baseLanguage(candidate) == base) && !result.contains(candidate))
                result.append(candidate);
        }
    }
    return result;
}

Readers::Recognition recognition()
{
    // requestLanguages is passed as a function, not called here, so the languages are worked out
    // when the readers module asks for them; the data folder is fixed now.
    return { requestLanguages, dataFolder() };
}

QString recognize(const QImage& image, int dotsPerInch)
{
    if (image.isNull())
        return {};
    Readers::Library* readers = Readers::library();
    return readers ? readers->recognize(image, dotsPerInch, recognition()) : QString();
}

QString textOfImage(const QString& path)
{
    // The resolution is a fixed assumption; the one stored in the picture is not consulted.
    return recognize(boundedImage(path), 300);
}

QString textOfPdf(const QString& path)
{
    Readers::Library* readers = Readers::library();
    return readers ? readers->pdfRecognizedText(path, recognition()) : QString();
}

} // namespace Engine::TextRecognizer
