#include "engine/SorterFiles.h"

#include "engine/DateFillSteps.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace Engine::Sorter {

namespace FS = Platform::FileSystem;

namespace {

QString joined(const QString& folder, const QString& name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString withoutTrailingSlash(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString parentOf(const QString& path)
{
    const QString p = withoutTrailingSlash(path);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : p.left(slash);
}

QStringList components(const QString& standardPath)
{
    QStringList parts = standardPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.prepend(QStringLiteral("/"));
    return parts;
}

bool componentsStartWith(const QStringList& path, const QStringList& folder)
{
    if (path.size() < folder.size())
        return false;
    return std::equal(folder.begin(), folder.end(), path.begin());
}

// ---- Listing ----------------------------------------------------------------

// Resolved links, no "." or "..": the form in which listed paths are compared
// with excluded folders. A path that does not resolve keeps its lexical form.
QString comparable(const QString& path)
{
    const QString standard = FS::standardized(path);
    if (const auto real = FS::realPath(standard))
        return FS::standardized(*real);
    return standard;
}

bool insideAny(const QStringList& path, const QList<QStringList>& excluded)
{
    return std::any_of(excluded.begin(), excluded.end(),
                       [&](const QStringList& folder) { return componentsStartWith(path, folder); });
}

// A listed item; `raw` is its name's bytes as the folder holds them, `folderFd`
// the open folder it was listed from.
struct Listed {
    QString name;
    unsigned char type = DT_UNKNOWN;
    QByteArray raw;
    int folderFd = -1;

    bool isText() const { return QFile::encodeName(name) == raw; }
};

// Where numbered, the file number is made of the same facts as the size.
std::optional<ListedFile> listedFile(const QString& folder, const Listed& item, bool numbered,
                                     FS::VolumeIdentities& volumes)
{
    auto s = FS::statListed(item.folderFd, item.raw);
    if (!s || !s->isFile)
        return std::nullopt;
    const QString path = joined(folder, item.name);
    // The decoded name of one that is not text leads nowhere: the file is
    // looked at by its bytes.
    QByteArray bytes = item.isText() ? QFile::encodeName(path) : QFile::encodeName(folder) + '/' + item.raw;
    ListedFile file { FileEntry { item.name, path, 0, s->size, item.isText(), 0 }, std::move(*s), std::move(bytes) };
    if (numbered)
        file.entry = Sorter::numbered(file, volumes);
    return file;
}

// Calls visit for the visible items of a folder; false when the folder
// cannot be read.
bool forEachVisible(const QString& folder, const std::function<void(const Listed&)>& visit)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return false;
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.')
            continue; // hidden, and "." and ".."
        visit(Listed { QFile::decodeName(item->d_name), item->d_type, QByteArray(item->d_name), ::dirfd(dir) });
    }
    ::closedir(dir);
    return true;
}

void sortByPath(QList<ListedFile>& files)
{
    Text::sortByName(files, [](const ListedFile& file) -> const QString& { return file.entry.path; });
}

// Folders that a Mac shows as one document or program, as they arrive here
// from a Mac's disk, a shared drive or a synced folder: what lies inside
// belongs to the package and is never sorted out of it.
bool isPackage(const QString& name)
{
    static const QStringList extensions {
        QStringLiteral("app"),       QStringLiteral("bundle"),   QStringLiteral("framework"),
        QStringLiteral("plugin"),    QStringLiteral("kext"),     QStringLiteral("photoslibrary"),
        QStringLiteral("musiclibrary"), QStringLiteral("tvlibrary"), QStringLiteral("rtfd"),
        QStringLiteral("pages"),     QStringLiteral("numbers"),  QStringLiteral("key"),
        QStringLiteral("xcodeproj"), QStringLiteral("xcworkspace"), QStringLiteral("playground"),
        QStringLiteral("scptd"),     QStringLiteral("mpkg"),     QStringLiteral("pkg"),
        QStringLiteral("fcpbundle"), QStringLiteral("logicx"),   QStringLiteral("band"),
        QStringLiteral("imovielibrary"), QStringLiteral("pkpass"),
    };
    const QString extension = Text::lowerExtension(name);
    return !extension.isEmpty() && extensions.contains(extension);
}

// `real` is the folder's comparable form. The walk never enters a link, so
// below it each item's comparable form is that of its folder and its name.
void walk(const QString& folder, const QString& real, const QList<QStringList>& excluded, bool numbered,
          QList<ListedFile>& out, FS::VolumeIdentities& volumes)
{
    forEachVisible(folder, [&](const Listed& item) {
        const QString& name = item.name;
        const unsigned char type = item.type;
        const QString path = joined(folder, name);
        const QString realPath = joined(real, name);
        bool isFolder = type == DT_DIR;
        if (!item.isText()) {
            // No path leads into a folder whose name is not text; a file is
            // listed by its bytes.
            if (type == DT_REG || type == DT_UNKNOWN) {
                if (auto file = listedFile(folder, item, numbered, volumes);
                    file && !insideAny(components(realPath), excluded))
                    out.append(std::move(*file));
            }
            return;
        }
        if (type == DT_UNKNOWN || type == DT_LNK) {
            const auto s = FS::stat(path);
            if (!s || s->isSymlink)
                return; // the walk never follows a link
            isFolder = s->isDirectory;
        }
        if (isFolder) {
            if (!isPackage(name) && !insideAny(components(realPath), excluded))
                walk(path, realPath, excluded, numbered, out, volumes);
            return;
        }
        if (type != DT_REG && type != DT_UNKNOWN)
            return;
        if (auto file = listedFile(folder, item, numbered, volumes)) {
            if (!insideAny(components(realPath), excluded))
                out.append(std::move(*file));
        }
    });
}

// ---- Writes -----------------------------------------------------------------

QString folderName(const QString& folder)
{
    return Text::lastComponent(withoutTrailingSlash(folder));
}

// Where a path really leads: links resolved as far as it exists, the rest as
// written.
QString resolvedAsFarAsItExists(const QString& path)
{
    QString existing = FS::standardized(path);
    QStringList rest;
    for (;;) {
        if (const auto real = FS::realPath(existing)) {
            QString resolved = *real;
            for (const QString& part : rest)
                resolved = joined(resolved, part);
            return resolved;
        }
        if (existing == QLatin1String("/"))
            return FS::standardized(path);
        rest.prepend(Text::lastComponent(existing));
        existing = parentOf(existing);
    }
}

// Makes the folder and its missing parents, but never inside a volume folder
// whose disk is not mounted: that would fill the system disk's empty mount
// point with files the user believes are on the external disk.
SortResult<Done> ensureFolder(const QString& folder, Pass* pass = nullptr)
{
    const auto s = FS::statWithoutGeneration(folder, true);
    if (pass && s && s->isDirectory && pass->checked(folder, *s))
        return Done {};
    if (!isDestinationAvailable(folder))
        return SortResult<Done>::failure(SortError::cannotCreateFolder(folderName(folder)));
    if (s && s->isDirectory) {
        if (pass)
            pass->noteChecked(folder, *s);
        return Done {};
    }
    if (s || !QDir().mkpath(folder))
        return SortResult<Done>::failure(SortError::cannotCreateFolder(folderName(folder)));
    if (pass) {
        if (const auto made = FS::statWithoutGeneration(folder, true); made && made->isDirectory)
            pass->noteChecked(folder, *made);
    }
    return Done {};
}

enum class Write { move, copy };

SortError writeFailure(Write kind, int code, const QString& file, const QString& folder)
{
    const QString verb = kind == Write::move ? QStringLiteral(" couldn't be moved to ") : QStringLiteral(" couldn't be copied to ");
    const QString why = code == Platform::SafeFile::stillWriting ? QStringLiteral("A program is still writing it.")
        : code == Platform::SafeFile::writerUnseen
        ? QStringLiteral("A program of another user may still be writing it.")
        : FS::errorText(code);
    return SortError::system(code, Text::lastComponent(file) + verb + folderName(folder) + QStringLiteral(". ") + why);
}

int writeOnce(Write kind, const QString& from, const QString& to,
              const std::optional<Platform::SafeFile::FileState>& quietSince = std::nullopt)
{
    return kind == Write::move ? Platform::SafeFile::moveNoReplace(from, to, quietSince)
                               : Platform::SafeFile::copyNew(from, to);
}

// Writes to the free name for `name`; when another program takes that name
// between the test and the write, the next free name is taken.
SortResult<QString> writeToFreeName(Write kind, const QString& file, const QString& folder, const QString& name,
                                    const std::optional<Platform::SafeFile::FileState>& quietSince = std::nullopt)
{
    for (;;) {
        const QString target = uniqueURL(name, folder);
        const int error = writeOnce(kind, file, target, quietSince);
        if (error == 0)
            return target;
        if (error != EEXIST)
            return SortResult<QString>::failure(writeFailure(kind, error, file, folder));
    }
}

SortResult<QString> writeExactly(Write kind, const QString& file, const QString& destination,
                                 const std::optional<Platform::SafeFile::FileState>& quietSince = std::nullopt)
{
    const QString folder = parentOf(destination);
    const QString name = Text::lastComponent(destination);
    // Never onto a file: the write itself refuses a name taken, at once.
    const int error = writeOnce(kind, file, destination, quietSince);
    if (error == EEXIST)
        return SortResult<QString>::failure(SortError::nameTaken(name, folderName(folder)));
    if (error != 0)
        return SortResult<QString>::failure(writeFailure(kind, error, file, folder));
    return destination;
}

// A wanted name is one path component: a name from outside (a document's
// title) must never lead a file out of its destination folder.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

SortError badName(Write kind, const QString& file, const QString& folder)
{
    return writeFailure(kind, EINVAL, file, folder);
}

SortResult<QString> writeItem(Write kind, const QString& file, const QString& folder, const std::optional<QString>& name)
{
    if (!FS::exists(file))
        return SortResult<QString>::failure(SortError::fileMissing(Text::lastComponent(file)));
    if (name && !isPlainName(*name))
        return SortResult<QString>::failure(badName(kind, file, folder));
    if (auto made = ensureFolder(folder); !made)
        return SortResult<QString>::failure(made.error());
    return writeToFreeName(kind, file, folder, name.value_or(Text::lastComponent(file)));
}

SortResult<QString> writeItemExactly(Write kind, const QString& file, const QString& destination)
{
    if (!FS::exists(file))
        return SortResult<QString>::failure(SortError::fileMissing(Text::lastComponent(file)));
    if (auto made = ensureFolder(parentOf(destination)); !made)
        return SortResult<QString>::failure(made.error());
    return writeExactly(kind, file, destination);
}

SortResult<QStringList> writeSet(Write kind, const QList<SetMember>& set, const QString& folder, SetNames names,
                                 Pass* pass)
{
    if (set.isEmpty())
        return QStringList {};
    // A set of several is looked at whole before any member moves, so that
    // one gone does not leave the others to be put back, and no folder is
    // made for files that are gone. A file alone into a folder the pass has
    // seen is found missing by its write.
    if (set.size() > 1 || !pass || !pass->knows(folder)) {
        for (const SetMember& member : set) {
            if (!FS::exists(member.source))
                return SortResult<QStringList>::failure(SortError::fileMissing(Text::lastComponent(member.source)));
        }
    }
    QStringList wanted;
    for (const SetMember& member : set) {
        if (!isPlainName(member.name))
            return SortResult<QStringList>::failure(badName(kind, member.source, folder));
        wanted.append(member.name);
    }
    if (names == SetNames::makeFree)
        wanted = freeSetName(wanted.first(), wanted.mid(1), folder);

    QStringList arrived;
    std::optional<SortError> failure;
    for (qsizetype i = 0; i < set.size(); ++i) {
        const QString& source = set.at(i).source;
        // The first was looked at just above; a later one may have gone since.
        if (i > 0 && !FS::exists(source)) {
            failure = SortError::fileMissing(Text::lastComponent(source));
            break;
        }
        if (auto made = ensureFolder(folder, pass); !made) {
            failure = made.error();
            break;
        }
        const auto& quietSince = set.at(i).quietSince;
        auto written = names == SetNames::exact ? writeExactly(kind, source, joined(folder, wanted.at(i)), quietSince)
                                                : writeToFreeName(kind, source, folder, wanted.at(i), quietSince);
        if (!written) {
            failure = set.size() == 1 && !FS::exists(source) ? SortError::fileMissing(Text::lastComponent(source))
                                                             : written.error();
            break;
        }
        arrived.append(written.value());
        if (i + 1 < set.size())
            DateFill::reachedTestStep(DateFill::FillSteps::Step::memberArrived);
    }
    if (!failure)
        return arrived;
    // The program is ending: putting back what arrived would be more copies
    // to wait for. The set's journal names every member, and the next start
    // finishes the set from it.
    if (failure->kind() == SortError::Kind::system && failure->code() == Platform::SafeFile::stopped)
        return SortResult<QStringList>::failure(*failure);

    if (kind == Write::move) {
        // Back to the very place each came from, last first; a place taken in
        // the meantime keeps the member where it went rather than replace.
        for (qsizetype i = arrived.size() - 1; i >= 0; --i)
            (void)Platform::SafeFile::moveNoReplace(arrived.at(i), set.at(i).source);
    } else {
        for (const QString& copy : arrived)
            (void)Platform::Trash::moveToTrash(copy);
    }
    return SortResult<QStringList>::failure(*failure);
}

} // namespace

