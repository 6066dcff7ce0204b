#include "platform/codecs/image_memory.h"

#include "platform/system/os.h"

#include <cstdint>

namespace platform {
namespace {

// Below this the allocator's own memory serves as well.
constexpr std::size_t kLargeEnough = std::size_t(8) << 20;

void release(void* block) {
    delete static_cast<os::LargeBlock*>(block);
}

} // namespace

QImage largeImage(QSize size, QImage::Format format) {
    if (size.isEmpty() || format == QImage::Format_Invalid) return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows start on 4-byte boundaries, as QImage lays out its own.
    const std::size_t rowBytes = ((std::size_t(size.width()) * depth + 31) / 32) * 4;
    const std::size_t bytes = rowBytes * std::size_t(size.height());
    if (bytes < kLargeEnough || rowBytes > std::size_t(INT32_MAX)) return QImage();
    auto* block = new os::LargeBlock(bytes);
    if (!*block) {
        delete block;
        return QImage();
    }
    return QImage(static_cast<uchar*>(block->data()), size.width(), size.height(),
                  qsizetype(rowBytes), format, release, block);
}

} // namespace platform
