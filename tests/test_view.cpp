// The view's arithmetic without a window: fitting, centring, zoom and drag steps, and the
// tool bar positions after a resize.
#include "app/logic/commands.h"
#include "app/logic/view_geometry.h"

#include <gtest/gtest.h>
#include <optional>
#include <utility>

namespace {

using view::FitInput;

// The window as designed: 900 x 650 client, tool bar 34, status bar 23, no borders, so
// the scroll box is 900 x 593; bars 17 pixels thick.
FitInput designWindow(int picW, int picH) {
    FitInput in;
    in.innerW = 900;
    in.innerH = 650;
    in.panelH = 34;
    in.statusH = 23;
    in.picW = picW;
    in.picH = picH;
    in.vBar = 17;
    in.hBar = 17;
    return in;
}

// The height is 650 - 34 - 23, so it has to change together with designWindow.
const QSize kDesignBox(900, 593);

// A picture keeps its size only when it is smaller than the area in both directions. Otherwise the
// result is the area less both bars, 900 - 17 by 593 - 17, whatever the picture's proportions: 400
// x 593 and 6000 x 4000 both give 883 x 576.
TEST(ViewGeometry, FitShowsSmallPicturesAtTheirOwnSizeAndShrinksTheRest) {
    // Each border counts on both sides: 900 - 2 * 2 - 2 * 1 is 894, and 593 less the same 6 is
    // 587, before the bars are taken off.
    FitInput bordered = designWindow(2000, 100);
    bordered.formBorder = 2;
    bordered.boxBorder = 1;
    // Unequal thicknesses show which bar narrows which side: the vertical one takes 12 from the
    // width, the horizontal one 9 from the height.
    FitInput thinBars = designWindow(900, 400);
    thinBars.vBar = 12;
    thinBars.hBar = 9;
    const struct {
        const char* name;
        FitInput in;
        QSize expected;
    } cases[] = {
        {"640 x 480 is shown at its own size", designWindow(640, 480), {640, 480}},
        {"one pixel less than the area in both directions is its own size",
         designWindow(899, 592),
         {899, 592}},
        {"exactly the area's width gets the area less the bars",
         designWindow(900, 400),
         {883, 576}},
        {"exactly the area's height gets the area less the bars",
         designWindow(400, 593),
         {883, 576}},
        {"a far larger picture gets the area less the bars", designWindow(6000, 4000), {883, 576}},
        {"the bars' own thicknesses are taken away", thinBars, {888, 584}},
        {"borders of window and box narrow the area", bordered, {894 - 17, 587 - 17}},
        {"1 x 1 stays 1 x 1", designWindow(1, 1), {1, 1}},
        {"no picture gives 0 x 0", designWindow(0, 0), {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view::fitSize(c.in), c.expected) << c.name;
}

// Each axis is decided alone. A side no larger than the box gets a place, half the free space
// rounded down: (593 - 480) / 2 gives 56. A larger side gets a scroll position, half the excess:
// (1500 - 900) / 2 gives 300.
TEST(ViewGeometry, CentringPlacesWhatFitsAndScrollsToTheMiddleOfWhatDoesNot) {
    // Marks the value an axis must leave unset; in every row an axis has either a place or a
    // scroll position, not both.
    const std::nullopt_t none = std::nullopt;
    const struct {
        const char* name;
        QSize control;
        std::optional<int> left, top, hPos, vPos;
    } cases[] = {
        {"640 x 480 in the design box", {640, 480}, 130, 56, none, none},
        {"no picture sits at the middle", {0, 0}, 450, 296, none, none},
        {"a fitted large picture", {883, 576}, 8, 8, none, none},
        {"exactly the box's size", {900, 593}, 0, 0, none, none},
        {"one pixel larger scrolls by nothing", {901, 594}, none, none, 0, 0},
        {"wider only: scrolled across, placed down", {1500, 400}, none, 96, 300, none},
        {"taller only: placed across, scrolled down", {400, 1593}, 250, none, none, 500},
        {"the zoom limit", {44998, 30000}, none, none, 22049, 14703},
    };
    for (const auto& c : cases) {
        const view::Centring got = view::centring(c.control, kDesignBox);
        EXPECT_EQ(got.left, c.left) << c.name;
        EXPECT_EQ(got.top, c.top) << c.name;
        EXPECT_EQ(got.hPos, c.hPos) << c.name;
        EXPECT_EQ(got.vPos, c.vPos) << c.name;
    }
}

// Both sides must be below 30000 before the step, so the result may pass that limit: 29999 * 3 / 2
// gives 44998. Fractions are dropped, so 593 becomes 889 and a side of 1 stays 1 although grows is
// true. A growing control goes to the origin as soon as one of its sides is not smaller than the
// box.
TEST(ViewGeometry, ZoomInGrowsByHalfBelowTheLimit) {
    const struct {
        const char* name;
        QSize control;
        bool grows;
        QSize size;
        bool toOrigin;
    } cases[] = {
        {"1000 grows to 1500", {1000, 1000}, true, {1500, 1500}, true},
        {"a small picture keeps its place", {640, 480}, true, {960, 720}, false},
        {"not smaller in width goes to the origin", {900, 400}, true, {1350, 600}, true},
        {"not smaller in height goes to the origin", {400, 593}, true, {600, 889}, true},
        {"the last step below the limit", {29999, 20000}, true, {44998, 30000}, true},
        {"the limit is tested on the height too", {20000, 29999}, true, {30000, 44998}, true},
        {"at the limit nothing grows", {44998, 30000}, false, {44998, 30000}, false},
        {"exactly 30000 wide does not grow", {30000, 10}, false, {30000, 10}, false},
        {"a side of 1 cannot grow", {1, 1}, true, {1, 1}, false},
    };
    for (const auto& c : cases) {
        const view::ZoomIn got = view::zoomIn(c.control, kDesignBox);
        EXPECT_EQ(got.grows, c.grows) << c.name;
        EXPECT_EQ(got.size, c.size) << c.name;
        EXPECT_EQ(got.toOrigin, c.toOrigin) << c.name;
    }
}

// The halved sides are what is tested: 5 gives 3 and is allowed, 4 would give 2 and is not. One
// side that fails holds back both, so 4 x 100 keeps its height too and the proportions survive.
TEST(ViewGeometry, ZoomOutHalvesRoundedUpWhileBothSidesStayAboveTwo) {
    const struct {
        const char* name;
        QSize control;
        QSize expected;
    } cases[] = {
        {"1500 halves to 750", {1500, 1500}, {750, 750}},
        {"odd sides round up", {125, 63}, {63, 32}},
        {"5 x 5 gives 3 x 3", {5, 5}, {3, 3}},
        {"4 x 100 stays: the width would be 2", {4, 100}, {4, 100}},
        {"100 x 4 stays: the height would be 2", {100, 4}, {100, 4}},
        {"3 x 3 stays", {3, 3}, {3, 3}},
        {"0 x 0 stays", {0, 0}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view::zoomOut(c.control), c.expected) << c.name;

    // Repeated from 1000 the steps stop at 4.
    const int sequence[] = {1000, 500, 250, 125, 63, 32, 16, 8, 4, 4};
    QSize size(1000, 1000);
    // The size is checked before each step, so the first entry is the start, and the second 4
    // proves that a further step changes nothing.
    for (int side : sequence) {
        EXPECT_EQ(size, QSize(side, side));
        size = view::zoomOut(size);
    }
}

TEST(ViewGeometry, DragStepsByTheWholeDeltaOrNotAtAll) {
    const QSize control(2000, 1500);
    // Far limits with the 21-pixel slack: 2000 - 900 - 21 = 1079, 1500 - 593 - 21 = 886.
    const struct {
        const char* name;
        // Each axis takes its step if the new position lies from 0 to the far limit, both
        // included, and otherwise stays put: 1074 + 5 reaches 1079, while 1074 + 6 is dropped. In
        // the last row 6 + 2147483647 does not fit an int, so a sum that wrapped round must not
        // pass for a valid position.
        QPoint delta, scroll, expected;
    } cases[] = {
        {"a step right and down", {10, 7}, {500, 400}, {510, 407}},
        {"a step left and up", {-10, -7}, {500, 400}, {490, 393}},
        {"no movement", {0, 0}, {500, 400}, {500, 400}},
        {"a step ending at the far limits", {5, 6}, {1074, 880}, {1079, 886}},
        {"a step one past the far limits is not made", {6, 7}, {1074, 880}, {1074, 880}},
        {"a long step past the limit is not shortened", {300, 300}, {1000, 800}, {1000, 800}},
        {"a step ending at 0", {-5, -6}, {5, 6}, {0, 0}},
        {"a step below 0 is not made", {-6, -7}, {5, 6}, {5, 6}},
        {"each direction on its own", {-6, 1}, {5, 6}, {5, 7}},
        {"pointer far outside the control", {-2147483647, 2147483647}, {5, 6}, {5, 6}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view::dragStep(c.delta, c.scroll, kDesignBox, control), c.expected) << c.name;

    // A control that fits the box is never dragged.
    EXPECT_EQ(view::dragStep({40, 40}, {0, 0}, kDesignBox, {640, 480}), QPoint(0, 0));
}

// As designed and after a resize alike, the buttons stand in the order of the tool bar,
// none over another, and the last one ends within the smallest window.
TEST(ViewGeometry, TheToolBarFitsTheSmallestWindow) {
    // Filled by command number, so the checks follow the order of the commands. A command with no
    // entry would keep 0 and, anywhere but first, fail the spacing check.
    std::array<int, kCommandCount> designed{};
    for (const CommandEntry& entry : kCommands)
        designed[std::size_t(entry.command)] = entry.designLeft;
    const std::pair<const char*, std::array<int, kCommandCount>> layouts[] = {
        {"as designed", designed}, {"after a resize", view::toolBarLefts()}};
    // Each button must start at or after its left neighbour's right edge. That makes the last
    // button the rightmost, so its right edge alone decides whether the bar fits.
    for (const auto& [name, lefts] : layouts) {
        EXPECT_GE(lefts.front(), 0) << name;
        for (std::size_t i = 1; i < lefts.size(); ++i)
            EXPECT_GE(lefts[i], lefts[i - 1] + view::kToolButtonSize) << name << ", button " << i;
        EXPECT_LE(lefts.back() + view::kToolButtonSize, view::kMinimumWindowSize.width()) << name;
    }
}

// On a 1024 x 768 screen whose bottom 40 pixels a panel takes.
TEST(ViewGeometry, TheWindowIsMovedAndShrunkJustEnoughToBeOnTheScreen) {
    const QRect screen(0, 0, 1024, 728);
    // The least size is applied as well as the screen's, which is why a frame with no width comes
    // back 660 wide.
    const QSize least(660, 200);
    const struct {
        const char* why;
        // The size has to be settled before the place. In the corner case the width first grows
        // from 300 to 660, and only then does the left edge become 1024 - 660 = 364 and the top
        // 728 - 300 = 428. Placed by its old width, the window would reach past the right edge.
        QRect frame, expected;
    } cases[] = {
        {"on the screen already", {100, 50, 800, 600}, {100, 50, 800, 600}},
        {"far to the right", {3000, 50, 800, 600}, {224, 50, 800, 600}},
        {"far to the left and above", {-3000, -20, 800, 600}, {0, 0, 800, 600}},
        {"wider than the screen", {10, 10, 1173, 867}, {0, 0, 1024, 728}},
        {"no width", {10, 10, 0, 500}, {10, 10, 660, 500}},
        {"too high by far", {10, 10, 900, 99999}, {10, 0, 900, 728}},
        {"hanging over the bottom right corner", {900, 700, 300, 300}, {364, 428, 660, 300}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view::keepOnScreen(c.frame, screen, least), c.expected) << c.why;
    // A second screen to the left of the first.
    EXPECT_EQ(view::keepOnScreen({-500, 0, 400, 300}, {-1280, 0, 1280, 1024}, least),
              QRect(-660, 0, 660, 300));
}

} // namespace