// ---- Listing ------------------------------------------------------------------

bool exists(const QString& path)
{
    if (FS::exists(path))
        return true;
    if (!path.contains(QChar::ReplacementCharacter))
        return false;
    const QString name = Text::lastComponent(path);
    bool found = false;
    forEachVisible(parentOf(path), [&](const Listed& item) { found = found || (!item.isText() && item.name == name); });
    return found;
}

QList<ListedFile> list(const QString& folder, bool includeSubfolders, const QStringList& excluding, bool numbered)
{
    QList<ListedFile> files;
    FS::VolumeIdentities volumes;
    if (!includeSubfolders) {
        forEachVisible(folder, [&](const Listed& item) {
            if (item.type != DT_REG && item.type != DT_UNKNOWN)
                return;
            if (auto file = listedFile(folder, item, numbered, volumes))
                files.append(std::move(*file));
        });
        sortByPath(files);
        return files;
    }

    QList<QStringList> excluded;
    for (const QString& path : excluding)
        excluded.append(components(comparable(path)));
    const QString real = comparable(folder);
    if (insideAny(components(real), excluded))
        return {};
    const auto root = FS::stat(folder, true);
    if (!root || !root->isDirectory)
        return {};
    walk(withoutTrailingSlash(folder), real, excluded, numbered, files, volumes);
    sortByPath(files);
    return files;
}

