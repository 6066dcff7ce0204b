#include "platform/system/os.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::os {

namespace {

// Per thread, like errno: a file read on a decode thread never changes the number the
// window reports for its own operations.
thread_local int g_lastError = 0;

constexpr char16_t kKeptByte = 0xDC00; // U+DC80..U+DCFF hold the bytes 0x80..0xFF

// The length of the valid UTF-8 sequence at s[0..n), or 0 when it is not one (overlong
// forms, surrogates and code points above U+10FFFF are not valid).
int utf8SequenceLength(const unsigned char* s, qsizetype n) {
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c == 0xE0)
        len = 3, lo = 0xA0;
    else if (c == 0xED)
        len = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF)
        len = 3;
    else if (c == 0xF0)
        len = 4, lo = 0x90;
    else if (c == 0xF4)
        len = 4, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3)
        len = 4;
    if (len == 0 || n < len || s[1] < lo || s[1] > hi) return 0;
    for (int i = 2; i < len; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF) return 0;
    return len;
}

} // namespace

QString pathFromNative(const QByteArray& native) {
    const auto* s = reinterpret_cast<const unsigned char*>(native.constData());
    const qsizetype n = native.size();
    QString path;
    path.reserve(n);
    qsizetype validFrom = 0;
    for (qsizetype i = 0; i < n;) {
        const int len = utf8SequenceLength(s + i, n - i);
        if (len > 0) {
            i += len;
            continue;
        }
        path += QString::fromUtf8(native.constData() + validFrom, i - validFrom);
        path += QChar(char16_t(kKeptByte + s[i]));
        validFrom = ++i;
    }
    if (validFrom == 0) return QString::fromUtf8(native);
    path += QString::fromUtf8(native.constData() + validFrom, n - validFrom);
    return path;
}

QByteArray nativePath(const QString& path) {
    auto kept = [](QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; };
    if (std::none_of(path.begin(), path.end(), kept)) return path.toUtf8();
    QByteArray native;
    qsizetype from = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        // A low surrogate that follows a high one is half of a real character.
        if (!kept(path[i]) || (i > 0 && path[i - 1].isHighSurrogate())) continue;
        native += QStringView(path).mid(from, i - from).toUtf8();
        native += char(path[i].unicode() - kKeptByte);
        from = i + 1;
    }
    native += QStringView(path).mid(from).toUtf8();
    return native;
}

