#pragma once

// Moves and copies that never replace an existing item. A plain rename(2)
// silently replaces its target, so every move goes through
// renameat2(RENAME_NOREPLACE) and every copy writes a file created O_EXCL.
// Results are errno values, 0 on success. Any thread.

#include <QString>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <optional>

namespace Platform::SafeFile {

// The result of a move or copy refused because a program still has the file
// open for writing, or opened it for writing while it was being copied: the
// source is as it was and nothing stands at the destination. Linux says so
// for certain through a read lease. Where leases are not to be had (a file of
// another user, a file system without them), a file the folder watchers saw
// modified and not closed since, or that a process has open for writing by
// its descriptors in /proc, is refused, and a copy whose source changed size
// or change time while it ran is undone.
constexpr int stillWriting = ETXTBSY;

// The result of a copy stopped because the program is ending: a copy of a
// large file onto a slow disk would hold the quit for as long as it runs.
// While stopping holds, a copy under way stops before its next part and none
// begins; what it wrote is removed and the source is as it was. Whoever moved
// the file wrote a journal first, and the next start finishes or undoes the
// move from it.
constexpr int stopped = ECANCELED;
void setStopping(bool stopping);
bool isStopping();
// The result of a move onto another file system refused because no writer
// could be seen and none ruled out: the file belongs to another user, whose
// programs cannot be looked at, so one of them may be paused in the middle
// of it. Not an errno value. The source is as it was.
constexpr int writerUnseen = -ETXTBSY;

// What a file is, as far as a writer could change it: the inode it lives in,
// its size and its modification and change times (any write moves the
// change time, which no program can set back).
struct FileState {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const FileState&) const = default;
};
// The state of the file at `path` (a link is not followed); none when
// nothing is there.
std::optional<FileState> fileState(const QString& path);

// Copies the bytes of the regular file `in` into `out`, each from where it
// stands, `out` holding nothing past its position: by the kernel where it
// can, else by reads and writes. Holes stay holes, so the copy takes no more
// room than the source. 0 or an errno value (ENOSPC on a full disk); what was
// written before a failure stays for the caller.
int copyContents(int in, int out);
// What a caller hears between the parts of a copy of a few megabytes each:
// goOn is asked before each part (false ends the copy with `stopped`), and
// written, when set, is told where in `out` each part went.
struct CopyParts {
    std::function<bool()> goOn;
    std::function<void(qint64 at, qint64 length)> written;
};
int copyContents(int in, int out, const CopyParts& parts);

// Renames from to `to`, failing with EEXIST when anything stands at `to`.
// Where the file system refuses the no-replace rename (NFS, SMB and many FUSE
// file systems answer EINVAL) a file is linked under the new name and then
// unlinked; where links are refused too, EXDEV says that only a copy can move
// it. Never a plain rename, which would replace.
int renameNoReplace(const QString& from, const QString& to);

// Copies the regular file `from` into a new file `to` (EEXIST when taken),
// keeping its permission bits, times and every user.* attribute, and flushes
// it to disk. Where the file system has unnamed files the copy gets its name
// only when complete, so even a crash leaves no part file under it; elsewhere
// a failed copy is removed again. A symbolic link is copied as a link to the
// same target, never followed. A read lease is held on the source through the
// copy: stillWriting when a writer has it open or opens it meanwhile.
int copyNew(const QString& from, const QString& to);

// Moves without replacing. Across file systems this is a flushed copyNew and
// then removal of the source; when the source cannot be removed the copy is
// removed again and the source stays. stillWriting while a writer has the
// file open: within one file system it would go on writing into the moved
// file, onto another into the removed source. Onto another file system also
// while such a writer cannot be ruled out: without a lease, when a process
// that could write the file (another user's) cannot be looked at:
// writerUnseen, unless `quietSince` is given and the file is still in that
// state, which the caller has seen it keep for long enough; the copy is then
// checked against it before the source goes.
int moveNoReplace(const QString& from, const QString& to, const std::optional<FileState>& quietSince = std::nullopt);

// Makes `bytes` the whole content of the program's own file at `path`, for
// the owner alone (0600): they go into a fresh file beside it, flushed and
// read back whole, before it takes the name, and are read back again under
// the name. A full disk or a failed write leaves the old file (or none) under
// the name, never a short one. 0, or an errno value: ENOSPC for a full disk,
// EIO when what reads back is not what was written, and any error of the
// final flush of the folder, though the new file then stands.
int writeWhole(const QString& path, const QByteArray& bytes);
// Whether `name` is that of a fresh file of writeWhole() that a crash left
// in its folder (it never took a file's name): "." + the name + a mark.
bool isUnfinishedWrite(const QString& name);

// Flushes the entries of `folder` to disk: a file created or renamed into it
// survives a crash only once this has returned 0. 0 or an errno value.
int flushFolder(const QString& folder);

// A new file in `folder` that has no name yet, opened with `flags` (O_TMPFILE
// added), so that a stop before nameUnnamed() leaves nothing under any name,
// wherever the folder goes meanwhile. -1 with errno where there are no such
// files: a file system without them (FAT, exFAT, many shares: EOPNOTSUPP),
// no /proc to name it through, or the tests' fault switch below.
int openUnnamed(const QString& folder, int flags, quint32 mode);
// Gives the unnamed file `fd` the name `path`, never replacing (EEXIST when
// taken), and flushes its folder, without which a crash could lose the new
// name. 0 or an errno value; `linked`, when given, says whether the file
// stands under the name (it does where only the flush failed).
int nameUnnamed(int fd, const QString& path, bool* linked = nullptr);

// Flushes what was written to the file at `path` to disk, whoever wrote it.
// 0 or an errno value (ENOENT: there is no such file).
int flushFile(const QString& path);

// Lets tests stand in for what a share or another program does: the no-replace
// rename, link, read-lease and unnamed-file calls answer with the error
// given (0: the real call; a lease refused with EACCES is a file of another
// user; unnamed files refused with EOPNOTSUPP are FAT's and many shares'),
// afterChunk runs with the source's descriptor after each part of a copy
// (parts of `part` bytes where set, so that a small file has many),
// sync, where set, stands in for each flush of a copy, of the folder it is
// named in, or of a path given to flushFolder or flushFile, answering 0 or an errno
// value, beforeCreate runs between the look at a copy's name and the
// creation of the file under it where there are no unnamed files, and
// writersUnseen stands for a user who cannot look at the processes that
// could write the file (another user's, where the program is not the
// administrator): only the folder watchers' sign of a writer is left.
struct TestFaults {
    int rename = 0;
    int link = 0;
    std::function<void(int source)> afterChunk;
    int lease = 0;
    std::function<int(int fd)> sync {};
    int unnamed = 0;
    std::function<void()> beforeCreate {};
    size_t part = 0;
    bool writersUnseen = false;
};
void setTestFaults(TestFaults faults);

} // namespace Platform::SafeFile
