#pragma once

// Reads printed text out of pictures and scanned PDFs with Tesseract, in the
// languages the user chose under "recognition.languages" (empty: the user's
// preferred languages). Never fails: what cannot be read gives empty text.
// Any thread, several at once: each recognition has an engine to itself.

#include "engine/Readers.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace Engine::TextRecognizer {

// The settings key holding the chosen BCP-47 identifiers ("en-US", "zh-Hans").
QString languagesKey();

// Where the installed language data lives ($TESSDATA_PREFIX when set).
QString dataFolder();

// The BCP-47 identifiers of the installed language data, in data-name order.
QStringList supportedLanguages();
// The identifiers stored under the settings key; empty when absent.
QStringList chosenLanguages();
// The user's preferred languages, from the locale.
QStringList preferredLanguages();

// The identifiers to recognise with: each code of `chosen` (or, when that is
// empty, of `preferred`) brings every supported code that equals it or shares
// its base language, in that order, without repeats.
QStringList languages(const QStringList& chosen, const QStringList& preferred, const QStringList& supported);

// The language read when none chosen (or preferred) is supported: English
// when supported, else the first supported one; empty when none is.
QString fallbackLanguage(const QStringList& supported);

// The base of a code: the part before the first "-" or "_", lower-cased.
QString baseLanguage(const QString& code);

// Language data names and BCP-47 identifiers: "eng" ↔ "en", "chi_sim" ↔
// "zh-Hans", "srp_latn" ↔ "sr-Latn". Script, orientation and equation data
// ("osd", "equ") and historic or vertical variants are no languages: empty.
QString identifierForData(const QString& dataName);
// The installed data name for an identifier; empty when none is installed.
QString dataForIdentifier(const QString& identifier);

// The recognised text of a picture file, reduced so that its longer side is at
// most 2500 pixels and turned upright.
QString textOfImage(const QString& path);
// The recognised text of the first two pages of a PDF.
QString textOfPdf(const QString& path);

// The recognised lines of one image, joined by "\n". `dotsPerInch` helps the
// engine judge the size of the print.
QString recognize(const QImage& image, int dotsPerInch = 300);

// The bitmap size of an upright page of the given size in points: 200 dots
// per inch, or less so that the longer side stays within 6000 pixels. Empty
// for a page without area.
QSize renderSize(const QSizeF& uprightPoints);
// The scale from points to those pixels (dots per inch / 72).
double renderScale(const QSizeF& uprightPoints);

// What recognition needs from the settings, for the readers module.
Readers::Recognition recognition();

} // namespace Engine::TextRecognizer
