/*
 * Stores a file's tags as one comma-separated UTF-8 attribute and looks for byte-identical copies
 * in a folder. Adding and removing tags both read the stored list, work out the new one in memory
 * and let write replace the whole value. Reading and writing are separate steps, so two changes to
 * the same file must not overlap. The copy search narrows the folder by name, then by size, and
 * compares bytes last because that costs the most.
 */
#include "engine/FileTags.h"

#include "engine/FolderNames.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace Engine {

namespace FS = Platform::FileSystem;

namespace {

const QString tagAttribute = QStringLiteral("user.xdg.tags");
// 256 KiB: the size of each compare buffer, and so the amount read from each file between two
// calls of goOn.
constexpr qsizetype chunkSize = 0x40000;

bool containsIgnoringCase(const QStringList& list, const QString& name)
{
    return std::any_of(list.begin(), list.end(), [&](const QString& t) { return Text::equalsIgnoringCase(t, name); });
}

// Errors of a read-only close change nothing, so the descriptor just goes.
class ReadFd {
public:
    // O_CLOEXEC keeps the descriptor from leaking into programs started while a comparison runs.
    explicit ReadFd(const QString& path)
        : m_fd(::open(Platform::encodedPath(path).constData(), O_RDONLY | O_CLOEXEC))
    {
    }
    bool isOpen() const { return m_fd.isOpen(); }
    // Fills up to `size` bytes (fewer only at the end); -1 on error.
    qsizetype readChunk(char* buffer, qsizetype size)
    {
        // A single read may return less than asked before the end of the file. sameContents takes
        // unequal counts for unequal files, so the buffer is filled up here first.
        qsizetype total = 0;
        while (total < size) {
            const ssize_t n = ::read(m_fd.get(), buffer + total, static_cast<size_t>(size - total));
            if (n == 0)
                break;
            if (n < 0) {
                // A signal interrupted the call before it read anything, so the same position is
                // tried again.
                if (errno == EINTR)
                    continue;
                return -1;
            }
            total += n;
        }
        return total;
    }

private:
    Platform::UniqueFd m_fd;
};

// The number N of "stem N[.ext]" for a candidate entry, or 0.
int variantNumber(const QString& entry, const QString& stem, const QString& extension)
{
    QString entryStem = entry;
    if (!extension.isEmpty()) {
        if (Text::extension(entry) != extension)
            return 0;
        entryStem = Text::stem(entry);
    } else if (!Text::extension(entry).isEmpty()) {
        // A name without extension has no variants with one: "notes 2.txt" does not belong to
        // "notes".
        return 0;
    }
    const QString prefix = stem + QLatin1Char(' ');
    if (!entryStem.startsWith(prefix))
        return 0;
    // For the name "bill.pdf" the entry "bill 3.pdf" has the stem "bill 3"; the prefix "bill "
    // leaves "3", and the result is 3. "bill copy.pdf" leaves "copy", which is no number, and
    // gives 0.
    const QString rest = entryStem.mid(prefix.size());
    bool ok = false;
    const int n = rest.toInt(&ok, 10);
    // Only the exact plain form the free-name rule writes: no "02", "+2", "1".
    if (!ok || n < 2 || QString::number(n) != rest)
        return 0;
    return n;
}

} // namespace

// ---- Tags ---------------------------------------------------------------------

