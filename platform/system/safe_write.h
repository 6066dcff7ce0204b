#pragma once

#include "platform/system/room.h"

#include "platform/system/os.h"

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <functional>

class QIODevice;

namespace platform {

// The error number of a write refused because the file is no longer the one expected: it
// was replaced, changed, truncated or removed by another program since it was read.
inline constexpr int kChangedMeanwhile = ESTALE;

// The error number of a write refused because the new file, read back before it replaced
// the old one, is not the picture meant: it does not decode, or decodes to another picture.
inline constexpr int kWrittenWrong = EBADMSG;

// A check of a new file's complete bytes, read back from the temporary file, before they
// replace the target: 0, or the error number that keeps the target as it is.
using WrittenCheck = std::function<int(const QByteArray& bytes)>;

// What replacing a file requires besides a complete write: that it still be the file the
// stamp expected describes, and that the new bytes pass check. Either may be absent; a
// stamp alone converts to one, as a write over a file that is not checked.
struct Replacing {
    Replacing() = default;
    Replacing(const os::FileStamp* expected, WrittenCheck check = {})
        : expected(expected), check(std::move(check)) {}
    const os::FileStamp* expected = nullptr;
    WrittenCheck check;
};

// The one safe-save routine: encode writes the file's bytes onto a device (returning 0 or an
// error number). The bytes go to a temporary file in the target's folder which replaces
// the target only after the whole file is written and flushed to disk, so a failure at any
// point leaves an existing file exactly as it was. Where the file system allows it the
// temporary file has no name until it is complete, so a process that dies while writing
// leaves nothing behind; elsewhere its name marks it as this program's and its process's,
// and the stale ones of dead processes are removed at the next write into that folder.
//
// Only a regular file is written (a symbolic link is followed to the file it names); a
// device, pipe, socket or folder is refused with EINVAL or EISDIR. A file without any write
// permission bit counts as read-only and is refused with EACCES, also for a process that
// could write it anyway; so is a file the process may not write itself, or one whose owner
// a process that is not privileged could not keep. A replaced file keeps its owner, group
// and permission bits.
//
// With replacing.expected, the file must still be the one that stamp describes just before
// it is replaced; else nothing is written and kChangedMeanwhile returned. With
// replacing.check, the complete new file is read back and checked before that; a check that
// fails leaves the target as it was and gives its error number. Returns 0, or the error
// number of the failure.
int writeFile(const QString& path, const std::function<int(QIODevice&)>& encode,
              const Replacing& replacing = {});

// writeFile for a file whose bytes are all known before it is written (EINVAL when there
// are none). The check runs on bytes, on a thread of its own while they are written and
// flushed; the file is then read back and must hold exactly bytes.
int writeBytes(const QString& path, const QByteArray& bytes, const Replacing& replacing = {});

// 0 while the file at path is in the state expected describes (or expected is null), else
// kChangedMeanwhile.
int unchangedSince(const QString& path, const os::FileStamp* expected);

// Removes the temporary files that writes of dead processes of this program left in
// folder. Touches nothing that is not certainly such a leftover.
void removeStaleTemporaries(const QString& folder);

} // namespace platform