FileEntry numbered(ListedFile& file, FS::VolumeIdentities& volumes)
{
    if (file.entry.id == 0) {
        FS::readGeneration(file.stat, file.encodedPath);
        file.entry.id = FS::fileNumber(file.stat, volumes.of(file.stat, file.encodedPath));
        file.entry.earlierId = FS::earlierFileNumber(file.stat);
    }
    return file.entry;
}

QList<FileEntry> scan(const QString& folder, bool includeSubfolders, const QStringList& excluding)
{
    QList<FileEntry> entries;
    for (ListedFile& file : list(folder, includeSubfolders, excluding, true))
        entries.append(std::move(file.entry));
    return entries;
}

QList<FileEntry> scan(const QString& folder)
{
    return scan(folder, false, {});
}

std::optional<QList<FileEntry>> scanNamed(const QString& folder, const QStringList& names)
{
    QList<FileEntry> entries;
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return std::nullopt;
    FS::VolumeIdentities volumes;
    for (const QString& name : names) {
        if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')))
            continue;
        // As the folder's listing meets the name; the type is read with the size.
        const Listed item { name, DT_UNKNOWN, QFile::encodeName(name), folderFd };
        if (auto file = listedFile(folder, item, true, volumes))
            entries.append(std::move(file->entry));
    }
    ::close(folderFd);
    return entries;
}

