#pragma once

// The sorter's work on the file system: listing a watched folder, free names,
// and moving or copying single files and whole sets so that nothing is ever
// overwritten and a set arrives whole or not at all. Stateless; any thread
// (the sort engine calls it from worker threads).

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "engine/Result.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"

#include <optional>
#include <utility>

namespace Engine::Sorter {

// One listed file.
struct FileEntry {
    QString name;
    // The folder path as the caller gave it, then the file's path below it;
    // symbolic links in the folder path stay as they are.
    QString path;
    // The file number (volume, inode and birth time mixed): a rename keeps it.
    quint64 id = 0;
    qint64 size = 0;
    // False for a name whose bytes are not text in the system's encoding
    // (Latin-1 bytes under UTF-8): `name` and `path` then carry replacement
    // characters and lead nowhere, so the file is never moved by them.
    bool nameIsText = true;
    // The number earlier versions stored for the file (the device number in
    // place of the volume's identity): a handled set stored before is read by it.
    quint64 earlierId = 0;

    bool operator==(const FileEntry&) const = default;
};

// The regular, visible files of a folder sorted by path in the name order.
// Never fails: a folder that cannot be read lists as empty. With subfolders,
// hidden folders, symbolic links, packages (folders such as "Name.app" or
// "Photos Library.photoslibrary") and the excluded folders (and all below
// them) are not entered.
QList<FileEntry> scan(const QString& folder, bool includeSubfolders, const QStringList& excluding);
QList<FileEntry> scan(const QString& folder);
// The entries that scan() without subfolders would list for these names of
// the folder (hidden names, links, folders and names gone give none), in
// the order of the names; none when the folder cannot be opened.
std::optional<QList<FileEntry>> scanNamed(const QString& folder, const QStringList& names);

// A listed file with the facts its listing read of it.
struct ListedFile {
    FileEntry entry;
    // Without the inode generation until the file is numbered.
    Platform::FileSystem::FileStat stat;
    // The path as the file system holds it, also for a name that is not text.
    QByteArray encodedPath;
};

// As scan(), with each file's facts, read with one call per file. Unless
// `numbered`, the file numbers (id, earlierId) are left at zero for
// numbered() to add where they are used: each costs another call.
QList<ListedFile> list(const QString& folder, bool includeSubfolders, const QStringList& excluding, bool numbered);
// The listed file's entry with its file numbers, made from the listing's facts.
FileEntry numbered(ListedFile& file, Platform::FileSystem::VolumeIdentities& volumes);

std::optional<quint64> fileNumber(const QString& path);
// The file's number in the present form and the earlier one, for numbers
// stored before.
std::optional<Platform::FileSystem::FileNumbers> fileNumbers(const QString& path);

// Whether an item is at path, also for a listed name that is not text: its
// path (with replacement characters) then stands for the item in its folder
// whose name reads so.
bool exists(const QString& path);

// Whether path lies in folder or is the folder, compared by whole components
// after removing "." and ".." (no links resolved).
bool isInside(const QString& path, const QString& folder);

// Why a file operation failed, with a ready sentence for History.
class SortError {
public:
    enum class Kind {
        cannotCreateFolder, // name: the destination folder's name
        fileMissing,        // name: the file's name
        nameTaken,          // name: the wanted name; folder: its folder's name
        system,             // the system refused; code: errno
    };

    static SortError cannotCreateFolder(const QString& folderName);
    static SortError fileMissing(const QString& fileName);
    static SortError nameTaken(const QString& name, const QString& folderName);
    // `sentence` is the whole message, already naming the file.
    static SortError system(int code, const QString& sentence);

    Kind kind() const { return m_kind; }
    const QString& name() const { return m_name; }
    int code() const { return m_code; }
    QString message() const;

    bool operator==(const SortError&) const = default;

private:
    SortError(Kind kind, QString name, QString folder, int code, QString sentence);

    Kind m_kind;
    QString m_name;
    QString m_folder;
    int m_code = 0;
    QString m_sentence;
};

template <typename T>
using SortResult = Result<T, SortError>;

// A path in folder under name, or under the first free "stem N.ext" (N from 2)
// when something stands there already.
QString uniqueURL(const QString& name, const QString& folder);

// Moves (copies) the file into folder, made with any missing parents, under
// its own name or `name`, numbered when taken. A move to another file system
// is a flushed copy and then removal of the source. Returns the new path.
SortResult<QString> moveItem(const QString& file, const QString& folder, const std::optional<QString>& name = {});
SortResult<QString> copyItem(const QString& file, const QString& folder, const std::optional<QString>& name = {});
// Moves the file to exactly `destination` or fails with nameTaken: used where
// a name was already promised (a journal, a put-back).
SortResult<QString> moveItemExactly(const QString& file, const QString& destination);
SortResult<QString> copyItemExactly(const QString& file, const QString& destination);

// One number that frees every name of a set in folder at once: the names as
// they are when all are free, else "stem N" plus each member's remainder.
QStringList freeSetName(const QString& lead, const QStringList& followers, const QString& folder);

// One file of a set and the name it is to arrive under.
struct SetMember {
    QString source;
    QString name;
    // The state the file has kept for as long as a move onto another disk
    // waits for a writer that cannot be seen (Platform::SafeFile::moveNoReplace);
    // none until it has.
    std::optional<Platform::SafeFile::FileState> quietSince = std::nullopt;

    bool operator==(const SetMember&) const = default;
};

enum class SetNames {
    // Names are made free again just before the writes.
    makeFree,
    // The names stand as given (they are recorded in a journal): a name taken
    // by then fails the set with nameTaken instead of renumbering it.
    exact,
};

// What one pass of writes (a batch of sets on one thread) has learnt of the
// folders it writes into: each is looked at in full (its volume mounted, also
// where links lead) once, and after that only seen to be the very same folder
// (device and inode), which an unmounted volume's empty mount point is not.
// Keep one only for the pass, as VolumeIdentities.
class Pass {
public:
    bool knows(const QString& folder) const;
    // Whether folder was found available as the folder with these facts.
    bool checked(const QString& folder, const Platform::FileSystem::FileStat& stat) const;
    void noteChecked(const QString& folder, const Platform::FileSystem::FileStat& stat);

private:
    QHash<QString, std::pair<quint64, quint64>> m_folders;
};

// Moves a set (lead first) into folder; returns the new paths in member order.
// On failure the moved members are put back, last first, before the error is
// returned; a member whose former place is taken stays where it went.
SortResult<QStringList> moveSet(const QList<SetMember>& set, const QString& folder, SetNames names = SetNames::makeFree,
                                Pass* pass = nullptr);
// The same with copies; on failure the copies made are sent to the Trash.
SortResult<QStringList> copySet(const QList<SetMember>& set, const QString& folder, SetNames names = SetNames::makeFree,
                                Pass* pass = nullptr);

// False only while the destination's volume is not mounted, also when a link
// on the way leads onto that volume.
bool isDestinationAvailable(const QString& path);
// The same against a given mountinfo text.
bool isDestinationAvailable(const QString& path, const QString& mountInfo);

} // namespace Engine::Sorter

namespace Engine::TmpPath {

// Anything below /tmp or /private/tmp (not those folders themselves).
bool isTemporary(const QString& path);

} // namespace Engine::TmpPath
