#pragma once

// The on-device language model and the language recogniser that the document
// title request uses. No system language model exists on the Linux desktop, so
// the system model always reports itself unavailable and the model-free paths
// run; the interfaces exist so the request, its texts and its answer handling
// are built and tested with a fake model.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace Platform {

class LanguageModel {
public:
    virtual ~LanguageModel() = default;

    virtual bool isAvailable() const = 0;
    // One answer from a fresh session made with the instructions; absent when
    // the request fails. Called off the GUI thread.
    virtual std::optional<QString> respond(const QString& instructions, const QString& prompt) = 0;
    // One structured answer from a fresh session made with the instructions:
    // the schema (a JSON Schema whose objects list their properties in order
    // under "x-order") goes with the prompt, and the answer is the object the
    // model generated for it. Absent when the request fails or the model
    // cannot answer in a structure. Called off the GUI thread.
    virtual std::optional<QJsonObject> generate(const QString& instructions, const QString& prompt,
                                                const QJsonObject& schema);

    // The model of this computer: always unavailable here.
    static LanguageModel& system();
};

class LanguageRecognizer {
public:
    virtual ~LanguageRecognizer() = default;

    // The dominant language of a text as a language code ("en", "de"), or
    // absent when it cannot tell.
    virtual std::optional<QString> dominantLanguage(const QString& text) const = 0;

    // A small recogniser by script and common words.
    static const LanguageRecognizer& system();
};

// The English name of a language code ("de" → "German"); absent for a code
// that names no known language.
std::optional<QString> englishLanguageName(const QString& code);

} // namespace Platform
