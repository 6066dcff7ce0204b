#include "platform/system/safe_write.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

using os::nativePath;

// An open file descriptor as a Qt device. Writes and reads go to the device's position
// with pwrite and pread, so encoders that seek (TIFF) work; the first failing system call
// leaves its error number, and every later write fails at once.
class FdDevice : public QIODevice {
public:
    explicit FdDevice(int fd) : fd_(fd) { open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
    int error() const { return error_; }
    bool isSequential() const override { return false; }
    qint64 size() const override {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? qint64(st.st_size) : 0;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        for (;;) {
            const ssize_t n = ::pread(fd_, data, size_t(maxSize), off_t(pos()));
            if (n >= 0) return n;
            if (errno != EINTR) return fail(errno);
        }
    }
    qint64 writeData(const char* data, qint64 length) override {
        if (error_ != 0) return -1;
        qint64 done = 0;
        while (done < length) {
            const ssize_t n =
                ::pwrite(fd_, data + done, size_t(length - done), off_t(pos() + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(errno);
            if (n == 0) return fail(EIO);
            done += n;
        }
        return done;
    }

private:
    qint64 fail(int code) {
        if (error_ == 0) error_ = code;
        return -1;
    }
    int fd_;
    int error_ = 0;
};

// Where a picture is written: the file a path names, links followed, and whether it exists.
struct Target {
    QString path;
    bool exists = false;
    struct stat st {};
};

int examineTarget(const QString& path, Target& target) {
    if (path.isEmpty()) return ENOENT;
    const QByteArray native = nativePath(path);
    char* resolved = ::realpath(native.constData(), nullptr);
    if (resolved == nullptr) {
        // A missing file (or a dangling link) is created; a missing folder fails later.
        if (errno != ENOENT) return errno;
        target.path = path;
        return 0;
    }
    target.path = os::pathFromNative(resolved);
    std::free(resolved);
    const QByteArray file = nativePath(target.path);
    if (::stat(file.constData(), &target.st) != 0) return errno;
    target.exists = true;
    if (S_ISDIR(target.st.st_mode)) return EISDIR;
    if (!S_ISREG(target.st.st_mode)) return EINVAL;
    // Read-only is judged from the permission bits alone, so a process allowed to write
    // any file still leaves a file alone that its owner marked read-only.
    if ((target.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    // The file's own rights count, not only its folder's, which allow the rename.
    if (::faccessat(AT_FDCWD, file.constData(), W_OK, AT_EACCESS) != 0) return errno;
    // The new file would belong to this user: a file of another owner stays as it is
    // unless the process may give the new file that owner.
    if (::geteuid() != 0 && target.st.st_uid != ::geteuid()) return EACCES;
    return 0;
}

// Temporary files of this program are named ".fotoluchs.<pid>.<random>.<host>", so that
// one left by a process that died can be told from one still being written.
const QByteArray kTempPrefix = ".fotoluchs.";

QByteArray hostName() {
    static const QByteArray name = [] {
        char buffer[256] = {};
        if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
            return QByteArray("localhost");
        // A name part never holds a slash.
        return QByteArray(buffer).replace('/', '_');
    }();
    return name;
}

QByteArray tempName(const QByteArray& folder) {
    return folder + "/" + kTempPrefix + QByteArray::number(qint64(::getpid())) + "." +
           QByteArray::number(QRandomGenerator::global()->generate(), 36) + "." + hostName();
}

// The bytes of a new file beside the target. Where the file system allows it the file
// has no name while it is written (O_TMPFILE) and gets its temporary name only when it is
// complete; elsewhere it is created under its temporary name. Removed again unless it was
// renamed over the target.
class TempFile {
public:
    explicit TempFile(const QString& folder) : folder_(nativePath(folder)) {
        // Created with the usual mode for new files (0666 less the umask).
        fd_ = ::open(folder_.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) return;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error_ = errno;
            return;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = tempName(folder_);
            fd_ = ::open(path_.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        if (fd_ < 0) error_ = errno;
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.isEmpty() && !renamed_) ::unlink(path_.constData());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }
    // Flushes the bytes to disk, names the file, and renames it over target once ready
    // says the target may be replaced (0; else its error number, and nothing is renamed).
    int commit(const QString& target, const std::function<int()>& ready) {
        if (::fsync(fd_) != 0) return errno;
        if (path_.isEmpty())
            if (const int error = giveName()) return error;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return errno;
        if (const int error = ready()) return error;
        if (::rename(path_.constData(), nativePath(target).constData()) != 0) return errno;
        renamed_ = true;
        return 0;
    }

private:
    int giveName() {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = tempName(folder_);
            int done =
                ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
            // Without /proc, a process with the right to do so links the descriptor itself.
            if (done != 0 && errno == ENOENT)
                done = ::linkat(fd_, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH);
            if (done == 0) {
                path_ = name;
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    QByteArray folder_;
    QByteArray path_; // the file's name; empty while it has none
    int fd_ = -1;
    int error_ = 0;
    bool renamed_ = false;
};

// Gives the new file the owner, group and permission bits of the file it replaces. Owner
// and group are kept where the process may set them; set-id bits only together with them.
int adoptAttributes(int fd, const struct stat& old) {
    bool ownerKept = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    if (!ownerKept) ::fchown(fd, uid_t(-1), old.st_gid);
    const mode_t mode = old.st_mode & (ownerKept ? 07777 : 0777);
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// The complete file open at fd, read back from its start; nothing when it cannot be read.
std::optional<QByteArray> readBack(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO; // shorter than it was a moment ago
        if (n <= 0) return std::nullopt;
        done += n;
    }
    return bytes;
}

// Runs check on bytes on a thread of its own, while the caller goes on writing, flushing
// or reading back; its result is ready, 0 when the bytes pass (or there is no check), or
// an error number. Where no thread can be started the check runs at once.
std::future<int> checkOnThread(const WrittenCheck& check, QByteArray bytes) {
    const auto run = [&check, bytes = std::move(bytes)] {
        try {
            return check ? check(bytes) : 0;
        } catch (const std::bad_alloc&) {
            return ENOMEM;
        }
    };
    try {
        return std::async(std::launch::async, run);
    } catch (const std::system_error&) {
        std::promise<int> done;
        done.set_value(run());
        return done.get_future();
    }
}

std::future<int> resultOf(int error) {
    std::promise<int> done;
    done.set_value(error);
    return done.get_future();
}

// The check of the new file's bytes, read back from fd, run while the file is flushed to
// disk, which takes as long as a check that decodes a small picture.
std::future<int> checkWritten(int fd, const WrittenCheck& check) {
    if (!check) return resultOf(0);
    std::optional<QByteArray> bytes;
    try {
        bytes = readBack(fd);
    } catch (const std::bad_alloc&) {
        return resultOf(ENOMEM);
    }
    if (!bytes) return resultOf(errno);
    return checkOnThread(check, std::move(*bytes));
}

// 0 when the file open at fd holds exactly bytes, read back a piece at a time; else
// kWrittenWrong, or the error number of a failed read.
int readsBackAs(int fd, const QByteArray& bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (qint64(st.st_size) != qint64(bytes.size())) return kWrittenWrong;
    // Small enough to stay in the processor's cache while it is compared.
    std::vector<char> piece(256 * 1024);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const size_t want =
            size_t(std::min<qsizetype>(qsizetype(piece.size()), bytes.size() - done));
        const ssize_t n = ::pread(fd, piece.data(), want, done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return kWrittenWrong; // shorter than it was a moment ago
        if (std::memcmp(piece.data(), bytes.constData() + done, size_t(n)) != 0)
            return kWrittenWrong;
        done += n;
    }
    return 0;
}

// True when the process numbered pid on this machine has ended.
bool processEnded(qint64 pid) {
    if (pid <= 0 || pid == ::getpid() || pid > qint64(INT32_MAX)) return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

int unchangedSince(const QString& path, const os::FileStamp* expected) {
    if (expected == nullptr) return 0;
    os::FileStamp now = os::stampOf(path);
    now.path = expected->path;
    return now == *expected ? 0 : kChangedMeanwhile;
}

void removeStaleTemporaries(const QString& folder) {
    const QByteArray native = nativePath(folder);
    DIR* dir = ::opendir(native.constData());
    if (dir == nullptr) return;
    static const QRegularExpression pattern(
        QStringLiteral("^\\.fotoluchs\\.([0-9]+)\\.[0-9a-z]+\\.(.+)$"));
    const QString host = QString::fromUtf8(hostName());
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kTempPrefix.constData(), size_t(kTempPrefix.size())) != 0)
            continue;
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(entry->d_name));
        if (!match.hasMatch() || match.captured(2) != host) continue;
        if (!processEnded(match.captured(1).toLongLong())) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

namespace {

// writeFile and writeBytes: with known, the bytes encode writes, checked in memory while
// they are written and compared with what the file reads back; else the file is read back
// whole and checked.
int writeChecked(const QString& path, const std::function<int(QIODevice&)>& encode,
                 const Replacing& replacing, const QByteArray* known) {
    const os::FileStamp* expected = replacing.expected;
    Target target;
    if (const int error = examineTarget(path, target)) return error;
    if (const int error = unchangedSince(path, expected)) return error;

    const QString folder = QFileInfo(target.path).absolutePath();
    removeStaleTemporaries(folder);
    TempFile temp(folder);
    if (temp.error() != 0) return temp.error();
    std::future<int> checked;
    if (known && replacing.check) checked = checkOnThread(replacing.check, *known);
    FdDevice device(temp.fd());
    int error = 0;
    try {
        error = encode(device);
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    // The device knows why a write failed; the encoder only that it did.
    if (device.error() != 0) error = device.error();
    if (error == 0 && target.exists) error = adoptAttributes(temp.fd(), target.st);
    if (error == 0 && known && replacing.check) error = readsBackAs(temp.fd(), *known);
    if (error != 0) {
        if (checked.valid()) checked.wait();
        return error;
    }
    if (!known) checked = checkWritten(temp.fd(), replacing.check);
    return temp.commit(target.path, [&] {
        if (const int failed = checked.valid() ? checked.get() : 0) return failed;
        return unchangedSince(path, expected);
    });
}

} // namespace

int writeFile(const QString& path, const std::function<int(QIODevice&)>& encode,
              const Replacing& replacing) {
    return writeChecked(path, encode, replacing, nullptr);
}

int writeBytes(const QString& path, const QByteArray& bytes, const Replacing& replacing) {
    if (bytes.isEmpty()) return EINVAL;
    return writeChecked(
        path, [&](QIODevice& device) { return device.write(bytes) == bytes.size() ? 0 : EIO; },
        replacing, &bytes);
}

} // namespace platform
