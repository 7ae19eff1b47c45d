/*
 * Draws a dotted one-pixel focus rectangle and adds it to push buttons through a proxy style: the
 * wrapped style paints the button first, then the frame is drawn on top, only for a focused push
 * button.
 */
#include "focus_frame.h"

#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QStyleOption>

namespace qova::desktop {

void DrawFocusFrame(QPainter& painter, const QRect& rect, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(palette.color(QPalette::ButtonText), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen outline covers one pixel beyond the right and bottom edges, so shrinking by
    // one keeps the frame inside `rect`.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

void FocusFrameStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton && (option->state & State_HasFocus)) {
        DrawFocusFrame(*painter, option->rect.adjusted(4, 4, -4, -4), option->palette);
    }
}

} // namespace qova::desktop