QStringList FileTags::read(const QString& path)
{
    const auto value = FS::readAttribute(path, tagAttribute);
    if (!value)
        return {};
    QStringList tags;
    // Stray spaces and empty parts are dropped: "a, ,b" gives "a" and "b".
    for (const QString& part : QString::fromUtf8(*value).split(QLatin1Char(','))) {
        const QString tag = part.trimmed();
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

Result<Done, QString> FileTags::write(const QStringList& names, const QString& path)
{
    int error = 0;
    if (names.isEmpty()) {
        error = FS::removeAttribute(path, tagAttribute);
        // There was no attribute to remove, which is the state asked for, so it counts as success.
        if (error == ENODATA)
            error = 0;
    } else {
        // The comma is the separator and has no escape, so a name holding one reads back as two
        // tags.
        error = FS::writeAttribute(path, tagAttribute, names.join(QLatin1Char(',')).toUtf8());
    }
    if (error == 0)
        return Done {};
    QString reason = FS::errorText(error);
    if (error == ENOTSUP || error == EOPNOTSUPP)
        reason = QStringLiteral("Its disk keeps no tags.");
    return Result<Done, QString>::failure(QStringLiteral("Tidewren couldn't tag ") + Text::lastComponent(path)
                                          + QStringLiteral(". ") + reason);
}

// With "Tax" stored and " tax ", "Home" and "home" given, only "Home" is taken, and "Tax,Home" is
// written. Checking against `taken` as well is what stops the second "home".
Result<QStringList, QString> FileTags::add(const QStringList& names, const QString& path)
{
    const QStringList current = read(path);
    QStringList taken;
    for (const QString& given : names) {
        const QString name = Text::trimmedWhitespace(given);
        if (name.isEmpty() || containsIgnoringCase(current, name) || containsIgnoringCase(taken, name))
            continue;
        taken.append(name);
    }
    // Nothing new means no write, so this succeeds even on a disk that would refuse the attribute.
    if (taken.isEmpty())
        return QStringList {};
    if (auto written = write(current + taken, path); !written)
        return Result<QStringList, QString>::failure(written.error());
    return taken;
}

Result<Done, QString> FileTags::remove(const QStringList& names, const QString& path)
{
    const QStringList current = read(path);
    QStringList kept;
    for (const QString& tag : current) {
        if (!containsIgnoringCase(names, tag))
            kept.append(tag);
    }
    // Equal sizes mean that no tag was dropped, so the attribute is left untouched. If every tag
    // goes, write gets an empty list and removes the attribute.
    if (kept.size() == current.size())
        return Done {};
    return write(kept, path);
}

// ---- Identical copies -------------------------------------------------------------

std::optional<QString> FileCompare::identicalCopy(const QString& file, const QString& name, const QString& folder)
{
    // Destination folders hold thousands of files and this runs for every
    // file sorted into one: their names come from the kept index.
    const std::optional<QStringList> entries = FolderNames::variantsOf(folder, name);
    if (!entries)
        return std::nullopt;
    const QString extension = Text::extension(name);
    const QString stem = Text::stem(name);
    QList<std::pair<int, QString>> candidates;
    for (const QString& entry : *entries) {
        // The plain name counts as number 1, ahead of the variants, which start at 2. Entries for
        // which variantNumber gives 0 are left out.
        if (entry == name)
            candidates.append({ 1, entry });
        else if (const int n = variantNumber(entry, stem, extension))
            candidates.append({ n, entry });
    }
    // Most files sorted find no name of theirs there.
    if (candidates.isEmpty())
        return std::nullopt;
    // Sorted by number and not by text, so that "bill 10.pdf" comes after "bill 2.pdf".
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Both paths are brought to the same form before they are compared as strings. Without this
    // test a file already in the folder would be reported as its own copy.
    const QString self = FS::standardized(file);
    for (const auto& [number, entry] : candidates) {
        const QString candidate = FS::standardized(folder + QLatin1Char('/') + entry);
        if (candidate == self)
            continue;
        if (sameContents(file, candidate))
            return candidate;
    }
    return std::nullopt;
}

bool FileCompare::sameContents(const QString& reference, const QString& other)
{
    return sameContents(reference, other, {});
}

bool FileCompare::sameContents(const QString& reference, const QString& other, const std::function<bool()>& goOn)
{
    // Only regular files: a pipe or a device would make the open or the read
    // wait for ever.
    const auto second = FS::stat(other, true);
    if (!second || !second->isFile)
        return false;
    const auto first = FS::stat(reference, true);
    // Different sizes settle the matter without opening either file.
    if (!first || !first->isFile || first->size != second->size)
        return false;
    ReadFd a(reference);
    ReadFd b(other);
    if (!a.isOpen() || !b.isOpen())
        return false;
    std::vector<char> bufferA(chunkSize);
    std::vector<char> bufferB(chunkSize);
    for (;;) {
        // Asked before the first chunk too. A false result therefore means either different or
        // stopped, and only the caller can tell which.
        if (goOn && !goOn())
            return false;
        const qsizetype readA = a.readChunk(bufferA.data(), chunkSize);
        const qsizetype readB = b.readChunk(bufferB.data(), chunkSize);
        // The sizes matched earlier, but a file can grow or shrink while it is read.
        if (readA < 0 || readB < 0 || readA != readB)
            return false;
        // Only the bytes just read are compared; after a short last chunk the rest of each buffer
        // is left over from the one before.
        if (!std::equal(bufferA.begin(), bufferA.begin() + readA, bufferB.begin()))
            return false;
        // Both files ended together with every chunk equal. Two empty files get here in the first
        // round and count as the same.
        if (readA == 0)
            return true;
    }
}

} // namespace Engine
