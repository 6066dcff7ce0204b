/*
 * Reads SVG drawings by parsing their markup and painting them at the size asked for. Reading the
 * header, decoding and making a lasting drawing each start from renderingOf, which cleans the
 * markup, parses it and checks the size. Nothing is kept between those calls, so each parses the
 * file anew; an SvgDrawing holds on to its parsed renderer and can be drawn repeatedly.
 */
#include "platform/codecs/svg/svg_kind.h"

#include "platform/codecs/image_memory.h"
#include "platform/codecs/svg/svg_document.h"
#include "platform/core/picture_limits.h"

#include <QPainter>
#include <QSvgRenderer>

#include <mutex>
#include <new>

namespace platform {
namespace {

// A drawing's renderer over its safe markup, and the drawing's own size.
struct Rendering {
    // Null when the markup was refused. error is set then, so callers look at it before using the
    // renderer.
    std::unique_ptr<QSvgRenderer> renderer;
    QSize size;
    LoadFailure error;
};

Rendering renderingOf(const QByteArray& file) {
    Rendering made;
    const std::optional<QByteArray> markup = safeSvgMarkup(file);
    if (!markup) {
        made.error = {LoadError::Damaged, QStringLiteral("not a drawing's markup")};
        return made;
    }
    // The markup is parsed here, so it need not outlive this function.
    made.renderer = std::make_unique<QSvgRenderer>(*markup);
    made.size = made.renderer->defaultSize();
    // A size with either side at zero counts as empty. It is tested before the budget, so just one
    // error is set.
    if (!made.renderer->isValid() || made.size.isEmpty())
        made.error = {LoadError::Damaged, QStringLiteral("a drawing without a size")};
    else if (!withinDecodeBudget(made.size))
        made.error = {LoadError::TooLarge, QStringLiteral("drawing of %1 x %2 pixels")
                                               .arg(made.size.width())
                                               .arg(made.size.height())};
    return made;
}

// Draws with one renderer, which is not to be used from two threads at once.
class SvgDrawing final : public Drawing {
public:
    explicit SvgDrawing(Rendering rendering) : rendering_(std::move(rendering)) {}
    QSize size() const override { return rendering_.size; }
    void draw(QPainter& painter, const QRectF& target) const override {
        const std::lock_guard lock(mutex_);
        rendering_.renderer->render(&painter, target);
    }

private:
    Rendering rendering_;
    // Mutable because draw is const yet has to lock.
    mutable std::mutex mutex_;
};

class SvgKind final : public PictureKind {
public:
    SvgKind() : PictureKind(kindForFormat(PictureFormat::Svg)) {}

    void readHeader(PictureFile& file) const override {
        const Rendering rendering = renderingOf(file.data);
        // Set even when there is an error, so a drawing that is too large still reports its size.
        file.size = rendering.size;
        file.error = rendering.error;
    }
    // A drawing is drawn at any size as fast as at its own.
    bool decodesScaled() const override { return true; }
    Decoded decode(const PictureFile& file, QSize scaledTo) const override {
        Rendering rendering = renderingOf(file.data);
        if (rendering.error.failed()) return {QImage(), rendering.error};
        const QSize size = scaledTo.isValid() && !scaledTo.isEmpty() ? scaledTo : rendering.size;
        QImage image = largeImage(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) throw std::bad_alloc();
        // A new QImage holds whatever was in its memory, and a drawing need not cover every pixel.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        rendering.renderer->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        // The painter has to let go of the image before it is moved out; its own destructor would
        // run only after that.
        painter.end();
        return {std::move(image), {}, {}};
    }
    int frameCount(const PictureFile&) const override { return 1; }
    bool keepsDrawing() const override { return true; }
    std::shared_ptr<const Drawing> drawing(const QByteArray& file) const override {
        Rendering rendering = renderingOf(file);
        if (rendering.error.failed()) return nullptr;
        return std::make_shared<SvgDrawing>(std::move(rendering));
    }
};

} // namespace

const PictureKind& svgKind() {
    static const SvgKind kind;
    return kind;
}

} // namespace platform

FOTOLUCHS_KIND_MODULE(svg, platform::svgKind)
