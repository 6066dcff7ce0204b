#include "platform/widgets/picture_control.h"

#include "platform/codecs/picture_kind.h"
#include "platform/picture/frame_player.h"
#include "platform/widgets/scroll_box.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

namespace platform {

PictureControl::PictureControl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Moves are reported with or without a button held: whether the picture is grabbed
    // is for the window to decide.
    setMouseTracking(true);
}

PictureControl::~PictureControl() = default;

void PictureControl::setPicture(QImage picture, QImage shown) {
    animation_.reset();
    picture_ = std::move(picture);
    shown_ = shown.size() == picture_.size() ? std::move(shown) : QImage();
    size_ = picture_.isNull() ? QSize(0, 0) : picture_.size();
    painted_ = false;
    detailWanted_ = false;
    update();
}

void PictureControl::setShownColours(QImage shown) {
    if (shown.size() != picture_.size() || animation_) return;
    shown_ = std::move(shown);
    update();
}

void PictureControl::setPreview(QImage preview, QSize fullSize) {
    animation_.reset();
    picture_ = std::move(preview);
    shown_ = QImage();
    size_ = fullSize.isValid() ? fullSize : QSize(0, 0);
    painted_ = false;
    detailWanted_ = false;
    update();
}

void PictureControl::clearPicture() {
    animation_.reset();
    drawing_.reset();
    picture_ = QImage();
    shown_ = QImage();
    size_ = QSize(0, 0);
    painted_ = false;
    detailWanted_ = false;
    update();
}

void PictureControl::setDrawing(std::shared_ptr<const Drawing> drawing) {
    drawing_ = std::move(drawing);
    update();
}

void PictureControl::play(std::unique_ptr<FramePlayer> animation) {
    animation_ = std::move(animation);
    if (!animation_) return;
    connect(animation_.get(), &FramePlayer::frameShown, this, [this] {
        picture_ = animation_->canvas();
        shown_ = animation_->shown();
        size_ = picture_.size();
        update();
    });
    animation_->start();
}

void PictureControl::setStretch(bool on) {
    if (stretch_ == on) return;
    stretch_ = on;
    update();
}

void PictureControl::setCenter(bool on) {
    if (center_ == on) return;
    center_ = on;
    update();
}

QRect PictureControl::drawRect() const {
    if (!hasPicture()) return {};
    const qint64 pw = size_.width();
    const qint64 ph = size_.height();
    qint64 w = pw;
    qint64 h = ph;
    if (stretch_) {
        w = width();
        h = height();
        if (proportional() && w > 0 && h > 0) {
            // The largest size of the picture's proportions that fits the control.
            if (w * ph <= h * pw)
                h = w * ph / pw;
            else
                w = h * pw / ph;
        }
    }
    qint64 x = 0;
    qint64 y = 0;
    if (center_) {
        x = (width() - w) / 2;
        y = (height() - h) / 2;
    }
    return QRect(int(x), int(y), int(w), int(h));
}

// A preview is decoded at the size it is drawn at, rounded to whole pixels; one pixel
// more on the screen is rounding, not a magnification worth a full decode.
bool PictureControl::previewMagnified() const {
    if (!isPreview() || !hasPicture()) return false;
    const QSizeF drawn = QSizeF(drawRect().size()) * devicePixelRatioF();
    return drawn.width() > picture_.width() + 1 || drawn.height() > picture_.height() + 1;
}

void PictureControl::paintEvent(QPaintEvent* event) {
    if (!painted_ && hasPicture()) {
        painted_ = true;
        emit firstPainted();
    }
    // Every change of the drawn size (zoom, window, screen) ends in a paint: the one place
    // that tells when the preview no longer holds enough.
    if (!detailWanted_ && previewMagnified()) {
        detailWanted_ = true;
        emit wantsDetail();
    }
    const QRect target = drawRect();
    const QRect visible = target.intersected(event->rect());
    if (visible.isEmpty()) return;
    // Only the visible part is scaled: map it back to the picture's own pixels.
    const QImage& shown = shownPicture();
    const double sx = double(shown.width()) / target.width();
    const double sy = double(shown.height()) / target.height();
    const QRectF source((visible.x() - target.x()) * sx, (visible.y() - target.y()) * sy,
                        visible.width() * sx, visible.height() * sy);
    QPainter painter(this);
    // A drawing drawn larger than the pixels held is drawn anew at that size, the visible
    // part only.
    const qreal ratio = devicePixelRatioF();
    if (drawing_ &&
        (target.width() * ratio > shown.width() || target.height() * ratio > shown.height())) {
        painter.setClipRect(visible);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing_->draw(painter, QRectF(target));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(visible), shown, source);
}

void PictureControl::mousePressEvent(QMouseEvent* event) {
    event->accept();
    emit mousePressed(event->button(), event->position().toPoint());
}

void PictureControl::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    emit mouseMoved(event->position().toPoint());
}

void PictureControl::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    emit mouseReleased(event->button(), event->position().toPoint());
}

void PictureControl::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event); // the release that follows ends a press, as after any other
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}

void PictureControl::wheelEvent(QWheelEvent* event) {
    event->accept();
    emit wheelTurned(wheelDelta(*event));
}

} // namespace platform
