// The window's side of the picture on show (see platform::ShownPicture): putting its first
// picture, and later its full picture, into Image1; the wait for a picture still being
// decoded and for its first paint; the neighbours decoded ahead; and the one ending of a
// picture that could not be decoded. Everything the user sees, and every command, runs on
// the GUI thread in the order it always did.
#include "app/logic/view_geometry.h"
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "app/waiting/wait_until.h"
#include "platform/codecs/colour/colour_transform.h"
#include "platform/picture/frame_player.h"
#include "platform/system/os.h"

#include <QGuiApplication>
#include <QScreen>

namespace os = platform::os;

namespace {

// A window that has not painted its picture by then is not waited for any longer.
constexpr int kFirstPaintWaitMs = 500;

} // namespace

platform::ScreenSize TForm1::screenSize() const {
    view::FitInput in = fitInput(QSize());
    const qreal ratio = devicePixelRatioF();
    return [in, ratio](QSize full) mutable {
        in.picW = full.width();
        in.picH = full.height();
        return full.scaled(view::fitSize(in), Qt::KeepAspectRatio) * ratio;
    };
}

// Puts the first picture of the file on show into Image1: decoded ahead, or at its screen
// size, or nothing yet while its decode runs (Image1 then knows only its size).
void TForm1::showFirstPicture() {
    platform::ShownPicture::First first = picture_.takeFirst();
    if (first.image.size() == first.fullSize) {
        Image1->setPicture(std::move(first.image), std::move(first.shown));
        startAnimation();
    } else {
        // A preview is only ever painted: it is held in the screen's colours alone.
        Image1->setPreview(first.shown.isNull() ? std::move(first.image) : std::move(first.shown),
                           first.fullSize);
    }
}

// Runs events until the picture whose decode was running has arrived, or its decode has
// failed (the load then reports it), or another picture has taken its place.
void TForm1::WaitForPicturePixels() {
    const quint64 showing = picture_.pictures().showing();
    waiting::waitUntil([&] {
        return showing != picture_.pictures().showing() || !Image1->isPreview() ||
               Image1->hasPicture() || picture_.pictures().fullEnded();
    });
    if (showing == picture_.pictures().showing() && picture_.pictures().fullEnded() &&
        !picture_.pictures().fullFailed())
        finishFullPicture(picture_.pictures().takeFull());
}

// Runs events until the picture on show has been painted, so that the work after it (the
// folder scan) does not compete with its way to the screen. A window that cannot paint
// (hidden, minimised) is not waited for.
void TForm1::WaitForFirstPaint() {
    waiting::waitUntil(
        [this] {
            return AppClosing || !isVisible() || isMinimized() || !Image1->hasPicture() ||
                   Image1->painted();
        },
        QDeadlineTimer(kFirstPaintWaitMs));
}

// The picture on show has been painted: the work held back for it may start, once the
// load (and its folder scan) has ended: an animation shown from its preview starts playing
// (its frames are decoded in full by its player), and the neighbours are decoded ahead.
// The full picture of a preview is decoded only when it is wanted (wantsDetail, or a
// command on the pixels).
void TForm1::pictureOnScreen() {
    if (AppClosing || !picture_.takePaintWork()) return;
    playFromPreview();
    prefetchNeighbours();
}

// A preview of a picture of several frames gives way to its animation, which needs no full
// picture besides its own canvas: the full decode is forgotten once the frames play.
void TForm1::playFromPreview() {
    if (!Image1->isPreview() || !Image1->hasPicture()) return;
    startAnimation();
    if (Image1->animation() && !Image1->isPreview()) picture_.pictures().drop();
}

void TForm1::fullPictureDecoded() {
    // A failure met while a load runs, this picture's own or another's, is reported when
    // that load ends (loadpicture): the load may still be using what a report would clear.
    if (picture_.loading() && picture_.pictures().fullFailed()) return;
    // The full picture of a preview decoded ahead is read from its file only when it is
    // wanted, maybe long after its showing began: a file changed or removed since holds
    // another picture or none, and is shown again as it is now, as any load shows it.
    if (!picture_.loading() && Image1->isPreview() && picture_.changedSinceShown()) {
        picture_.pictures().drop();
        showAgain(currentFile());
        return;
    }
    finishFullPicture(picture_.pictures().takeFull());
}

// Puts the full picture on show in place of the first one; a failed decode ends like a
// failed load. False when no picture is left on show.
bool TForm1::finishFullPicture(platform::Decoded full) {
    if (!Image1->isPreview()) return Image1->hasPicture();
    if (full.ok() && full.image.size() == QSize(Image1->pictureWidth(), Image1->pictureHeight())) {
        picture_.fullShown(std::move(full.iccProfile));
        Image1->setPicture(std::move(full.image), std::move(full.shown));
        startAnimation();
        return true;
    }
    os::setLastError(0);
    picture_.fail(full.error);
    endLoad();
    return false;
}

// Nothing of a picture that could not be decoded stays on show; the user is told unless
// the window is closing.
void TForm1::pictureFailed() {
    Image1->clearPicture();
    setWindowTitle(texts::kLoadingCaption);
    if (!AppClosing) reportLoadFailure();
}

bool TForm1::WaitForFullPicture() {
    if (!Image1->isPreview()) return true;
    // A first picture without its full decode behind it is never worked on: nothing may
    // be written or printed from the smaller picture.
    if (!picture_.pictures().fullPending()) return false;
    // The full picture of a preview decoded ahead is read from its file only now: a file
    // changed since its showing began holds another picture than the one on show. Nothing
    // is worked on; the file is shown again as it is now.
    if (picture_.changedSinceShown()) {
        picture_.pictures().drop();
        prompts_.showMessage(this, texts::changedMeanwhile(currentFile()));
        showAgain(currentFile());
        return false;
    }
    return finishFullPicture(picture_.pictures().waitForFull());
}

// Asks for the two pictures after the one on show in the direction of browsing and the
// one before it, at their screen size; a start without stepping counts as forward.
void TForm1::prefetchNeighbours() {
    const QStringList ahead =
        Image1->hasPicture() ? folder_.neighboursAhead(currentFile()) : QStringList();
    picture_.pictures().ahead().keepAhead(ahead, screenSize());
}

void TForm1::followScreenProfile() {
    const qsizetype screenIndex = QGuiApplication::screens().indexOf(screen());
    const QByteArray icc = screenProfile_->read(int(std::max<qsizetype>(screenIndex, 0)));
    const QByteArray before = picture_.pictures().screenProfile();
    if (icc == before) return;
    picture_.pictures().setScreenProfile(icc);
    // An animation converts its frames from now on, the one on show at once. A preview may
    // stay on show for good: held in the screen's colours alone, it is converted from the
    // colours of the screen it was made for.
    if (Image1 && Image1->animation())
        Image1->animation()->setColours(picture_.profile(), icc);
    else if (Image1 && Image1->hasPicture() && Image1->isPreview())
        Image1->setShownColours(platform::colour::converted(Image1->shownPicture(), before, icc));
    else if (Image1 && Image1->hasPicture())
        Image1->setShownColours(
            platform::colour::converted(Image1->picture(), picture_.profile(), icc));
    if (Image1 && Image1->hasPicture() && !picture_.loading()) prefetchNeighbours();
}
