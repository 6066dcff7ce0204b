#include "platform/image_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {
namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;

// Below this the allocator's own memory serves as well.
constexpr std::size_t kLargeEnough = 4 * kLargePage;

struct Mapping {
    void* start;
    std::size_t length;
};

void unmap(void* info) {
    auto* mapping = static_cast<Mapping*>(info);
    munmap(mapping->start, mapping->length);
    delete mapping;
}

} // namespace

QImage largeImage(QSize size, QImage::Format format) {
    if (size.isEmpty() || format == QImage::Format_Invalid) return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows start on 4-byte boundaries, as QImage lays out its own.
    const std::size_t rowBytes = ((std::size_t(size.width()) * depth + 31) / 32) * 4;
    const std::size_t bytes = rowBytes * std::size_t(size.height());
    if (bytes < kLargeEnough || rowBytes > std::size_t(INT32_MAX)) return QImage();

    // Mapped one large page more than needed, so that the pixels can start on a boundary.
    const std::size_t length = bytes + kLargePage;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return QImage();
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    auto* pixels = reinterpret_cast<uchar*>((address + kLargePage - 1) & ~(kLargePage - 1));
    // Only a hint: without large pages the memory is ordinary memory.
    madvise(pixels, bytes, MADV_HUGEPAGE);
    return QImage(pixels, size.width(), size.height(), qsizetype(rowBytes), format, unmap,
                  new Mapping{start, length});
}

} // namespace platform