QString displayPath(const QString& path) {
    QString shown = path;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t u = shown[i].unicode();
        if (u >= 0xDC80 && u <= 0xDCFF && (i == 0 || !shown[i - 1].isHighSurrogate()))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QString absolutePath(const QString& path) {
    if (path.isEmpty()) return path;
    if (path.startsWith(u'/')) return QDir::cleanPath(path);
    QByteArray cwd(4096, '\0');
    while (!::getcwd(cwd.data(), size_t(cwd.size()))) {
        if (errno != ERANGE) return QDir::cleanPath(path);
        cwd.resize(cwd.size() * 2);
    }
    cwd.truncate(qsizetype(std::strlen(cwd.constData())));
    return QDir::cleanPath(pathFromNative(cwd) + u'/' + path);
}

namespace {

// Opens a regular file for reading; -1 (with the error recorded) for anything else.
// O_NONBLOCK keeps the open itself from waiting on a pipe; the type is checked on the
// open descriptor, so the file cannot be swapped between the check and the read.
int openRegular(const QString& path) {
    const QByteArray native = nativePath(path);
    int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        g_lastError = errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        g_lastError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool readFully(int fd, char* buffer, qint64 wanted, qint64& got) {
    got = 0;
    while (got < wanted) {
        const ssize_t n = ::read(fd, buffer + got, static_cast<size_t>(wanted - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            g_lastError = errno;
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    return true;
}

struct GermanText {
    int code;
    const char* text;
};

// The error texts a user of the viewer can meet, in German.
constexpr GermanText kGermanErrors[] = {
    {EPERM, "Die Operation ist nicht erlaubt."},
    {ENOENT, "Das System kann die angegebene Datei nicht finden."},
    {EIO, "Ein-/Ausgabefehler."},
    {EACCES, "Zugriff verweigert."},
    {EBUSY, "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess "
            "verwendet wird."},
    {EEXIST, "Eine Datei kann nicht erstellt werden, wenn sie bereits vorhanden ist."},
    {ENOTDIR, "Der Verzeichnisname ist ungültig."},
    {EISDIR, "Der Pfad ist ein Ordner, keine Datei."},
    {EINVAL, "Falscher Parameter."},
    {ENOSPC, "Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden."},
    {EROFS, "Der Datenträger ist schreibgeschützt."},
    {ENAMETOOLONG, "Der Dateiname oder die Erweiterung ist zu lang."},
    {ENOMEM, "Nicht genügend Arbeitsspeicher verfügbar."},
    {EFBIG, "Die Datei ist zu groß."},
    {EDQUOT, "Das Speicherkontingent ist überschritten."},
};

} // namespace

int lastError() {
    return g_lastError;
}
void setLastError(int code) {
    g_lastError = code;
}

QString errorText(int code) {
    for (const GermanText& e : kGermanErrors)
        if (e.code == code) return QString::fromUtf8(e.text);
    return QString::fromLocal8Bit(std::strerror(code));
}

bool fileExists(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folderExists(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(nativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

qint64 fileSizeOnDisk(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(nativePath(path).constData(), &st) != 0) return 0;
    if (S_ISLNK(st.st_mode) && ::stat(nativePath(path).constData(), &st) != 0) return 0;
    return static_cast<qint64>(st.st_size);
}

FileStamp stampOf(const QString& path) {
    FileStamp stamp{path};
    // One stat (links followed) of the same file name bytes every other file operation uses.
    struct stat st {};
    if (::stat(nativePath(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
    stamp.size = qint64(st.st_size);
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.changedNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return stamp;
}

bool renameNoReplace(const QString& from, const QString& to) {
    const QByteArray src = nativePath(from);
    const QByteArray dst = nativePath(to);
    // link + unlink refuses an existing target atomically; folders without hard links
    // (some network and FAT file systems) fall back to a checked rename.
    if (::link(src.constData(), dst.constData()) == 0) {
        if (::unlink(src.constData()) == 0) return true;
        g_lastError = errno;
        ::unlink(dst.constData());
        return false;
    }
    if (errno == EEXIST) {
        g_lastError = EEXIST;
        return false;
    }
    struct stat st {};
    if (::lstat(dst.constData(), &st) == 0) {
        g_lastError = EEXIST;
        return false;
    }
    if (::rename(src.constData(), dst.constData()) != 0) {
        g_lastError = errno;
        return false;
    }
    return true;
}

bool removeFile(const QString& path) {
    if (::unlink(nativePath(path).constData()) != 0) {
        g_lastError = errno;
        return false;
    }
    return true;
}

std::optional<QByteArray> readHead(const QString& path, qsizetype maxBytes) {
    const int fd = openRegular(path);
    if (fd < 0) return std::nullopt;
    QByteArray data(maxBytes, '\0');
    qint64 got = 0;
    const bool ok = readFully(fd, data.data(), maxBytes, got);
    ::close(fd);
    if (!ok) return std::nullopt;
    data.truncate(static_cast<qsizetype>(got));
    return data;
}

std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxBytes) {
    const int fd = openRegular(path);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    ::fstat(fd, &st);
    if (st.st_size > maxBytes) {
        g_lastError = EFBIG;
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qint64 got = 0;
    const bool ok = readFully(fd, data.data(), st.st_size, got);
    ::close(fd);
    if (!ok) return std::nullopt;
    data.truncate(static_cast<qsizetype>(got));
    return data;
}

QString documentsFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty()) return {};
    QDir().mkpath(docs);
    return docs;
}

QString homeFolder() {
    return QDir::homePath();
}

QString registryDocumentsFolder() {
#ifdef Q_OS_WIN
    const char* keys[] = {
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
        "Folders",
    };
    QString found;
    for (const char* key : keys) {
        if (folderExists(found)) break;
        const QSettings reg(QString::fromLatin1(key), QSettings::NativeFormat);
        if (reg.contains("Personal")) found = reg.value("Personal").toString();
    }
    return folderExists(found) ? found : QString();
#else
    return {};
#endif
}

void settleSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QByteArray bus = runtime + "/bus";
        struct stat st {};
        if (::stat(bus.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid()) {
            // Bytes other than these are escaped in a bus address.
            QByteArray escaped;
            for (const char c : bus) {
                if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_/.*", c))
                    escaped += c;
                else
                    escaped += '%' + QByteArray::number(static_cast<unsigned char>(c), 16)
                                         .rightJustified(2, '0');
            }
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + escaped);
            return;
        }
    }
    // An address of an unknown kind: every connection fails at once, nothing is started.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

bool startDetached(const QString& program, const QString& argument, const QString& workingDir) {
    return QProcess::startDetached(program, {argument}, workingDir);
}

void returnLargeBlocksAtOnce() {
    // A fixed threshold also stops the allocator from raising it after each large free,
    // which would put the next pictures into the heap.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t roundedUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

LargeBlock::LargeBlock(std::size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX / 2) return;
    // Smaller blocks are not worth a huge page; larger ones start at a huge page boundary
    // so that every huge page of the block can be one.
    const bool huge = bytes >= kHugePage;
    const std::size_t wanted = roundedUp(bytes, huge ? kHugePage : std::size_t(4096));
    const std::size_t slack = huge ? kHugePage : 0;
    void* const mapping =
        ::mmap(nullptr, wanted + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    auto* const start = static_cast<char*>(mapping);
    auto* const aligned =
        huge
            ? reinterpret_cast<char*>(roundedUp(reinterpret_cast<std::uintptr_t>(start), kHugePage))
            : start;
    // Only the aligned part is kept; the slack before and after goes back at once.
    if (aligned != start) ::munmap(start, std::size_t(aligned - start));
    const std::size_t after = slack - std::size_t(aligned - start);
    if (after != 0) ::munmap(aligned + wanted, after);
#ifdef MADV_HUGEPAGE
    if (huge) ::madvise(aligned, wanted, MADV_HUGEPAGE);
#endif
    data_ = aligned;
    size_ = bytes;
    mapped_ = wanted;
}

LargeBlock::~LargeBlock() {
    if (data_ != nullptr) ::munmap(data_, mapped_);
}

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
    if (this != &other) {
        LargeBlock gone(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

} // namespace platform::os
