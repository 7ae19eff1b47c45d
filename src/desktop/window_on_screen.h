#pragma once

#include <QList>
#include <QRect>

namespace qova::desktop {

// Where a window's frame goes so that the user can reach its title bar: a
// frame whose top strip lies on one of `screens` stays where it is, with its
// top no higher than that screen's top; any other frame (a place stored on a
// screen that is gone) moves onto the nearest screen, as far inside it as
// its size allows. `screens` are the screens' usable areas.
QRect KeepOnScreen(const QRect& frame, const QList<QRect>& screens);

// The usable areas of every screen there is now.
QList<QRect> ScreenAreas();

} // namespace qova::desktop