std::optional<quint64> fileNumber(const QString& path)
{
    return FS::fileNumber(path);
}

std::optional<FS::FileNumbers> fileNumbers(const QString& path)
{
    return FS::fileNumbers(path);
}

bool isInside(const QString& path, const QString& folder)
{
    return componentsStartWith(components(FS::standardized(path)), components(FS::standardized(folder)));
}

// ---- Errors -------------------------------------------------------------------

SortError::SortError(Kind kind, QString name, QString folder, int code, QString sentence)
    : m_kind(kind)
    , m_name(std::move(name))
    , m_folder(std::move(folder))
    , m_code(code)
    , m_sentence(std::move(sentence))
{
}

SortError SortError::cannotCreateFolder(const QString& folderName)
{
    return SortError(Kind::cannotCreateFolder, folderName, {}, 0, {});
}

SortError SortError::fileMissing(const QString& fileName)
{
    return SortError(Kind::fileMissing, fileName, {}, 0, {});
}

SortError SortError::nameTaken(const QString& name, const QString& folderName)
{
    return SortError(Kind::nameTaken, name, folderName, EEXIST, {});
}

SortError SortError::system(int code, const QString& sentence)
{
    return SortError(Kind::system, {}, {}, code, sentence);
}

QString SortError::message() const
{
    switch (m_kind) {
    case Kind::cannotCreateFolder:
        return QStringLiteral("Tidewren couldn't create the folder ") + m_name
            + QStringLiteral(". Check that the disk is connected.");
    case Kind::fileMissing:
        return QStringLiteral("Tidewren can't find ") + m_name
            + QStringLiteral(". It was moved or renamed after sorting.");
    case Kind::nameTaken:
        return m_name + QStringLiteral(" was taken in ") + m_folder + QLatin1Char('.');
    case Kind::system:
        break;
    }
    return m_sentence;
}

