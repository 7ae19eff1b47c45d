#include "window_on_screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <limits>

namespace qova::desktop {
namespace {

// How much of the frame's top must lie on a screen for its title bar to be
// grabbed with the mouse.
constexpr int kTitleStrip = 24;

// The squared distance from a point to a rectangle (0 inside it).
qint64 DistanceSquared(const QPoint& p, const QRect& r) {
    const qint64 dx =
        p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0);
    const qint64 dy =
        p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0);
    return dx * dx + dy * dy;
}

// The frame moved as little as possible to lie inside `area`, its top-left
// corner first where it is larger than the area.
QRect Inside(QRect frame, const QRect& area) {
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    return frame;
}

} // namespace

QRect KeepOnScreen(const QRect& frame, const QList<QRect>& screens) {
    if (screens.isEmpty()) {
        return frame;
    }
    const QRect title(frame.left(), frame.top(), frame.width(),
                      std::min(kTitleStrip, frame.height()));
    for (const QRect& area : screens) {
        if (area.intersects(title) && frame.top() >= area.top()) {
            return frame;
        }
    }
    // A top above its screen, or a frame on no screen: onto the nearest one.
    const QRect* nearest = &screens.front();
    qint64 best = std::numeric_limits<qint64>::max();
    for (const QRect& area : screens) {
        const qint64 d = DistanceSquared(title.center(), area);
        if (d < best) {
            best = d;
            nearest = &area;
        }
    }
    return Inside(frame, *nearest);
}

QList<QRect> ScreenAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.append(screen->availableGeometry());
    }
    return areas;
}

} // namespace qova::desktop
