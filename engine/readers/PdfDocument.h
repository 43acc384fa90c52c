#pragma once

// Opening a PDF with poppler, inside the readers module only (the header
// pulls in poppler). Poppler's console chatter about broken files is muted
// once; a file that does not open, or opens locked, gives no document.

#include <QDeadlineTimer>
#include <QString>

#include <memory>

class QFile;

namespace Poppler {
class Document;
}

namespace Engine::Pdf {

std::unique_ptr<Poppler::Document> open(const QString& path);

// A document read through a file that gives no more bytes once the deadline
// has passed: poppler then meets the end of the file and stops, so that a
// huge or broken file cannot hold its reader for long.
class Bounded {
public:
    // Absent when the file does not open as a PDF (also when the deadline cut
    // the opening short) or opens locked.
    static std::unique_ptr<Bounded> open(const QString& path, QDeadlineTimer deadline);
    ~Bounded();

    Poppler::Document& document() { return *m_document; }
    // A new deadline for the reads from now on (for a next stage of work).
    void setDeadline(QDeadlineTimer deadline);
    // Whether a read was refused for the deadline: what was read is partial.
    bool ranOut() const;

private:
    Bounded() = default;
    std::unique_ptr<QFile> m_file; // outlives the document that reads it
    std::unique_ptr<Poppler::Document> m_document;
};

} // namespace Engine::Pdf
