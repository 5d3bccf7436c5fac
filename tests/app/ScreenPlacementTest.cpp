// Where the window opens among screens side by side, whatever the place saved.
#include <gtest/gtest.h>

#include "ScreenPlacement.h"

namespace {

// Checks ReachablePosition against a table of screens and saved places: a window still within
// reach stays where it was, one out of reach moves onto the nearest screen, and with no screen the
// place comes back unchanged.
TEST(ScreenPlacement, APlaceOutOfReachMovesOntoTheNearestScreen) {
    const QList<QRect> Two{{0, 0, 1920, 1040}, {1920, 0, 1280, 1000}};
    const QSize Size(549, 279);
    // The window is 549 wide: at -400 it still shows 149 pixels and stays, at -500 only 49 and
    // moves to 0.
    const struct {
        const char *What;
        QList<QRect> Screens;
        QPoint Saved, Opened;
    } Cases[] = {
        {"on the first screen", Two, {100, 100}, {100, 100}},
        {"across both", Two, {1700, 200}, {1700, 200}},
        {"partly off the left, the title in reach", Two, {-400, 10}, {-400, 10}},
        {"too little of it on the screen", Two, {-500, 10}, {0, 10}},
        {"far left", Two, {-100000, 500}, {0, 500}},
        {"far right, beside the second", Two, {100000, 500}, {3200 - 549, 500}},
        {"below the second only", Two, {2500, 1010}, {2500, 1000 - 279}},
        {"far above the first", Two, {300, -100000}, {300, 0}},
        {"larger than its screen", {{0, 0, 400, 200}}, {500, 500}, {0, 0}},
        {"no screen at all", {}, {-100000, -100000}, {-100000, -100000}},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(ReachablePosition(QRect(C.Saved, Size), C.Screens), C.Opened) << C.What;
}

}  // namespace
