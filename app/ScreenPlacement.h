// Where the window opens: where the settings file says, unless that leaves it out of reach.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

// Window's place when its top edge lies on a screen's free area with at least 100 pixels of
// its width (enough to take it by its title); else the nearest screen's free area, moved as
// little as it takes to lie wholly on it (its top-left corner on it when it is larger). The
// size never changes. Without screens the place is kept.
QPoint ReachablePosition(const QRect &Window, const QList<QRect> &Screens);
