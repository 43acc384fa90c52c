/*
 * Loads PDFs through poppler, either straight from a path or through a QFile subclass that refuses
 * reads after a deadline. Both ways mute poppler first and turn exceptions, missing documents and
 * locked ones into a null pointer. Bounded keeps the file beside the document, because poppler
 * goes on reading from it after loading.
 */
#include "engine/readers/PdfDocument.h"

#include <QFile>

#include <poppler-qt6.h>

#include <mutex>

namespace Engine::Pdf {

namespace {

void ignorePopplerMessage(const QString&, const QVariant&)
{
}

void muteOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction(ignorePopplerMessage, QVariant()); });
}

class DeadlineFile final : public QFile {
public:
    DeadlineFile(const QString& path, QDeadlineTimer deadline)
        : QFile(path)
        , m_deadline(deadline)
    {
    }
    bool ranOut() const { return m_ranOut; }
    void setDeadline(QDeadlineTimer deadline) { m_deadline = deadline; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_deadline.hasExpired()) {
            // Never cleared, not even by setDeadline: one refused read marks the document as
            // partial for good.
            m_ranOut = true;
            return -1;
        }
        return QFile::readData(data, maxSize);
    }

private:
    QDeadlineTimer m_deadline;
    bool m_ranOut = false;
};

} // namespace

std::unique_ptr<Poppler::Document> open(const QString& path)
{
    muteOnce();
    try {
        std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
        if (!document || document->isLocked())
            return nullptr;
        return document;
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<Bounded> Bounded::open(const QString& path, QDeadlineTimer deadline)
{
    muteOnce();
    std::unique_ptr<Bounded> bounded(new Bounded);
    bounded->m_file = std::make_unique<DeadlineFile>(path, deadline);
    // Unbuffered: every read meets the deadline, none is served from bytes
    // fetched before it passed.
    if (!bounded->m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return nullptr;
    try {
        bounded->m_document = Poppler::Document::load(bounded->m_file.get());
    } catch (...) {
        return nullptr;
    }
    // Poppler may still build a document from data that was cut short, so ranOut is asked even
    // after a successful load.
    if (!bounded->m_document || bounded->m_document->isLocked() || bounded->ranOut())
        return nullptr;
    return bounded;
}

Bounded::~Bounded()
{
    // Released while m_file still exists, since the document reads through it.
    m_document.reset();
}

void Bounded::setDeadline(QDeadlineTimer deadline)
{
    // The cast holds because open, the only place that fills m_file, puts a DeadlineFile there.
    static_cast<DeadlineFile*>(m_file.get())->setDeadline(deadline);
}

bool Bounded::ranOut() const
{
    return static_cast<const DeadlineFile*>(m_file.get())->ranOut();
}

} // namespace Engine::Pdf