// ---- Writes -------------------------------------------------------------------

QString uniqueURL(const QString& name, const QString& folder)
{
    const QString first = joined(folder, name);
    if (!FS::exists(first))
        return first;
    for (int n = 2;; ++n) {
        const QString candidate = joined(folder, Text::numberedName(name, n));
        if (!FS::exists(candidate))
            return candidate;
    }
}

SortResult<QString> moveItem(const QString& file, const QString& folder, const std::optional<QString>& name)
{
    return writeItem(Write::move, file, folder, name);
}

SortResult<QString> copyItem(const QString& file, const QString& folder, const std::optional<QString>& name)
{
    return writeItem(Write::copy, file, folder, name);
}

SortResult<QString> moveItemExactly(const QString& file, const QString& destination)
{
    return writeItemExactly(Write::move, file, destination);
}

SortResult<QString> copyItemExactly(const QString& file, const QString& destination)
{
    return writeItemExactly(Write::copy, file, destination);
}

QStringList freeSetName(const QString& lead, const QStringList& followers, const QString& folder)
{
    QStringList names { lead };
    names += followers;
    const auto allFree = [&](const QStringList& candidates) {
        return std::none_of(candidates.begin(), candidates.end(),
                            [&](const QString& n) { return FS::exists(joined(folder, n)); });
    };
    if (allFree(names))
        return names;

    const QString leadStem = Text::stem(lead);
    const qsizetype k = leadStem.size();
    QStringList remainders;
    for (const QString& n : names)
        remainders.append(n.mid(k));
    for (int n = 2;; ++n) {
        QStringList candidates;
        const QString numbered = leadStem + QLatin1Char(' ') + QString::number(n);
        for (const QString& remainder : remainders)
            candidates.append(numbered + remainder);
        if (allFree(candidates))
            return candidates;
    }
}

bool Pass::knows(const QString& folder) const
{
    return m_folders.contains(folder);
}

bool Pass::checked(const QString& folder, const FS::FileStat& stat) const
{
    const auto it = m_folders.constFind(folder);
    return it != m_folders.constEnd() && it->first == stat.device && it->second == stat.inode;
}

void Pass::noteChecked(const QString& folder, const FS::FileStat& stat)
{
    m_folders.insert(folder, { stat.device, stat.inode });
}

SortResult<QStringList> moveSet(const QList<SetMember>& set, const QString& folder, SetNames names, Pass* pass)
{
    return writeSet(Write::move, set, folder, names, pass);
}

SortResult<QStringList> copySet(const QList<SetMember>& set, const QString& folder, SetNames names, Pass* pass)
{
    return writeSet(Write::copy, set, folder, names, pass);
}

bool isDestinationAvailable(const QString& path)
{
    // Also where links lead: a folder linked to a volume's mount point is
    // on that volume.
    return Platform::Volumes::isDestinationAvailable(path)
        && Platform::Volumes::isDestinationAvailable(resolvedAsFarAsItExists(path));
}

bool isDestinationAvailable(const QString& path, const QString& mountInfo)
{
    return Platform::Volumes::isDestinationAvailable(path, mountInfo)
        && Platform::Volumes::isDestinationAvailable(resolvedAsFarAsItExists(path), mountInfo);
}

} // namespace Engine::Sorter

namespace Engine::TmpPath {

bool isTemporary(const QString& path)
{
    // Components as the desktop counts them, "/" first.
    const QStringList parts = Platform::FileSystem::standardized(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype count = parts.size() + 1;
    if (count >= 3 && parts.at(0) == QLatin1String("tmp"))
        return true;
    return count >= 4 && parts.at(0) == QLatin1String("private") && parts.at(1) == QLatin1String("tmp");
}

} // namespace Engine::TmpPath
