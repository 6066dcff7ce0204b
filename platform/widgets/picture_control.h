#pragma once

#include "platform/widgets/room.h"

#include <QImage>
#include <QWidget>
#include <memory>

namespace platform {

class FramePlayer;
class Drawing;

// The picture control: shows one picture, drawn scaled with its proportions kept to the
// largest size that fits the control, centred, without smoothing. Painting touches only
// the part of the control that is exposed, so a control many times larger than the
// screen (a zoomed picture) costs no more to paint than a fitted one, and no zoom
// rescales the picture in memory. Mouse and wheel events are passed on as signals, with
// positions relative to the control; the control itself never scrolls or zooms.
class PictureControl : public QWidget {
    Q_OBJECT
public:
    explicit PictureControl(QWidget* parent = nullptr);
    ~PictureControl() override;

    // The pixels held, as the picture's file has them; while a preview is shown, the
    // smaller preview.
    const QImage& picture() const { return picture_; }
    // The pixels painted: the picture in the screen's colours.
    const QImage& shownPicture() const { return shown_.isNull() ? picture_ : shown_; }
    // Shows picture, painted as shown (the same picture in the screen's colours) when that
    // is given, else as it is.
    void setPicture(QImage picture, QImage shown = QImage());
    // Paints the picture held as shown from now on: the same picture in other colours.
    void setShownColours(QImage shown);
    // Shows preview, a smaller decode of a picture of fullSize, as that picture: sizes
    // and placing are those of the full picture until setPicture replaces it. A null
    // preview stands for a picture still being decoded: nothing is drawn meanwhile.
    void setPreview(QImage preview, QSize fullSize);
    bool isPreview() const { return !size_.isEmpty() && picture_.size() != size_; }
    void clearPicture();
    // Plays an animation in place of the picture: every frame it shows becomes the
    // picture, drawn like any other. A new picture, a preview or clearing stops it.
    void play(std::unique_ptr<FramePlayer> animation);
    // Draws drawing, the picture held as a drawing, wherever the picture is drawn larger
    // than the pixels held, so that it stays sharp at every zoom. Kept for every picture and
    // preview set after it, until the control is cleared.
    void setDrawing(std::shared_ptr<const Drawing> drawing);
    const Drawing* drawing() const { return drawing_.get(); }
    // The animation playing, or nullptr.
    const FramePlayer* animation() const { return animation_.get(); }
    FramePlayer* animation() { return animation_.get(); }
    // The control holds a picture and that picture is not empty.
    bool hasPicture() const { return !picture_.isNull() && picture_.width() > 0; }
    int pictureWidth() const { return size_.width(); }
    int pictureHeight() const { return size_.height(); }

    bool stretch() const { return stretch_; }
    void setStretch(bool on);
    // A stretched picture always keeps its proportions.
    static constexpr bool proportional() { return true; }
    bool center() const { return center_; }
    void setCenter(bool on);

    // Where the picture is drawn inside the control, in control coordinates.
    QRect drawRect() const;
    // A preview is on show and drawn larger than its own pixels, in device pixels: it
    // shows less than the full picture would.
    bool previewMagnified() const;

    // The picture last set has been painted at least once.
    bool painted() const { return painted_; }

signals:
    void mousePressed(Qt::MouseButton button, QPoint pos);
    void mouseMoved(QPoint pos);
    void mouseReleased(Qt::MouseButton button, QPoint pos);
    // A double-click of the left button; its press is reported as a press too.
    void doubleClicked();
    // A wheel event over the control, with its vertical delta (see wheelDelta).
    void wheelTurned(int delta);
    // The picture last set has been painted for the first time.
    void firstPainted();
    // The preview on show is being drawn larger than its own pixels (a zoom, a larger
    // window, a screen of more device pixels): the full picture is wanted to replace it.
    // Raised once per preview, from its paint.
    void wantsDetail();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QImage picture_;
    QImage shown_; // null when picture_ is painted as it is
    std::unique_ptr<FramePlayer> animation_;
    std::shared_ptr<const Drawing> drawing_;
    QSize size_{0, 0}; // the full picture's size, also while a preview is shown
    bool stretch_ = true;
    bool center_ = true;
    bool painted_ = false;
    bool detailWanted_ = false; // wantsDetail has been raised for the preview on show
};

} // namespace platform
