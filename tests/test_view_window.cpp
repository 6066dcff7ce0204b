// The view on the real widgets: fitting and centring in the scroll box, zoom by buttons
// and wheel, dragging with the mouse, the layout after a window resize, and full screen.
#include "app/logic/settings_file.h"
#include "app/logic/view_geometry.h"
#include "fixtures.h"
#include "platform/widgets/pointer_hider.h"
#include "platform/widgets/scroll_box.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

QImage plain(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    return image;
}

// Sends a wheel event as the window system would, at the middle of target.
void wheel(QWidget* target, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Sends a mouse event straight to the control (QTest moves a press at (0, 0) to the middle).
void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class View : public WindowTest {
protected:
    void show(int w, int h) {
        load(picture(QStringLiteral("p%1x%2.png").arg(w).arg(h), plain(w, h), "PNG"));
    }
    QRect place() const { return form->Image1->geometry(); }
    QPoint scroll() const { return {form->ScrollBox1->hPos(), form->ScrollBox1->vPos()}; }
    int vBar() const { return form->ScrollBox1->verticalBarThickness(); }
    int hBar() const { return form->ScrollBox1->horizontalBarThickness(); }
    QSize box() const { return form->ScrollBox1->size(); }
    // The control as centring leaves one larger than the box in both directions.
    void expectScrolledToMiddle(QSize size) {
        EXPECT_EQ(place().size(), size);
        const QPoint middle((size.width() - box().width()) / 2,
                            (size.height() - box().height()) / 2);
        EXPECT_EQ(scroll(), middle);
        EXPECT_EQ(place().topLeft(), -middle);
    }
    bool grabbed() const { return form->Image1->cursor().shape() == Qt::PointingHandCursor; }
};

TEST(ScrollBox, ShowsBarsWhereTheControlReachesBeyondAndScrollsByMovingIt) {
    platform::ScrollBox box;
    auto* control = new QWidget;
    box.setControl(control);
    box.setFrameShape(QFrame::NoFrame);
    box.resize(300, 200);
    box.show();
    const int v = box.verticalBarThickness();
    const int h = box.horizontalBarThickness();
    ASSERT_GT(v, 0);
    ASSERT_GT(h, 0);

    const struct {
        const char* name;
        QRect control;
        bool hBar, vBar;
    } cases[] = {
        {"inside the client area", {10, 10, 100, 100}, false, false},
        {"exactly the client area", {0, 0, 300, 200}, false, false},
        {"one pixel past the right edge", {1, 0, 300, 100}, true, false},
        {"left of the client area", {-1, 0, 100, 100}, true, false},
        {"taller, whose bar then needs the other", {0, 0, 300, 250}, true, true},
        {"larger in both", {-40, -30, 1000, 800}, true, true},
    };
    for (const auto& c : cases) {
        box.setControlLeft(c.control.x());
        box.setControlTop(c.control.y());
        box.setControlSize(c.control.size());
        EXPECT_EQ(box.horizontalScrollBar()->isVisible(), c.hBar) << c.name;
        EXPECT_EQ(box.verticalScrollBar()->isVisible(), c.vBar) << c.name;
        // The measured thickness is what the shown bars really take from the client area.
        EXPECT_EQ(box.viewport()->size(), QSize(300 - (c.vBar ? v : 0), 200 - (c.hBar ? h : 0)))
            << c.name;
        EXPECT_EQ(control->geometry(), c.control) << c.name << ": placing moves nothing";
        EXPECT_EQ(box.hPos(), std::max(0, -c.control.x())) << c.name;
        EXPECT_EQ(box.vPos(), std::max(0, -c.control.y())) << c.name;
    }

    // From the last case: raising a position moves the control the other way, and the
    // range ends where the control's far edge meets the client area's.
    box.setHPos(100);
    EXPECT_EQ(control->x(), -100);
    box.setVPos(1000000);
    EXPECT_EQ(control->y() + control->height(), box.viewport()->height());
    box.setHPos(-5);
    EXPECT_EQ(control->x(), 0);

    // The wheel never scrolls the box; it reports each event instead.
    QSignalSpy turned(&box, &platform::ScrollBox::wheelTurned);
    const QPoint before(box.hPos(), box.vPos());
    wheel(box.viewport(), {0, -120});
    wheel(box.verticalScrollBar(), {0, 120});
    wheel(box.horizontalScrollBar(), {0, -240});
    EXPECT_EQ(QPoint(box.hPos(), box.vPos()), before);
    ASSERT_EQ(turned.size(), 3);
    EXPECT_EQ(turned[0][0].toInt(), -120);
    EXPECT_EQ(turned[1][0].toInt(), 120);
}

TEST_F(View, FittingPlacesThePictureInTheDesignWindow) {
    const struct {
        const char* name;
        QSize picture;
        QRect expected; // with vBar/hBar the measured thicknesses, filled in below
        bool shrunk;
    } cases[] = {
        {"640 x 480 is centred at its own size", {640, 480}, {130, 56, 640, 480}, false},
        {"900 x 400 gets the area less the bars", {900, 400}, {}, true},
        {"1 x 1 stays one pixel", {1, 1}, {449, 296, 1, 1}, false},
    };
    for (const auto& c : cases) {
        show(c.picture.width(), c.picture.height());
        ASSERT_EQ(form->size(), QSize(900, 650));
        ASSERT_EQ(box(), QSize(900, 593));
        QRect expected = c.expected;
        if (c.shrunk) expected = QRect(vBar() / 2, hBar() / 2, 900 - vBar(), 593 - hBar());
        EXPECT_EQ(place(), expected) << c.name;
        EXPECT_EQ(scroll(), QPoint(0, 0)) << c.name;
        EXPECT_FALSE(form->ScrollBox1->horizontalScrollBar()->isVisible()) << c.name;
        EXPECT_FALSE(form->ScrollBox1->verticalScrollBar()->isVisible()) << c.name;
    }
}

TEST_F(View, NothingShownMeansAnEmptyControlInTheMiddleThatNothingMoves) {
    start();
    form->FitPicture();
    const QRect middle(450, 296, 0, 0);
    EXPECT_EQ(place(), middle);

    form->Button2Click();
    form->Button3Click();
    wheel(form->ScrollBox1->viewport(), {0, 120});
    wheel(form->ScrollBox1->viewport(), {0, -120});
    QTest::mousePress(form->ScrollBox1->viewport(), Qt::LeftButton, {}, {10, 10});
    QTest::mouseMove(form->ScrollBox1->viewport(), {60, 60});
    QTest::mouseRelease(form->ScrollBox1->viewport(), Qt::LeftButton, {}, {60, 60});
    EXPECT_EQ(place(), middle);
    EXPECT_EQ(scroll(), QPoint(0, 0));
}

TEST_F(View, ZoomCommandsDoNothingWhileTheyAreDisabled) {
    show(640, 480);
    form->Disbuttons();
    form->Button2Click();
    wheel(form->Image1, {0, 120});
    EXPECT_EQ(place(), QRect(130, 56, 640, 480));
    // Fitting does not ask: loading relies on it while the commands are off.
    form->Image1->setGeometry(0, 0, 10, 10);
    form->SpeedButton3Click();
    EXPECT_EQ(place(), QRect(130, 56, 640, 480));
}

TEST_F(View, ZoomingInAndOutCentresTheGrownPicture) {
    show(1800, 1200);
    const QRect fit(vBar() / 2, hBar() / 2, 900 - vBar(), 593 - hBar());
    ASSERT_EQ(place(), fit);
    const QSize once(fit.width() * 3 / 2, fit.height() * 3 / 2);
    const QSize twice(once.width() * 3 / 2, once.height() * 3 / 2);

    // The fitted control is smaller than the box in both directions, so the first step
    // grows it in its place and scrolls by half the excess from there.
    form->Button2()->click();
    const QPoint half((once.width() - 900) / 2, (once.height() - 593) / 2);
    EXPECT_EQ(place(), QRect(fit.topLeft() - half, once));
    form->Button2()->click();
    expectScrolledToMiddle(twice);
    form->Button3()->click();
    expectScrolledToMiddle(
        QSize(twice.width() - twice.width() / 2, twice.height() - twice.height() / 2));
    form->SpeedButton3()->click();
    EXPECT_EQ(place(), fit);
    EXPECT_EQ(scroll(), QPoint(0, 0));
}

// A picture smaller than the box in both directions keeps its place when it grows, so the
// first step scrolls from there rather than from the origin.
TEST_F(View, ZoomingInASmallPictureScrollsFromItsOldPlace) {
    show(640, 480);
    form->Button2()->click();
    EXPECT_EQ(place(), QRect(130 - 30, 56 - 63, 960, 720));
    form->Button2()->click();
    expectScrolledToMiddle(QSize(1440, 1080));
}

TEST_F(View, ZoomStopsAtTheLimitsAndOnlyRecentres) {
    show(40, 30);
    form->ScrollBox1->setControlSize(QSize(29999, 20000));
    form->Button2()->click();
    expectScrolledToMiddle(QSize(44998, 30000));
    form->ScrollBox1->setHPos(0);
    form->ScrollBox1->setVPos(0);
    form->Button2()->click();
    expectScrolledToMiddle(QSize(44998, 30000));

    show(5, 5);
    form->Button3()->click();
    EXPECT_EQ(place(), QRect(448, 295, 3, 3));
    form->Button3()->click();
    EXPECT_EQ(place(), QRect(448, 295, 3, 3));

    show(4, 100);
    form->Button3()->click();
    EXPECT_EQ(place(), QRect(448, 246, 4, 100));
}

TEST_F(View, EachWheelEventIsOneZoomStepWhateverItsSizeOrTheKeysHeld) {
    show(1800, 1200);
    // Where the view ends after one click of each zoom button from the fitted picture.
    struct State {
        QRect place;
        QPoint scroll;
    };
    const State fit{place(), scroll()};
    form->Button2()->click();
    const State in{place(), scroll()};
    form->FitPicture();
    form->Button3()->click();
    const State out{place(), scroll()};

    QWidget* image = form->Image1;
    QWidget* grey = form->ScrollBox1->viewport();
    const struct {
        const char* name;
        QWidget* target;
        QPoint angle;
        Qt::KeyboardModifiers keys;
        State expected;
    } cases[] = {
        {"a notch up zooms in", image, {0, 120}, Qt::NoModifier, in},
        {"a notch down zooms out", image, {0, -120}, Qt::NoModifier, out},
        {"a fine-grained turn is a whole step", image, {0, 1}, Qt::NoModifier, in},
        {"eight notches at once are one step", image, {0, 960}, Qt::NoModifier, in},
        {"no delta does nothing", image, {0, 0}, Qt::NoModifier, fit},
        {"Ctrl zooms like any other", image, {0, 120}, Qt::ControlModifier, in},
        {"Shift zooms like any other", image, {0, -120}, Qt::ShiftModifier, out},
        {"Shift turned sideways by the platform still zooms",
         image,
         {120, 0},
         Qt::ShiftModifier,
         in},
        {"a sideways tilt alone does nothing", image, {120, 0}, Qt::NoModifier, fit},
        {"over the grey around the picture", grey, {0, 120}, Qt::NoModifier, in},
        {"over a scroll bar",
         form->ScrollBox1->verticalScrollBar(),
         {0, -120},
         Qt::NoModifier,
         out},
    };
    for (const auto& c : cases) {
        form->FitPicture();
        form->setPanBusy(true);
        wheel(c.target, c.angle, c.keys);
        // Exactly the button's step: the wheel itself never scrolls.
        EXPECT_EQ(place(), c.expected.place) << c.name;
        EXPECT_EQ(scroll(), c.expected.scroll) << c.name;
        EXPECT_FALSE(form->panBusy()) << c.name;
    }
}

TEST_F(View, DraggingTheGrabbedPictureScrollsWithThePointer) {
    show(1800, 1200);
    form->Button2()->click();
    form->Button2()->click();
    const QPoint start = scroll();
    QWidget* image = form->Image1;
    // The pointer at a spot of the scroll box, told to the picture where it is now.
    auto onPicture = [&](QPoint inBox) { return inBox - place().topLeft(); };

    QPoint at(400, 300);
    QTest::mousePress(image, Qt::LeftButton, {}, onPicture(at));
    EXPECT_TRUE(grabbed());
    EXPECT_EQ(form->panStart(), at);

    // The pointer moves 30 right and 20 down; the control moves the other way.
    at += QPoint(30, 20);
    QTest::mouseMove(image, onPicture(at));
    EXPECT_EQ(scroll(), start + QPoint(30, 20));
    EXPECT_EQ(place().topLeft(), -(start + QPoint(30, 20)));
    EXPECT_EQ(form->panStart(), at);

    // A step past the far edge in one direction is not made; the other direction is.
    const int farRight = place().width() - 900 - 21;
    at += QPoint(farRight - scroll().x() + 1, -5);
    QTest::mouseMove(image, onPicture(at));
    EXPECT_EQ(scroll(), start + QPoint(30, 15));

    // Back left beyond 0 is not made either.
    at += QPoint(-scroll().x() - 1, 0);
    QTest::mouseMove(image, onPicture(at));
    EXPECT_EQ(scroll(), start + QPoint(30, 15));

    // A move while an earlier one is handled does nothing at all.
    form->setPanBusy(true);
    QTest::mouseMove(image, onPicture(at + QPoint(10, 10)));
    EXPECT_EQ(scroll(), start + QPoint(30, 15));
    EXPECT_EQ(form->panStart(), at);
    form->setPanBusy(false);

    // The release lets go: later moves only record where the pointer is.
    QTest::mouseRelease(image, Qt::LeftButton, {}, onPicture(at));
    EXPECT_FALSE(grabbed());
    mouse(image, QEvent::MouseMove, onPicture(at + QPoint(10, 10)), Qt::NoButton);
    EXPECT_EQ(scroll(), start + QPoint(30, 15));
    EXPECT_EQ(form->panStart(), at + QPoint(10, 10));
}

// A real mouse reports a drag in small steps; however small, the view moves exactly as
// far as the pointer did, never further.
TEST_F(View, ADragInSmallStepsMovesAsFarAsThePointer) {
    show(1800, 1200);
    form->Button2()->click();
    form->Button2()->click();
    QWidget* image = form->Image1;
    for (const int step : {1, 2, 5}) {
        form->CenterPicture();
        const QPoint start = scroll();
        QPoint at(300, 250);
        mouse(image, QEvent::MouseButtonPress, at - place().topLeft(), Qt::LeftButton);
        for (int moved = 0; moved < 50; moved += step) {
            at += QPoint(step, step);
            mouse(image, QEvent::MouseMove, at - place().topLeft(), Qt::LeftButton);
        }
        mouse(image, QEvent::MouseButtonRelease, at - place().topLeft(), Qt::NoButton);
        EXPECT_EQ(scroll(), start + QPoint(50, 50)) << "moves of " << step << " pixels";
        EXPECT_EQ(place().topLeft(), -(start + QPoint(50, 50))) << "moves of " << step;
    }
}

TEST_F(View, TheGrabIsToldByTheCursorAlone) {
    show(1800, 1200);
    form->Button2()->click();
    QWidget* image = form->Image1;
    const QPoint start = scroll();
    auto onPicture = [&](QPoint inBox) { return inBox - place().topLeft(); };

    // A press on the scroll box's top-left pixel leaves PanStart at (0, 0): the first
    // move only records its position.
    mouse(image, QEvent::MouseButtonPress, onPicture({0, 0}), Qt::LeftButton);
    mouse(image, QEvent::MouseMove, onPicture({10, 10}), Qt::LeftButton);
    EXPECT_EQ(scroll(), start);
    mouse(image, QEvent::MouseMove, onPicture({20, 15}), Qt::LeftButton);
    EXPECT_EQ(scroll(), start + QPoint(10, 5));

    // Still grabbed, a move with no button held drags as well.
    mouse(image, QEvent::MouseMove, onPicture({25, 15}), Qt::NoButton);
    EXPECT_EQ(scroll(), start + QPoint(15, 5));

    // The busy and idle cursors of loading end the grab.
    form->SetBusy();
    form->SetIdle();
    mouse(image, QEvent::MouseMove, onPicture({45, 45}), Qt::LeftButton);
    EXPECT_EQ(scroll(), start + QPoint(15, 5));
}

TEST_F(View, ResizingTheWindowKeepsTheZoomAndRecentres) {
    start();
    const std::array<int, 15> table = view::toolBarLefts();
    const QList<QToolButton*> buttons = form->toolButtons();
    for (int i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i]->geometry(), QRect(table[std::size_t(i)], 5, 25, 25)) << i;

    show(1800, 1200);
    form->Button2()->click();
    const QSize zoomed = place().size();
    for (const QSize window : {QSize(1300, 900), QSize(700, 500), QSize(1400, 1000)}) {
        form->resize(window);
        ASSERT_EQ(box(), QSize(window.width(), window.height() - 34 - 23));
        const view::Centring c = view::centring(zoomed, box());
        EXPECT_EQ(place().size(), zoomed) << window.width();
        EXPECT_EQ(place().x(), c.left ? *c.left : -*c.hPos) << window.width();
        EXPECT_EQ(place().y(), c.top ? *c.top : -*c.vPos) << window.width();
        for (int i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(buttons[i]->x(), table[std::size_t(i)]) << i;
    }
}

// Painting only the exposed part must still map each screen pixel to the right picture
// pixel, also far into a zoomed and scrolled control.
TEST_F(View, AZoomedAndScrolledPictureShowsTheRightPixels) {
    const QImage image = distinctPicture(12, 8);
    load(picture(QStringLiteral("d.png"), image, "PNG"));
    for (int i = 0; i < 14; ++i)
        form->Button2()->click();
    ASSERT_EQ(place().size(), QSize(3444, 2296));
    form->ScrollBox1->setHPos(form->ScrollBox1->hPos() + 137);
    const QImage shown = form->ScrollBox1->viewport()->grab().toImage();
    const QRect drawn = form->Image1->drawRect().translated(place().topLeft());
    int checked = 0;
    for (int y = 5; y < shown.height(); y += 23)
        for (int x = 5; x < shown.width(); x += 31) {
            const double px = (x + 0.5 - drawn.x()) * image.width() / drawn.width();
            const double py = (y + 0.5 - drawn.y()) * image.height() / drawn.height();
            if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) continue;
            // Near a border between picture pixels either neighbour is right.
            if (px - int(px) < 0.05 || px - int(px) > 0.95) continue;
            if (py - int(py) < 0.05 || py - int(py) > 0.95) continue;
            EXPECT_EQ(QColor(shown.pixel(x, y)), QColor(image.pixel(int(px), int(py))))
                << "at " << x << ", " << y;
            ++checked;
        }
    EXPECT_GT(checked, 100);
}

