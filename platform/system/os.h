#pragma once

#include "platform/system/room.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>

// The operating-system services the viewer needs, in the viewer's terms. Every operation
// that fails records its error number, which lastError() returns until the next failure
// (the way a system's "last error" works), per thread; errorText() gives the
// user-readable text.
namespace platform::os {

// File names are bytes. A name is held as text with every byte that is not part of valid
// UTF-8 kept as one of the code units U+DC80..U+DCFF (valid UTF-8 never yields them), so
// a name listed from a folder reaches every file operation with its own bytes.
QString pathFromNative(const QByteArray& native);
QByteArray nativePath(const QString& path);
// The path for the user's eyes: each kept byte shows as U+FFFD.
QString displayPath(const QString& path);
// path made absolute against the working folder and cleaned of "." and ".." segments and
// doubled separators, as a shell's cd does; "" stays "".
QString absolutePath(const QString& path);

int lastError();
void setLastError(int code);
// The system's message for an error number, in German where we know it.
QString errorText(int code);

// True when path names a regular file (links followed). Folders, pipes and devices are
// not files the viewer may read.
bool fileExists(const QString& path);
bool folderExists(const QString& path);
// The size that the directory entry records, or 0 when there is no entry.
qint64 fileSizeOnDisk(const QString& path);
// What tells one state of a file from another: its path, size and modification time, and
// which file it is (device and inode) with the time its status last changed, so a file
// replaced by another of the same size and time (an archive unpacked over it, cp -p, two
// files swapped by mv) counts as changed. size is -1 for a path that names no regular file.
struct FileStamp {
    QString path;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const QString& path);

// Renames a file; fails (and records the error) when the target already exists.
bool renameNoReplace(const QString& from, const QString& to);
// Deletes a file for good.
bool removeFile(const QString& path);

// Reads up to maxBytes from the start of a regular file. Empty optional when the file
// cannot be opened or read.
std::optional<QByteArray> readHead(const QString& path, qsizetype maxBytes);
// Reads a whole regular file (never a pipe or device); records the error on failure.
std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxBytes);

// The user's documents folder, created if missing; empty when the system has none.
QString documentsFolder();
// The documents folder recorded in the user's registry (Windows); empty elsewhere or
// when it names no existing folder.
QString registryDocumentsFolder();
// The user's home (profile) folder; empty when the system has none.
QString homeFolder();

// Makes every large block of memory (a decoded picture, a file read) go back to the
// system the moment it is freed, instead of staying in the process's heap where the next
// picture cannot always reuse it. Call once at start-up.
void returnLargeBlocksAtOnce();

// Zeroed memory for large working data that lives for one operation. Fresh pages cost a
// fault each when first touched, more than the work done in them; the block asks for huge
// pages where the system gives them on request, so a large block faults in a few steps.
class LargeBlock {
public:
    LargeBlock() = default;
    // bytes of zeroed memory; an empty block when the system has not that much.
    explicit LargeBlock(std::size_t bytes);
    ~LargeBlock();
    LargeBlock(LargeBlock&& other) noexcept;
    LargeBlock& operator=(LargeBlock&& other) noexcept;
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;

    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

// Where no session bus is named in the environment, names the one the user's runtime
// folder holds, or none at all: libdbus would otherwise start one by forking the process,
// which deadlocks in the child when another thread holds a lock at that moment. Call
// before the application starts any thread.
void settleSessionBus();

// Starts program with a single argument in the given working folder, directly (no shell).
bool startDetached(const QString& program, const QString& argument, const QString& workingDir);

} // namespace platform::os
