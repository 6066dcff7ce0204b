#include "platform/image_writer.h"

#include "platform/gif_writer.h"
#include "platform/metadata.h"
#include "platform/os.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Largest width or height a JPEG file can describe.
constexpr int kMaxJpegSide = 65500;
// Largest width or height an icon stores as a bitmap entry; larger ones hold a PNG.
constexpr int kMaxIcoBitmapSide = 256;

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

int writeWithQt(const QImage& picture, const char* format, int jpegQuality, QIODevice& device) {
    QImageWriter writer(&device, format);
    if (qstrcmp(format, "jpeg") == 0) writer.setQuality(qBound(1, jpegQuality, 100));
    if (qstrcmp(format, "tiff") == 0) writer.setCompression(1); // LZW
    return writer.write(picture) ? 0 : EIO;
}

void putLe16(QByteArray& out, int value) {
    char bytes[2];
    qToLittleEndian<quint16>(quint16(value), bytes);
    out.append(bytes, 2);
}
void putLe32(QByteArray& out, qint64 value) {
    char bytes[4];
    qToLittleEndian<quint32>(quint32(value), bytes);
    out.append(bytes, 4);
}

// The icon image as a 32-bit Windows bitmap without file header: the info header with the
// height doubled, the colour rows bottom up (BGRA), then the transparency mask (a set bit
// marks a fully transparent pixel), rows padded to 32 bits.
QByteArray iconBitmap(const QImage& picture) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull()) throw std::bad_alloc();
    const int w = argb.width();
    const int h = argb.height();
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray out;
    out.reserve(40 + h * (w * 4 + maskStride));
    putLe32(out, 40);
    putLe32(out, w);
    putLe32(out, 2 * h);
    putLe16(out, 1);
    putLe16(out, 32);
    putLe32(out, 0); // no compression
    putLe32(out, qint64(h) * (w * 4 + maskStride));
    for (int i = 0; i < 4; ++i)
        putLe32(out, 0); // resolution and colour counts unused
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            const char bgra[4] = {char(qBlue(p)), char(qGreen(p)), char(qRed(p)), char(qAlpha(p))};
            out.append(bgra, 4);
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) == 0) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

// An icon file holding exactly one image at the picture's own size. Pictures up to 256
// pixels a side are stored as a bitmap entry, larger ones as a PNG entry, which the icon
// format allows at any size (the directory then records 0 for width and height).
int writeIco(const QImage& picture, QIODevice& device) {
    const int w = picture.width();
    const int h = picture.height();
    const bool small = w <= kMaxIcoBitmapSide && h <= kMaxIcoBitmapSide;
    QByteArray image;
    if (small) {
        image = iconBitmap(picture);
    } else {
        QBuffer buffer(&image);
        buffer.open(QIODevice::WriteOnly);
        if (writeWithQt(picture, "png", 0, buffer) != 0) return EIO;
    }
    QByteArray head;
    putLe16(head, 0); // reserved
    putLe16(head, 1); // icon
    putLe16(head, 1); // one image
    head.append(char(small && w < 256 ? w : 0));
    head.append(char(small && h < 256 ? h : 0));
    head.append(char(0)); // no palette
    head.append(char(0)); // reserved
    putLe16(head, 1);     // colour planes
    putLe16(head, 32);    // bits per pixel
    putLe32(head, image.size());
    putLe32(head, 6 + 16); // the image follows the directory
    if (device.write(head) != head.size() || device.write(image) != image.size()) return EIO;
    return 0;
}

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
    if (::stat(nativePath(target.path).constData(), &target.st) != 0) return errno;
    target.exists = true;
    if (S_ISDIR(target.st.st_mode)) return EISDIR;
    if (!S_ISREG(target.st.st_mode)) return EINVAL;
    // Read-only is judged from the permission bits alone, so a process allowed to write
    // any file still leaves a file alone that its owner marked read-only.
    if ((target.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    return 0;
}

// A new file beside the target, removed again unless it was renamed over the target.
class TempFile {
public:
    explicit TempFile(const QString& folder) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = nativePath(folder) + "/.fotoluchs-" +
                    QByteArray::number(QRandomGenerator::global()->generate(), 36);
            // Created with the usual mode for new files (0666 less the umask).
            fd_ = ::open(path_.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        if (fd_ < 0) error_ = errno;
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (error_ == 0 && !renamed_) ::unlink(path_.constData());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }
    // Flushes the bytes to disk, closes the file and renames it over target.
    int commit(const QString& target) {
        if (::fsync(fd_) != 0) return errno;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return errno;
        if (::rename(path_.constData(), nativePath(target).constData()) != 0) return errno;
        renamed_ = true;
        return 0;
    }

private:
    QByteArray path_;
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

} // namespace

int encodePicture(const QImage& picture, PictureFormat format, int jpegQuality, QIODevice& device) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return EINVAL;
    try {
        switch (format) {
        case PictureFormat::Jpeg:
            if (picture.width() > kMaxJpegSide || picture.height() > kMaxJpegSide) return EFBIG;
            return writeWithQt(picture, "jpeg", jpegQuality, device);
        case PictureFormat::Png:
            return writeWithQt(picture, "png", jpegQuality, device);
        case PictureFormat::Bmp:
            return writeWithQt(picture, "bmp", jpegQuality, device);
        case PictureFormat::Tiff:
            return writeWithQt(picture, "tiff", jpegQuality, device);
        case PictureFormat::Ico:
            return writeIco(picture, device);
        case PictureFormat::Gif:
            return TMyGifImage(picture).write(device);
        }
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    return EINVAL;
}

int writeFile(const QString& path, const std::function<int(QIODevice&)>& encode) {
    Target target;
    if (const int error = examineTarget(path, target)) return error;

    TempFile temp(QFileInfo(target.path).absolutePath());
    if (temp.error() != 0) return temp.error();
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
    if (error == 0) error = temp.commit(target.path);
    return error;
}

int writePicture(const QImage& picture, const QString& path, PictureFormat format,
                 int jpegQuality) {
    if (picture.isNull()) return EINVAL;
    return writeFile(path, [&](QIODevice& device) {
        return encodePicture(picture, format, jpegQuality, device);
    });
}

int writePicture(const QImage& picture, const QString& path, PictureFormat format, int jpegQuality,
                 const Metadata& keep) {
    if (keep.isEmpty()) return writePicture(picture, path, format, jpegQuality);
    if (picture.isNull()) return EINVAL;
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (const int error = encodePicture(picture, format, jpegQuality, buffer)) return error;
    }
    return writeEncoded(keep.embeddedIn(bytes, format, picture.size()), path);
}

int writeEncoded(const QByteArray& file, const QString& path) {
    if (file.isEmpty()) return EINVAL;
    return writeFile(
        path, [&](QIODevice& device) { return device.write(file) == file.size() ? 0 : EIO; });
}

} // namespace platform