// F11 puts the picture alone on the whole screen, fitted to it, and every key still works
// there; Escape brings the window back as it was, fitted again. A double-click goes in
// too, and closing in full screen keeps the normal window's place and size.
TEST_F(View, FullScreenShowsThePictureAloneAndLeavesTheWindowAsItWas) {
    show(1200, 900);
    const QRect window = form->geometry();
    const QPoint placeBefore = form->pos(); // the frame's corner, as the settings keep it
    const QSize fitted = place().size();
    ASSERT_LT(fitted.width(), 1200); // shrunk to the window
    form->Button2()->click();        // a zoom that leaving must not bring back
    const QSize screen = form->screen()->geometry().size();
    ASSERT_GT(screen.width(), 1200);
    ASSERT_GT(screen.height(), 900);

    QTest::keyClick(form.get(), Qt::Key_F11);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == screen; }));
    EXPECT_TRUE(form->FullScreen());
    EXPECT_TRUE(form->isFullScreen());
    EXPECT_TRUE(form->Panel1->isHidden());
    EXPECT_TRUE(form->StatusBar1->isHidden());
    EXPECT_EQ(box(), screen);
    // Smaller than the screen, the picture is shown at its own size, in the middle, on black.
    EXPECT_EQ(place(), QRect(QPoint((screen.width() - 1200) / 2, (screen.height() - 900) / 2),
                             QSize(1200, 900)));
    EXPECT_EQ(form->ScrollBox1->palette().color(QPalette::Window), QColor(Qt::black));
    // The keys work as in the window: zoomed beyond the screen, still no bars.
    QTest::keyClick(form.get(), Qt::Key_Up);
    EXPECT_EQ(place().size(), QSize(1800, 1350));
    EXPECT_FALSE(form->ScrollBox1->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form->ScrollBox1->verticalScrollBar()->isVisible());

    QTest::keyClick(form.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->geometry() == window; }));
    EXPECT_FALSE(form->FullScreen());
    EXPECT_FALSE(form->isFullScreen());
    EXPECT_FALSE(form->Panel1->isHidden());
    EXPECT_FALSE(form->StatusBar1->isHidden());
    EXPECT_EQ(place().size(), fitted);
    EXPECT_EQ(form->ScrollBox1->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    QTest::keyClick(form.get(), Qt::Key_Escape); // only leaves full screen
    EXPECT_EQ(form->geometry(), window);

    QTest::mouseDClick(form->Image1, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == screen; }));
    form->close();
    const Settings stored = parseSettings(readBytes(settingsFile()));
    EXPECT_EQ(QRect(stored.Left, stored.Top, stored.Width, stored.Height),
              QRect(placeBefore, window.size()));
}

// The pointer hides after its rest, and a move anywhere brings it back; stopping shows it.
TEST(PointerHider, HidesAtRestAndShowsOnAMove) {
    QWidget window;
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    platform::PointerHider hider(100);
    hider.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hider.hidden(); }));
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    QTest::mouseMove(&window, QPoint(40, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hider.hidden(); }, 2000));
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hider.hidden(); }));
    hider.stop();
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    QTest::qWait(200); // stopped, it no longer hides
    EXPECT_FALSE(hider.hidden());
}

} // namespace
