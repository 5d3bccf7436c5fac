/*
 * Leaves the window where it is if one of the screens shows enough of its top edge to grab, and
 * otherwise moves it onto the screen nearest to its centre.
 */
#include "ScreenPlacement.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int GrabWidth = 100;

// Squared distance from a point to a rectangle: 0 inside it.
long long DistanceSquared(QPoint P, const QRect &R) {
    const long long Dx = P.x() < R.left() ? R.left() - P.x() : P.x() > R.right() ? P.x() - R.right() : 0;
    const long long Dy = P.y() < R.top() ? R.top() - P.y() : P.y() > R.bottom() ? P.y() - R.bottom() : 0;
    return Dx * Dx + Dy * Dy;
}

// QRect's right() is the last pixel inside, hence the + 1. A 549 pixel wide window at x = -460
// ends at 88 and shows 0 to 88 on a screen starting at 0: 89 pixels, too few. A window narrower
// than GrabWidth must show its whole width.
bool Reachable(const QRect &Window, const QRect &Screen) {
    if (Window.top() < Screen.top() || Window.top() > Screen.bottom()) return false;
    const int Left = std::max(Window.left(), Screen.left()), Right = std::min(Window.right(), Screen.right());
    return Right - Left + 1 >= std::min(GrabWidth, Window.width());
}

// The outer max wins when Length exceeds the area, which keeps the start visible. Start 1800 and
// Length 549 in an area of 1920 from 0 give 1371.
int Clamped(int Start, int Length, int AreaStart, int AreaLength) {
    return std::max(AreaStart, std::min(Start, AreaStart + AreaLength - Length));
}

}  // namespace

QPoint ReachablePosition(const QRect &Window, const QList<QRect> &Screens) {
    if (Screens.isEmpty()) return Window.topLeft();
    for (const QRect &Screen : Screens)
        if (Reachable(Window, Screen)) return Window.topLeft();
    const QRect *Nearest = &Screens.front();
    long long Best = std::numeric_limits<long long>::max();
    for (const QRect &Screen : Screens)
        if (const long long D = DistanceSquared(Window.center(), Screen); D < Best) {
            Best = D;
            Nearest = &Screen;
        }
    return {Clamped(Window.left(), Window.width(), Nearest->left(), Nearest->width()),
            Clamped(Window.top(), Window.height(), Nearest->top(), Nearest->height())};
}
